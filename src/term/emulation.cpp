#include "term/emulation.h"

#include <algorithm>

#include "term/avatar.h"
#include "term/byte_stops.h"
#include "term/encoder.h"

namespace lantra::term {

namespace {

using platform::Cell;
using platform::CellScreen;

using namespace avatar;

constexpr uint8_t kTab = 0x09;

// A character drawn on the local screen; in AVATAR insert mode the rest of
// the line first makes room (column 80 falls off).
template <class Screen>
void drawLocal(bool insert, Screen& screen, uint8_t ch) {
    if (ch == kTab) {
        // To the next tab stop, every 8 columns, as the DOS console and the
        // caller's terminal do; the last column at the most.
        screen.gotoXY(std::min((screen.cursorCol() - 1) / 8 * 8 + 9, CellScreen::kCols), screen.cursorRow());
        return;
    }
    if (insert && ch != 7 && ch != 8 && ch != 9 && ch != 10 && ch != 13) {
        const int row = screen.cursorRow();
        for (int c = CellScreen::kCols; c > screen.cursorCol(); --c) screen.setCell(c, row, screen.cell(c - 1, row));
    }
    screen.writeChar(ch);
}

void fillBlock(CellScreen& screen, int rows, int cols, int lastRow, Cell fill) {
    const int left = screen.cursorCol();
    const int top = screen.cursorRow();
    const int right = std::min(left + cols - 1, CellScreen::kCols);
    const int bottom = std::min(top + rows - 1, lastRow);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) screen.setCell(c, r, fill);
}

}  // namespace

// ---------------------------------------------------------------- AVATAR

int AvatarStage::lastRow() const { return state_.statusLineShown ? 23 : CellScreen::kRows; }

void AvatarStage::send(std::string_view bytes) {
    sink_.sendRemote(bytes);
}

std::string AvatarStage::feed(uint8_t ch) {
    if (seq_.empty()) {
        if (!startsCommand(ch)) return std::string(1, static_cast<char>(ch));
        seq_.push_back(static_cast<char>(ch));
        if (ch == kClearScreen) execute();
        return {};
    }
    seq_.push_back(static_cast<char>(ch));
    const size_t len = seq_.size();
    size_t complete = 0;  // 0: length not known yet
    if (static_cast<uint8_t>(seq_[0]) == kRepeatChar) {
        complete = 3;
    } else {
        const uint8_t op = static_cast<uint8_t>(seq_[1]);
        if (len == 2 && !((op >= kSetAttr && op <= kDeleteChar) || op == kRepeatPattern)) {
            // Not an AVATAR command: both bytes are ordinary text.
            std::string text;
            text.swap(seq_);
            return text;
        }
        switch (op) {
        case kSetAttr: complete = 3; break;
        case kGoto: complete = 4; break;
        case kClearArea: complete = 5; break;
        case kInitArea: complete = 6; break;
        case kScrollUp:
        case kScrollDown: complete = 7; break;
        case kRepeatPattern:
            // Patterns up to 255 bytes are taken whole: the buffer grows to
            // 259 bytes rather than cutting a legal command in two.
            if (len >= 3) complete = static_cast<uint8_t>(seq_[2]) + 4u;
            break;
        default: complete = 2; break;
        }
    }
    if (complete != 0 && len >= complete) execute();
    return {};
}

