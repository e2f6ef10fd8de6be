/*
 * Lets the sysop at the console and the caller type to each other until the sysop presses Escape.
 * sysopChat() saves the screen, picks a kind of chat and loops on the result codes: one ends the
 * loop, one flips between line and split chat, one gives up EMSI chat for what the terminal can do
 * itself. In each kind readKey() tells which side pressed the key, that side's key changes the
 * text and the screen, and a local ^S or Escape leaves. Line chat has one current line for both
 * sides, which the capture log reads by reference.
 */
#include "ui/chat.h"

#include <sys/stat.h>

#include <algorithm>

#include "door/repaint_caller.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "term/encoder.h"
#include "ui/window.h"

namespace lantra::ui {

namespace scan = platform::scan;
using platform::intToStr;

namespace {

constexpr uint8_t kCtrlA = 1, kBell = 7, kBackspace = 8, kEnter = 13, kCtrlS = 19, kEscape = 27, kBacktick = '`';
constexpr const char* kRubOut = "\b \b";
// Line chat wraps when a line reaches this length.
constexpr size_t kLineChatWidth = 79;
constexpr size_t kLogNameLength = 79;
constexpr const char* kSysopColour = "`a12:";
constexpr const char* kCallerColour = "`a3:";
// The split screens never use more rows than the window above the status
// line; below 12 the halves would be too small to scroll by five lines.
constexpr int kMostChatRows = 23;
constexpr int kFewestChatRows = 12;
constexpr int kAnsiScrollLines = 5;
// EMSI chat sequences, each ended by a CR.
constexpr const char* kEmsiChatRequest = "**EMSI_CHTF5D4\r";
constexpr const char* kEmsiChatEnd = "**EMSI_TCH3C60\r";
constexpr const char* kEmsiAck = "**EMSI_ACKA490\r";
constexpr const char* kEmsiNak = "**EMSI_NAKEEC3\r";
// Both answers below are compared whole and are 15 characters long with their CR. A longer answer
// would need a larger buffer, since further bytes are dropped once it is full.
constexpr size_t kEmsiBufferLength = 15;
constexpr int kEmsiTries = 3;
constexpr uint32_t kEmsiWaitTicks = 182;  // about ten seconds

// Control characters nobody can type into a chat; the backtick neither, so
// nobody types colour codes.
bool ignoredInChat(uint8_t ch) {
    // Bell (7), Backspace (8) and Enter (13) are left out because the chat loops handle them. ^S
    // and Escape fall in the last range, so they never become text: from the sysop they end the
    // loop, from the caller they do nothing.
    return (ch >= 1 && ch <= 6) || (ch >= 9 && ch <= 12) || (ch >= 14 && ch <= 31) || ch == kBacktick;
}

// Takes 1-based screen positions, column first: gotoCode(1, 12) gives "`g1,12:". Panes count from
// 0, so their positions must be converted before they come here.
std::string gotoCode(int col, int row) { return "`g" + intToStr(col) + "," + intToStr(row) + ":"; }

std::string blankLine(int width) { return std::string(static_cast<size_t>(width), ' '); }

// Milliseconds that n BIOS ticks take.
platform::TimeMs ticksToMs(uint32_t n) {
    // Rounded up, so a wait of this length does not end just before the tick it waits for. The
    // cast must come before the multiplication: in 32 bits the product would wrap from 50 ticks
    // on.
    return (static_cast<platform::TimeMs>(n) * 86400000 + platform::kTicksPerDay - 1) / platform::kTicksPerDay;
}

}  // namespace

// ---------------------------------------------------------------- capture log

// The line chat's log file, opened and closed by the sysop's ^A. What it
// says goes to the local screen only; a log left open when the session ends
// in the middle of a chat is closed with the unfinished line in it.
class SysopChat::CaptureLog {
public:
    // currentLine is kept by reference, so the log sees the line as it stands when the log closes.
    // The string must outlive this object; lineChat() declares it first for that reason.
    CaptureLog(SysopChat& chat, const std::string& currentLine) : chat_(chat), line_(currentLine) {}
    ~CaptureLog() {
        // After a normal end close() has already run and this does nothing. It matters when the
        // chat is left by an exception, where the unfinished line would otherwise be missing from
        // the log.
        if (file_.isOpen()) writeLine(line_);
    }
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    bool isOpen() const { return file_.isOpen(); }

