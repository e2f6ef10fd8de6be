// Idle output (frames: ticker steps, timed refreshes) on a line whose path
// buffers what the door sends: nothing of it shows in the line's own queue,
// so the line's speed alone says what is still on its way. On a virtual
// clock; the caller's terminal is a mirror of every byte sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fstream>

#include "platform/files.h"
#include "support/door_terminal.h"
#include "support/temp_dir.h"
#include "support/vterm_mirror.h"
#include "term/line_pace.h"
#include "term/terminal.h"
#include "term/timer.h"
#include "ticker/ticker.h"

using namespace lantra;
using platform::TimeMs;

namespace {

using Mode = lantra::testing::CallerMode;

// The bytes the line got and when, as a wait for a key sends them, with
// the ticker (when given) playing meanwhile.
struct Sends final : term::IdleAnimation {
    explicit Sends(lantra::testing::DoorTerminal& rig, ticker::Ticker* t = nullptr) : rig_(rig), ticker_(t) {}
    void step() override {
        if (ticker_) ticker_->step();
        at.emplace_back(rig_.clock.nowMs(), rig_.line.sent().size());
    }
    TimeMs nextFrameDue() const override { return ticker_ ? ticker_->nextFrameDue() : platform::kNever; }
    std::vector<std::pair<TimeMs, size_t>> at;

private:
    lantra::testing::DoorTerminal& rig_;
    ticker::Ticker* ticker_;
};

struct Rig : lantra::testing::DoorTerminal {
    explicit Rig(uint32_t bps, Mode mode = Mode::Ansi) : DoorTerminal(mode) { t.fossil.setLineSpeed(bps); }
    // The ANSI caller's screen differs from the local one: empty when not.
    std::string mirrorDiff() {
        mirror.feed(std::string_view(line.sent()).substr(fed));
        fed = line.sent().size();
        return mirror.compare(screen) + mirror.cursorDiff(screen.cursorCol(), screen.cursorRow());
    }
    // Waits for a key for tenths (none comes), the wait's sends recorded.
    Sends waitIdle(int tenths, ticker::Ticker* playing = nullptr) {
        Sends sends(*this, playing);
        term::Timer timer;
        term::startTimer(clock, tenths, timer);
        EXPECT_FALSE(t.input.waitKey(timer, &sends));
        return sends;
    }
    // A timed redraw: every row from first to last written anew.
    void redrawRows(int first, int last, const std::string& what) {
        term::OutputFrame frame(t.out);
        for (int row = first; row <= last; ++row) {
            t.out.gotoXY(1, row);
            t.out.write("`A" + std::to_string(row % 7 + 9) + ":" + what + " on row " + std::to_string(row) + "`E:");
        }
        t.out.gotoXY(1, 1);
        frame.finish();
    }
    lantra::testing::BothMirrors mirror;
    size_t fed = 0;
};

// The most that was on its way on the caller's line at any moment, in the
// line's time: bytes drain at the line's speed after they are sent.
double mostOnItsWayS(const std::vector<std::pair<TimeMs, size_t>>& sends, size_t from, TimeMs since, double bytesPerS) {
    double backlog = 0, most = 0;
    for (const auto& [at, total] : sends) {
        backlog = std::max(0.0, backlog - bytesPerS * static_cast<double>(at - since) / 1000.0) +
                  static_cast<double>(total - from);
        most = std::max(most, backlog);
        since = at;
        from = total;
    }
    return most / bytesPerS;
}

}  // namespace