void AvatarStage::execute() {
    // Take the command out first: ^V ^Y writes through the output again,
    // which feeds this stage.
    std::string cmd;
    cmd.swap(seq_);
    const auto at = [&cmd](size_t i) { return static_cast<uint8_t>(cmd[i]); };

    if (at(0) == kClearScreen) {
        send(encoderFor(state_).formFeed());
        screen_.setAttr(3);
        state_.remoteAttr = 3;
        screen_.clearScreen();
        state_.avatarInsert = false;
        return;
    }
    if (at(0) == kRepeatChar) {
        for (int i = 0; i < at(2); ++i) drawLocal(state_.avatarInsert, screen_, at(1));
        send(cmd);
        return;
    }

    const uint8_t op = at(1);
    if (op != kInsertMode && op != kRepeatPattern) state_.avatarInsert = false;
    const int col = screen_.cursorCol();
    const int row = screen_.cursorRow();
    switch (op) {
    case kSetAttr:
        screen_.setAttr(at(2) & 0x7F);
        state_.remoteAttr = screen_.attr();
        break;
    case kBlinkOn:
        screen_.setAttr(screen_.attr() | 0x80);
        state_.remoteAttr = screen_.attr();
        break;
    case kUp: screen_.gotoXY(col, row - 1); break;
    case kDown: screen_.gotoXY(col, row + 1); break;
    case kLeft: screen_.gotoXY(col - 1, row); break;
    case kRight: screen_.gotoXY(col + 1, row); break;
    case kClearEol: screen_.clearEol(); break;
    case kGoto: screen_.gotoXY(at(3), at(2)); break;
    case kInsertMode: state_.avatarInsert = true; break;
    case kScrollUp:
    case kScrollDown: {
        const int lines = at(2);
        const int top = std::min(std::max<int>(at(3), 1), lastRow());
        const int left = std::min(std::max<int>(at(4), 1), CellScreen::kCols);
        const int bottom = std::min(std::max<int>(at(5), 1), lastRow());
        const int right = std::min(std::max<int>(at(6), 1), CellScreen::kCols);
        if (op == kScrollUp)
            screen_.scrollUp(left, top, right, bottom, lines, screen_.attr());
        else
            screen_.scrollDown(left, top, right, bottom, lines, screen_.attr());
        break;
    }
    case kClearArea: {
        const uint8_t attr = at(2) & 0x7F;
        fillBlock(screen_, at(3), at(4), lastRow(), Cell{' ', attr});
        screen_.setAttr(attr);
        state_.remoteAttr = attr;
        break;
    }
    case kInitArea: {
        const uint8_t attr = at(2);
        fillBlock(screen_, at(4), at(5), lastRow(), Cell{at(3), attr});
        screen_.setAttr(attr);
        state_.remoteAttr = attr;
        break;
    }
    case kDeleteChar:
        for (int c = col; c < CellScreen::kCols; ++c) screen_.setCell(c, row, screen_.cell(c + 1, row));
        screen_.setCell(CellScreen::kCols, row, Cell{' ', state_.remoteAttr});
        break;
    case kRepeatPattern: {
        const size_t length = at(2);
        const std::string pattern = cmd.substr(3, length);
        // A repeat inside a pattern that is itself being repeated is written
        // once: nesting would otherwise multiply the counts without bound.
        const int count = repeatDepth_ > 0 ? 1 : at(3 + length);
        ++repeatDepth_;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{repeatDepth_};
        for (int i = 0; i < count; ++i) sink_.writeThroughOutput(pattern);
        return;  // the expanded pattern already reached both sides
    }
    default: break;  // other bytes never get here: they were released as text
    }
    send(cmd);
}

// ---------------------------------------------------------------- ANSI

namespace {

// Bytes the local screen does not simply draw as characters when no
// sequence is open: ESC and the ones drawLocal and the screen act on.
const ByteStops kNotDrawn([](uint8_t c) { return c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x1B; });

}  // namespace

template <class Screen>
bool AnsiInterpreter<Screen>::actsOn(uint8_t ch) {
    return kNotDrawn[ch];
}

template <class Screen>
size_t AnsiInterpreter<Screen>::feedText(std::string_view bytes, bool stopAtWrap, bool& wrapped) {
    FeedStops stops;
    stops.wrap = stopAtWrap;
    FeedStop why;
    const size_t taken = feedText(bytes, stops, why);
    wrapped = why.wrapped;
    return taken;
}

