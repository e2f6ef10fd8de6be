// The sysop's user record editor in whole door sessions: Alt-E at the
// local keyboard while a caller is on line, the record handed back to the
// BBS afterwards, and the editor's screens as drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/records.h"
#include "door/system_files.h"
#include "platform/keyboard.h"
#include "support/board_fixture.h"
#include "support/exit_info_layout.h"
#include "support/session.h"
#include "ui/packed_screen.h"
#include "ui/user_editor.h"

namespace lantra {
namespace {

namespace fs = std::filesystem;
namespace scan = platform::scan;
using platform::PcKey;
using testing::Session;
using testing::Snapshot;
using testing::TempBoard;

// Screen attribute of the field being edited, yellow on blue. The tests find the active field by
// looking for it at the field's first cell.
constexpr uint8_t kEdit = 0x1E;
using namespace testing::exit_info;

// Offsets where two records differ, apart from what every session changes
// (minutes left and used, the time written).
std::vector<size_t> unexpectedChanges(const std::string& before, const std::string& after,
                                      std::vector<std::pair<size_t, size_t>> allowed = {}) {
    // The list is taken by value, so these ranges join the caller's own without touching them.
    allowed.insert(allowed.end(), {{kTimeLeft, 2}, {kElapsed, 2}, {kCreationTime, 6}});
    std::vector<size_t> out;
    // Runs to the end of the longer record. Offsets past the end of the shorter one count as
    // different, so a record that grew or shrank is reported too.
    for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
        if (i < before.size() && i < after.size() && before[i] == after[i]) continue;
        bool known = false;
        // Each range is a start and a length, with the end left out: {100, 2} lets 100 and 101
        // differ, but 102 is reported.
        for (auto [off, len] : allowed) known = known || (i >= off && i < off + len);
        if (!known) out.push_back(i);
    }
    return out;
}

// A session on node 1 with a remote caller; the sysop's keys come at
// times given in seconds.
struct EditorSession {
    // Only sets up the board; no session exists yet. A test can therefore rewrite the record on
    // disk before it calls start.
    explicit EditorSession(const std::string& description =
                               "1 busy name=\"Tess Tester\" city=Lund speed=38400 security=50 timeleft=20")
        : board(description) {}

    fs::path exitInfo() const { return board.board.nodeDir(1) / "EXITINFO.BBS"; }
    Session& start() {
        // Has to be read before the session exists, since this is what the record handed back is
        // compared with.
        before = testing::readFile(exitInfo());
        session = std::make_unique<Session>(board.options());
        return *session;
    }
    // This and the helpers below only schedule input, and they use session, so start must have
    // been called. Things happen once the session runs, in the order of their times.
    void altE(double at) { session->keyboard.press({0, scan::AltE}, session->at(at)); }
    void keys(double at, std::string_view text) { session->keyboard.type(text, session->at(at)); }
    void key(double at, uint8_t scanCode) { session->keyboard.press({0, scanCode}, session->at(at)); }
    // Pictures are added to shots as their times come up, so the indexes in the tests follow the
    // times given here.
    void shot(double at) { testing::snapshotAt(*session, session->at(at), shots); }
    // Ends the session with the caller's Escape and returns the record handed back.
    std::string finish(double at) {
        // The time must lie after the last scripted key. An Escape that comes while the editor is
        // open waits until it closes, and the session would then end before later keys are read.
        session->line.feed("\x1B", session->at(at));
        EXPECT_EQ(session->run(), 0);
        // However often the editor was opened, the record is written back to the BBS once, at the
        // end of the session.
        EXPECT_EQ(session->kit->exitInfoWrites(), 1);
        return testing::readFile(exitInfo());
    }

    TempBoard board;
    std::unique_ptr<Session> session;
    std::string before;
    std::vector<Snapshot> shots;
};

}  // namespace

TEST(UserEditor, SecurityChangedAndKeptReachesTheBbsWithItsLimits) {
    EditorSession e;
    Session& s = e.start();
    size_t sentBefore = 0, sentOpen = 0;
    // Bytes sent are counted just before Alt-E and again just before the Escape at 59. Equal
    // counts mean that nothing went to the caller in the 53 seconds between.
    s.when(s.at(4.9), [&] { sentBefore = s.line.sent().size(); });
    e.altE(5);
    e.keys(6, "\t\t\t\t100\r");  // to Security (field 5), 100, Enter
    e.shot(30);
    s.when(s.at(58), [&] { sentOpen = s.line.sent().size(); });
    e.keys(59, "\x1B");
    e.shot(60);
    e.keys(61, "y");
    const std::string after = e.finish(90);

    ASSERT_EQ(e.shots.size(), 2u);
    const Snapshot& open = e.shots[0];
    EXPECT_EQ(open.text(71, 1, 9), "Edit user");
    // The field is five cells wide, and \xB0 fills the cells that the three digits leave over.
    EXPECT_EQ(open.text(13, 6, 5), "100\xB0\xB0");
    EXPECT_EQ(open.attr(13, 7), kEdit) << "Home# is the field being edited";
    EXPECT_EQ(open.text(13, 2, 12), "Tess Tester\xB0");
    EXPECT_EQ(sentOpen, sentBefore) << "the caller received bytes while the editor was open";
    EXPECT_EQ(e.shots[1].text(29, 11, 21), "Save changes (Y/n) ? ");
    EXPECT_GT(s.line.sent().size(), sentOpen) << "the caller's screen goes on after the editor";

    EXPECT_EQ(u16At(after, kSecurity), 100);
    // Level 100 has 60 minutes a day; five were used before this call and
    // less than a minute in it.
    EXPECT_EQ(u16At(after, kTimeLeft), 55);
    // The limit was not typed: it follows from the new level, as the time left does.
    EXPECT_EQ(u16At(after, kDownloadLimit), 1000);
    EXPECT_EQ(unexpectedChanges(e.before, after, {{kSecurity, 2}, {kDownloadLimit, 2}}), std::vector<size_t>{});
}

