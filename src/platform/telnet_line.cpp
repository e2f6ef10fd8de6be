#include "platform/telnet_line.h"

#include <libtelnet.h>

#include <cstring>

namespace lantra::platform {

namespace {

// Options this side takes part in; libtelnet refuses all others.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr uint8_t kIac = 0xFF;
constexpr std::string_view kDoubledIac = "\xFF\xFF";

}  // namespace

TelnetLine::TelnetLine(std::unique_ptr<Line> inner) : LineLayer(std::move(inner)) {
    telnet_ = telnet_init(kOptions, &TelnetLine::onEvent, 0, this);
}

TelnetLine::~TelnetLine() {
    if (telnet_) telnet_free(telnet_);
}

bool TelnetLine::open() {
    if (!LineLayer::open()) return false;
    if (telnet_ == nullptr) return false;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    return true;
}

void TelnetLine::onEvent(telnet_t*, telnet_event_t* event, void* self) {
    auto& line = *static_cast<TelnetLine*>(self);
    switch (event->type) {
    case TELNET_EV_DATA: line.data(event->data.buffer, event->data.size); break;
    case TELNET_EV_SEND:
        line.inner().write(std::string_view(event->data.buffer, event->data.size));
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
        // DO/DONT answer our WILL offers (libtelnet has already replied).
        if (event->type == TELNET_EV_DO || event->type == TELNET_EV_DONT) {
            const bool on = event->type == TELNET_EV_DO;
            if (event->neg.telopt == TELNET_TELOPT_ECHO) line.willEcho_ = on;
            if (event->neg.telopt == TELNET_TELOPT_SGA) line.willSga_ = on;
        }
        break;
    default: break;  // commands, subnegotiations, protocol errors: no input
    }
}

void TelnetLine::data(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (afterCr_) {
            afterCr_ = false;
            if (c == '\0' || c == '\n') continue;
        }
        decoded_ += c;
        afterCr_ = c == '\r';
    }
}

bool TelnetLine::dataReady() {
    if (head_ == decoded_.size()) {
        decoded_.clear();
        head_ = 0;
    }
    for (int budget = kDecodeBudget; head_ == decoded_.size() && budget > 0 && inner().dataReady(); --budget) {
        const int b = inner().receive();
        if (b < 0) break;
        const char c = static_cast<char>(b);
        telnet_recv(telnet_, &c, 1);
    }
    return head_ < decoded_.size();
}

int TelnetLine::receive() {
    if (!dataReady()) return -1;
    return static_cast<uint8_t>(decoded_[head_++]);
}

void TelnetLine::send(uint8_t b) {
    if (b == kIac) {
        inner().write(kDoubledIac);
        return;
    }
    inner().send(b);
}

void TelnetLine::write(std::string_view bytes) {
    // Output is data only: runs without an IAC go down whole, each IAC
    // doubled, as the protocol's own send would have it.
    while (!bytes.empty()) {
        const void* iac = std::memchr(bytes.data(), kIac, bytes.size());
        const size_t run = iac ? static_cast<size_t>(static_cast<const char*>(iac) - bytes.data()) : bytes.size();
        if (run > 0) inner().write(bytes.substr(0, run));
        if (!iac) return;
        inner().write(kDoubledIac);
        bytes.remove_prefix(run + 1);
    }
}

}  // namespace lantra::platform