template <class Screen>
size_t AnsiInterpreter<Screen>::feedText(std::string_view bytes, const FeedStops& stops, FeedStop& why) {
    why = FeedStop{};
    coloured_ = false;
    const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    const ByteStops& runEnds = stops.runEnds ? *stops.runEnds : kNotDrawn;
    // After a character: whether it wrapped its line (moved the cursor
    // down to the next, not scrolling) or was a glyph to stop at.
    const auto drawn = [&](uint8_t ch, int col, int row) {
        why.wrapped = stops.wrap && col == CellScreen::kCols && screen_.cursorCol() == 1 && screen_.cursorRow() == row + 1;
        why.glyph = stops.glyphs && (*stops.glyphs)[ch];
        return why.wrapped || why.glyph;
    };
    size_t i = 0;
    while (i < n) {
        if (p_.escape) {
            i = sequenceBytes(text, i, n);  // a sequence draws nothing: it cannot wrap
            if (stops.colours && coloured_ && !(state_ && state_->remoteColoursKnown)) {
                why.colours = true;
                return i;
            }
            continue;
        }
        if (!insertMode() && !runEnds[text[i]]) {
            // Drawn characters, a row at a time: only the last of a row can
            // wrap.
            const size_t j = runEnds.find(text, i + 1, n);
            while (i < j) {
                const int row = screen_.cursorRow();
                i += screen_.writeRun(text + i, j - i);
                if (stops.wrap && screen_.cursorCol() == 1 && screen_.cursorRow() == row + 1) {
                    why.wrapped = true;
                    return i;
                }
            }
            continue;
        }
        const uint8_t ch = text[i++];
        if (ch == 0x1B) {
            // Sequences follow ESC at once, most often whole in the text.
            p_.escape = true;
            p_.bracket = false;
            p_.count = 0;
            i = sequenceBytes(text, i, n);
            if (stops.colours && coloured_ && !(state_ && state_->remoteColoursKnown)) {
                why.colours = true;
                return i;
            }
            continue;
        }
        const int col = screen_.cursorCol(), row = screen_.cursorRow();
        feed(ch);
        if (drawn(ch, col, row)) return i;
    }
    return i;
}

template <class Screen>
size_t AnsiInterpreter<Screen>::sequenceBytes(const uint8_t* text, size_t i, size_t n) {
    // sequenceByte for each, on copies the compiler can keep in registers
    // (every store to a byte array might otherwise change them).
    bool bracket = p_.bracket;
    int count = p_.count;
    uint8_t* const params = p_.params.data();
    constexpr int kMax = static_cast<int>(std::tuple_size_v<decltype(p_.params)>);
    // The parameter being read, as params holds it (not read back after
    // each digit).
    int value = count >= 1 && count <= kMax ? params[count - 1] : 0;
    bool open = true;
    while (open && i < n) {
        const uint8_t ch = text[i++];
        if (ch >= '0' && ch <= '9') {
            if (count == 0) {
                count = 1;
                value = 0;
            }
            if (count > kMax) continue;  // past the 100th parameter
            value = value * 10 + (ch - '0');
            if (value > 255) {
                open = false;
                break;
            }
            params[count - 1] = static_cast<uint8_t>(value);
        } else if (ch == ';') {
            if (count == 0) {
                count = 1;
                params[0] = 0;
            }
            if (count < kMax) params[count] = 0;
            if (count <= kMax) ++count;
            value = 0;
        } else if (ch == '[' && !bracket) {
            bracket = true;
            count = 0;
        } else if (ch == 0x1B) {
            bracket = false;  // another one begins
            count = 0;
        } else {
            open = false;
            p_.bracket = bracket;
            p_.count = count;
            p_.escape = false;
            finish(ch);
            return i;
        }
    }
    p_.bracket = bracket;
    p_.count = count;
    p_.escape = open;
    return i;
}

template <class Screen>
void AnsiInterpreter<Screen>::feed(uint8_t ch) {
    if (ch == 0x1B) {
        p_.escape = true;
        p_.bracket = false;
        p_.count = 0;
        return;
    }
    if (!p_.escape) {
        drawLocal(insertMode(), screen_, ch);
        return;
    }
    sequenceByte(ch);
}

template <class Screen>
inline void AnsiInterpreter<Screen>::sequenceByte(uint8_t ch) {
    if (ch >= '0' && ch <= '9') {
        if (p_.count == 0) {
            p_.count = 1;
            p_.params[0] = 0;
        }
        if (p_.count > static_cast<int>(p_.params.size())) return;  // past the 100th parameter
        const int value = p_.params[p_.count - 1] * 10 + (ch - '0');
        if (value > 255) {
            p_.escape = false;
            return;
        }
        p_.params[p_.count - 1] = static_cast<uint8_t>(value);
        return;
    }
    if (ch == ';') {
        if (p_.count == 0) {
            p_.count = 1;
            p_.params[0] = 0;
        }
        if (p_.count < static_cast<int>(p_.params.size())) p_.params[p_.count] = 0;
        if (p_.count <= static_cast<int>(p_.params.size())) ++p_.count;
        return;
    }
    if (ch == '[' && !p_.bracket) {
        p_.bracket = true;
        p_.count = 0;
        return;
    }
    p_.escape = false;
    finish(ch);
}