TEST(UserEditor, StatusLineMakesWayAndComesBackWithTheNewValues) {
    EditorSession e;
    e.start();
    // Page 1 has to be up before the editor opens, so that there is a status line to hide and
    // bring back. The three pictures show it before, during and after.
    e.key(4, scan::F1);  // the sysop shows status page 1
    e.shot(4.5);
    e.altE(5);
    e.keys(6, "\t\t\t\t100\r");
    e.shot(7);
    e.keys(8, "\x1By");
    e.shot(9);
    e.finish(30);
    ASSERT_EQ(e.shots.size(), 3u);
    EXPECT_EQ(e.shots[0].row(25).substr(0, 14), "Security: 50  ");
    EXPECT_EQ(e.shots[1].text(9, 24, 16), "(TAB) Next field") << "the form has the whole screen";
    // The lower left corner of the form's frame now stands in row 25, where the status line was.
    EXPECT_EQ(e.shots[1].text(1, 25, 2), "\xD4\xCD");
    // The sysop sees the new level and its time as soon as the record is kept, without waiting for
    // the session to end.
    EXPECT_EQ(e.shots[2].row(25).substr(0, 24), "Security: 100   Time: 55") << e.shots[2].row(25);
    EXPECT_EQ(e.shots[2].row(1), e.shots[0].row(1)) << "the screen under the form is back";
}

TEST(UserEditor, AnsweringNoLeavesTheRecordAsItWas) {
    EditorSession e;
    Session& s = e.start();
    e.altE(5);
    // Security, a name, the flags A and the screen length changed; then No.
    e.keys(6, "Someone Else\t\t\t\t100\r\t\tX-X\t");
    // Enter on Security led to field 6 and two Tabs to field 8, where X-X was typed. The last Tab
    // went on to field 9, and this key steps back to 8, so Escape is pressed in a field that
    // already holds changed text.
    e.key(7, scan::ShiftTab);
    e.keys(8, "\x1B");
    e.keys(9, "n");
    const std::string after = e.finish(30);
    (void)s;
    EXPECT_EQ(unexpectedChanges(e.before, after), std::vector<size_t>{});
    // Checked by itself because unexpectedChanges lets the minutes differ. Had level 100 taken
    // effect, 55 would stand here.
    EXPECT_EQ(u16At(after, kTimeLeft), 20);
}

TEST(UserEditor, LeavingWithoutChangesAsksNothingAndTimeStandsStill) {
    EditorSession e;
    Session& s = e.start();
    e.altE(5);
    // Three minutes in the editor; the sysop's line feeds keep the field
    // where it is and the keyboard busy.
    for (int t = 50; t < 185; t += 50) e.keys(t, "\n");
    // Nothing was changed, so this Escape closes the form at once and no answer is scripted.
    e.keys(185, "\x1B");
    e.shot(186);
    const std::string after = e.finish(200);
    ASSERT_EQ(e.shots.size(), 1u);
    EXPECT_EQ(e.shots[0].row(11).find("Save changes"), std::string::npos);
    EXPECT_EQ(e.shots[0].row(1).find("Edit user"), std::string::npos) << "the editor closed";
    // The minutes in the editor do not count: 200 seconds, 185 of them frozen.
    EXPECT_EQ(u16At(after, kTimeLeft), 20);
    // Five minutes were used before the call. If the three minutes between Alt-E and Escape
    // counted, this would be at least 8, and at most 17 would be left.
    EXPECT_EQ(u16At(after, kElapsed), 5);
    EXPECT_EQ(unexpectedChanges(e.before, after), std::vector<size_t>{});
    (void)s;
}

TEST(UserEditor, CallersKeysWaitUntilTheEditorCloses) {
    EditorSession e;
    Session& s = e.start();
    e.altE(5);
    // The caller types Escape while the sysop is in the Name field; it must
    // neither leave the field nor end the session before the editor closes.
    s.line.feed("\x1B", s.at(10));
    // This is the sysop's Escape, and it closes the editor. The caller's, waiting since second 10,
    // is read after that.
    e.keys(20, "\x1B");
    // Run directly instead of through finish, which would feed the caller a second Escape.
    EXPECT_EQ(s.run(), 0);
    // Ending before 20 would mean that the caller's key reached the session through the open
    // editor; ending after 22 would mean that it was lost or held too long.
    EXPECT_GE(s.clock.nowMs(), s.at(20));
    EXPECT_LT(s.clock.nowMs(), s.at(22)) << "the caller's Escape ends the session once the editor has closed";
    EXPECT_NE(e.board.log().find("Finished"), std::string::npos);
    EXPECT_EQ(unexpectedChanges(e.before, testing::readFile(e.exitInfo())), std::vector<size_t>{});
}