// Idle output waits until what was sent before it has had the line's time
// to arrive: however much that was on a slow line, and on a fast line no
// longer than a path holds.
TEST(IdleOutput, AFrameWaitsUntilEarlierOutputHasArrived) {
    struct Case {
        uint32_t bps;
        size_t bytes;  // sent before the frame
        bool bounded;  // more than a path holds: it has arrived once the path could have passed it on
    };
    for (const Case c : {Case{2400, 4800, false}, Case{38400, 4800, false}, Case{38400, 200000, true}}) {
        SCOPED_TRACE(std::to_string(c.bps) + " bps, " + std::to_string(c.bytes) + " bytes");
        Rig r(c.bps);
        const TimeMs start = r.clock.nowMs();
        std::string text;
        while (text.size() < c.bytes) text += std::string(58, 'x') + "\r\n";
        r.t.out.write(text);
        const double bytesPerS = c.bps / 10.0;
        const double onItsWay = c.bounded ? term::LinePace::kPathBytes : static_cast<double>(r.line.sent().size());
        const auto arrivedMs = static_cast<TimeMs>(1000 * onItsWay / bytesPerS);
        const uint64_t held = r.t.out.framesHeldBack();
        r.redrawRows(3, 3, "at once");
        r.clock.set(start + arrivedMs - 100);
        r.redrawRows(3, 3, "early");
        EXPECT_EQ(r.t.out.framesHeldBack(), held + 2);
        r.clock.set(start + arrivedMs + 10);
        const size_t before = r.line.sent().size();
        r.redrawRows(3, 3, "in time");
        EXPECT_EQ(r.t.out.framesHeldBack(), held + 2);
        EXPECT_GT(r.line.sent().size(), before);
        EXPECT_EQ(r.mirrorDiff(), "");
    }
}

// A timed redraw bigger than the line carries in a fraction of a second:
// whole rows from the top, as the waits for keys find room, never more on
// its way at once than the line carries in half a second, and at most half
// the line's time; the caller ends with the screen the door has.
TEST(IdleOutput, ABigRedrawGoesInPiecesAsTheWaitsFindRoom) {
    Rig r(2400);
    r.clock.advance(60000);
    const size_t from = r.line.sent().size();
    const TimeMs start = r.clock.nowMs();
    r.redrawRows(5, 22, "A longer line of the list, as a refresh draws it anew");
    const size_t first = r.line.sent().size() - from;
    EXPECT_NE(r.mirrorDiff(), "") << "all of it at once";
    Sends sends = r.waitIdle(600);
    sends.at.insert(sends.at.begin(), {start, from + first});
    EXPECT_EQ(r.mirrorDiff(), "");
    const size_t bytes = r.line.sent().size() - from;
    EXPECT_LE(mostOnItsWayS(sends.at, from, start, 240), 0.5);
    // The pieces took twice the line's time for all but the last of them.
    TimeMs last = start;
    size_t lastPiece = first;
    for (size_t i = 1; i < sends.at.size(); ++i)
        if (sends.at[i].second > sends.at[i - 1].second) {
            last = sends.at[i].first;
            lastPiece = sends.at[i].second - sends.at[i - 1].second;
        }
    EXPECT_GE(static_cast<double>(last - start) / 1000.0, 2.0 * static_cast<double>(bytes - lastPiece) / 240 - 0.01);
}

// A key's answer never waits for the line: held frames of no more than a
// piece of idle output go first, unless the answer clears the screen, which
// makes them moot; the clear still comes in the colour the door believes
// the caller has.
TEST(IdleOutput, AnAnswerCatchesTheCallerUpOrClearsAway) {
    struct Case {
        const char* name;
        Mode mode;
        std::string answer;
        bool clears;
    };
    for (const Case& c : {Case{"a write", Mode::Ansi, "`G10,12:answer", false},
                          Case{"an ANSI clear", Mode::Ansi, "\x1B[2J", true},
                          Case{"an AVATAR clear", Mode::Avatar, "\x0C", true},
                          Case{"an AVATAR write", Mode::Avatar, "`G10,12:answer", false}}) {
        SCOPED_TRACE(c.name);
        Rig r(2400, c.mode);
        r.t.out.write("`A7:" + std::string(2400, ' '));  // ten seconds of the line
        r.clock.advance(2000);
        {
            term::OutputFrame frame(r.t.out);
            r.t.out.gotoXY(1, 24);
            r.t.out.write("`A30:a ticker frame in its own colour");
            frame.finish();
        }
        ASSERT_GT(r.t.out.framesHeldBack(), 0u);
        const size_t before = r.line.sent().size();
        r.t.out.write(c.answer);
        const std::string sent = r.line.sent().substr(before);
        if (c.clears) {
            // The clear as it goes when nothing is held, in the colour the
            // door believes the caller has.
            Rig plain(2400, c.mode);
            plain.t.out.write(c.answer);
            EXPECT_EQ(sent, r.t.out.encoder().attribute(7, 30) + plain.line.sent());
        } else {
            EXPECT_LT(sent.find("ticker"), sent.find("answer")) << sent;
        }
        if (c.mode == Mode::Ansi) {
            EXPECT_EQ(r.mirrorDiff(), "");
        }
    }
}