template <class Screen>
void AnsiInterpreter<Screen>::finish(uint8_t final) {
    const int given = std::min<int>(p_.count, static_cast<int>(p_.params.size()));
    const auto param = [&](int i) -> int { return i < given ? p_.params[i] : 0; };
    const int col = screen_.cursorCol();
    const int row = screen_.cursorRow();
    const int n = param(0);
    const int n1 = n == 0 ? 1 : n;  // a missing (or zero) count means one
    // Moves stop at the screen's edges, as every PC ANSI driver and BBS
    // terminal has it (ESC[255C is how ANSI art reaches the right margin).
    const int top = screen_.windowTop(), bottom = screen_.windowBottom();
    const auto moveTo = [&](int c, int r) {
        screen_.gotoXY(std::clamp(c, 1, CellScreen::kCols), std::clamp(r, top, bottom));
    };
    switch (final) {
    case 'A': moveTo(col, row - n1); break;
    case 'B': moveTo(col, row + n1); break;
    case 'C': moveTo(col + n1, row); break;
    case 'D': moveTo(col - n1, row); break;
    case 'H':
    case 'f': {
        const int r = param(0) == 0 ? 1 : param(0);
        const int c = param(1) == 0 ? 1 : param(1);
        moveTo(c, r);
        break;
    }
    case 'J':
        if (n == 2) screen_.clearScreen();
        break;
    case 'K': screen_.clearEol(); break;
    case 'L': screen_.scrollDown(1, row, CellScreen::kCols, screen_.windowBottom(), n1, screen_.attr()); break;
    case 'M': screen_.scrollUp(1, row, CellScreen::kCols, screen_.windowBottom(), n1, screen_.attr()); break;
    case 's':
        p_.savedCol = col;
        p_.savedRow = row;
        break;
    case 'u': screen_.gotoXY(p_.savedCol, p_.savedRow); break;
    case 'm': {
        uint8_t a = screen_.attr();
        const int count = std::max(given, 1);
        for (int i = 0; i < count; ++i) {
            const int p = param(i);
            if (p == 0) {
                a = 0x07;
                // The caller's terminal is in its own colours now.
                if (state_) state_->remoteColoursKnown = false;
            } else if (p == 1) {
                a |= 0x08;
            } else if (p == 2 || p == 22) {
                a &= ~0x08;
            } else if (p == 4) {
                a = (a & 0x70) | 0x01;
            } else if (p == 5) {
                a |= 0x80;
            } else if (p == 7) {
                a = 0x70;
            } else if (p == 8) {
                a = 0x00;
            } else if (p == 24) {
                a = (a & 0x70) | 0x07;
            } else if (p == 25) {
                a = (a & 0x70) | (callerColour() & 0x0F);
            } else if (p == 27) {
                a = 0x07;
            } else if (p >= 30 && p <= 37) {
                a = (a & 0xF8) | kColourMap[p - 30];
            } else if (p >= 40 && p <= 47) {
                a = (a & 0x8F) | (kColourMap[p - 40] << 4);
            } else if (p == 39 || p == 49) {
                // The local screen keeps its colour; the caller's terminal
                // takes its own default, so the colours follow as for a reset.
                if (state_) state_->remoteColoursKnown = false;
            }
        }
        screen_.setAttr(a);
        if (state_) state_->remoteAttr = a;
        coloured_ = true;
        break;
    }
    default: break;
    }
}

template <class Screen>
uint8_t AnsiInterpreter<Screen>::callerColour() {
    if (state_) {
        if (tape_) tape_->colours.push_back(state_->remoteAttr);
        return state_->remoteAttr;
    }
    if (tape_ && tape_->next < tape_->colours.size()) return tape_->colours[tape_->next++];
    return 0x07;
}