TEST(UserEditor, CallerHangingUpWhileOpenHandsBackTheUnsavedRecordUntouched) {
    for (bool saved : {false, true}) {
        EditorSession e;
        Session& s = e.start();
        e.altE(5);
        e.keys(6, "\t\t\t\t100\r");
        // In the second case 100 is kept and the editor is opened again, so the line drops over an
        // unsaved 200. The record must come back with the last value kept, 100, and not with 50 or
        // 200.
        if (saved) {
            // Kept once, then edited again and the line drops.
            e.keys(7, "\x1By");
            e.altE(8);
            e.keys(9, "\t\t\t\t200\r");
        }
        // The carrier goes while the form is still open, in both cases.
        s.line.dropCarrierAt(s.at(40));
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(s.kit->exitInfoWrites(), 1);
        const std::string after = testing::readFile(e.exitInfo());
        EXPECT_EQ(u16At(after, kSecurity), saved ? 100 : 50) << saved;
        EXPECT_NE(e.board.log().find("Carrier lost."), std::string::npos);
        // The editor is left by way of the lost carrier and not by a key, yet the terminal must
        // not stay in its local state, nor the status pages held.
        EXPECT_FALSE(s.terminal->state.localOnly);
        EXPECT_FALSE(s.terminal->input.statusPagesHeld());
    }
}

TEST(UserEditor, AnsiOffInTheFlagsWindowMakesTheOutputPlainAtOnce) {
    EditorSession e;
    Session& s = e.start();
    e.altE(5);
    // The first Shift-Tab wraps from field 1 to 54 and each further one goes back by one, so n of
    // them end at 55 - n: here 55 - 15 = 40.
    for (int i = 0; i < 15; ++i) e.key(6, scan::ShiftTab);  // field 1 back to the flags (40)
    // The flags field only waits for a key; Enter opens its window with Deleted, the first flag,
    // active.
    e.keys(6, "\r");
    e.shot(7);
    for (int i = 0; i < 3; ++i) e.key(8, scan::Down);  // Deleted .. ANSI graphics
    // The answer sets the flag and moves on to the next one, so no Enter is needed.
    e.keys(8, "n");
    e.shot(9);
    e.keys(10, "\x1B");  // closes the window, on to Uploads
    e.shot(11);
    // The first Escape closed only the window. This one leaves the form and brings up the save
    // question, which the y at 13 answers.
    e.keys(12, "\x1B");
    size_t sentAtClose = 0;
    bool ansiAtClose = true;
    // Taken half a second after the y, so that what follows sentAtClose is sent with the new
    // setting.
    s.when(s.at(13.5), [&] {
        sentAtClose = s.line.sent().size();
        ansiAtClose = s.terminal->state.ansiMode;
    });
    e.keys(13, "y");
    const std::string after = e.finish(60);

    ASSERT_EQ(e.shots.size(), 3u);
    EXPECT_EQ(e.shots[0].text(52, 6, 23), "      ANSI graphics : Y");
    EXPECT_EQ(e.shots[0].attr(74, 3), kEdit) << "Deleted is the first flag edited";
    EXPECT_EQ(e.shots[1].text(74, 6, 1), "N");
    EXPECT_EQ(e.shots[1].attr(74, 7), kEdit) << "on to AVATAR graphics";
    EXPECT_EQ(e.shots[2].attr(72, 3), kEdit) << "Escape in the window goes on at Uploads";
    EXPECT_EQ(e.shots[2].row(6).find("ANSI graphics"), std::string::npos) << "the window is gone";

    EXPECT_FALSE(ansiAtClose);
    const std::string later = s.line.sent().substr(sentAtClose);
    // Guards the next check, which an empty string would pass without proving anything.
    EXPECT_FALSE(later.empty()) << "the list goes on being drawn";
    EXPECT_EQ(later.find('\x1B'), std::string::npos) << "ANSI sequences after ANSI was turned off";
    // ANSI graphics is bit 0x08 of this byte, and No clears it. The next check lets just this one
    // byte differ.
    EXPECT_EQ(static_cast<uint8_t>(after[kAttribute]) & 0x08, 0);
    EXPECT_EQ(unexpectedChanges(e.before, after, {{kAttribute, 1}}), std::vector<size_t>{});
}

TEST(UserEditor, AvatarOnInTheFlagsWindowSwitchesTheOutputAtOnce) {
    EditorSession e;
    Session& s = e.start();
    e.altE(5);
    for (int i = 0; i < 15; ++i) e.key(6, scan::ShiftTab);
    e.keys(6, "\r");
    for (int i = 0; i < 4; ++i) e.key(8, scan::Down);  // Deleted .. AVATAR graphics
    // The y sets the flag, the first Escape closes the window, the second leaves the form, and the
    // last y keeps the record.
    e.keys(8, "y\x1B\x1By");
    size_t sentAtClose = 0;
    bool avatarAtClose = false;
    std::string later;  // the list's redraws in the half minute after
    s.when(s.at(9), [&] {
        sentAtClose = s.line.sent().size();
        avatarAtClose = s.terminal->state.avatarMode;
    });
    // Taken well before the caller's Escape at 60, so that nothing sent at the end of the session
    // is in it.
    s.when(s.at(40), [&] { later = s.line.sent().substr(sentAtClose); });
    const std::string after = e.finish(60);
    EXPECT_TRUE(avatarAtClose);
    // \x16 is the byte that opens an AVATAR command, as Escape and [ open an ANSI one.
    EXPECT_NE(later.find('\x16'), std::string::npos) << "AVATAR codes after AVATAR was turned on";
    EXPECT_EQ(later.find("\x1B["), std::string::npos) << "ANSI sequences after AVATAR was turned on";
    constexpr size_t kAttribute2 = kUser + 435;
    EXPECT_EQ(static_cast<uint8_t>(after[kAttribute2]) & 0x02, 0x02);
    EXPECT_EQ(unexpectedChanges(e.before, after, {{kAttribute2, 1}}), std::vector<size_t>{});
}

