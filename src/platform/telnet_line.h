// The caller's line speaking telnet (RFC 854), for a BBS that hands the
// door a raw telnet connection. Debian's libtelnet keeps the protocol's
// state machine; the options are this layer's own, negotiated by RFC 1143's
// rules: the server offers to echo and to send without go-aheads (so the
// client sends each key at once), accepts binary transmission when asked
// and refuses every other option, answering each request that would change
// an option's state and nothing else, and a refused option once. A client
// that keeps asking costs a table look-up per request. Commands and
// subnegotiations are taken out of the input wherever reads split them;
// IAC IAC is one 0xFF; Enter sent as CR NUL or CR LF is one CR. Where the
// line below takes it, the protocol is decoded as the bytes are read in,
// before the line's overrun rule, so an overrun loses keys only, never a
// command's end. Output has its 0xFF bytes doubled.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/line_layer.h"

struct telnet_t;
union telnet_event_t;

namespace lantra::platform {

class TelnetLine final : public LineLayer, private InputStage {
public:
    // Received bytes decoded in one call at most when the line below
    // cannot decode as it reads; the rest waits for the next poll.
    static constexpr int kDecodeBudget = 4096;
    // Answers to one option that change its state, at most: a client that
    // keeps switching it on and off gets no more (RFC 1143's loop guard).
    static constexpr int kMaxAnswers = 8;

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
    bool clientEchoesLocally() const { return !options_[kEcho].us.on; }
    bool characterMode() const { return options_[kSga].us.on; }

private:
    static constexpr uint8_t kEcho = 1, kSga = 3;
    // One side of an option (RFC 1143: NO, YES, WANTYES), and whether a
    // request for it has been refused.
    struct Side {
        bool on = false;
        bool asked = false;  // our request is pending
        bool refused = false;
    };
    // An option on this side (us: WILL/WONT) and the client's (him:
    // DO/DONT), and the answers it has had.
    struct Option {
        Side us, him;
        int answers = 0;
    };

    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void decode(std::string_view received, std::string& decoded) override;
    void data(const char* bytes, size_t size);
    void negotiate(int event, uint8_t option);
    void answer(uint8_t command, uint8_t option);
    void ask(uint8_t command, uint8_t option);

    telnet_t* telnet_ = nullptr;
    std::string decoded_;
    std::string* sink_ = &decoded_;  // where decoded bytes go
    size_t head_ = 0;
    bool staged_ = false;   // the line below decodes as it reads
    bool afterCr_ = false;  // a NUL or LF right after CR belongs to it
    std::array<Option, 256> options_{};
};

}  // namespace lantra::platform