template class AnsiInterpreter<CellScreen>;
template class AnsiInterpreter<CellScreen::CursorOnly>;

// ---------------------------------------------------------------- the local screen, held back

namespace {

using Draw = AnsiInterpreter<CellScreen>;
using Track = AnsiInterpreter<CellScreen::CursorOnly>;

// Bytes followed at a time: the points between them are where the bytes
// kept may be cut.
constexpr size_t kSlice = 4096;

}  // namespace

LocalAnsi::LocalAnsi(TermState& state, CellScreen& screen) : state_(state), screen_(screen), cursor_(screen) {
    screen_.deferTo(this);
}

LocalAnsi::~LocalAnsi() {
    if (screen_.deferredTo() == this) screen_.deferTo(nullptr);
}

LocalAnsi::Mark LocalAnsi::markHere() const {
    Mark m;
    m.at = held_.size();
    m.parse = parse_;
    m.col = screen_.cursorCol();
    m.row = screen_.cursorRow();
    m.attr = screen_.attr();
    m.tapeAt = tape_.colours.size();
    m.scrolledUp = screen_.windowScrolledUp();
    m.scrolledDown = screen_.windowScrolledDown();
    return m;
}

bool LocalAnsi::holdBack() {
    // Insert mode reads the cells it moves: drawn at once.
    if (screen_.deferredTo() != this || state_.avatarInsert) {
        screen_.settle();
        return false;
    }
    if (!screen_.behind()) {
        // The cells are up to date: what is kept begins here.
        held_.clear();
        tape_.colours.clear();
        start_ = next_ = markHere();
    }
    return true;
}

void LocalAnsi::afterHeld(size_t taken, const char* bytes) {
    held_.append(bytes, taken);
    const auto height = static_cast<uint64_t>(screen_.windowBottom() - screen_.windowTop() + 1);
    if (screen_.windowScrolledDown() != next_.scrolledDown) {
        // Rows pushed down stay on the screen longer than the count says.
        next_ = markHere();
    } else if (screen_.windowScrolledUp() - next_.scrolledUp >= height) {
        // Everything on the screen at next_ has left it: drawing may begin
        // there.
        held_.erase(0, next_.at);
        tape_.colours.erase(tape_.colours.begin(), tape_.colours.begin() + static_cast<std::ptrdiff_t>(next_.tapeAt));
        start_ = next_;
        start_.at = 0;
        start_.tapeAt = 0;
        next_ = markHere();
    }
    if (held_.size() > kHeldLimit) screen_.settle();
}

void LocalAnsi::bringUpToDate() {
    {
        CellScreen::CatchUp catchUp(screen_, start_.col, start_.row, start_.attr);
        AnsiParse parse = start_.parse;
        tape_.next = 0;
        bool wrapped = false;
        Draw(nullptr, screen_, parse, &tape_).feedText(held_, false, wrapped);
    }
    held_.clear();
    tape_.colours.clear();
}

void LocalAnsi::feed(uint8_t ch) {
    if (!holdBack()) {
        Draw(&state_, screen_, parse_).feed(ch);
        return;
    }
    Track(&state_, cursor_, parse_, &tape_).feed(ch);
    afterHeld(1, reinterpret_cast<const char*>(&ch));
}

size_t LocalAnsi::feedText(std::string_view bytes, bool stopAtWrap, bool& wrapped) {
    FeedStops stops;
    stops.wrap = stopAtWrap;
    FeedStop why;
    const size_t taken = feedText(bytes, stops, why);
    wrapped = why.wrapped;
    return taken;
}

size_t LocalAnsi::feedText(std::string_view bytes, const FeedStops& stops, FeedStop& why) {
    why = FeedStop{};
    size_t done = 0;
    while (done < bytes.size() && !why.any()) {
        const std::string_view slice = bytes.substr(done, kSlice);
        if (!holdBack()) return done + Draw(&state_, screen_, parse_).feedText(bytes.substr(done), stops, why);
        const size_t taken = Track(&state_, cursor_, parse_, &tape_).feedText(slice, stops, why);
        afterHeld(taken, slice.data());
        done += taken;
    }
    return done;
}

}  // namespace lantra::term