TEST(UserEditor, FieldOrderWrapsAroundBothWays) {
    EditorSession e;
    e.start();
    e.altE(5);
    e.key(6, scan::ShiftTab);  // from Name back to Language
    e.shot(7);
    e.keys(8, "\t");  // and on to Name again
    e.shot(9);
    // Name is field 1, so the first Up wraps to Language, 54, and the second goes on back to
    // Protocol, 53.
    e.key(10, scan::Up);  // Up and Left at the start of a field go back too
    e.key(10, scan::Up);
    e.shot(11);
    // Into the flags window and round it: Up from Deleted is Post bill, Y moves on to Deleted.
    for (int i = 0; i < 13; ++i) e.key(12, scan::Up);  // Protocol (53) .. the flags (40)
    e.keys(12, "\r");
    // The window wraps in itself and does not step out to the form: Up from the first flag gives
    // the last, Post bill in row 18.
    e.key(13, scan::Up);
    e.keys(13, "y");
    e.shot(14);
    // One Escape for the window and one for the form. The changed flag brings up the question,
    // which is answered with No.
    e.keys(15, "\x1B\x1B");
    e.keys(16, "n");
    e.finish(30);
    ASSERT_EQ(e.shots.size(), 4u);
    EXPECT_EQ(e.shots[0].attr(72, 16), kEdit) << "Language";
    EXPECT_EQ(e.shots[1].attr(13, 2), kEdit) << "Name";
    EXPECT_EQ(e.shots[2].attr(72, 15), kEdit) << "Protocol";
    EXPECT_EQ(e.shots[3].text(74, 18, 1), "Y") << "Post bill set";
    EXPECT_EQ(e.shots[3].attr(74, 3), kEdit) << "on to Deleted";
}

TEST(UserEditor, NewPasswordAndTheSaveQuestionsEnter) {
    struct Case {
        const char* keys;
        bool changes;
    };
    const Case cases[] = {
        {"\t\t\t\ry\x19Hidden1\r", true},  // a new password, kept with Enter
        {"\t\t\t\rn", false},             // no new password
        {"\t\t\t\ry\x19Hidden1\x1B", false},  // Escape at the password leaves it
    };
    for (const Case& c : cases) {
        EditorSession e;
        e.start();
        e.altE(5);
        // The first four characters are the same in each case: three Tabs to Password and the
        // Enter that opens its question. Splitting there leaves time for a picture of the question
        // before it is answered.
        e.keys(6, std::string(c.keys).substr(0, 4));
        e.shot(7);
        e.keys(8, std::string(c.keys).substr(4));
        e.shot(9);
        e.keys(10, "\x1B");
        e.shot(11);
        // Enter takes the default, Yes. The question comes up only in the case where a password
        // was entered.
        e.keys(12, "\r");
        const std::string after = e.finish(30);
        ASSERT_EQ(e.shots.size(), 3u);
        EXPECT_EQ(e.shots[0].text(13, 5, 27), "Enter new password? (y,N) \xB0") << c.keys;
        EXPECT_EQ(e.shots[1].text(2, 5, 22), "Password : Not visible") << c.keys;
        EXPECT_EQ(e.shots[1].attr(13, 6), kEdit) << "on to Security";
        EXPECT_EQ(e.shots[2].row(11).find("Save changes") != std::string::npos, c.changes) << c.keys;
        if (c.changes) {
            // Typed as Hidden1 but checked in capitals: the letters' case does not count in the
            // checksum kept.
            EXPECT_EQ(u32At(after, kPasswordCrc), door::passwordChecksum("HIDDEN1"));
        } else {
            EXPECT_EQ(unexpectedChanges(e.before, after), std::vector<size_t>{}) << c.keys;
        }
    }
}

TEST(UserEditor, PasswordTypedIsNeitherSentNorShownAgain) {
    EditorSession e;
    Session& s = e.start();
    e.altE(5);
    e.keys(6, "\t\t\t\ryHidden1\r");  // a new password; on to Security
    e.shot(7);
    // Enter had moved on to Security, so one step back is enough. Opening the field again must not
    // bring the first password up.
    e.key(8, scan::ShiftTab);         // back to Password, a second one
    e.keys(8, "\ry");
    e.shot(9);
    e.keys(10, "Other22\r\x1By");
    const std::string after = e.finish(30);
    ASSERT_EQ(e.shots.size(), 2u);
    // Every row is searched, since the typed text could be left anywhere on the form and not just
    // in its own field.
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(e.shots[0].row(row).find("Hidden1"), std::string::npos) << row;
        EXPECT_EQ(e.shots[1].row(row).find("Hidden1"), std::string::npos) << row;
    }
    EXPECT_EQ(e.shots[0].text(2, 5, 22), "Password : Not visible");
    EXPECT_EQ(e.shots[1].text(13, 5, 16), "New password : \xB0") << "the second one starts empty";
    EXPECT_EQ(s.line.sent().find("Hidden1"), std::string::npos);
    EXPECT_EQ(s.line.sent().find("Other22"), std::string::npos);
    // Both passwords were entered in one visit; the later one counts.
    EXPECT_EQ(u32At(after, kPasswordCrc), door::passwordChecksum("OTHER22"));
    EXPECT_EQ(unexpectedChanges(e.before, after, {{kPasswordCrc, 4}}), std::vector<size_t>{});
}

