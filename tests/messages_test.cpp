#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "app/messages.h"
#include "door/message_files.h"
#include "lib/board.h"
#include "platform/keyboard.h"
#include "support/board_fixture.h"
#include "support/screen_probe.h"
#include "support/session.h"

using namespace lantra;
namespace lt = lantra::testing;
namespace fs = std::filesystem;
using platform::PcKey;

namespace {

const PcKey kEscape{27, 0};
const PcKey kCtrlS{19, 0};

using lt::readFile;

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { fs::remove(board_.messageFile(3)); }
    lt::SessionOptions options(std::vector<std::string> args = {}) const {
        lt::SessionOptions o = temp_.options();
        o.args = std::move(args);
        return o;
    }
    lt::TempBoard temp_{tools::defaultDescriptionText()};
    const tools::Board& board_ = temp_.board;
};

}  // namespace

TEST(MessageBlock, ByteForByte) {
    const std::string block = app::NodeMessages::messageBlock("Tess Tester", 1, "Lunch?");
    const std::string first = std::string("\x0C\x0B[1F\x0B\\ * Message from Tess Tester at node: 1  ") +
                              std::string(50 - 11 - 24, ' ') + "(Press ENTER when ready)\r\n";
    EXPECT_EQ(block, first + "\r\n\x0B[0B  Lunch?\r\n\r\n");
    // A 26-character sender gives a first line of 79 characters on screen
    // (after the seven bytes of control codes).
    const std::string wide = app::NodeMessages::messageBlock(std::string(26, 'x'), 12, "");
    EXPECT_EQ(wide.find("\r\n"), 7u + 79u);
}

TEST_F(MessagesTest, MessagesToSeveralNodesAreAppendedToEach) {
    std::ofstream(board_.messageFile(5), std::ios::binary) << "older text\r\n";
    lt::Session s(options({"/HANDLE"}));
    lt::ScreenProbe probe(s);
    s.keyboard.press(kCtrlS, s.at(2));
    probe.at(s.at(2.5));
    s.keyboard.type("3 5\r", s.at(3));
    probe.at(s.at(3.5));
    s.keyboard.type("For three\r", s.at(4));
    s.keyboard.type(std::string(80, 'f') + "\r", s.at(6));  // the field takes 71
    s.keyboard.press(kEscape, s.at(9));
    ASSERT_EQ(s.run(), 0);

    EXPECT_EQ(probe[s.at(2.5)].row(25).substr(0, 10), " Node(s): ");
    EXPECT_EQ(probe[s.at(2.5)].mirrorDiff, "");
    EXPECT_NE(probe[s.at(3.5)].row(10).find("(Online Message)"), std::string::npos);
    EXPECT_EQ(probe[s.at(3.5)].mirrorDiff, "");
    EXPECT_EQ(readFile(board_.messageFile(3)), app::NodeMessages::messageBlock("Tess", 1, "For three"));
    EXPECT_EQ(readFile(board_.messageFile(5)),
              "older text\r\n" + app::NodeMessages::messageBlock("Tess", 1, std::string(71, 'f')));
    EXPECT_NE(s.line.sent().find("Sending message to node: 5"), std::string::npos);
}

