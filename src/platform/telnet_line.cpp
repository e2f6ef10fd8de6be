/*
 * Decodes telnet input into plain key bytes and escapes output, with libtelnet parsing in between.
 * Input arrives by one of two routes: the line below calls decode() as it reads, or dataReady()
 * pulls bytes up one at a time. Both end in onEvent(), which hands data to data() and option
 * requests to negotiate(). Replies come back from libtelnet as send events and go straight to the
 * line below.
 */
#include "platform/telnet_line.h"

#include <libtelnet.h>

#include <cstring>

namespace lantra::platform {

namespace {

bool weOffer(uint8_t option) {
    return option == TELNET_TELOPT_ECHO || option == TELNET_TELOPT_SGA || option == TELNET_TELOPT_BINARY;
}
// ECHO is left out: a client that echoed our output would send it back as keystrokes.
bool weAccept(uint8_t option) { return option == TELNET_TELOPT_SGA || option == TELNET_TELOPT_BINARY; }

constexpr uint8_t kIac = 0xFF;
constexpr std::string_view kDoubledIac = "\xFF\xFF";

}  // namespace

TelnetLine::TelnetLine(std::unique_ptr<Line> inner) : LineLayer(std::move(inner)) {
    // Proxy mode: libtelnet parses and passes every negotiation on; the
    // answers are this layer's.
    telnet_ = telnet_init(nullptr, &TelnetLine::onEvent, TELNET_FLAG_PROXY, this);
}

TelnetLine::~TelnetLine() {
    if (telnet_) telnet_free(telnet_);
}

bool TelnetLine::open() {
    if (!LineLayer::open()) return false;
    if (telnet_ == nullptr) return false;
    // Decides the input route for the session, before the requests below bring in replies.
    staged_ = inner().setInputStage(this);
    if (!options_[kEcho].us.on) ask(TELNET_WILL, kEcho);
    if (!options_[kSga].us.on) ask(TELNET_WILL, kSga);
    if (!options_[kSga].him.on) ask(TELNET_DO, kSga);
    return true;
}

void TelnetLine::ask(uint8_t command, uint8_t option) {
    Side& side = command == TELNET_WILL ? options_[option].us : options_[option].him;
    // One request per side may be outstanding, since negotiate() takes the next agreement as its
    // answer.
    if (side.asked) return;
    side.asked = true;
    telnet_negotiate(telnet_, command, option);
}

void TelnetLine::answer(uint8_t command, uint8_t option) {
    Option& o = options_[option];
    // Both sides of an option share the count. Past the limit negotiate() still tracks the state,
    // but nothing is sent.
    if (o.answers >= kMaxAnswers) return;
    ++o.answers;
    telnet_negotiate(telnet_, command, option);
}

// RFC 1143: a request that changes nothing is not answered; one that is
// the answer to our own request is not answered either.
void TelnetLine::negotiate(int event, uint8_t option) {
    // DO and DONT are about this side's option, WILL and WONT the client's.
    const bool ours = event == TELNET_EV_DO || event == TELNET_EV_DONT;
    const bool enable = event == TELNET_EV_DO || event == TELNET_EV_WILL;
    Side& side = ours ? options_[option].us : options_[option].him;
    const uint8_t yes = ours ? TELNET_WILL : TELNET_DO, no = ours ? TELNET_WONT : TELNET_DONT;
    if (!enable) {
        if (side.on) {
            side.on = false;
            answer(no, option);
        }
        // With the side off, this is the client declining our request: it is settled without a
        // reply.
        side.asked = false;
        return;
    }
    if (side.on) return;
    // After our WILL ECHO, the client's DO ECHO lands here: the option goes on and nothing is
    // sent, where a reply could start a loop.
    if (side.asked) {
        side.asked = false;
        side.on = true;
    } else if (ours ? weOffer(option) : weAccept(option)) {
        side.on = true;
        answer(yes, option);
    } else if (!side.refused) {
        side.refused = true;
        answer(no, option);
    }
}

void TelnetLine::onEvent(telnet_t*, telnet_event_t* event, void* self) {
    auto& line = *static_cast<TelnetLine*>(self);
    switch (event->type) {
    case TELNET_EV_DATA: line.data(event->data.buffer, event->data.size); break;
    case TELNET_EV_SEND:
        // These bytes are finished protocol; this class's own write() would double their IAC and
        // turn commands into data.
        line.inner().write(std::string_view(event->data.buffer, event->data.size));
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_DO:
    case TELNET_EV_DONT: line.negotiate(event->type, event->neg.telopt); break;
    default: break;  // commands, subnegotiations, protocol errors: no input
    }
}

void TelnetLine::data(const char* bytes, size_t size) {
    std::string& out = *sink_;
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        // The flag is a member, so a pair split between two reads still counts as one Enter. CR CR
        // LF gives two CRs; an LF with no CR before it is kept.
        if (afterCr_) {
            afterCr_ = false;
            if (c == '\0' || c == '\n') continue;
        }
        out += c;
        afterCr_ = c == '\r';
    }
}

void TelnetLine::decode(std::string_view received, std::string& decoded) {
    sink_ = &decoded;
    telnet_recv(telnet_, received.data(), received.size());
    // The caller's string may not outlive the call, so the sink goes back to the member buffer.
    sink_ = &decoded_;
}

bool TelnetLine::dataReady() {
    // Staged bytes are already decoded; a second pass would take a data byte of 0xFF for a
    // command.
    if (staged_) return inner().dataReady();
    if (head_ == decoded_.size()) {
        decoded_.clear();
        head_ = 0;
    }
    // Commands yield no data, so one byte read is not always enough: IAC DO ECHO takes three
    // passes and leaves the buffer empty. The budget keeps a flood of commands from holding the
    // caller here.
    for (int budget = kDecodeBudget; head_ == decoded_.size() && budget > 0 && inner().dataReady(); --budget) {
        const int b = inner().receive();
        if (b < 0) break;
        const char c = static_cast<char>(b);
        telnet_recv(telnet_, &c, 1);
    }
    return head_ < decoded_.size();
}

int TelnetLine::receive() {
    if (staged_) return inner().receive();
    if (!dataReady()) return -1;
    // Without the cast, 0xFF could come out as -1, which means no data.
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
        // For 'a', 0xFF, 'b' this writes 'a', then the doubled pair, then 'b'; run + 1 steps over
        // the original IAC.
        const void* iac = std::memchr(bytes.data(), kIac, bytes.size());
        const size_t run = iac ? static_cast<size_t>(static_cast<const char*>(iac) - bytes.data()) : bytes.size();
        if (run > 0) inner().write(bytes.substr(0, run));
        if (!iac) return;
        inner().write(kDoubledIac);
        bytes.remove_prefix(run + 1);
    }
}

}  // namespace lantra::platform