    void toggle() {
        if (isOpen()) {
            close();
        } else {
            open();
        }
    }

    void writeLine(const std::string& line) {
        // lineChat() calls this for each finished line whether or not a log is open.
        if (!file_.isOpen()) return;
        const std::string bytes = line + "\r\n";
        if (file_.append(bytes.data(), bytes.size())) return;
        // A full disk, say: the sysop hears the capture has stopped.
        const std::string cause = file_.error();
        // The error text is copied before this, and once the file is closed later calls do nothing
        // until ^A opens a log again.
        file_.close();
        message("\xFE Logfile closed: " + cause);
    }

    void close() {
        if (!file_.isOpen()) return;
        message("\xFE Logfile closed.");
        // The line is not cleared: the chat goes on typing in it, and the log ends with what was
        // typed up to now.
        writeLine(line_);
        file_.close();
    }

private:
    // Each on a line of its own, so the chat goes on at the start of a
    // line on the sysop's screen as on the caller's.
    void message(const std::string& text, bool lineEnd = true) {
        auto& out = chat_.term_.out;
        // Breaks the line only when the cursor is inside one, so two messages in a row leave no
        // blank row between them.
        if (out.whereX() != 1) out.writeLocal("\r\n");
        out.writeLocal(text);
        if (lineEnd) out.writeLocal("\r\n");
    }

    void open() {
        message("\xFE Logfilename: ", false);
        const std::string name = platform::trim(chat_.localLine(kLogNameLength));
        // Escape in localLine() also gives an empty name, so both ways of declining end here.
        if (name.empty()) {
            message("\xFE CANCELED");
            return;
        }
        // Names are taken as the door takes every DOS name, relative ones
        // in the start directory. Only a plain file will do: a device or a
        // pipe would hang the chat or swallow it.
        const std::string host = chat_.board_.hostPath(name);
        // Must be asked before the file is opened, because afterwards the name would exist in
        // either case. The answer also chooses the message below, and for something that exists
        // but is no plain file the open is not even tried.
        struct stat st {};
        const bool existed = ::stat(host.c_str(), &st) == 0;
        if ((existed && !S_ISREG(st.st_mode)) ||
            !file_.open(host, platform::File::Mode::Append, platform::Share::DenyWrite)) {
            message("\xFE Error creating file.");
            return;
        }
        message(existed ? "\xFE Appending to existing logfile." : "\xFE Logfile created.");
        door::CallerSession& session = chat_.session_;
        const platform::DosDateTime now = session.clock().dosNow();
        // The heading goes through writeLine() like the chat itself: if the disk fails on one of
        // its lines, the log closes and the remaining ones are skipped.
        writeLine("");
        writeLine("\xFE Logfile opened at " + platform::timeText(now, true, false) + " on " +
                  session.formatDate(platform::dateText(now), 4));
        writeLine("\xFE Chatting with user: " + session.exitInfo().user().name());
        writeLine(std::string(kLineChatWidth, '\xC4'));
    }

