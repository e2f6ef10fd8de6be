// The telnet and UTF-8 stages of the caller's line, over a scripted line:
// what the client is offered and answered, what reaches the program from
// whatever the client sends, and what goes out.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/line.h"
#include "platform/telnet_line.h"
#include "platform/utf8_line.h"

using namespace lantra;
using platform::TimeMs;

namespace {

constexpr char kIac = '\xFF', kWill = '\xFB', kWont = '\xFC', kDo = '\xFD', kDont = '\xFE', kSb = '\xFA',
               kSe = '\xF0';
constexpr char kEcho = 1, kSga = 3, kBinary = 0, kTtype = 24, kNaws = 31, kNewEnviron = 39;

std::string iac(char command, char option) { return {kIac, command, option}; }

// A layer over a scripted line the test keeps a hand on.
template <typename Layer>
struct Rig {
    Rig() {
        auto scripted = std::make_unique<platform::ScriptedLine>(clock);
        line = scripted.get();
        layer = std::make_unique<Layer>(std::move(scripted));
        EXPECT_TRUE(layer->open());
    }
    // Everything the program can read now.
    std::string drain() {
        std::string got;
        while (layer->dataReady()) got += static_cast<char>(layer->receive());
        return got;
    }
    void send(std::string_view bytes) {
        for (char c : bytes) layer->send(static_cast<uint8_t>(c));
    }
    platform::VirtualClock clock{1000};
    platform::ScriptedLine* line = nullptr;
    std::unique_ptr<Layer> layer;
};

bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        const int extra = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
        if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- telnet

TEST(TelnetLine, OffersEchoAndCharacterModeAtOpen) {
    Rig<platform::TelnetLine> r;
    EXPECT_EQ(r.line->sent(), iac(kWill, kEcho) + iac(kWill, kSga) + iac(kDo, kSga));
    // The client agrees: no further answer, and the modes are on.
    r.line->clearSent();
    r.line->feed(iac(kDo, kEcho) + iac(kDo, kSga) + iac(kWill, kSga));
    EXPECT_EQ(r.drain(), "");
    EXPECT_EQ(r.line->sent(), "");
    EXPECT_TRUE(r.layer->characterMode());
    EXPECT_FALSE(r.layer->clientEchoesLocally());

    // Refused instead: the client keeps echoing by itself.
    Rig<platform::TelnetLine> refused;
    refused.line->feed(iac(kDont, kEcho));
    refused.drain();
    EXPECT_TRUE(refused.layer->clientEchoesLocally());
}

TEST(TelnetLine, AnswersEveryRequest) {
    const struct {
        std::string request, answer;
    } cases[] = {
        {iac(kWill, kNaws), iac(kDont, kNaws)},
        {iac(kWill, kTtype), iac(kDont, kTtype)},
        {iac(kDo, kTtype), iac(kWont, kTtype)},
        {iac(kDo, kNewEnviron), iac(kWont, kNewEnviron)},
        {iac(kDo, kBinary), iac(kWill, kBinary)},
        {iac(kWill, kBinary), iac(kDo, kBinary)},
        {iac(kWill, kEcho), iac(kDont, kEcho)},  // the client must not echo back
        {iac(kDont, kEcho), ""},                 // a refusal of our offer is no request
        {iac(kWont, kNaws), ""},                 // off already
    };
    for (const auto& c : cases) {
        Rig<platform::TelnetLine> r;
        r.line->clearSent();
        r.line->feed(c.request + "k");
        EXPECT_EQ(r.drain(), "k") << ::testing::PrintToString(c.request);
        EXPECT_EQ(r.line->sent(), c.answer) << ::testing::PrintToString(c.request);
    }
}

TEST(TelnetLine, CommandsLeaveTheInputWhereverTheyAreCut) {
    const std::string stream = "a" + iac(kDo, kSga) + "b" + std::string{kIac, kSb, kNaws, 0, 80, 0, 24, kIac, kSe} +
                               "c" + std::string{kIac, kIac} + "d\r" + std::string(1, '\0') + "e\r\nf" +
                               std::string{kIac, kSb, kTtype, 0} + "xterm" + std::string{kIac, kSe} +
                               std::string{kIac, '\xF1'} /* NOP */ + "\x1B[A";
    const std::string expected = "abc\xFF" "d\re\rf\x1B[A";
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        Rig<platform::TelnetLine> r;
        r.line->feed(stream.substr(0, cut), 1000);
        r.line->feed(stream.substr(cut), 2000);
        std::string got = r.drain();
        r.clock.set(2000);
        got += r.drain();
        EXPECT_EQ(got, expected) << "cut at " << cut;
    }
}

TEST(TelnetLine, EnterAsCrNulOrCrLfIsOneCr) {
    Rig<platform::TelnetLine> r;
    r.line->feed(std::string("1\r\0" "2\r\n" "3\r\r\n" "4\n\0", 14));
    EXPECT_EQ(r.drain(), std::string("1\r2\r3\r\r4\n\0", 11));
}

TEST(TelnetLine, OutputDoublesIac) {
    Rig<platform::TelnetLine> r;
    r.line->clearSent();
    r.send("a\xFF" "b\xFF\xFF");
    EXPECT_EQ(r.line->sent(), "a\xFF\xFF" "b\xFF\xFF\xFF\xFF");
}