TEST_F(MessagesTest, RefusedNodesWriteNothing) {
    struct Case {
        const char* what;
        std::string keys;  // answer at the prompt
        const char* shown;
    } cases[] = {
        {"Escape", "\x1B", "(Node:0)"},
        {"idle node", "4\r", "(Node:4)"},
        {"not a node", "300\r", "(Node:300)"},
        {"nothing typed", "\r", "(Node:0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lt::Session s(options());
        lt::ScreenProbe probe(s);
        s.keyboard.press(kCtrlS, s.at(2));
        s.keyboard.type(c.keys, s.at(3));
        probe.at(s.at(4));  // the refusal stands two seconds
        s.keyboard.press(kEscape, s.at(6));
        ASSERT_EQ(s.run(), 0);
        EXPECT_NE(probe[s.at(4)].row(25).find(std::string(" ERROR: Illegal nodenumber ") + c.shown), std::string::npos)
            << probe[s.at(4)].row(25);
        EXPECT_FALSE(fs::exists(board_.messageFile(4)));
        EXPECT_FALSE(fs::exists(board_.messageFile(44)));
    }
}

TEST_F(MessagesTest, EscapeInTheMessageWindowWritesNothing) {
    lt::Session s(options());
    s.keyboard.press(kCtrlS, s.at(2));
    s.keyboard.type("3\rhalf a message", s.at(3));
    s.keyboard.press(kEscape, s.at(4));
    s.keyboard.press(kEscape, s.at(5));
    ASSERT_EQ(s.run(), 0);
    EXPECT_FALSE(fs::exists(board_.messageFile(3)));
}

bool shows(const lt::ScreenProbe::Snapshot& shot, const std::string& text) {
    for (const auto& row : shot.rows) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST_F(MessagesTest, IncomingMessagesAreShownAndOnesArrivingMeanwhileKept) {
    const fs::path mine = board_.messageFile(1);
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    s.when(s.at(1), [&] { app::appendMessage(mine.string(), app::NodeMessages::messageBlock("Anna Berg", 2, "First one")); });
    s.keyboard.type(" ", s.at(1.5));  // the next pass of the list shows it
    probe.at(s.at(2));
    // Another node writes while this one shows its file: kept for later.
    s.when(s.at(3), [&] { app::appendMessage(mine.string(), app::NodeMessages::messageBlock("Bo Ek", 3, "Second one")); });
    probe.at(s.at(3.5));
    s.keyboard.type("\r", s.at(4));
    s.keyboard.type(" ", s.at(5));
    probe.at(s.at(5.5));
    s.keyboard.type("\r", s.at(6));
    s.keyboard.press(kEscape, s.at(8));
    ASSERT_EQ(s.run(), 0);
    // The block's control codes act: the screen cleared, the heading in
    // white on blue to the end of its line, the text in light cyan.
    const auto& first = probe[s.at(2)];
    EXPECT_EQ(first.row(1), " * Message from Anna Berg at node: 2  " + std::string(50 - 9 - 24, ' ') + "(Press ENTER when ready)");
    EXPECT_EQ(first.row(3), "  First one");
    EXPECT_EQ(first.mirrorDiff, "");
    EXPECT_FALSE(shows(probe[s.at(3.5)], "Second one"));
    EXPECT_NE(probe[s.at(5.5)].row(1).find("Message from Bo Ek at node: 3"), std::string::npos);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(mine.string() + ".SHOWN"));
}

// On a multi-line board clearing the screen shows this node's messages
// too: the door's start-up does, so a message waiting at start is shown
// (and a ^A in it waits for Enter) before the list comes.
TEST_F(MessagesTest, ClearingTheScreenShowsWaitingMessages) {
    const fs::path mine = board_.messageFile(1);
    app::appendMessage(mine.string(), "Waiting since before\x01 the door\r\n");
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    probe.at(s.at(0.5));
    s.keyboard.type("x\r", s.at(1));
    s.keyboard.press(kEscape, s.at(4));
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(probe[s.at(0.5)].row(1), "Waiting since before");  // held at the ^A
    EXPECT_NE(s.line.sent().find("Waiting since before the door\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(mine));
}

// A message that is there when the door starts is read before the list
// comes: it stays on the screen until the caller presses a key.
TEST_F(MessagesTest, AMessageWaitingAtStartStaysUntilAKey) {
    const fs::path mine = board_.messageFile(1);
    app::appendMessage(mine.string(), "The backup runs at noon\r\n");
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    probe.at(s.at(0.5));
    probe.at(s.at(5));
    s.keyboard.type("x", s.at(6));
    probe.at(s.at(8));
    s.keyboard.press(kEscape, s.at(9));
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(probe[s.at(0.5)].row(1), "The backup runs at noon");
    EXPECT_EQ(probe[s.at(5)].row(1), "The backup runs at noon");
    EXPECT_FALSE(shows(probe[s.at(8)], "The backup runs at noon"));
    EXPECT_TRUE(shows(probe[s.at(8)], "ESC Quit"));
    EXPECT_FALSE(fs::exists(mine));
}

// A message the session could not show to the end goes back where the BBS
// reads it, in front of one that arrived meanwhile, however the session
// ended at its ^A; nothing is left aside.
TEST_F(MessagesTest, AMessageCutShortGoesBackInFrontOfNewerOnes) {
    enum class End { CarrierLost, Signal, Idle };
    const struct {
        const char* name;
        End end;
        const char* logged;
    } cases[] = {
        {"carrier lost", End::CarrierLost, "Carrier lost."},
        {"termination signal", End::Signal, "Ended by the system (SIGTERM)."},
        {"idle caller", End::Idle, "Keyboard inactivity timeout. User disconnected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mine = board_.messageFile(1);
        const std::string first = "First part\x01 and the rest\r\n";
        fs::remove(board_.raDir / "RA1.LOG");
        app::appendMessage(mine.string(), first);
        lt::Session s(options());
        lt::SignalFrom signals{s, c.end == End::Signal ? s.at(2) : platform::kNever, SIGTERM};
        s.kit->setSignals(signals);
        s.when(s.at(1), [&] { app::appendMessage(mine.string(), "Newer one\r\n"); });
        if (c.end == End::CarrierLost) s.line.dropCarrierAt(s.at(2));
        s.when(s.at(2), [] {});  // the signal pipe wakes the real wait; this one, the schedule
        ASSERT_EQ(s.run(), 0);
        if (c.end != End::Idle) {
            EXPECT_LT(s.clock.nowMs(), s.at(3));
        }
        EXPECT_EQ(readFile(mine), first + "Newer one\r\n");
        EXPECT_FALSE(fs::exists(mine.string() + ".SHOWN"));
        EXPECT_NE(lt::readFile(board_.raDir / "RA1.LOG").find(c.logged), std::string::npos)
            << lt::readFile(board_.raDir / "RA1.LOG");
        fs::remove(mine);
    }
}

// What a killed session left aside is put back before anything else: the
// next start shows it together with what came later, oldest first.
TEST_F(MessagesTest, AMessageLeftAsideByAKilledSessionIsShownFirst) {
    const fs::path mine = board_.messageFile(1);
    lt::writeFile(mine.string() + ".SHOWN", "Old one\r\n");
    app::appendMessage(mine.string(), "New one\r\n");
    lt::Session s(options());
    lt::ScreenProbe probe(s);
    probe.at(s.at(0.5));
    s.keyboard.type("x", s.at(1));
    s.keyboard.press(kEscape, s.at(3));
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(probe[s.at(0.5)].row(1), "Old one");
    EXPECT_EQ(probe[s.at(0.5)].row(2), "New one");
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(mine.string() + ".SHOWN"));
}

// A directory of its own for one case, removed at the end.
struct ScratchDir {
    ScratchDir() {
        std::string templ = (fs::temp_directory_path() / "lantra-msg-XXXXXX").string();
        if (::mkdtemp(templ.data()) != nullptr) path = templ;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

TEST(RestoreMessages, JoinsWhatWasTakenWithWhatCameSince) {
    const struct {
        const char* name;
        std::optional<std::string> aside, current;
        std::optional<std::string> after;  // the message file afterwards
        bool ok;
    } cases[] = {
        {"nothing taken", std::nullopt, "b\r\n", "b\r\n", true},
        {"nothing since", "a\r\n", std::nullopt, "a\r\n", true},
        {"both", "a\r\n", "b\r\n", "a\r\nb\r\n", true},
        {"empty aside", "", "b\r\n", "b\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string file = (dir.path / "NODE1.RA").string();
        if (c.aside) lt::writeFile(file + ".SHOWN", *c.aside);
        if (c.current) lt::writeFile(file, *c.current);
        EXPECT_EQ(door::restoreMessages(file), c.ok);
        if (c.after) {
            EXPECT_EQ(readFile(file), *c.after);
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
        EXPECT_FALSE(fs::exists(file + ".SHOWN"));
        EXPECT_FALSE(fs::exists(file + ".NEW"));
    }
    // A message file that is no regular file is not touched, nor waited on.
    ScratchDir dir;
    const std::string file = (dir.path / "NODE1.RA").string();
    lt::writeFile(file + ".SHOWN", "a\r\n");
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(door::restoreMessages(file));
    EXPECT_EQ(readFile(file + ".SHOWN"), "a\r\n");
}

// Several processes send thousands of messages to each other while each
// shows and deletes its own: every block arrives exactly once and whole.
TEST(MessageFilesStress, EveryBlockArrivesOnceAndWhole) {
    const fs::path dir = fs::temp_directory_path() / ("lantra-msg-stress-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    constexpr int kNodes = 6;
    constexpr int kPerPeer = 2000;
    auto file = [&](int node) { return (dir / ("NODE" + std::to_string(node) + ".RA")).string(); };
    auto block = [](int from, int seq) {
        return app::NodeMessages::messageBlock("Node " + std::to_string(from), from,
                                               "message " + std::to_string(seq) + " " + std::string(seq % 60, 'x'));
    };
    const auto started = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (int me = 1; me <= kNodes; ++me) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid != 0) {
            children.push_back(pid);
            continue;
        }
        // Child: send to the others in random order, read its own file now
        // and then, and check what came in.
        std::mt19937 random(static_cast<unsigned>(me));
        std::map<int, std::vector<int>> seen;  // sender -> count per sequence number
        for (int n = 1; n <= kNodes; ++n) seen[n].assign(kPerPeer, 0);
        bool ok = true;
        auto take = [&] {
            const auto text = app::takeMessages(file(me));
            if (!text) return;
            app::doneWithMessages(file(me));
            size_t at = 0;
            while (at < text->size()) {
                const size_t next = text->find('\x0C', at + 1);
                const std::string one = text->substr(at, next == std::string::npos ? std::string::npos : next - at);
                const size_t from = one.find("at node: ");
                const size_t seqAt = one.find("message ");
                if (from == std::string::npos || seqAt == std::string::npos) {
                    ok = false;
                    break;
                }
                const int sender = std::atoi(one.c_str() + from + 9);
                const int seq = std::atoi(one.c_str() + seqAt + 8);
                if (sender < 1 || sender > kNodes || seq < 0 || seq >= kPerPeer || one != block(sender, seq)) {
                    ok = false;
                    break;
                }
                ++seen[sender][static_cast<size_t>(seq)];
                at = next == std::string::npos ? text->size() : next;
            }
        };
        std::vector<std::pair<int, int>> sends;
        for (int to = 1; to <= kNodes; ++to) {
            if (to == me) continue;
            for (int seq = 0; seq < kPerPeer; ++seq) sends.emplace_back(to, seq);
        }
        std::shuffle(sends.begin(), sends.end(), random);
        for (size_t i = 0; i < sends.size(); ++i) {
            if (!app::appendMessage(file(sends[i].first), block(me, sends[i].second))) ok = false;
            if (i % 97 == 0) take();
        }
        // Wait for the others to finish sending (a marker file each), then
        // take what is left.
        std::ofstream(dir / ("DONE." + std::to_string(me))) << "";
        for (int n = 1; n <= kNodes; ++n) {
            while (!fs::exists(dir / ("DONE." + std::to_string(n)))) {
                take();
                ::usleep(1000);
            }
        }
        take();
        for (int n = 1; n <= kNodes; ++n) {
            for (int seq = 0; seq < kPerPeer; ++seq) {
                if (seen[n][static_cast<size_t>(seq)] != (n == me ? 0 : 1)) ok = false;
            }
        }
        _exit(ok ? 0 : 1);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("message stress: %d nodes, %d messages each way per pair, %d blocks in %.2f s\n", kNodes, kPerPeer,
                kNodes * (kNodes - 1) * kPerPeer, seconds);
    fs::remove_all(dir);
}