TEST(UserEditor, ScreenLengthKeptWithEnter) {
    EditorSession e;
    e.start();
    e.altE(5);
    // 19 steps back from field 1 end at 55 - 19 = 36.
    for (int i = 0; i < 19; ++i) e.key(6, scan::ShiftTab);  // to Screen length (36)
    e.keys(6, "5\t");                                       // out of range: stays
    e.shot(7);
    // The field is two digits wide, and the 24 must take the place of the refused 5, not join it.
    // Escape then leaves the form and Enter answers the question with Yes.
    e.keys(8, "24\x1B\r");
    const std::string after = e.finish(30);
    ASSERT_EQ(e.shots.size(), 1u);
    EXPECT_EQ(e.shots[0].attr(44, 12), kEdit);
    EXPECT_EQ(u16At(after, kScreenLength), 24);
    EXPECT_EQ(unexpectedChanges(e.before, after, {{kScreenLength, 2}}), std::vector<size_t>{});
}

TEST(UserEditor, GarbageInTheRecordIsShownSafelyAndGoesBackAsItCame) {
    EditorSession e;
    std::string record = testing::readFile(e.exitInfo());
    // Texts in the record are a length byte followed by the characters, so 200 points far past the
    // 35 that belong to the name.
    record[kUser + 0] = static_cast<char>(200);     // Name: string[35] claiming 200
    record[kUser + 36] = static_cast<char>(255);    // Location: string[25]
    record[kUser + 302] = static_cast<char>(250);   // Comment: string[80]
    // Alternates two control characters, Escape among them, which must not reach the screen as
    // they are.
    for (size_t i = 0; i < 80; ++i) record[kUser + 303 + i] = static_cast<char>(i % 2 ? 0x1B : 0x06);
    for (size_t i = kUser + 440; i < kUser + 480; ++i) record[i] = static_cast<char>(0xFF);  // counters
    record[kUser + 482] = 0;  // screen length out of its range
    record[kUser + 419] = 9;  // a time text claiming 9 of 5
    // Has to come before start, which reads the record to compare with and creates the session
    // that loads it.
    testing::writeFile(e.exitInfo(), record);
    Session& s = e.start();
    e.altE(5);
    // Entering and leaving a field without typing must not count as a change, even where the value
    // in it could not have been typed. Two rounds also show that the first one did not alter what
    // the second finds.
    e.keys(6, std::string(2 * ui::UserEditor::kMainFields, '\t'));  // twice round every field
    e.shot(7);
    e.keys(8, "\x1B");
    e.shot(9);
    const std::string after = e.finish(30);
    ASSERT_EQ(e.shots.size(), 2u);
    EXPECT_EQ(e.shots[0].attr(13, 2), kEdit) << "back at Name";
    // Four control characters of the comment, each shown as a question mark.
    EXPECT_EQ(e.shots[0].text(11, 22, 4), "????");
    EXPECT_EQ(e.shots[0].text(79, 22, 1), " ") << "the comment's field ends at column 76";
    EXPECT_EQ(e.shots[1].row(11).find("Save changes"), std::string::npos);
    // The bad length bytes and the value out of range go back as they came, not trimmed or
    // corrected.
    EXPECT_EQ(unexpectedChanges(e.before, after), std::vector<size_t>{});
    (void)s;
}

// Where the cursor waits in each field of the form, in the order Tab goes
// (1..54), and in the flags window (101..116).
struct Place {
    int col, row;
};
// Entry i belongs to field i + 1. A time or date takes one entry for each of its parts, so Last
// time is fields 21 and 22. The entries must follow the form's Tab order: a wrong one shows up as
// a failed step in the tests below.
constexpr Place kFieldPlaces[ui::UserEditor::kMainFields] = {
    {13, 2},  {13, 3},  {13, 4},  {13, 5},  {13, 6},  {13, 7},  {13, 8},  {13, 9},  {13, 10}, {13, 11}, {13, 12},
    {13, 13}, {13, 14}, {13, 15}, {13, 16}, {11, 18}, {11, 19}, {11, 20}, {11, 21}, {11, 22},
    {41, 6},  {44, 6},                      // last time HH:MM
    {41, 7},  {44, 7},  {47, 7},            // last date
    {41, 8},  {44, 8},  {47, 8},            // first date
    {41, 9},  {44, 9},  {47, 9},            // subscription date
    {41, 10}, {44, 10}, {47, 10},           // birth date
    {44, 11}, {44, 12}, {44, 13}, {44, 14}, {44, 15},
    {72, 2},  {72, 3},  {72, 4},  {72, 5},  {72, 6},  {72, 7},  {72, 8},  {72, 9},  {72, 10}, {72, 11}, {72, 12},
    {72, 13}, {72, 14}, {72, 15}, {72, 16},
};