TEST(TelnetLine, FloodsOfCommandsStayOutOfTheInput) {
    Rig<platform::TelnetLine> r;
    std::string flood;
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        switch (rng() % 4) {
        case 0: flood += iac(kWill, static_cast<char>(40 + rng() % 50)); break;
        case 1: flood += std::string{kIac, '\xF1'}; break;
        case 2: flood += std::string{kIac, kSb, kNaws, 0, static_cast<char>(rng() % 200), 0, 25, kIac, kSe}; break;
        default: flood += iac(kDo, static_cast<char>(40 + rng() % 50)); break;
        }
    }
    // A subnegotiation far longer than any real one: its body is no input.
    flood += std::string{kIac, kSb, kTtype, 0} + std::string(10000, '\x1B') + std::string{kIac, kSe};
    r.line->feed(flood + "z");
    std::string got;
    int polls = 0;
    while (got.empty() && polls++ < 1000) got = r.drain();
    EXPECT_EQ(got, "z");
    EXPECT_GT(polls, 1);  // the flood is taken a budget at a time
}

// ---------------------------------------------------------------- UTF-8

TEST(Utf8Line, PrintedCharactersGoOutAsTheirGlyphs) {
    const struct {
        std::string out, wire;
    } cases[] = {
        {"plain text", "plain text"},
        {"\xC9\xCD\xBB", "\u2554\u2550\u2557"},   // box drawing
        {"\xF0 \x1E\x1F", "\u2261 \u25B2\u25BC"},  // the menu mark and the scroll marks
        {"\x01\x02\x7F", "\u263A\u263B\u2302"},
        {"\x82t\xE9", "\u00E9t\u0398"},
        {"\r\n\b\x07", "\r\n\b\x07"},              // what the screen acts on passes as it is
        {"\x1B[0;1;33m\x1B[2J\x1B[H\x1B[12;40H\x1B[K", "\x1B[0;1;33m\x1B[2J\x1B[H\x1B[12;40H\x1B[K"},
        {"\x1B[1;31m\xB3\x1B[0m\xB3", "\x1B[1;31m\u2502\x1B[0m\u2502"},
    };
    for (const auto& c : cases) {
        Rig<platform::Utf8Line> r;
        r.send(c.out);
        EXPECT_EQ(r.line->sent(), c.wire) << ::testing::PrintToString(c.out);
    }
}

TEST(Utf8Line, EveryByteStreamGoesOutAsValidUtf8) {
    Rig<platform::Utf8Line> r;
    std::mt19937 rng(11);
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(rng() % 8 == 0 ? 0x1B : rng() % 256);
    r.send(bytes);
    EXPECT_TRUE(validUtf8(r.line->sent()));
    // Every glyph is the one the local screen shows.
    for (int b = 0x80; b < 0x100; ++b) {
        Rig<platform::Utf8Line> one;
        one.send(std::string(1, static_cast<char>(b)));
        EXPECT_EQ(one.line->sent(), platform::cp437ToUtf8(static_cast<uint8_t>(b))) << b;
    }
}

TEST(Utf8Line, TypedTextArrivesInCodePage437) {
    const struct {
        std::string typed, keys;
    } cases[] = {
        {"abc\r", "abc\r"},
        {"\u00E9t\u00E9", "\x82t\x82"},
        {"\u00C4\u00D6\u00DC\u00DF", "\x8E\x99\x9A\xE1"},
        {"\u20AC", "?"},                 // no code page form
        {"\u263A\x01", "?\x01"},         // a typed glyph is no control key
        {"\xC3(", "?("},                 // broken off by ASCII
        {"\xE2\x82" "a", "?a"},
        {"\x80\xBF", "??"},              // continuations without a lead
        {"\xC0\xAF\xF8", "???"},         // never valid
        {"\xE0\x80\x80", "?"},           // overlong
        {"\xED\xA0\x80", "?"},           // a surrogate
        {"\xF0\x9F\x98\x80" "x", "?x"},  // beyond the code page's planes
        {"\xC3\xC3\xA9", "?\x82"},
        {"\x1B[A\u00E9", "\x1B[A\x82"},
    };
    for (const auto& c : cases) {
        for (size_t cut = 0; cut <= c.typed.size(); ++cut) {
            Rig<platform::Utf8Line> r;
            r.line->feed(c.typed.substr(0, cut), 1000);
            r.line->feed(c.typed.substr(cut), 2000);
            std::string got = r.drain();
            r.clock.set(2000);
            got += r.drain();
            EXPECT_EQ(got, c.keys) << ::testing::PrintToString(c.typed) << " cut at " << cut;
        }
    }
}

TEST(LineLayers, Utf8OverTelnet) {
    // The door's arrangement: the character set above the telnet protocol.
    platform::VirtualClock clock{1000};
    auto scripted = std::make_unique<platform::ScriptedLine>(clock);
    platform::ScriptedLine& wire = *scripted;
    platform::Utf8Line line(std::make_unique<platform::TelnetLine>(std::move(scripted)));
    ASSERT_TRUE(line.open());
    wire.clearSent();
    wire.feed("\xC3" + iac(kWill, kNaws) + "\xA9" + std::string{kIac, kIac});
    std::string got;
    while (line.dataReady()) got += static_cast<char>(line.receive());
    EXPECT_EQ(got, "\x82?");  // IAC IAC is the byte FF, and that alone is no UTF-8
    EXPECT_EQ(wire.sent(), iac(kDont, kNaws));
    wire.clearSent();
    line.send(0xFF);  // CP437 FF, a no-break space: no IAC on the wire
    line.send(0xB3);
    EXPECT_EQ(wire.sent(), "\u00A0\u2502");
}
