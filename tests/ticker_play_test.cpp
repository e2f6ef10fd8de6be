/*
 * Plays small scripts through a ticker on row 23 under a virtual clock and checks what each step
 * draws, when it draws it and which bytes reach the caller. A test writes a script and opens a
 * ticker on it with start(), then play() steps it at each due time, moves the clock on and returns
 * the drawn rows for comparison. Frame times count from the first frame drawn, kept in origin_, so
 * a test that plays several scripts resets origin_ before each to have them start at 0. A mirror
 * passed to play() is fed from offset fed_ of the sent bytes, so it must already have been given
 * all before that.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/temp_dir.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/waiter.h"
#include "support/door_terminal.h"
#include "support/vterm_mirror.h"
#include "term/terminal.h"
#include "ticker/script.h"
#include "ticker/ticker.h"

using namespace lantra;
using platform::TimeMs;
using ticker::Ticker;
namespace fs = std::filesystem;

namespace {

constexpr int kRow = 23;
constexpr uint8_t kTickerAttr = 13;  // "`A13:"
// The two faintest stages of a fade. A fade-in goes FA, F9, '+', '*' and then the character
// itself; a fade-out runs the other way and ends in a blank.
constexpr char FA = '\xFA', F9 = '\xF9';

// The row is text only, with trailing blanks cut, so a cleared line equals "" and colours have to
// be checked apart with attrAt().
struct Frame {
    TimeMs at;  // after the first frame
    std::string row;
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Frame& f) { return os << "{" << f.at << ", \"" << f.row << "\"}"; }

std::string spaces(size_t n) { return std::string(n, ' '); }

// Fills the screen around the ticker's row and leaves the cursor and colour at a known spot, so
// that a step which disturbs something else shows up.
class TickerPlayTest : public ::testing::Test {
protected:
    lantra::testing::TempDir temp_{"lantra-ticker"};
    void SetUp() override {
        root_ = temp_.root();
        dir_ = temp_.dir();
        // What the rest of the program has on the screen, on both sides.
        auto& out = terminal.out;
        // Each row gets its own text and colour, row 23 included, so the first frame also has to
        // wipe what stood there. The attribute is row * 9 % 128: row 23 gives 207 % 128 = 79.
        out.write("`A7:");
        for (int row = 1; row <= 25; ++row) {
            out.gotoXY(1, row);
            out.write("`A" + std::to_string(row * 9 % 128) + ":row " + std::to_string(row) + " of the program");
        }
        // Tests rely on this spot and colour. Attribute 30 is 0x1E, background 1 with foreground
        // 14, which is where the 0x10 in later colour checks comes from.
        out.gotoXY(33, 7);
        out.write("`A30:");
    }

    // Binary mode keeps the \r\n of the scripts as written. The stream is a temporary, so the file
    // is complete and closed when the call returns.
    void script(const std::string& content, const std::string& name = "JOES.QX") const {
        std::ofstream(dir_ + name, std::ios::binary | std::ios::trunc) << content;
    }
    // Replaces the ticker of an earlier start(). The script must be on disk before open(), which
    // is given only the directory, so the default name in script() has to be the one the ticker
    // looks for. Nothing is drawn yet: the first frame waits for the first step that is due.
    Ticker& start(const std::string& content, uint32_t seed = 1) {
        script(content);
        ticker = std::make_unique<Ticker>(terminal, files, kRow, seed);
        ticker->open(dir_);
        EXPECT_TRUE(ticker->active());
        return *ticker;
    }

    // Leading blanks stay, since the moving effects are judged by them. A row of nothing but
    // blanks gives "".
    std::string rowText(int row) const {
        std::string text;
        for (int col = 1; col <= 80; ++col) text.push_back(static_cast<char>(screen.cell(col, row).ch));
        const size_t end = text.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : text.substr(0, end + 1);
    }
    uint8_t attrAt(int col) const { return screen.cell(col, kRow).attr; }

    // Runs the ticker at every moment it is due for forMs and returns the
    // frames it drew, timed from the first one. Every step must leave the
    // cursor, the colour and every other row as they were, and with a
    // mirror the caller's terminal must show what the local screen shows.
    std::vector<Frame> play(TimeMs forMs, lantra::testing::BothMirrors* mirror = nullptr) {
        // The first frame comes some time after open(), so a first play counts forMs from its due
        // time: play(0) right after start() yields that one frame. Later plays count from the
        // clock as it stands.
        std::vector<Frame> frames;
        // Until forMs after the first frame, or after now once there was one.
        const TimeMs end = (origin_ ? clock.nowMs() : std::max(clock.nowMs(), ticker->nextFrameDue())) + forMs;
        // The 24 other rows as one flat list of 1920 cells, row by row. The check after each frame
        // must walk the screen in the same order.
        std::vector<platform::Cell> others;
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col)
                if (row != kRow) others.push_back(screen.cell(col, row));
        // Taken once before the loop, so each frame is held against the state before the play and
        // small shifts cannot add up unseen.
        const int col = terminal.out.whereX(), row = terminal.out.whereY();
        const uint8_t attr = terminal.out.currentAttr();
        // Bounds the steps of one play. A ticker whose due time stays at or before the end would
        // otherwise keep this loop running for good.
        for (int guard = 0;; ++guard) {
            if (guard > 200000) {
                ADD_FAILURE() << "the ticker keeps stepping at one time";
                break;
            }
            // A frame is what the step drew on the local screen; the caller
            // is sent only what changed, nothing for a frame like the last.
            const uint64_t before = screen.generation();
            ticker->step();
            if (screen.generation() != before) {
                // Set by the first frame drawn and kept over later calls of play(), so the times
                // of a second play go on from those of the first.
                if (!origin_) origin_ = clock.nowMs();
                frames.push_back({clock.nowMs() - *origin_, rowText(kRow)});
                EXPECT_EQ(terminal.out.whereX(), col);
                EXPECT_EQ(terminal.out.whereY(), row);
                EXPECT_EQ(terminal.out.currentAttr(), attr);
                // The row test comes first in the condition below, so i does not move on for cells
                // of the ticker's own row and stays in step with the saved list.
                size_t i = 0;
                for (int r = 1; r <= 25; ++r)
                    for (int c = 1; c <= 80; ++c)
                        if (r != kRow && !(screen.cell(c, r) == others[i++])) {
                            ADD_FAILURE() << "cell " << c << "," << r << " changed at " << frames.back();
                            return frames;
                        }
                if (mirror) {
                    // Only the bytes since the last feed go in; repeating old ones would move the
                    // mirror's cursor and text again. Without a mirror fed_ stays where it is, so
                    // a test that plays both ways sets it by hand.
                    mirror->feed(std::string_view(line.sent()).substr(fed_));
                    fed_ = line.sent().size();
                    const std::string diff = mirror->compare(screen);
                    if (!diff.empty()) {
                        ADD_FAILURE() << "mirror differs at " << frames.back() << ":\n" << diff;
                        return frames;
                    }
                }
            }
            // A frame due exactly at the end still belongs to this play, which is why play(800)
            // can return frames timed 800.
            const TimeMs due = ticker->nextFrameDue();
            if (due > end) break;
            // A due time already in the past must not turn the clock back; the step is then simply
            // run again at the present time.
            clock.set(std::max(due, clock.nowMs()));
        }
        // The clock ends at the full span even if the next frame is due later, so consecutive
        // plays join without a gap.
        clock.set(end);
        return frames;
    }

    std::string root_, dir_;
    // The shared door terminal, on Christmas Eve.
    lantra::testing::DoorTerminal rig_{lantra::testing::CallerMode::Ansi, platform::localToMs(2026, 12, 24, 14, 0, 0)};
    // These are short names for parts of rig_, which must be declared above them because members
    // are initialised in order of declaration.
    platform::VirtualClock& clock = rig_.clock;
    platform::CellScreen& screen = rig_.screen;
    platform::ScriptedLine& line = rig_.line;
    term::Terminal& terminal = rig_.t;
    lantra::testing::TestEvents& events = rig_.events;
    platform::DosFiles files;
    // Declared after the terminal and files it is built on, so it is destroyed before them.
    std::unique_ptr<Ticker> ticker;
    // Empty until a frame has been drawn. Resetting it also makes the next play() wait for the
    // first due time again.
    std::optional<TimeMs> origin_;
    size_t fed_ = 0;
};

// Returns up to count frames beginning at index from. Both ends are clamped to the list, so too
// few frames make a comparison fail instead of reading past the end.
std::vector<Frame> times(const std::vector<Frame>& frames, size_t from, size_t count) {
    return {frames.begin() + static_cast<long>(std::min(from, frames.size())),
            frames.begin() + static_cast<long>(std::min(from + count, frames.size()))};
}

}  // namespace

// Numbers in a script line are tenths of a second, and a fade's last frame also lasts its own 500
// ms. "Hello" is complete at 2000, so the fade-out starts at 2000 + 500 + 2000 = 4500; it ends at
// 7000, and "Next" follows at 7000 + 500 + 1000 = 8500.
TEST_F(TickerPlayTest, FadeInStandFadeOutAndTheNextLineComeExactlyOnTime) {
    start("FI20:Hello\r\nFO10:\r\nPT5:Next\r\n");
    const std::vector<Frame> expected = {
        {0, std::string(5, FA)},    {500, std::string(5, F9)},  {1000, "+++++"},         {1500, "*****"},
        {2000, "Hello"},            {4500, "Hello"},           {5000, "*****"},         {5500, "+++++"},
        {6000, std::string(5, F9)}, {6500, std::string(5, FA)}, {7000, ""},              {8500, "Next"},
        {9000, std::string(5, FA)},  // the script starts again after the last line's pause
    };
    EXPECT_EQ(play(9200), expected);
    EXPECT_EQ(attrAt(1), kTickerAttr);
}

// Steps every 7 ms through the 500 ms between two fade stages, then once 1 ms early, and expects
// no bytes, no drawing and no read of the script. The step exactly at the due time must send
// something.
TEST_F(TickerPlayTest, AStepThatIsNotDueWritesNothingAndReadsNothing) {
    Ticker& t = start("FI5:Hello\r\n");
    EXPECT_EQ(t.nextFrameDue(), clock.nowMs() + 100);
    ASSERT_EQ(play(0).size(), 1u);
    const TimeMs due = t.nextFrameDue();
    EXPECT_EQ(due, clock.nowMs() + 500);
    const uint64_t generation = screen.generation();
    const long fills = t.reader()->fills();
    const size_t sent = line.sent().size();
    for (TimeMs at = clock.nowMs(); at < due; at += 7) {
        clock.set(at);
        t.step();
        EXPECT_EQ(t.nextFrameDue(), due);
    }
    EXPECT_EQ(line.sent().size(), sent);
    EXPECT_EQ(screen.generation(), generation);
    EXPECT_EQ(t.reader()->fills(), fills);
    clock.set(due - 1);
    t.step();
    EXPECT_EQ(line.sent().size(), sent);
    clock.set(due);
    t.step();
    EXPECT_GT(line.sent().size(), sent);
}

// The FO line has no text of its own and so fades what the line before left. A colour code takes
// no column: "A `F12:B" fills three cells, with B in column 3 in colour 12.
TEST_F(TickerPlayTest, FadesKeepSpacesAndColourCodes) {
    start("FI0:A `F12:B\r\nFO0:\r\nCT9:\r\n");
    const auto frames = play(3000);
    const std::vector<Frame> expected = {
        {0, std::string{FA, ' ', FA}}, {500, std::string{F9, ' ', F9}}, {1000, "+ +"}, {1500, "* *"},
        {2000, "A B"},  // stands for a pause of 0: the fade-out follows 0.5 s later
        {2500, "A B"}, {3000, "* *"},
    };
    EXPECT_EQ(times(frames, 0, 7), expected);
    EXPECT_EQ(attrAt(1), kTickerAttr);
    EXPECT_EQ(attrAt(3), 12);
}

// The times add up from the numbers: PT3 holds to 300, CT2 to 500, the lower case line costs
// nothing, and "T 4" holds to 900. PA20 then delays the restart to 2900.
TEST_F(TickerPlayTest, PutClearAndPauseLines) {
    start("PT3:Shown\r\nCT2:discarded\r\npt:lower case is a comment\r\nT 4:kept\r\nPT:After\r\nPA20:\r\n");
    const std::vector<Frame> expected = {
        {0, "Shown"},
        {300, ""},       // cleared, its text discarded
        {900, "After"},  // "T " paused 0.4 s
        {2900, "Shown"},
    };
    EXPECT_EQ(play(3000), expected);
}

// No number means a pause of 0, so both texts are drawn at the same clock time. The clock then
// moves 800 ms for PT8 before the script starts over.
TEST_F(TickerPlayTest, APutLineWithoutANumberIsFollowedAtOnce) {
    start("PT:first\r\nPT8:second\r\n");
    const std::vector<Frame> expected = {{0, "first"}, {0, "second"}, {800, "first"}, {800, "second"}};
    EXPECT_EQ(play(900), expected);
}

// The first two frames share time 0 because PT has no pause: one puts the text, the other redraws
// it in the new colour. SC5 then waits 500 ms before the fade-out.
TEST_F(TickerPlayTest, SetColourRedrawsTheLineAndBecomesTheText) {
    start("PT:Hello\r\nSC5:`F14:\r\nFO:\r\nPA50:\r\n");
    const auto frames = play(600);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], (Frame{0, "Hello"}));
    EXPECT_EQ(frames[1], (Frame{0, "Hello"}));
    // A foreground code alone keeps the background the program had.
    EXPECT_EQ(attrAt(1), 0x10 | 14);
    EXPECT_EQ(ticker->colour(), "`F14:");
    // The fade-out has the colour code for its text: nothing to show.
    EXPECT_EQ(frames[2], (Frame{500, ""}));
}

// A fixed draw of 4 moves each character one stage per frame, and a fixed draw of 0 moves none. In
// both cases the 20th frame shows the end state, so with 0 the text changes only there. Blanks in
// the text have no stages. Frames are 300 ms apart, the last at 5700.
TEST_F(TickerPlayTest, ScatterEffectsAdvanceOneStageAtATime) {
    const struct {
        const char* line;
        int draw;
        std::vector<std::string> rows;  // the 20 frames
    } cases[] = {
        {"SO0:ab c", 4,
         [] {
             std::vector<std::string> r = {"** *", {F9, F9, ' ', F9}, {FA, FA, ' ', FA}};
             r.resize(20, "");
             return r;
         }()},
        {"SO0:ab c", 0,
         [] {
             std::vector<std::string> r(19, "ab c");
             r.push_back("");
             return r;
         }()},
        {"SI0:ab c", 4,
         [] {
             std::vector<std::string> r = {{FA, FA, ' ', FA}, {F9, F9, ' ', F9}, "** *"};
             r.resize(20, "ab c");
             return r;
         }()},
        {"SI0:ab c", 0,
         [] {
             std::vector<std::string> r(19, "");
             r.push_back("ab c");
             return r;
         }()},
    };
    for (const auto& c : cases) {
        origin_.reset();
        // The PA100 line pauses 10 s, so the script cannot start over within the 6 s played and
        // add frames to the count.
        start(std::string(c.line) + "\r\nPA100:\r\n");
        const int draw = c.draw;
        // Must follow start(), which builds a new ticker with its own seeded source, and come
        // before play(), which draws the first numbers.
        ticker->setRandomSource([draw] { return draw; });
        const auto frames = play(6000);
        ASSERT_EQ(frames.size(), 20u) << c.line << " " << c.draw;
        for (size_t i = 0; i < 20; ++i) {
            EXPECT_EQ(frames[i].at, static_cast<TimeMs>(i) * 300) << c.line << " " << c.draw << " frame " << i;
            EXPECT_EQ(frames[i].row, c.rows[i]) << c.line << " " << c.draw << " frame " << i;
        }
        clock.advance(20000);
    }
}

TEST_F(TickerPlayTest, ScatterWithTheSeededSourceIsRepeatableAndMovesForwardOnly) {
    const std::string text = "Scatter `F12:me about";
    // Each run begins at time 0 with a fresh ticker, so two runs with one seed must match in both
    // rows and times.
    const auto run = [&](uint32_t seed, const std::string& effect) {
        origin_.reset();
        start(effect + "0:" + text + "\r\nPA100:\r\n", seed);
        auto frames = play(6000);
        clock.advance(20000);
        return frames;
    };
    const std::string order = std::string("*") + F9 + FA + " ";
    for (const char* name : {"SO", "SI"}) {
        const std::string effect = name;
        const auto a = run(7, effect), b = run(7, effect), c = run(8, effect);
        EXPECT_EQ(a, b) << effect;
        EXPECT_NE(a, c) << effect;
        ASSERT_EQ(a.size(), 20u) << effect;
        // Stage of each cell in the order the effect goes through them.
        const std::string plain = "Scatter me about";
        // Gives a cell's progress from 0 to 4 in the direction of the effect. For SO the character
        // itself is 0, '*' 1 and a blank 4; for SI a blank is 0, '*' 3 and the character 4.
        // Progress per frame is thus 0 or 1 either way.
        const auto stage = [&](char shown, char own) -> int {
            if (own == ' ') return 0;
            const int s = shown == own ? 0 : static_cast<int>(order.find(shown)) + 1;
            return effect == "SO" ? s : (s == 0 ? 4 : 4 - s);
        };
        for (size_t f = 1; f < a.size(); ++f) {
            // Rows come with trailing blanks cut; the padding lets each column be indexed and
            // makes a vanished character read as a blank.
            const std::string prev = a[f - 1].row + spaces(80), cur = a[f].row + spaces(80);
            for (size_t i = 0; i < plain.size(); ++i) {
                const int step = stage(cur[i], plain[i]) - stage(prev[i], plain[i]);
                if (f == 19) continue;  // the last frame shows the end state outright
                EXPECT_TRUE(step == 0 || step == 1) << effect << " frame " << f << " col " << i + 1;
            }
        }
    }
}

// The first frame already lacks a character: ABC shows "BC" at 0 and is empty at 200. The next
// line begins 100 ms later, and its two colour codes do not count as characters to delete.
TEST_F(TickerPlayTest, GoLeftDeletesTheFirstVisibleCharacterEachTenth) {
    start("GL0:ABC\r\nGL0:`F12:`B1:XY\r\nPA50:\r\n");
    const auto frames = play(500);
    const std::vector<Frame> expected = {{0, "BC"}, {100, "C"}, {200, ""}, {300, "Y"}, {400, ""}};
    EXPECT_EQ(frames, expected);
}

// Deleting X drops `F12: but keeps `B1:, the code next to the text. The foreground therefore falls
// back to the ticker's own 13 on background 1, giving 0x1D.
TEST_F(TickerPlayTest, GoLeftKeepsOnlyTheLastLeadingColourCode) {
    start("GL0:`F12:`B1:XY\r\nPA50:\r\n");
    const auto frames = play(50);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].row, "Y");
    EXPECT_EQ(ticker->work(), "`B1:Y");
    EXPECT_EQ(attrAt(1), 0x10 | kTickerAttr);
}

// Frame k puts k blanks before the text and shows the first 79 columns. The 200-character text
// checks that the frame count does not depend on the text having room to grow.
TEST_F(TickerPlayTest, GoRightRunsEightyFramesEvenForTextsTooLongToGrowByEighty) {
    for (const std::string& text : {std::string("AB"), std::string(200, 'L')}) {
        origin_.reset();
        start("GR0:" + text + "\r\nPA100:\r\n");
        const auto frames = play(9000);
        ASSERT_EQ(frames.size(), 80u) << text.size();
        for (size_t k = 1; k <= 80; ++k) {
            EXPECT_EQ(frames[k - 1].at, static_cast<TimeMs>(k - 1) * 100);
            std::string expected = (spaces(k) + text).substr(0, 79);
            // For a row of blanks only, find_last_not_of gives npos and npos + 1 wraps to 0, so
            // the result is empty. With "AB" that happens from k = 79 on; at k = 78 the A still
            // shows in column 79.
            expected = expected.substr(0, expected.find_last_not_of(' ') + 1);
            if (expected == spaces(expected.size())) expected.clear();
            EXPECT_EQ(frames[k - 1].row, expected) << text.size() << " frame " << k;
        }
        clock.advance(20000);
    }
}

// From 38 characters on the effect runs 41 frames; a shorter text is moved once and left. The two
// lengths around that limit, 37 and 38, are both tried.
TEST_F(TickerPlayTest, GoMiddleRunsBothHalvesIntoTheMiddle) {
    std::string longText;
    for (int i = 0; i < 78; ++i) longText.push_back(static_cast<char>('0' + i % 75));
    const struct {
        std::string text;
        size_t frames;
    } cases[] = {{longText, 41}, {std::string(200, 'M'), 41}, {std::string(37, 's'), 1}, {std::string(38, 't'), 41}};
    for (const auto& c : cases) {
        origin_.reset();
        start("GM0:" + c.text + "\r\nPA100:\r\n");
        const auto frames = play(9000);
        ASSERT_EQ(frames.size(), c.frames) << c.text.size();
        std::string work = c.text;
        for (size_t n = 0; n < frames.size(); ++n) {
            // Models one frame: columns 39 and 40 are removed, which pulls the right half left,
            // and a leading blank pushes the left half right. A text of 78 characters is 77 long
            // after the first frame. The removal must come before the insertion, or other
            // characters would be lost.
            if (work.size() >= 39) work.erase(38, 2);
            work.insert(0, 1, ' ');
            if (work.size() > 255) work.resize(255);
            std::string expected = work.substr(0, 79);
            expected = expected.substr(0, expected.find_last_not_of(' ') + 1);
            EXPECT_EQ(frames[n].row, expected) << c.text.size() << " frame " << n;
        }
        // The rest of the line is cleared black on black.
        EXPECT_EQ(attrAt(80), 0);
        clock.advance(20000);
    }
}

// Frame k shows the last k characters at the left edge: "9", then "89", up to the whole text in
// frame 10 at 900 ms.
TEST_F(TickerPlayTest, EnterLeftTakesOneFramePerCharacter) {
    start("EL0:0123456789\r\nPA100:\r\n");
    const auto frames = play(5000);
    ASSERT_EQ(frames.size(), 10u);
    for (size_t k = 1; k <= 10; ++k) {
        EXPECT_EQ(frames[k - 1].at, static_cast<TimeMs>(k - 1) * 100);
        EXPECT_EQ(frames[k - 1].row, std::string("0123456789").substr(10 - k)) << k;
    }
}

// The empty frame lasts its 100 ms plus the pause of 700 ms, so x comes at 800. PT has no pause,
// so the second pass starts at that same time.
TEST_F(TickerPlayTest, EnterLeftWithNoTextShowsOneEmptyFrame) {
    start("EL7:\r\nPT:x\r\n");
    // Played again, it brings in the text of the line before.
    const std::vector<Frame> expected = {{0, ""}, {800, "x"}, {800, "x"}};
    EXPECT_EQ(play(800), expected);
}

// Frame k leaves 80 - k blanks before the text. Frame 1 has 79 of them and fills the visible
// width, frame 2 shows A in column 79, and frame 80 has the text at the left edge.
TEST_F(TickerPlayTest, EnterRightTakesEightyFrames) {
    start("ER0:AB\r\nPA100:\r\n");
    const auto frames = play(9000);
    ASSERT_EQ(frames.size(), 80u);
    for (size_t k = 1; k <= 80; ++k) {
        const std::string expected = k == 1 ? "" : (spaces(80 - k) + "AB").substr(0, 79);
        EXPECT_EQ(frames[k - 1].row, expected) << k;
    }
    EXPECT_EQ(frames[79].at, 7900);
}

TEST_F(TickerPlayTest, EveryEffectLooksTheSameOnTheCallersAnsiTerminal) {
    start("SC:`A30:\r\nFI1:Fade `F14:in\r\nFO1:\r\nPT2:Put `B4:text\r\nCT1:\r\nSC:`A13:\r\n"
          "SO1:Scatter `F10:out\r\nSI1:Scatter `F11:in\r\nGL1:`F12:`B1:Go left\r\nGR1:Go `F9:right\r\n"
          "GM1:" + std::string(30, 'a') + "`F15:" + std::string(30, 'b') + "\r\n"
          "EL1:Enter `F12:left\r\nER1:Enter `B2:right\r\nPT:" + std::string(120, 'w') + "\r\n");
    lantra::testing::BothMirrors mirror;
    // The mirror needs the screen drawn in SetUp first, and fed_ must then point past it, or
    // play() would feed those bytes twice.
    mirror.feed(line.sent());
    fed_ = line.sent().size();
    ASSERT_EQ(mirror.compare(screen), "");
    const auto frames = play(60000, &mirror);
    EXPECT_GT(frames.size(), 300u);
    EXPECT_EQ(mirror.cursorDiff(33, 7), "");
}

// A caller who does not keep up: while more is queued than the line carries
// in a fraction of a second, frames are drawn locally but not sent; the next
// frame after the queue drains brings the caller's line up to date in one go,
// as does any other output before that.
TEST_F(TickerPlayTest, FramesAreHeldBackWhileTheLineIsBackedUp) {
    // The first play has no mirror, so all bytes sent so far are fed in one go afterwards to bring
    // it level before the queue is filled.
    start("GR0:Going right along\r\nSO0:scatter\r\n");
    lantra::testing::BothMirrors mirror;
    play(1000);
    mirror.feed(line.sent());
    ASSERT_EQ(mirror.compare(screen), "");
    const std::string row = rowText(kRow);

    line.setQueuedOutput(100000);
    const size_t sent = line.sent().size();
    const uint64_t heldBefore = terminal.out.framesHeldBack();
    const auto frames = play(2000);
    EXPECT_GT(frames.size(), 10u);
    EXPECT_EQ(line.sent().size(), sent);  // drawn, not sent
    EXPECT_EQ(terminal.out.framesHeldBack() - heldBefore, frames.size());
    EXPECT_NE(rowText(kRow), row);

    // Output the caller must see goes out, after what it missed.
    terminal.out.gotoXY(2, 3);
    // This write has to carry the ticker row's missed changes as well as its own text; the mirror,
    // fed only the bytes from here on, must match the whole screen again.
    terminal.out.write("a key's answer");
    EXPECT_GT(line.sent().size(), sent);
    mirror.feed(std::string_view(line.sent()).substr(sent));
    EXPECT_EQ(mirror.compare(screen), "");

    // Drained: frames go out again, and only what they change.
    line.setQueuedOutput(0);
    const size_t drained = line.sent().size();
    // The mirror has already had all bytes up to here through direct feeds, so play() must start
    // after them.
    fed_ = drained;
    EXPECT_GT(play(1000, &mirror).size(), 5u);
    EXPECT_GT(line.sent().size(), drained);
    EXPECT_EQ(terminal.out.framesHeldBack() - heldBefore, frames.size());
}

// Only a queue longer than the line carries in a fraction of a second holds
// frames back: the limit follows the line's speed.
TEST_F(TickerPlayTest, TheBacklogLimitFollowsTheLineSpeed) {
    // At ten bits a byte, 2400 bps carries about 240 bytes a second: 60 queued bytes are a quarter
    // of a second and pass, 200 are over 0.8 s and hold the frame. At 38400 bps the same 200 bytes
    // take about 0.05 s, while 2000 take about half a second.
    start("GR0:Going right along\r\n");
    struct Case {
        uint32_t bps;
        size_t queued;
        bool heldBack;
    };
    for (const Case c : {Case{2400, 60, false}, Case{2400, 200, true}, Case{38400, 200, false},
                         Case{38400, 2000, true}}) {
        SCOPED_TRACE(std::to_string(c.bps) + " bps, " + std::to_string(c.queued) + " bytes queued");
        terminal.fossil.setLineSpeed(c.bps);
        line.setQueuedOutput(c.queued);
        // Long after anything else was sent: only the queue can hold the
        // frame back.
        clock.advance(60000);
        const uint64_t held = terminal.out.framesHeldBack();
        const uint64_t drawn = screen.generation();
        ticker->step();
        ASSERT_NE(screen.generation(), drawn) << "no frame drawn";
        EXPECT_EQ(terminal.out.framesHeldBack() > held, c.heldBack);
    }
}

// GR gives 80 frames over 8000 ms and SO 20 frames over 6000 ms. The play stops at 13800, before
// the script starts again at 14000, so exactly 100 are expected.
TEST_F(TickerPlayTest, AvatarCallerGetsTheCursorAndColourBackToo) {
    terminal.state.ansiMode = false;
    terminal.state.avatarMode = true;
    start("GR0:avatar\r\nSO0:scatter\r\n");
    const auto frames = play(13800);
    EXPECT_EQ(frames.size(), 100u);
}

// A pass that finds nothing to play must wait before the next: 14 steps at most in 60 s means more
// than four seconds between them on average. The ticker stays active all the while, and 5 s later
// it has to find the new script.
TEST_F(TickerPlayTest, ScriptsWithNothingToPlayLeaveTheStepIdle) {
    for (const std::string& content : {std::string(), std::string("; only\r\n\r\ncomments here\r\nfi:lower\r\n")}) {
        Ticker& t = start(content);
        const std::string shown = rowText(kRow);
        long steps = 0;
        const TimeMs end = clock.nowMs() + 60000;
        while (clock.nowMs() < end && steps < 1000) {
            t.step();
            ++steps;
            const TimeMs due = t.nextFrameDue();
            ASSERT_GT(due, clock.nowMs()) << "the step would be due again at once";
            clock.set(due);
        }
        EXPECT_TRUE(t.active());
        EXPECT_LE(steps, 14);
        EXPECT_LE(t.reader()->fills(), 14);
        EXPECT_EQ(rowText(kRow), shown);
        // A good script put in its place is picked up.
        script("PT5:now there is one\r\n");
        clock.advance(5000);
        t.step();
        EXPECT_EQ(rowText(kRow), "now there is one");
        clock.advance(20000);
        t.close();
    }
}

// All three lines draw and none pauses, so one pass is 3 frames. With 100 ms between passes, 0 to
// 1000 ms has room for 11 passes; at least 9 must happen, so the ticker may not stall either.
TEST_F(TickerPlayTest, AScriptThatTakesNoTimeDoesNotSpin) {
    start("PT:A\r\nPT:B\r\nSC:`A12:\r\n");
    const auto frames = play(1000);
    // One pass a tenth at most.
    EXPECT_LE(frames.size(), 3u * 11);
    EXPECT_GE(frames.size(), 3u * 9);
}

// Feeds random bytes, overlong texts, cut-off colour codes and terminal commands such as a screen
// clear. Fixed seeds make a failure repeatable. The checks in play() catch a command that gets
// through, because it would alter other rows, the cursor or the mirror.
TEST_F(TickerPlayTest, BadScriptsKeepTheTickerOnItsLine) {
    std::mt19937 random(42);
    std::string binary;
    for (int i = 0; i < 6000; ++i) binary.push_back(static_cast<char>(random() % 256));
    std::string codes;
    const std::string pieces[] = {"`",   "`F",  "`F1", ":",  "`G1,1:", "`S:", "`Y+5:", "`X90:", "`D65,200:",
                                  "``",  "\x1B[2J", "\x16\x08\x01\x01", "\x0C", "\x19" "A\xFF", "GR", "ER", "EL",
                                  "GM",  "PT", "\r\n", "x", "  "};
    for (int i = 0; i < 3000; ++i) codes += pieces[random() % std::size(pieces)];
    const std::string cases[] = {
        binary,
        "PT:" + std::string(1000, 'x') + "\r\nGR0:" + std::string(600, 'y') + "\r\nEL0:" + std::string(300, 'z') +
            "\r\nER0:" + std::string(300, 'v') + "\r\nGM0:" + std::string(300, 'm') + "\r\n",
        "PT:Hello `F1\r\nFI0:cut `\r\nGL0:`F12\r\nGR0:end`B\r\nSC:`F1\r\nEL0:x`G\r\n",
        codes,
    };
    for (const auto& content : cases) {
        lantra::testing::BothMirrors mirror;
        mirror.feed(line.sent());
        fed_ = line.sent().size();
        start(content);
        play(30000, &mirror);
        // The program's next output lands where it left its cursor, in its colour.
        terminal.out.write("Z");
        EXPECT_EQ(screen.cell(33, 7).ch, 'Z');
        EXPECT_EQ(screen.cell(33, 7).attr, 30);
        // Puts the cursor back on column 33, where the next case expects to write its Z.
        terminal.out.write("\b");
        ticker->close();
        clock.advance(10000);
    }
}

TEST_F(TickerPlayTest, AScriptReplacedOrTruncatedWhilePlayingGoesOn) {
    std::string content;
    for (int i = 0; i < 60; ++i) content += "PT1:line " + std::to_string(i) + " of a long script\r\n";
    start(content);
    auto frames = play(2000);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().row, "line 20 of a long script");

    script(content.substr(0, 1200 + 13));  // truncated inside a line, before where it reads
    frames = play(3000);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().row, "line 9 of a long script");  // started again from the top

    fs::remove(dir_ + "JOES.QX");
    play(12000);
    EXPECT_TRUE(ticker->active());
    script("PT1:back again\r\n");
    frames = play(6000);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().row, "back again");
}

// The frame must be drawn although a stop key has already been hit, and both the key set and the
// flag must be found unchanged after it.
TEST_F(TickerPlayTest, WritesOfTheFrameSurviveStopKeysAndDoNotEatKeys) {
    start("PT5:stop keys\r\n");
    terminal.state.stopKeys = "sS";
    terminal.state.stopKeys.triggered = true;  // by earlier output
    play(0);
    EXPECT_EQ(rowText(kRow), "stop keys");
    EXPECT_EQ(terminal.state.stopKeys.keys, "sS");
    EXPECT_TRUE(terminal.state.stopKeys.triggered);
}

TEST_F(TickerPlayTest, AStepStartedFromTheDoorChecksInsideAFrameDoesNothing) {
    // Every write runs the door's checks; a sysop key handled there may wait
    // for keys and so step the ticker again.
    start("GL0:ABCDEF\r\n");
    int nested = 0;
    // Steps the ticker from within its own write. If such a step counted, more than one letter
    // would go per frame; instead 200 ms leave "DEF", three letters gone in three frames.
    events.onWatch = [&] {
        ++nested;
        ticker->step();
    };
    const auto frames = play(250);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2], (Frame{200, "DEF"}));
    EXPECT_GT(nested, 0);

    // A session that ends inside a frame leaves the ticker able to go on.
    terminal.state.stopKeys = "sS";
    bool thrown = false;
    // Only the first call ends the session, so the later step can run to its end. The exception
    // leaves from the middle of a frame, yet the stop keys must be back in place and the ticker
    // must not still think it is inside a step.
    events.onWatch = [&] {
        if (!thrown) {
            thrown = true;
            platform::halt(0);
        }
    };
    clock.set(ticker->nextFrameDue());
    EXPECT_THROW(ticker->step(), platform::ProgramExit);
    EXPECT_EQ(terminal.state.stopKeys.keys, "sS");
    clock.advance(100);
    const size_t sent = line.sent().size();
    ticker->step();
    EXPECT_GT(line.sent().size(), sent);
}