Place cursorOf(const Snapshot& shot) { return {shot.screen.cursorCol(), shot.screen.cursorRow()}; }

// The field whose place the cursor is at; 0 when none.
int fieldAt(const Snapshot& shot) {
    // Works because no two fields share a place. Unlike the attribute, the cursor also identifies
    // Password and Flags, which do not take the edit colour while they wait.
    const Place p = cursorOf(shot);
    for (int i = 0; i < ui::UserEditor::kMainFields; ++i)
        if (kFieldPlaces[i].col == p.col && kFieldPlaces[i].row == p.row) return i + 1;
    return 0;
}

TEST(UserEditor, TabVisitsEveryFieldInTurnAndDownEveryFlag) {
    EditorSession e;
    e.start();
    e.altE(5);
    double t = 6;
    // Round the whole form and back to Name.
    for (int i = 0; i <= ui::UserEditor::kMainFields; ++i, t += 1) {
        // The picture comes half a second before the key that leaves the field, so picture i shows
        // the form after i Tabs.
        e.shot(t);
        e.keys(t + 0.5, "\t");
    }
    // Back to the flags (40) and through the window, round to Deleted.
    for (int i = 0; i < 16; ++i) e.key(t, scan::ShiftTab);
    // The loop's last Tab had already left Name for field 2, so it took 16 steps back to reach 40,
    // one more than from Name.
    e.keys(t, "\r");
    t += 1;
    for (int i = 0; i <= 16; ++i, t += 1) {
        e.shot(t);
        e.key(t + 0.5, scan::Down);
    }
    e.keys(t, "\x1B\x1B");  // the window, then the form: nothing changed, nothing asked
    e.shot(t + 2);
    e.finish(t + 10);

    // 55 pictures of the form and 17 of the window, each one more than a full round so that the
    // wrap is seen, and one after closing: 73 in all.
    const size_t mainShots = ui::UserEditor::kMainFields + 1, flagShots = 17;
    ASSERT_EQ(e.shots.size(), mainShots + flagShots + 1);
    for (size_t i = 0; i < mainShots; ++i) {
        // Step 0 gives field 1, step 53 field 54, and step 54 field 1 again.
        const int expect = static_cast<int>(i % ui::UserEditor::kMainFields) + 1;
        const Place p = cursorOf(e.shots[i]);
        EXPECT_EQ(fieldAt(e.shots[i]), expect) << "step " << i << ": cursor at " << p.col << "," << p.row;
        // Password and Flags only wait for a key, with the cursor on them.
        if (expect != 4 && expect != 40) {
            EXPECT_EQ(e.shots[i].attr(p.col, p.row), kEdit) << "field " << expect;
        }
    }
    for (size_t i = 0; i < flagShots; ++i) {
        const Snapshot& shot = e.shots[mainShots + i];
        // The 16 flags stand in rows 3 to 18; picture 16 is back in row 3.
        const int row = 3 + static_cast<int>(i % 16);
        EXPECT_EQ(shot.screen.cursorCol(), 74) << "flag " << 101 + i % 16;
        EXPECT_EQ(shot.screen.cursorRow(), row) << "flag " << 101 + i % 16;
        EXPECT_EQ(shot.attr(74, row), kEdit);
        EXPECT_EQ(shot.text(53, 2, 12), " Edit flags ");
    }
    EXPECT_EQ(e.shots.back().row(1).find("Edit user"), std::string::npos) << "the editor closed";
}