// A key's answer overtakes held frames that would keep it waiting longer
// than a piece of idle output: only the door's cursor and colour go ahead of
// it, and the rows the frames changed are drawn anew afterwards, so the
// caller ends with the door's screen wherever the answer wrote and however
// it moved the rows.
TEST(IdleOutput, AnAnswerGoesAheadOfABigHeldRedraw) {
    struct Case {
        const char* name;
        bool lineBusy;  // the redraw is held whole: none of it has gone
        std::string answer;
    };
    for (const Case& c : {Case{"over rows still held", false, "`G10,12:`A14:answer"},
                          Case{"that scrolls the rows", false, "`G1,25:`A14:answer\r\n\r\n"},
                          Case{"where the held redraw left the cursor", true, "answer"}}) {
        SCOPED_TRACE(c.name);
        Rig r(2400);
        if (c.lineBusy) r.t.out.write("`A7:" + std::string(2400, ' '));  // ten seconds of the line
        r.clock.advance(c.lineBusy ? 2000 : 60000);
        r.redrawRows(5, 22, "A longer line of the list, as a refresh draws it anew");
        ASSERT_NE(r.mirrorDiff(), "") << "the redraw went at once";
        const size_t before = r.line.sent().size();
        r.t.out.write(c.answer);
        const std::string sent = r.line.sent().substr(before);
        EXPECT_LE(sent.find("answer"), 16u) << ::testing::PrintToString(sent);
        r.waitIdle(600);
        EXPECT_EQ(r.mirrorDiff(), "");
    }
}

// The ticker behind a path that buffers: on a slow line it keeps to half
// the line, with fewer frames, and never more than a fraction of a second
// of them on their way; the caller's screen is the sysop's once the waits
// have had the time. On a fast line every frame goes, as drawn.
TEST(IdleOutput, TheTickerHasHalfASlowLineAndEveryFrameOnAFastOne) {
    struct Case {
        uint32_t bps;
        bool everyFrame;
    };
    for (const Case c : {Case{2400, false}, Case{38400, true}}) {
        SCOPED_TRACE(std::to_string(c.bps) + " bps");
        Rig r(c.bps);
        lantra::testing::TempDir dir("lantra-idle");
        std::ofstream(dir.dir() + "JOES.QX", std::ios::binary)
            << "ER0:`F14:A long text that keeps the ticker line busy from one end to the other\r\nPA50:\r\n";
        platform::DosFiles files;
        ticker::Ticker ticker(r.t, files, 24, 1);
        ticker.open(dir.dir());
        ASSERT_TRUE(ticker.active());
        const size_t from = r.line.sent().size();
        const TimeMs start = r.clock.nowMs();
        const uint64_t held = r.t.out.framesHeldBack();
        constexpr int kTenths = 600;
        const Sends sends = r.waitIdle(kTenths, &ticker);
        const double bytesPerS = c.bps / 10.0;
        const double rate = static_cast<double>(r.line.sent().size() - from) / (kTenths / 10.0);
        if (c.everyFrame) {
            EXPECT_EQ(r.t.out.framesHeldBack(), held);
            EXPECT_EQ(r.mirrorDiff(), "");
        } else {
            EXPECT_GT(r.t.out.framesHeldBack(), held);
            EXPECT_LE(rate, bytesPerS / 2 * 1.02);
            EXPECT_LE(mostOnItsWayS(sends.at, from, start, bytesPerS), 0.5);
        }
        EXPECT_GT(rate, bytesPerS / 10) << "the ticker still plays";
        // Stopped, it leaves the caller its last picture.
        ticker.close();
        r.waitIdle(100);
        EXPECT_EQ(r.mirrorDiff(), "");
    }
}
