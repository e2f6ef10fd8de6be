/*
 * Runs a curses session on the sysop's terminal, draws a CellScreen on it and turns what is typed
 * into PC keys. Console owns the session; the renderer and the keyboard borrow it and do nothing
 * while it is inactive or suspended. Cells pass through lookFor() for their colours, and a shadow
 * copy decides which need drawing. Two counters in Console tie the parts together: the layout
 * generation, raised by a start, a resume or a resize, forces a full repaint, and the count of
 * keys read takes down the short terminal's notice.
 */
#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/curses_library.h"

namespace lantra::platform {

namespace {

// PC colour numbers (blue = 1, red = 4) to curses ones (red = 1, blue = 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Asks about the locale now in force for LC_CTYPE, so the answer changes with each setlocale() in
// startSession().
bool utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

// Looked for as DIR/x/NAME or DIR/78/NAME.
bool terminfoKnown(const std::string& name) {
    // A slash would let the name point outside the database directories.
    if (name.empty() || name.find('/') != std::string::npos) return false;
    std::vector<std::string> dirs;
    if (const char* t = std::getenv("TERMINFO"); t != nullptr && *t) dirs.emplace_back(t);
    if (const char* h = std::getenv("HOME"); h != nullptr && *h) dirs.push_back(std::string(h) + "/.terminfo");
    if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
        std::string item;
        // The closing NUL counts as a separator too, so the last item is stored before the loop
        // ends. Empty items are skipped: "/a::/b" gives /a and /b.
        for (const char* p = list;; ++p) {
            if (*p == ':' || *p == '\0') {
                if (!item.empty()) dirs.push_back(item);
                item.clear();
                if (*p == '\0') break;
            } else {
                item += *p;
            }
        }
    }
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
        dirs.emplace_back(d);
    char hex[3];
    // Two digits and the NUL fill the buffer. The cast keeps a byte above 0x7F from being
    // sign-extended to more digits. For "vt100" the two places tried are v/vt100 and 76/vt100.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
    for (const std::string& dir : dirs) {
        for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
            if (::access((dir + "/" + sub + "/" + name).c_str(), R_OK) == 0) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------

Console::~Console() { endSession(); }

bool Console::startSession() {
    if (active()) return true;
    // Opening /dev/tty reaches the controlling terminal even when standard input and output are
    // redirected, and fails when the process has none.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        failure_ = std::string("no terminal: /dev/tty: ") + std::strerror(errno);
        return false;
    }
    ttyFd_ = fd;
    if (startSession(fd, fd, nullptr)) return true;
    ::close(fd);
    ttyFd_ = -1;
    return false;
}

// Leaves curses ready for the renderer and keyboard, or sets failure_ and returns false. A session
// that is already active is kept as it is, whatever the arguments.
bool Console::startSession(int inFd, int outFd, const char* termType) {
    if (active()) return true;
    failure_.clear();
    curses_ = cursesLibrary(failure_);
    if (curses_ == nullptr) return false;
    const CursesLibrary& c = *curses_;
    // ncursesw writes the glyphs in the encoding of the locale: UTF-8 is
    // wanted whatever the environment says.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied at once, because a later setlocale() may overwrite the string it returned. release()
    // puts this locale back.
    savedLocale_ = current != nullptr ? current : "C";
    if (!utf8Locale()) {
        if (std::setlocale(LC_CTYPE, "") == nullptr || !utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    // The streams get duplicates, so the fclose() calls in release() leave the caller's
    // descriptors open. Close-on-exec keeps the duplicates out of programs started later.
    const int inCopy = ::fcntl(inFd, F_DUPFD_CLOEXEC, 0);
    const int outCopy = ::fcntl(outFd, F_DUPFD_CLOEXEC, 0);
    in_ = inCopy >= 0 ? ::fdopen(inCopy, "r") : nullptr;
    out_ = outCopy >= 0 ? ::fdopen(outCopy, "w") : nullptr;
    // When fdopen() fails the descriptor stays open and no stream owns it, so release() would not
    // close it.
    if (in_ == nullptr && inCopy >= 0) ::close(inCopy);
    if (out_ == nullptr && outCopy >= 0) ::close(outCopy);
    fallbackNote_.clear();
    if (in_ != nullptr && out_ != nullptr) {
        const char* asked = termType != nullptr ? termType : std::getenv("TERM");
        // A type curses does not know costs it memory it never frees: only
        // ask for one the terminal database has.
        if (asked != nullptr && terminfoKnown(asked)) screen_ = c.newTerm(termType, out_, in_);
        // A type the caller named is tried even if terminfoKnown() did not find it, and nothing
        // else is tried in its place: the loop below stops at once when termType is set.
        if (screen_ == nullptr && termType != nullptr) screen_ = c.newTerm(termType, out_, in_);
        static constexpr const char* kFallbacks[] = {"xterm-256color", "xterm", "ansi", "vt100"};
        // Known types first; then, on a system whose database we cannot
        // see into, whatever curses makes of them.
        for (const bool checked : {true, false}) {
            if (screen_ != nullptr || termType != nullptr) break;
            // On the second round $TERM itself gets a chance before the fallbacks. If curses
            // accepts it, fallbackNote_ stays empty, as the asked type is in use after all.
            if (!checked && asked != nullptr) screen_ = c.newTerm(nullptr, out_, in_);
            for (const char* fallback : kFallbacks) {
                if (screen_ != nullptr) break;
                if (checked && !terminfoKnown(fallback)) continue;
                screen_ = c.newTerm(fallback, out_, in_);
                if (screen_ != nullptr)
                    fallbackNote_ = std::string("TERM=") + (asked != nullptr ? asked : "") +
                                    " is not known here; the console was drawn as " + fallback;
            }
        }
    }
    if (screen_ == nullptr) {
        release();
        failure_ = "TERM unknown and no fallback";
        return false;
    }
    c.setTerm(screen_);
    // Raw mode hands over Ctrl-C, Ctrl-Z, Ctrl-S and the like as characters instead of signals or
    // flow control.
    c.raw();
    c.noEcho();
    // Without newline translation Enter arrives as a carriage return and can be told from Ctrl-J.
    c.noNl();
    WINDOW* window = c.screenWindow();
    c.intrFlush(window, FALSE);
    c.keyPad(window, TRUE);
    // ConsoleKeyboard::pump() reads until curses has nothing more; without this setting that last
    // read would block the door.
    c.noDelay(window, TRUE);
    c.meta(window, TRUE);
    // With scrolling on, writing the bottom-right cell would push the whole screen up a row.
    c.scrollOk(window, FALSE);
    c.leaveOk(window, FALSE);
    // Escape alone must arrive at once, not after the usual second.
    c.setEscDelay(25);
    setUpColours();
    inputFd_ = ::fileno(in_);
    suspended_ = false;
    // The renderer starts at generation 0, so this first step already makes its first paint a full
    // one. The count also survives endSession(), so a later session is seen as a new layout.
    ++layoutGeneration_;
    return true;
}

// Pair numbers: 0 is the terminal's own default colours, which a light
// background would turn around, so every pair is set explicitly. Sixteen
// foregrounds on eight backgrounds take pairs 1 to 128; eight on eight take
// 1 to 63 of a terminal's 64, light grey on light grey being the one left
// out (its text cannot be seen but for a bright foreground, and is drawn as
// a blank on light grey).
void Console::setUpColours() {
    colourMode_ = ColourMode::None;
    const CursesLibrary& c = *curses_;
    if (!c.hasColors() || c.startColor() == ERR) return;
    // Pairs 1 to 128 need a count above 128, since pair 0 is counted too. Bright yellow (14) on
    // blue (1) becomes pair 1 + 16 + 14 = 31, with curses foreground 3 + 8 = 11 and background 4.
    if (*c.colours >= 16 && *c.colourPairs > 16 * 8) {
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                c.initPair(static_cast<short>(1 + bg * 16 + fg),
                          static_cast<short>(kCursesColour[fg & 7] + ((fg & 8) ? 8 : 0)), kCursesColour[bg]);
        colourMode_ = ColourMode::Sixteen;
    } else if (*c.colours >= 8 && *c.colourPairs >= 8 * 8) {
        // The last pair made is 1 + 7 * 8 + 6 = 63; light grey on light grey would be 64, one past
        // the end of a 64-pair terminal.
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg)
                if (bg * 8 + fg < kEightColourPairs)
                    c.initPair(static_cast<short>(1 + bg * 8 + fg), kCursesColour[fg], kCursesColour[bg]);
        colourMode_ = ColourMode::Eight;
    }
}

// Must number pairs just as setUpColours() does. The low four bits are the foreground, the next
// three the background and the top one blink. 0x1E is pair 31 with sixteen colours, pair 1 + 8 + 6
// = 15 in bold with eight, and bold reverse without colours.
Console::Look Console::lookFor(uint8_t pcAttr) const {
    const int fg = pcAttr & 0x0F;
    const int bg = (pcAttr >> 4) & 0x07;
    Look look;
    if (pcAttr & 0x80) look.attrs |= A_BLINK;
    switch (colourMode_) {
    case ColourMode::Sixteen:
        look.pair = static_cast<short>(1 + bg * 16 + fg);
        break;
    case ColourMode::Eight:
        // Bright foregrounds as bold: what xterm, tmux and the Linux
        // console show brighter.
        if (bg * 8 + (fg & 7) < kEightColourPairs) {
            look.pair = static_cast<short>(1 + bg * 8 + (fg & 7));
            if (fg & 8) look.attrs |= A_BOLD;
        } else {
            look.pair = static_cast<short>(1 + bg * 8);  // black on the same background
            look.blank = true;
        }
        break;
    case ColourMode::None:
        // Monochrome: a coloured background is shown reversed.
        if (bg != 0 && (fg & 7) != bg) look.attrs |= A_REVERSE;
        if (fg & 8) look.attrs |= A_BOLD;
        break;
    }
    return look;
}

// Curses calls act on the library's current screen, so this comes before them wherever another
// screen might have been chosen.
void Console::select() const {
    if (screen_ != nullptr) curses_->setTerm(screen_);
}

// The size is a library global that follows the current screen, hence the select() first. An
// inactive console has 0 rows, which firstRowShown() takes as too small.
int Console::rows() const {
    if (!active()) return 0;
    select();
    return *curses_->lines;
}

int Console::cols() const {
    if (!active()) return 0;
    select();
    return *curses_->cols;
}

void Console::bell() {
    if (!active() || suspended_) return;
    select();
    curses_->beep();
}

void Console::suspend() {
    if (!active() || suspended_) return;
    select();
    // The modes are saved while curses still holds the terminal; after endWin() there would be
    // nothing of use for resume() to bring back.
    curses_->defProgMode();
    curses_->endWin();
    suspended_ = true;
}

void Console::resume() {
    if (!active() || !suspended_) return;
    select();
    curses_->resetProgMode();
    // The other program may have left anything on the terminal, so curses is told to distrust its
    // own record and redraw everything at this refresh.
    curses_->clearOk(*curses_->curScr, TRUE);
    curses_->wRefresh(curses_->screenWindow());
    suspended_ = false;
    ++layoutGeneration_;
}

void Console::endSession() {
    if (!active()) return;
    select();
    // A suspended session has already left curses mode. The screen is deleted before release()
    // closes the streams it was created on.
    if (!suspended_) curses_->endWin();
    curses_->delScreen(screen_);
    screen_ = nullptr;
    release();
}

// Undoes a start, whether it failed halfway or ran its course: each resource is tested first and
// its field reset, so a second call finds nothing to do. The layout and key counters are left
// alone, as the renderer compares against them.
void Console::release() {
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    in_ = out_ = nullptr;
    if (ttyFd_ >= 0) ::close(ttyFd_);
    ttyFd_ = -1;
    inputFd_ = -1;
    colourMode_ = ColourMode::None;
    suspended_ = false;
    if (!savedLocale_.empty()) std::setlocale(LC_CTYPE, savedLocale_.c_str());
    savedLocale_.clear();
}

// ---------------------------------------------------------------------------

void ConsoleRenderer::prepareWait() {
    // Decides between no work, a delayed paint and a paint now. With 30 frames a second a frame
    // lasts 33 ms: after a paint at 1000, a change at 1010 is held and dueAt() gives 1033. A new
    // layout or a notice that must go does not wait for the frame.
    held_ = false;
    // The short terminal's notice goes once the sysop has typed.
    const bool noticeDue = shortNotice_ && console_.keysTyped() != keysAtLayout_;
    const bool sameLayout = console_.layoutGeneration() == layoutGeneration_;
    if (painted_ && screen_.generation() == generation_ && sameLayout && !noticeDue) return;
    if (clock_ != nullptr && painted_ && sameLayout && !noticeDue && clock_->nowMs() - paintedAt_ < kFrameMs) {
        held_ = true;
        return;
    }
    paint();
}

void ConsoleRenderer::present() { paint(); }

int ConsoleRenderer::firstRowShown(int rows, int cols) {
    // The shortest usable terminal has 24 rows. 80x25 gives 1, 80x24 gives 2, and 80x23 or 79x25
    // gives 0.
    constexpr int kShortest = CellScreen::kRows - 1;
    if (cols < CellScreen::kCols || rows < kShortest) return 0;
    // One row short: the bottom rows (status line, prompt, cursor) matter
    // more than the top one.
    return rows >= CellScreen::kRows ? 1 : 2;
}

// Brings the terminal in line with the screen model. It returns without setting painted_ while the
// console is inactive or suspended, so a first paint that could not happen is tried again at the
// next wait.
void ConsoleRenderer::paint() {
    if (!console_.active() || console_.suspended()) return;
    console_.select();
    const CursesLibrary& curses = console_.curses();
    WINDOW* window = curses.screenWindow();
    if (console_.layoutGeneration() != layoutGeneration_) {
        layoutGeneration_ = console_.layoutGeneration();
        // Taking the key count anew brings the short terminal's notice back after each resize or
        // resume.
        keysAtLayout_ = console_.keysTyped();
        shadowValid_ = false;
        curses.clearOk(*curses.curScr, TRUE);
    }
    const int lines = *curses.lines, columns = *curses.cols;
    const int first = firstRowShown(lines, columns);
    if (first == 0) {
        paintNotice(lines, columns);
        return;
    }
    // On a short terminal the first line tells why a row is missing, until
    // the sysop's first key.
    const bool notice = first > 1 && console_.keysTyped() == keysAtLayout_;
    // The shadow holds no true record of the top line while the notice covers it, so a change
    // either way redraws every cell.
    if (notice != shortNotice_) shadowValid_ = false;
    shortNotice_ = notice;
    const int shown = CellScreen::kRows - first + 1;
    const int cols = CellScreen::kCols;
    // Terminal rows count from 0 and the door's from 1. With first = 2, row 0 shows the door's row
    // 2 and row 23 its row 25; the notice takes row 0 for itself.
    for (int r = notice ? 1 : 0; r < shown; ++r) {
        for (int c = 0; c < cols; ++c) {
            const Cell cell = screen_.cell(c + 1, first + r);
            Cell& seen = shadow_[static_cast<size_t>(r * CellScreen::kCols + c)];
            if (shadowValid_ && seen == cell) continue;
            seen = cell;
            const Console::Look look = console_.lookFor(cell.attr);
            // setCchar() wants a terminated string, hence the second element. Character 0 is drawn
            // as a space because it would otherwise end the string at once.
            wchar_t text[2] = {cell.ch == 0 || look.blank ? L' ' : static_cast<wchar_t>(cp437ToUnicode(cell.ch)), 0};
            cchar_t cc;
            curses.setCchar(&cc, text, static_cast<attr_t>(look.attrs), look.pair, nullptr);
            // The bottom-right cell of the terminal cannot be written without
            // a wrap; curses draws it but reports an error, which is fine.
            if (curses.wMove(window, r, c) != ERR) curses.wAddWch(window, &cc);
        }
    }
    if (notice) {
        const Console::Look look = console_.lookFor(kNoticeAttr);
        curses.wAttrSet(window, static_cast<attr_t>(look.attrs), look.pair, nullptr);
        if (curses.wMove(window, 0, 0) != ERR) curses.wAddNStr(window, shortTerminalNotice(lines).c_str(), cols);
        curses.wClrToEol(window);
        // Back to plain attributes, or text added later without its own, such as the small
        // terminal's notice, would take on these colours.
        curses.wAttrSet(window, A_NORMAL, 0, nullptr);
    }
    shadowValid_ = true;
    // Moves the cursor last, since the refresh leaves it there. With first = 2, cursor row 25
    // becomes 23; a cursor on the hidden row 1 would be -1 and is held at 0.
    const int row = std::clamp(screen_.cursorRow() - first, 0, shown - 1);
    const int col = std::clamp(screen_.cursorCol() - 1, 0, cols - 1);
    curses.wMove(window, row, col);
    curses.wRefresh(window);
    generation_ = screen_.generation();
    painted_ = true;
    if (clock_ != nullptr) paintedAt_ = clock_->nowMs();
}

// Takes rows before columns but prints columns first, as sizes are usually written.
std::string ConsoleRenderer::smallTerminalNotice(int rows, int cols) {
    return "This terminal is " + std::to_string(cols) + "x" + std::to_string(rows) + "; the console needs " +
           std::to_string(CellScreen::kCols) + "x" + std::to_string(CellScreen::kRows - 1) +
           " or more. Make it larger.";
}

// For 24 rows the text is 79 characters long. paint() cuts it at 80, so longer wording would lose
// its end.
std::string ConsoleRenderer::shortTerminalNotice(int rows) {
    return std::to_string(CellScreen::kCols) + "x" + std::to_string(rows) + ": rows 2-" +
           std::to_string(CellScreen::kRows) + " of the door's " + std::to_string(CellScreen::kCols) + "x" +
           std::to_string(CellScreen::kRows) + " screen are shown; this line goes at a key.";
}

void ConsoleRenderer::paintNotice(int rows, int cols) {
    // A clipped screen would hide the status line and mislead: say why
    // there is nothing instead, wrapped to the width there is.
    const CursesLibrary& curses = console_.curses();
    WINDOW* window = curses.screenWindow();
    curses.wErase(window);
    const std::string notice = smallTerminalNotice(rows, cols);
    // At least 1, or the loop would not advance. The text is cut at the width without regard to
    // words: on a 40x10 terminal its 72 characters take one full row and 32 columns of the next.
    const int width = std::max(cols, 1);
    for (size_t i = 0, row = 0; i < notice.size() && static_cast<int>(row) < rows; i += width, ++row)
        if (curses.wMove(window, static_cast<int>(row), 0) != ERR) curses.wAddNStr(window, notice.c_str() + i, width);
    curses.wMove(window, 0, 0);
    curses.wRefresh(window);
    // The window no longer holds the door's cells, so the next paint that has room must draw them
    // all.
    shadowValid_ = false;
    generation_ = screen_.generation();
    painted_ = true;
}

// ---------------------------------------------------------------------------

void ConsoleKeyboard::pump() {
    // Feeds curses input to decoder_ until a key is complete or nothing is waiting.
    if (!console_.active() || console_.suspended()) return;
    console_.select();
    for (;;) {
        wint_t wch = 0;
        const CursesLibrary& curses = console_.curses();
        const int rc = curses.wGetWch(curses.screenWindow(), &wch);
        // With no-delay on, ERR means no input is waiting. The decoder is told of the pause, so
        // that a lone Escape need not wait for more.
        if (rc == ERR) {
            decoder_.idle();
            return;
        }
        if (rc == KEY_CODE_YES) {
            const int code = static_cast<int>(wch);
            // A resize arrives in the key stream but is no key: it raises the layout generation
            // and the renderer does the rest.
            if (code == KEY_RESIZE) {
                console_.noteResize();
                continue;
            }
            const char* name = curses.keyName(code);
            decoder_.decodedKey(cursesKey(name != nullptr ? name : ""));
        } else {
            decoder_.character(static_cast<char32_t>(wch));
        }
        // Keys are dropped after decoding, so a sequence of several characters goes as a whole.
        // The size is asked for anew each time, so a resize read in this same loop counts for the
        // keys behind it. Dropped keys never reach readKey() and are not counted as typed.
        if (hidden_ == WhileHidden::Drop && decoder_.ready() && !screenShown()) {
            while (decoder_.ready()) decoder_.take();
            continue;
        }
        // Stop once a key is there, unless an Escape waits for its partner.
        if (decoder_.ready() && !decoder_.pending()) return;
    }
}

bool ConsoleKeyboard::screenShown() const {
    return ConsoleRenderer::firstRowShown(console_.rows(), console_.cols()) != 0;
}

// Reads the terminal only when no decoded key is left over, so keys come out in the order they
// were typed.
bool ConsoleKeyboard::keyPressed() {
    if (!decoder_.ready()) pump();
    return decoder_.ready();
}

PcKey ConsoleKeyboard::readKey() {
    if (!decoder_.ready()) pump();
    // This count is what lets the renderer take down the short terminal's notice.
    console_.noteKey();
    return decoder_.take();
}

}  // namespace lantra::platform
