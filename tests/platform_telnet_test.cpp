// The telnet stage of the caller's line, over a scripted line: what the
// client is offered and answered, what reaches the program from whatever
// the client sends, and what goes out.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "platform/clock.h"
#include "platform/line.h"
#include "platform/telnet_line.h"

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

// RFC 1143: a refused option is answered once, however often it is asked
// for; a request that changes nothing is not answered; a client that keeps
// switching an option on and off gets a bounded number of answers.
TEST(TelnetLine, EachOptionIsAnsweredOnce) {
    const struct {
        const char* what;
        std::string requests, answers;
    } cases[] = {
        {"the same refusal asked for again", iac(kDo, kTtype) + iac(kDo, kTtype) + iac(kWill, kNaws) + iac(kWill, kNaws),
         iac(kWont, kTtype) + iac(kDont, kNaws)},
        {"an option on already", iac(kDo, kBinary) + iac(kDo, kBinary), iac(kWill, kBinary)},
        {"switched off, then on", iac(kDo, kBinary) + iac(kDont, kBinary) + iac(kDo, kBinary),
         iac(kWill, kBinary) + iac(kWont, kBinary) + iac(kWill, kBinary)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<platform::TelnetLine> r;
        r.line->clearSent();
        r.line->feed(c.requests + "k");
        EXPECT_EQ(r.drain(), "k");
        EXPECT_EQ(r.line->sent(), c.answers);
    }
    Rig<platform::TelnetLine> r;
    r.line->clearSent();
    std::string toggles;
    for (int i = 0; i < 100; ++i) toggles += iac(kDo, kBinary) + iac(kDont, kBinary);
    r.line->feed(toggles);
    r.drain();
    EXPECT_EQ(r.line->sent().size(), 3u * platform::TelnetLine::kMaxAnswers);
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
    // A byte at a time and as one run alike.
    for (const bool whole : {false, true}) {
        Rig<platform::TelnetLine> r;
        r.line->clearSent();
        const std::string_view text = "a\xFF" "b\xFF\xFF";
        if (whole)
            r.layer->write(text);
        else
            r.send(text);
        EXPECT_EQ(r.line->sent(), "a\xFF\xFF" "b\xFF\xFF\xFF\xFF") << (whole ? "as one run" : "byte by byte");
    }
}

// A caller who is behind on a telnet line is behind by what the line below
// still holds: the stage must not hide it from the door.
TEST(TelnetLine, WhatTheLineBelowHoldsCountsAsQueued) {
    Rig<platform::TelnetLine> r;
    r.line->setQueuedOutput(500);
    EXPECT_EQ(r.layer->queuedOutput(), 500u);
    EXPECT_FALSE(r.layer->outputEmpty());
    r.line->setQueuedOutput(0);
    EXPECT_EQ(r.layer->queuedOutput(), 0u);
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