TEST(UserEditor, EachEndingKeyMovesAsItSays) {
    // From Security (field 5, holding 50) with one key or a few.
    struct Case {
        const char* what;
        std::vector<PcKey> keys;
        int expect;
        bool changes = false;
    };
    // The 50 has two characters, so the third Right is the one that leaves the field. 65535 fills
    // all five digits and moves on by itself, while 70000 is as long but over the limit, so
    // neither its last digit nor the Tab gets away from Security.
    const Case cases[] = {
        {"Tab", {{'\t', 0}}, 6},
        {"Enter", {{'\r', 0}}, 6},
        {"Down", {{0, scan::Down}}, 6},
        {"Right past the end of the text", {{0, scan::Right}, {0, scan::Right}, {0, scan::Right}}, 6},
        {"the field full", {{'6', 0}, {'5', 0}, {'5', 0}, {'3', 0}, {'5', 0}}, 6, true},
        {"Shift-Tab", {{0, scan::ShiftTab}}, 4},
        {"Up", {{0, scan::Up}}, 4},
        {"Left at the start", {{0, scan::Left}}, 4},
        {"Right then Left is inside the text", {{0, scan::Right}, {0, scan::Left}}, 5},
        {"line feed", {{'\n', 0}}, 5},
        {"an out-of-range number, full or left with Tab", {{'7', 0}, {'0', 0}, {'0', 0}, {'0', 0}, {'0', 0}, {'\t', 0}},
         5},
    };
    EditorSession e;
    e.start();
    double t = 5;
    // All cases share one session, each with the editor opened afresh. None may alter the record,
    // or the next would not start from 50.
    for (const Case& c : cases) {
        e.altE(t);
        e.keys(t + 0.5, "\t\t\t\t");
        for (PcKey k : c.keys) e.session->keyboard.press(k, e.session->at(t + 1));
        e.shot(t + 2);
        e.keys(t + 3, "\x1B");
        // The question comes only after a change. In the other cases this key would go to the
        // session itself, since the editor has closed by then.
        if (c.changes) e.keys(t + 4, "n");
        t += 5;
    }
    e.finish(t);
    ASSERT_EQ(e.shots.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(fieldAt(e.shots[i]), cases[i].expect) << cases[i].what;
    // Every change was answered with No, so nothing of the eleven visits is left in the record.
    EXPECT_EQ(unexpectedChanges(e.before, testing::readFile(e.exitInfo())), std::vector<size_t>{});
}

TEST(UserEditor, FieldsAtTheirLimitsReachTheRecord) {
    EditorSession e;
    e.start();
    e.altE(5);
    const std::string name(35, 'N');
    e.keys(6, name + "zz");              // Name full: on to Handle, which takes the rest
    e.keys(7, "\t\t\t");                 // Handle, Location, Password
    e.key(7, scan::Down);                // Security
    // Down left Security for field 6, and six Tabs from there make 12.
    e.keys(7, "\t\t\t\t\t\t");             // to Credit (12)
    e.keys(8, "99999999");               // seven digits fill it; the eighth goes to Pending
    // The literal is split because a hex escape takes in every hex digit after it: "\x190" would
    // be one escape and not ^Y and a zero. ^Y empties the field of the 9 that spilled over from
    // Credit.
    e.keys(9, "\x19" "0\t65535");         // Pending emptied to 0 is no change; Group 65535
    // The five digits filled Group and moved on to Sex, field 15; eight Tabs make 23.
    e.keys(10, "\t\t\t\t\t\t\t\t");        // Sex .. Last time, to Last date (23)
    // Each pair of digits fills its part and moves on to the next. Month and day are kept as
    // typed, without being held to a calendar.
    e.keys(11, "9900");                  // month 99, day 00
    e.keys(14, "\x1B");
    e.keys(15, "y");
    const std::string after = e.finish(30);

    // Reads a text by its length byte. The cast is needed because a plain char may be negative
    // from 128 up.
    const auto text = [&](size_t off) { return after.substr(off + 1, static_cast<uint8_t>(after[off])); };
    EXPECT_EQ(text(kUser + 0), name);
    EXPECT_EQ(text(kUser + 266), "zz") << "Handle";
    EXPECT_EQ(u32At(after, kUser + 440), 9999999u) << "Credit";
    EXPECT_EQ(u32At(after, kUser + 444), 0u) << "Pending: the digit typed past Credit's end, then 0";
    EXPECT_EQ(u16At(after, kUser + 485), 65535) << "Group";
    EXPECT_EQ(text(kUser + 425).substr(0, 6), "99-00-") << "Last date";
    // The ranges for texts include their length byte: 36 for a name of 35, 9 for a date of eight.
    // The eight bytes at 440 cover both Credit and Pending.
    EXPECT_EQ(unexpectedChanges(e.before, after,
                                {{kUser + 0, 36}, {kUser + 266, 36}, {kUser + 440, 8}, {kUser + 485, 2},
                                 {kUser + 425, 9}}),
              std::vector<size_t>{});
}

// ---------------------------------------------------------------- the screens as drawn

TEST(UserEditorScreens, FormLabelsFieldsAndFrame) {
    // No session or editor here: the stored form is unpacked onto an empty screen, and its cells
    // are read directly.
    platform::CellScreen screen;
    ui::unpackScreen(screen, ui::editor_screens::mainScreen(), 1, 1);
    const auto text = [&](int col, int row, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += static_cast<char>(screen.cell(col + static_cast<int>(i), row).ch);
        return s;
    };
    struct Label {
        int col, row;
        std::string text;
    };
    // Some literals are split because the next letter is a hex digit: "\xCD" followed by the E of
    // Edit would otherwise be read as one longer escape.
    const Label labels[] = {
        {1, 1, "\xD5\xCD"},        {70, 1, "\xCD" "Edit user\xB8"}, {1, 25, "\xD4\xCD"}, {79, 25, "\xCD\xBE"},
        {1, 12, "\xB3"},           {80, 12, "\xB3"},
        {6, 2, "Name : \xB0"},     {64, 2, "Flags"},        {4, 3, "Handle :"},      {62, 3, "Uploads : \xB0"},
        {2, 4, "Location :"},      {62, 4, "Dnloads :"},    {2, 5, "Password : Not visible"},
        {62, 5, "UploadK :"},      {2, 6, "Security : \xB0\xB0\xB0\xB0\xB0 "}, {29, 6, "Last time : \xB0\xB0\xB0\xB0\xB0 "},
        {62, 6, "DnloadK :"},      {5, 7, "Home# :"},       {29, 7, "Last date : " + std::string(8, '\xB0') + " "},
        {63, 7, "TodayK :"},       {5, 8, "Data# :"},       {30, 8, "1st date :"},   {54, 8, "Messages posted :"},
        {3, 9, "A flags : --------"}, {30, 9, "Sub date :"}, {56, 9, "High msg read :"},
        {3, 10, "B flags : --------"}, {29, 10, "Birthdate :"}, {54, 10, "Number of calls :"},
        {3, 11, "C flags : --------"}, {27, 11, "Time remaining :"}, {56, 11, "Last msg area :"},
        {3, 12, "D flags : --------"}, {28, 12, "Screen length : \xB0\xB0 "}, {55, 12, "Last file area :"},
        {4, 13, "Credit : " + std::string(7, '\xB0') + " "}, {26, 13, "Last pwd change : \xB0\xB0\xB0 "},
        {54, 13, "Last file group :"}, {3, 14, "Pending :"}, {27, 14, "Last DOB check :"},
        {55, 14, "Last msg group :"}, {5, 15, "Group :"}, {30, 15, "Date format : " + std::string(9, '\xB0')},
        {61, 15, "Protocol : \xB0 "}, {7, 16, "Sex : " + std::string(7, '\xB0') + " "}, {61, 16, "Language : \xB0\xB0\xB0 "},
        {3, 18, "Fwd   : " + std::string(35, '\xB0') + " "}, {3, 19, "Addr1 : " + std::string(50, '\xB0') + " "},
        {3, 20, "Addr2 :"}, {3, 21, "Addr3 :"}, {3, 22, "Comnt : " + std::string(66, '\xB0') + "   \xB3"},
        {13, 2, std::string(35, '\xB0') + " "},
    };
    for (const Label& l : labels) EXPECT_EQ(text(l.col, l.row, l.text.size()), l.text) << l.row << "," << l.col;
    EXPECT_EQ(screen.cell(5, 12).attr, 0x07);
    // The key line: yellow on blue from column 2 to 79.
    EXPECT_EQ(text(9, 24, 16), "(TAB) Next field");
    EXPECT_EQ(text(31, 24, 26), "(SHIFT-TAB) Previous field");
    EXPECT_EQ(text(63, 24, 10), "(ESC) Exit");
    for (int col : {2, 9, 79}) EXPECT_EQ(screen.cell(col, 24).attr, 0x1E) << col;
    // The key line's colour stops short of the frame, which keeps its own in columns 1 and 80.
    EXPECT_EQ(screen.cell(1, 24).attr, 0x07);
    EXPECT_EQ(screen.cell(80, 24).attr, 0x07);
}

TEST(UserEditorScreens, FlagsWindowPasswordBoxAndSaveBox) {
    platform::CellScreen screen;
    // Dots fill the screen first, so a cell that still holds one was left alone by the window.
    // That shows where each window ends.
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) screen.setCell(col, row, {'.', 1});
    const auto text = [&](int col, int row, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += static_cast<char>(screen.cell(col + static_cast<int>(i), row).ch);
        return s;
    };
    ui::unpackScreen(screen, ui::editor_screens::flagsWindow(), 51, 2);
    // Column 50 is still a dot, so the window begins at 51. The dot in column 77 below puts its
    // right edge at 76.
    EXPECT_EQ(text(50, 2, 16), ".\xDA\xC4 Edit flags \xC4");
    EXPECT_EQ(text(76, 2, 2), "\xBF.");
    EXPECT_EQ(text(51, 19, 2), "\xC0\xC4");
    EXPECT_EQ(text(76, 19, 2), "\xD9.");
    EXPECT_EQ(text(51, 20, 1), ".");
    const char* flags[] = {"Deleted", "Clear screen", "Page pausing", "ANSI graphics", "AVATAR graphics", "No-kill",
                           "Xfer priority", "Full screen editor", "Quiet mode", "Hot-keys", "Full screen viewer",
                           "Hidden", "Page priority", "No new echomail", "Guest", "Post bill"};
    for (int i = 0; i < 16; ++i) {
        const std::string label = std::string(flags[i]) + " :";
        // The labels are set against the right, with the colon in column 72. "Guest :" has seven
        // characters, so it starts at 73 - 7 = 66. The five cells after a label are three blanks
        // around the value's place in 74, the frame in 76 and a dot outside it.
        EXPECT_EQ(text(73 - static_cast<int>(label.size()), 3 + i, label.size() + 5), label + "   \xB3.") << flags[i];
    }

    ui::unpackScreen(screen, ui::editor_screens::passwordBox(), 11, 3);
    EXPECT_EQ(text(11, 3, 12), "\xDA\xC4 Password ");
    EXPECT_EQ(text(43, 7, 2), "\xD9.");
    EXPECT_EQ(text(13, 5, 27), "Enter new password? (y,N) \xB0");
    EXPECT_EQ(screen.cell(13, 5).attr, 0x1E);
    // The question and its blank take 26 cells from column 13, so the answer's cell is 39, in the
    // same colour.
    EXPECT_EQ(screen.cell(39, 5).attr, 0x1E);

    ui::unpackScreen(screen, ui::editor_screens::saveBox(), 25, 9);
    // This box has a blank margin outside its frame: column 24 is still a dot, 25 is blank, and
    // the corner stands in 26. On the right the corner is in 54 and the blank in 55.
    EXPECT_EQ(text(24, 9, 4), ". \xDA\xC4");
    EXPECT_EQ(text(53, 13, 3), "\xC4\xD9 ");
    EXPECT_EQ(text(29, 11, 22), "Save changes (Y/n) ? \xB0");
    // The margins at 25 and 55 carry the box's colour as well as the text does.
    for (int col : {25, 29, 55}) EXPECT_EQ(screen.cell(col, 11).attr, 0x70) << col;
}

}  // namespace lantra
