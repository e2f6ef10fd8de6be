// The caller's line speaking telnet (RFC 854), for a BBS that hands the
// door a raw telnet connection. Debian's libtelnet keeps the protocol's
// state machine and the option negotiation (RFC 1143); this layer offers
// what a BBS session needs at the start (the server echoes and sends
// without go-aheads, so the client sends each key at once), accepts binary
// transmission when asked and refuses every other option. Commands and
// subnegotiations are taken out of the input wherever reads split them;
// IAC IAC is one 0xFF; Enter sent as CR NUL or CR LF is one CR. Output has
// its 0xFF bytes doubled.
#pragma once

#include <cstdint>
#include <string>

#include "platform/line_layer.h"

struct telnet_t;
union telnet_event_t;

namespace lantra::platform {

class TelnetLine final : public LineLayer {
public:
    // Received bytes decoded in one call at most; the rest waits for the
    // next poll, so a flood of commands cannot hold the program.
    static constexpr int kDecodeBudget = 4096;

    explicit TelnetLine(std::unique_ptr<Line> inner);
    ~TelnetLine() override;
    TelnetLine(const TelnetLine&) = delete;
    TelnetLine& operator=(const TelnetLine&) = delete;

    // Opens the line below and offers the session's options.
    bool open() override;
    bool dataReady() override;
    int receive() override;
    void send(uint8_t b) override;
    void write(std::string_view bytes) override;

    // What the client agreed to, as far as negotiated.
    bool clientEchoesLocally() const { return !willEcho_; }
    bool characterMode() const { return willSga_; }

private:
    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void data(const char* bytes, size_t size);

    telnet_t* telnet_ = nullptr;
    std::string decoded_;
    size_t head_ = 0;
    bool afterCr_ = false;  // a NUL or LF right after CR belongs to it
    bool willEcho_ = false;
    bool willSga_ = false;
};

}  // namespace lantra::platform