    SysopChat& chat_;
    const std::string& line_;
    platform::File file_;
};

// ---------------------------------------------------------------- the chat key

void SysopChat::sysopChat() {
    auto& t = term_;
    // Shift forces line chat: it overrules both the external chat program and the choice of a
    // split kind below.
    const bool shift = t.input.keyboard().shiftHeld();
    // The chat key pressed inside a chat ends here. The test has to stand before Restore is set
    // up, or the nested call would clear active_ while the outer chat is still running.
    if (active_) return;
    auto& out = t.out;
    const term::SavedScreen saved = out.saveScreen(1, 1, platform::CellScreen::kCols, platform::CellScreen::kRows);

    session_.exitInfo().setWantsChat(false);
    session_.showStatusLine(session_.statusLineMode(), true);
    speaker_.off();
    t.input.setHotKeysEnabled(true);
    // Put back however the chat ends, a hang-up in the middle included.
    struct Restore {
        SysopChat& chat;
        ~Restore() { chat.active_ = false; }
    } restore{*this};
    // Lives until the function returns, so it covers an external chat program as well as the
    // built-in ones.
    const door::FrozenTime frozen(session_);
    active_ = true;

    const auto& st = t.state;
    // kind says which split chat the caller can have: 0 none, 1 the two panes drawn with cursor
    // codes, 2 EMSI chat. EMSI wins when both are possible.
    int kind = term::encoderFor(st).positionsCursor() ? 1 : 0;
    if (emsiChatOffered()) kind = 2;
    bool split = true;
    std::string wanted = session_.envValue("TaviChat");
    if (wanted.empty()) wanted = session_.envValue("TAVICHAT");
    wanted = platform::upCaseStr(wanted);
    const auto names = [&wanted](const char* what) { return wanted.find(what) != std::string::npos; };
    // The variable names the modes that start split; unset, every capable caller does. With "avt"
    // set, a caller in ANSI mode alone starts in line chat, though ^S still reaches the panes.
    if (!wanted.empty() && kind != 0)
        split = (st.ansiMode && names("ANS")) || (st.avatarMode && names("AVT")) || (kind == 2 && names("EMSI"));
    if (kind == 0 || shift) split = false;

    const std::string external = platform::trim(session_.config().externalChat());
    // An external program replaces the whole loop, except for EMSI callers and when Shift was
    // held.
    if (!external.empty() && kind < 2 && !shift) {
        session_.runProgram(external);
    } else {
        for (;;) {
            // With kind 0 neither split branch applies, so line chat runs whatever split says.
            const int result = split && kind == 1 ? splitChat() : split && kind == 2 ? emsiChat() : lineChat();
            if (result == kEnded) break;
            if (result == kSwitch) split = !split;
            // split stays true here, so a caller whose terminal positions the cursor goes on to
            // splitChat() in the next pass and others to lineChat(). emsiChat() is not tried again
            // during this call, as nothing sets kind back to 2.
            if (result == kNoAck) kind = term::encoderFor(st).positionsCursor() ? 1 : 0;
        }
    }
    out.restoreScreen(saved);
    door::repaintCaller(t);
}

SysopChat::Key SysopChat::readKey() {
    auto& input = term_.input;
    Key key;
    const platform::PcKey pressed = input.readPcKey();
    key.code = pressed.ch;
    key.scan = pressed.scan;
    // Refers to the key just read, so it must be asked before another read.
    key.local = input.lastFromLocal();
    return key;
}

bool SysopChat::emsiChatOffered() {
    const auto& info = session_.exitInfo();
    // The capability text is searched for CHT in either case and at any position, but it counts
    // only for a session marked as EMSI.
    return info.emsiSession() && platform::upCaseStr(info.emsiCapabilities()).find("CHT") != std::string::npos;
}

bool SysopChat::splitPossible() {
    const auto& st = term_.state;
    return term::encoderFor(st).positionsCursor() || emsiChatOffered();
}

std::string SysopChat::localLine(size_t maxLength) {
    auto& input = term_.input;
    auto& out = term_.out;
    std::string text;
    for (;;) {
        // Reads the console alone, and the echo below is local too, so the caller sees nothing of
        // the name being typed.
        const uint8_t k = input.readLocalKey().ch;
        if (k == 0) {
            // An extended key: nothing here.
        } else if (k == kEnter) {
            return text;
        } else if (k == kEscape) {
            return {};
        } else if (k == kBackspace) {
            if (!text.empty()) {
                text.pop_back();
                out.writeLocal(kRubOut);
            }
        } else if (k >= 0x20 && k != 0x7F && text.size() < maxLength) {
            text.push_back(static_cast<char>(k));
            out.writeLocal(std::string(1, static_cast<char>(k)));
        }
    }
}

// ---------------------------------------------------------------- line chat

int SysopChat::lineChat() {
    auto& out = term_.out;
    out.write("\r\n\r\n");
    out.writeLn(session_.chatStartPrompt());
    out.writeLocal("\xFE Press ^A for capture, or ^S for splitscreen chat.\r\n");
    // Matches the sysop colour written next. A colour code is sent when the typing side changes,
    // not with every key.
    bool localTyping = true;
    out.write(kSysopColour);
    std::string line;
    CaptureLog capture(*this, line);
    Key key;
    do {
        key = readKey();
        if (key.local != localTyping) {
            out.write(key.local ? kSysopColour : kCallerColour);
            localTyping = key.local;
        }
        uint8_t ch = key.code;
        if (ch == 0) key.code = key.scan;  // the scan code takes the key's place
        if (ch == 0) {
            // Any other extended key does nothing.
        } else if (ch == kCtrlA) {
            // A caller's ^A ends here without effect; the log belongs to the console.
            if (key.local) capture.toggle();
        } else if (ch == kBell) {
            out.write("\a");
        } else if (ch == kBackspace) {
            if (!line.empty()) {
                out.write(kRubOut);
                line.pop_back();
            }
        } else if (ch == kEnter) {
            out.writeLn();
            capture.writeLine(line);
            line.clear();
        } else if (!ignoredInChat(ch) && ch != 0x7F) {
            out.write(std::string(1, static_cast<char>(ch)));
            line.push_back(static_cast<char>(ch));
            if (line.size() >= kLineChatWidth) {
                // The test also protects the loop below, which stops at a blank or hyphen and
                // would run the line empty without one.
                if (line.find_first_of(" -") == std::string::npos) {
                    // One long word: broken where it is, kept in the log.
                    out.writeLn();
                    capture.writeLine(line);
                    line.clear();
                } else {
                    std::string carry;
                    // Moves the unfinished word to the next line. If the 79 characters end in "
                    // wor", three are rubbed out, the log gets the first 76 with the blank, and
                    // the new line starts as "wor". When the 79th is itself a blank or hyphen,
                    // nothing is carried.
                    while (line.back() != ' ' && line.back() != '-') {
                        out.write(kRubOut);
                        carry.insert(carry.begin(), line.back());
                        line.pop_back();
                    }
                    out.writeLn();
                    capture.writeLine(line);
                    out.write(carry);
                    line = carry;
                }
            }
        }
        // Clearing the code makes ^S fail the loop's test, so the chat goes on when there is no
        // split kind to switch to.
        if (key.code == kCtrlS && key.local && !splitPossible()) key.code = 0;
    } while (!((key.code == kCtrlS || key.code == kEscape) && key.local));
    // A log does not outlast its line chat: switching to a split kind closes it too, with the
    // unfinished line written.
    capture.close();
    out.writeLn();
    // Returns before the end prompt, which the caller should see when the chat is over and not at
    // a change of screens.
    if (key.code == kCtrlS) return kSwitch;
    out.writeLn(session_.chatEndPrompt());
    return kEnded;
}

// ---------------------------------------------------------------- split screen

void SysopChat::placeCursor(const ChatPane& pane) {
    term_.out.write(gotoCode(pane.column + 1, pane.top + pane.row + 2));
}

void SysopChat::extendedKeyInPane(ChatPane& pane, uint8_t scanCode) {
    auto& out = term_.out;
    const std::string deleteChar = term::encoderFor(term_.state).deleteChar();
    std::string& line = pane.lines[pane.row];
    switch (scanCode) {
    case scan::Home: pane.column = 0; break;
    case scan::Up:
        if (pane.row > 0) --pane.row;
        break;
    case scan::Left:
        if (pane.column > 0) --pane.column;
        break;
    case scan::Right:
        if (pane.column < kPaneWidth - 1) ++pane.column;
        break;
    case scan::End: pane.column = static_cast<int>(platform::trimRight(line).size()); break;
    // May step below the pane; scrollPane(), which splitChat() calls after every key, brings the
    // row back inside.
    case scan::Down: ++pane.row; break;
    case scan::Ins:
        pane.insert = !pane.insert;
        out.write(gotoCode(75, pane.top + 1) + "`a112:" + (pane.insert ? "I" : " ") + "`a3:");
        break;
    case scan::Del:
        // The blank added at the end keeps the line at full width, which the other pane functions
        // count on when they index it by column.
        line.erase(static_cast<size_t>(pane.column), 1);
        line.push_back(' ');
        if (!deleteChar.empty()) {
            out.write(deleteChar);
        } else {
            // Without a delete sequence the rest is written again. Deleting b from "abcd" writes
            // "cd ", the blank covering the old d. The min keeps substr() in range when the cursor
            // stands beyond the last visible character.
            out.write(term::literalText(platform::trimRight(line).substr(std::min<size_t>(pane.column, platform::trimRight(line).size()))) +
                      " ");
        }
        break;
    default: break;
    }
}

void SysopChat::typeInPane(ChatPane& pane, uint8_t ch, std::string& carry) {
    auto& out = term_.out;
    const term::TerminalEncoder& encoder = term::encoderFor(term_.state);
    std::string& line = pane.lines[pane.row];
    const auto col = static_cast<size_t>(pane.column);
    if (pane.insert) {
        line.insert(line.begin() + static_cast<std::ptrdiff_t>(col), static_cast<char>(ch));
        // Drops the character pushed past the right edge, so the line keeps its width.
        line.resize(kPaneWidth);
        if (const std::string insert = encoder.insertMode(); !insert.empty()) {
            out.write(insert + term::literalText(std::string(1, static_cast<char>(ch))));
        } else {
            const std::string rest = platform::trimRight(line);
            out.write(term::literalText(rest.substr(std::min(col, rest.size()))));
        }
    } else {
        line[col] = static_cast<char>(ch);
        out.write(gotoCode(pane.column + 1, pane.top + pane.row + 2) + term::literalText(std::string(1, static_cast<char>(ch))));
    }
    ++pane.column;
    // Wrapping depends on the cursor reaching the edge, not on how much text the line holds.
    if (pane.column < kPaneWidth) return;
    if (line.find(' ') != std::string::npos) {
        if (const std::string deleteChar = encoder.deleteChar(); !deleteChar.empty()) out.write(deleteChar);
        // Stops at the blank found above. The word goes into carry, and splitChat() puts it on the
        // next line once that line is known to be inside the pane. A line without a blank stays as
        // it is and typing goes on below.
        while (!line.empty() && line.back() != ' ') {
            out.write(kRubOut);
            carry.insert(carry.begin(), line.back());
            line.pop_back();
        }
        // The rub-outs shortened the line; it must be full width again before anyone indexes it.
        line.resize(kPaneWidth, ' ');
    }
    ++pane.row;
    pane.column = 0;
}

void SysopChat::scrollPane(ChatPane& pane) {
    // bottom - top is the last line index. With 23 rows the sysop pane has bottom 9, so row 9
    // stays and row 10 scrolls.
    if (pane.top + pane.row <= pane.bottom) return;
    auto& out = term_.out;
    auto& lines = pane.lines;
    // One line up, rows top + 2 to bottom + 2, the full width.
    if (const std::string scroll =
            term::encoderFor(term_.state).scrollUp(1, pane.top + 2, 1, pane.bottom + 2, platform::CellScreen::kCols);
        !scroll.empty()) {
        // The terminal scrolls by itself here, so the stored lines are moved by the same single
        // line to keep matching the screen.
        --pane.row;
        std::rotate(lines.begin(), lines.begin() + 1, lines.end());
        lines.back() = blankLine(kPaneWidth);
        out.write(scroll);
        return;
    }
    // Redrawing is costly, so five lines go at once. In the smallest pane (12 rows, five lines a
    // side) the row is 5 when this runs and becomes 0, so it cannot turn negative.
    pane.row -= kAnsiScrollLines;
    std::rotate(lines.begin(), lines.begin() + kAnsiScrollLines, lines.end());
    for (int i = kPaneLines - kAnsiScrollLines; i < kPaneLines; ++i) lines[static_cast<size_t>(i)] = blankLine(kPaneWidth);
    for (int r = pane.top + 2; r <= pane.bottom + 2; ++r) {
        // Rewrites each visible line without its trailing blanks and lets clrEol() remove what was
        // there before.
        out.write(gotoCode(1, r) + term::literalText(platform::trimRight(lines[static_cast<size_t>(r - pane.top - 2)])));
        out.clrEol();
    }
}

int SysopChat::splitChat() {
    auto& t = term_;
    auto& out = t.out;
    // The arrows move the cursor here; their hot keys come back afterwards.
    const door::SysopKeys::Suspension arrows = keys_.suspend({scan::Up, scan::Down});

    int rows = session_.exitInfo().user().screenLength();
    // A length of 0 counts as unknown and gets the most rows.
    if (rows == 0 || rows > kMostChatRows) rows = kMostChatRows;
    rows = std::max(rows, kFewestChatRows);
    // For 23 rows half is 11: the sysop has screen rows 2 to 11, the caller 13 to 23. The caller's
    // eleven lines just fill ChatPane::lines, so raising kMostChatRows needs a larger kPaneLines.
    const int half = rows / 2;

    out.clrScr();
    out.write("`a112:" + term::literalText(session_.config().sysopName()));
    out.clrEol();
    out.write(gotoCode(1, half + 1) + term::literalText(session_.exitInfo().user().name()));
    out.clrEol();
    out.write("`a3:`g1,2:");

    ChatPane caller, sysop;
    caller.top = half;
    caller.bottom = rows - 2;
    sysop.top = 0;
    sysop.bottom = half - 2;
    // Every line starts as 79 blanks, so a character can be stored at a column the cursor was
    // moved to, with nothing typed before it.
    for (ChatPane* pane : {&caller, &sysop}) pane->lines.fill(blankLine(kPaneWidth));
    std::string carry;

    Key key;
    do {
        key = readKey();
        ChatPane& pane = key.local ? sysop : caller;
        // The last key may have been the other side's, with the cursor left in that pane.
        placeCursor(pane);
        uint8_t ch = key.code;
        if (ch == 0) key.code = key.scan;
        if (ch == 0) {
            extendedKeyInPane(pane, key.code);
        } else if (ch == kBell) {
            t.fossil.sendChar(kBell);
        } else if (ch == kBackspace) {
            // At the start of a line Backspace does nothing; it does not join the line to the one
            // above.
            if (pane.column > 0) {
                std::string& line = pane.lines[pane.row];
                line.erase(static_cast<size_t>(pane.column - 1), 1);
                line.push_back(' ');
                std::string text = "`x-1:";
                if (const std::string deleteChar = term::encoderFor(t.state).deleteChar(); !deleteChar.empty()) {
                    text += deleteChar;
                } else {
                    const std::string rest = platform::trimRight(line);
                    text += term::literalText(rest.substr(std::min<size_t>(pane.column - 1, rest.size()))) + " ";
                }
                out.write(text);
                --pane.column;
            }
        } else if (ch == kEnter) {
            // The text already on the next line is kept. After moving up with the arrows, typing
            // there overwrites it or pushes it along.
            pane.column = 0;
            ++pane.row;
        } else if (!ignoredInChat(ch)) {
            typeInPane(pane, ch, carry);
        }
        // Scrolling comes first, because the key may have put the row below the pane. Only then is
        // the row valid for the cursor and for the carried word, which the block below stores and
        // draws.
        scrollPane(pane);
        placeCursor(pane);
        if (!carry.empty()) {
            std::string& line = pane.lines[pane.row];
            // The carried word replaces whatever the line held. With "word" carried, the line is
            // "word" and blanks, and the cursor goes to column 4, counted from 0.
            line = carry;
            line.resize(kPaneWidth, ' ');
            pane.column = static_cast<int>(carry.size());
            out.write(term::literalText(carry));
            carry.clear();
        }
    } while (!((key.code == kCtrlS || key.code == kEscape) && key.local));
    out.clrScr();
    return key.code == kCtrlS ? kSwitch : kEnded;
}

// ---------------------------------------------------------------- EMSI chat

int SysopChat::emsiChat() {
    // Nothing has been drawn yet, so sysopChat() can go straight on to another kind of chat.
    if (!emsiChatHandshake(true)) return kNoAck;
    auto& t = term_;
    auto& out = t.out;
    auto& screen = out.screen();
    const int windowTop = screen.windowTop(), windowBottom = screen.windowBottom();
    out.clrScr();
    // From here the bars and windows are drawn through the local screen alone; the caller's
    // software has its own chat window.
    screen.setAttr(112);
    screen.gotoXY(1, 1);
    out.writeLocal(term::literalText(session_.config().sysopName()));
    screen.clearEol();
    screen.gotoXY(1, 12);
    out.writeLocal(term::literalText(session_.exitInfo().user().name()));
    screen.clearEol();
    screen.setAttr(3);

    struct Side {
        int top, bottom;
        std::string line;
        int row;
    };
    // Rows 1 and 12 hold the name bars, so the two windows start just below them.
    Side sides[2] = {{2, 11, {}, 2}, {13, 23, {}, 13}};  // sysop, caller
    const auto select = [&screen, &sides](int side) {
        Side& s = sides[side];
        screen.setWindow(s.top, s.bottom);
        // The column follows from the length of the unfinished line. Each change of line must
        // therefore also change what is on the screen, or the next select() puts the cursor in the
        // wrong place.
        screen.gotoXY(static_cast<int>(s.line.size()) + 1, s.row);
    };
    // Restored however the chat ends.
    struct Window {
        platform::CellScreen& screen;
        int top, bottom;
        ~Window() { screen.setWindow(top, bottom); }
    } window{screen, windowTop, windowBottom};
    select(0);

    Key key;
    do {
        key = readKey();
        Side& side = sides[key.local ? 0 : 1];
        select(key.local ? 0 : 1);
        // A local key goes to both screens; the caller's software shows its
        // own typing, so a remote key goes to the local screen only.
        const auto echo = [&](std::string_view text) {
            if (key.local) {
                out.write(text);
            } else {
                out.writeLocal(text);
            }
        };
        const uint8_t ch = key.code;
        if (ch == 0) {
            key.code = key.scan;
        } else if (ch == kBell) {
            // A caller's bell is swallowed and not sent back.
            if (key.local) t.fossil.sendChar(kBell);
        } else if (ch == kBackspace) {
            if (!side.line.empty()) {
                // The caller is sent the bare backspace, while the local screen also gets the
                // blank and the step back that erase the character.
                echo("\b");
                out.writeLocal(" \b");
                side.line.pop_back();
            }
        } else if (ch == kEnter) {
            echo("\r\n");
            side.line.clear();
            // Read back from the screen instead of counted, so the stored row is where the line
            // end really left the cursor.
            side.row = screen.cursorRow();
        } else if (!ignoredInChat(ch)) {
            // Runs when a character arrives for a line that is already full, and wraps on the
            // local screen alone. If the line ends in " word", those four letters are rubbed out
            // and start the next line; without a blank, the new character starts it.
            if (side.line.size() >= kLineChatWidth) {
                std::string carry;
                const size_t blank = side.line.rfind(' ');
                if (blank != std::string::npos) {
                    carry = side.line.substr(blank + 1);
                    for (size_t i = 0; i < carry.size(); ++i) out.writeLocal(kRubOut);
                }
                out.writeLocal("\r\n" + carry);
                side.line = carry;
                side.row = screen.cursorRow();
            }
            echo(term::literalText(std::string(1, static_cast<char>(ch))));
            side.line.push_back(static_cast<char>(ch));
        }
    } while (!((key.code == kCtrlS || key.code == kEscape) && key.local));
    // The full window has to be back before clearing, or just one half would be cleared. The guard
    // above covers the exits that skip this line.
    screen.setWindow(windowTop, windowBottom);
    screen.clearScreen();
    // The result is not used: the chat is over here whether or not the caller's software confirms
    // it.
    emsiChatHandshake(false);
    out.clrScr();
    return key.code == kCtrlS ? kSwitch : kEnded;
}

bool SysopChat::emsiChatHandshake(bool start) {
    auto& t = term_;
    auto& out = t.out;
    const auto& clock = session_.clock();
    out.write(":\b \b");
    const std::string ack = kEmsiAck, nak = kEmsiNak;
    int tries = 0;
    bool send = true;
    std::string buffer;
    uint32_t sentTick = 0;
    platform::TimeMs sentAt = 0;
    for (;;) {
        if (send) {
            out.write(start ? kEmsiChatRequest : kEmsiChatEnd);
            // Two clocks are read: the ticks decide when a try has timed out, the milliseconds
            // give idleWait() its end.
            sentTick = clock.biosTicks();
            sentAt = clock.nowMs();
            send = false;
        }
        if (t.fossil.receiveReady()) {
            const char b = platform::upCaseChar(static_cast<char>(t.fossil.receiveByte()));
            if (buffer.size() < kEmsiBufferLength) buffer.push_back(b);
            const size_t star = buffer.find('*');
            // Drops everything before the first asterisk, so noise ahead of an answer is lost byte
            // by byte and a possible answer starts the buffer.
            buffer.erase(0, star == std::string::npos ? buffer.size() : star);
            if (buffer == ack) break;
        }
        const uint32_t now = clock.biosTicks();
        // A tick count lower than at sending means the count started again at midnight, and is
        // treated as a timeout. A NAK cuts the wait short in the same way.
        if (now - sentTick > kEmsiWaitTicks || now < sentTick || buffer == nak) {
            buffer.clear();
            // Counts failed tries, so the sequence is sent three times at most: once at the start
            // and again after the first and second failure.
            if (++tries >= kEmsiTries) break;
            send = true;
            continue;
        }
        // The door's checks go on; the sysop's keys wait in their buffer.
        t.input.localKeyWaiting();
        // 183 ticks is the first count that exceeds the limit, so the wait ends when the test
        // above can succeed. It is skipped when a byte is ready, so that an answer is read without
        // delay.
        if (!t.fossil.receiveReady()) t.input.idleWait(sentAt + ticksToMs(kEmsiWaitTicks + 1));
    }
    return buffer == ack;
}

}  // namespace lantra::ui
