#include "term/output.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "term/avatar.h"

namespace lantra::term {

namespace {

constexpr size_t kCodeLimit = 10;  // backtick to colon inclusive

uint8_t upCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

bool isCodeLetter(uint8_t u) {
    return (u >= 'A' && u <= 'H') || u == 'L' || u == 'S' || u == 'X' || u == 'Y';
}

bool isArgumentChar(uint8_t u) { return isDigit(u) || u == '+' || u == '-' || u == ',' || u == ':'; }

// What the centring measure strips after a backtick.
bool isCodeBodyChar(uint8_t c) {
    const uint8_t u = upCase(c);
    return isDigit(u) || u == '+' || u == '-' || u == ',' || isCodeLetter(u);
}

// A decimal number with one optional leading sign; anything else (a sign
// in the middle, no digits at all) counts as 0. Arguments are at most eight
// characters, so the value always fits.
long parseNumber(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 18) return 0;
    long value = 0;
    for (char c : s) {
        if (!isDigit(static_cast<uint8_t>(c))) return 0;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Where needle first lies whole in bytes from from on, found by its last
// byte: for a sequence that ends in a byte ANSI text holds far more seldom
// than its ESC.
size_t findByLastByte(std::string_view bytes, std::string_view needle, size_t from) {
    for (size_t at = from + needle.size() - 1; at < bytes.size(); ++at) {
        const void* hit = std::memchr(bytes.data() + at, needle.back(), bytes.size() - at);
        if (!hit) break;
        at = static_cast<size_t>(static_cast<const char*>(hit) - bytes.data());
        if (bytes.substr(at + 1 - needle.size(), needle.size()) == needle) return at + 1 - needle.size();
    }
    return std::string_view::npos;
}

bool isRelative(std::string_view s) { return !s.empty() && (s.front() == '+' || s.front() == '-'); }

// One coordinate of an X, Y or G code: absolute, or relative to current.
int coordinate(std::string_view arg, int current) {
    const long n = parseNumber(arg);
    return static_cast<int>(isRelative(arg) ? current + n : n);
}

}  // namespace

DoorOutput::DoorOutput(TermState& state, Fossil& fossil, Input& input, platform::CellScreen& screen,
                       const SessionLink& session)
    : state_(state),
      fossil_(fossil),
      input_(input),
      screen_(screen),
      session_(session),
      avatar_(state, screen, *this),
      ansi_(state, screen) {
    input_.setHeldOutput(this);
}

DoorOutput::~DoorOutput() { input_.setHeldOutput(nullptr); }

// ---------------------------------------------------------------- writing

void DoorOutput::write(std::string_view text) {
    if (text.size() >= 3 && text[0] == '`' && upCase(static_cast<uint8_t>(text[1])) == 'C' && text[2] == ':')
        centre(text);
    size_t i = 0;
    while (i < text.size()) {
        // With stop keys, what the caller sent is taken in once a block;
        // the character at which a stop key is found is still shown.
        size_t end = text.size();
        if (!state_.stopKeys.empty()) {
            if (state_.stopKeys.triggered) break;  // interrupted: the rest is dropped
            if (untilStopCheck_ == 0) {
                checkStopKey();
                untilStopCheck_ = state_.stopKeys.triggered ? 1 : kStopKeyBlock;
            }
            end = std::min(end, i + untilStopCheck_);
        }
        // A run of characters that no stage acts on goes out in one piece.
        size_t j = i;
        if (stagesIdle()) j = actsOn().find(reinterpret_cast<const uint8_t*>(text.data()), i, end);
        const size_t from = i;
        if (j > i) {
            emit(text.substr(i, j - i));
            i = j;
        } else {
            processChar(static_cast<uint8_t>(text[i++]));
        }
        // A nested write (a repeat, a move in plain text) may have checked
        // meanwhile.
        untilStopCheck_ -= std::min(untilStopCheck_, i - from);
    }
    input_.keyWaiting();
}

bool DoorOutput::stagesIdle() const {
    return !avatar_.collecting() && code_.empty() && (literalRun_ || !control_ || control_->controlIdle());
}

const ByteStops& DoorOutput::actsOn() {
    const ActsOnKey key{control_, state_.colourCodesOn, literalRun_, true};
    if (key == actsOnKey_) return actsOn_;
    actsOnKey_ = key;
    actsOn_ = ByteStops([this](uint8_t c) {
        // A repeat's text is never taken as a code; AVATAR commands still are.
        return AvatarStage::startsCommand(c) ||
               (!literalRun_ && ((state_.colourCodesOn && c == '`') || (control_ && control_->isControlCode(c))));
    });
    return actsOn_;
}

void DoorOutput::writeLn(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    write(line);
}

void DoorOutput::writeLocal(std::string_view text) {
    for (char c : text) screen_.writeChar(static_cast<uint8_t>(c));
}

void DoorOutput::processChar(uint8_t ch) {
    if (!avatar_.collecting() && !AvatarStage::startsCommand(ch)) {
        codeStage(ch);
        return;
    }
    const std::string text = avatar_.feed(ch);
    for (char c : text) codeStage(static_cast<uint8_t>(c));
}

void DoorOutput::codeStage(uint8_t ch) {
    if (literalRun_) {
        emitChar(ch);
        return;
    }
    if (state_.colourCodesOn && (!code_.empty() || ch == '`')) {
        const std::string text = expandCode(ch);
        if (!text.empty()) emit(text);
        return;
    }
    if (control_ && (ch < 0x20 || !control_->controlIdle())) {
        const std::string text = control_->expandControl(ch);
        if (!text.empty()) emit(text);
        return;
    }
    emitChar(ch);
}

void DoorOutput::sendCommand(std::string_view bytes) {
    // Any AVATAR command but insert mode itself ends the caller's insert mode.
    if (!bytes.empty() && static_cast<uint8_t>(bytes[0]) == avatar::kCommand) state_.avatarInsert = false;
    toCaller(bytes);
}

void DoorOutput::sendPrinted(std::string_view bytes) {
    const TerminalEncoder& enc = encoder();
    if (!enc.translatesText()) return toCaller(bytes);
    if (state_.localOnly) return;
    if (frameDepth_ > 0) return enc.appendText(bytes, held_);
    if (callerBehind_ || unsureRows_.any()) {
        // Held frames wait (a slow line): whether the text clears the screen
        // is told by the bytes as sent.
        std::string text;
        enc.appendText(bytes, text);
        return toCaller(text);
    }
    encodeToLine(enc, bytes);
}

void DoorOutput::SendBuffer::append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    commit(bytes.size());
}

void DoorOutput::toLine(std::string_view bytes) {
    if (collecting_ == 0 && outgoing_.empty() && !flushing_) {
        fossil_.sendRemote(bytes);
        return;
    }
    outgoing_.append(bytes);
    sentToLine();
}

void DoorOutput::encodeToLine(const TerminalEncoder& enc, std::string_view printed) {
    // A slice at a time: a long run without codes needs no more room than
    // a send's worth.
    while (!printed.empty()) {
        const std::string_view slice = printed.substr(0, Fossil::kSendPiece);
        outgoing_.commit(enc.encodeText(slice, outgoing_.room(enc.mostTextBytes(slice.size()))));
        printed.remove_prefix(slice.size());
        sentToLine();
    }
}

void DoorOutput::sentToLine() {
    if (collecting_ == 0 || outgoing_.size() >= Fossil::kSendPiece) flushToLine();
}

void DoorOutput::flushToLine() {
    // A send that waits runs the session's checks: what they write goes
    // after what is being sent.
    if (flushing_) return;
    flushing_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{flushing_};
    while (!outgoing_.empty()) {
        sending_.clear();
        sending_.swap(outgoing_);
        fossil_.sendRemote(sending_.bytes());
    }
}

bool DoorOutput::ansiCaller() const { return encoder().settlesWrap(); }

bool DoorOutput::feedLocal(uint8_t ch) {
    // Only a character drawn in the last column can wrap.
    if (screen_.cursorCol() != platform::CellScreen::kCols || ansi_.inSequence()) {
        ansi_.feed(ch);
        return false;
    }
    const int row = screen_.cursorRow();
    ansi_.feed(ch);
    // Drawn in the last column, the character moved the local cursor on to
    // the next line: a PC terminal does the same, a VT-family one holds the
    // cursor in the last column until the next character. On the bottom
    // line the PC screen has scrolled and the VT one has not yet; no move
    // can settle that, the next character does.
    return screen_.cursorCol() == 1 && screen_.cursorRow() == row + 1;
}

void DoorOutput::settleWrap() { toCaller(encoder().settleWrap(screen_.cursorRow())); }

void DoorOutput::emit(std::string_view expanded) {
    bool wrapped = false;
    if (!ansiCaller()) {
        sendPrinted(expanded);
        ansi_.feedText(expanded, false, wrapped);
        return;
    }
    Collecting collecting(*this);
    // ANSI callers: after a line filled to its last column, after a glyph
    // that not every terminal draws and after a reset in the text, the
    // caller's terminal is settled, so no cell depends on its kind. The
    // local screen's interpreter finds those points as it goes.
    const FeedStops& stops = settleStops();
    while (!expanded.empty()) {
        FeedStop why;
        const size_t taken = ansi_.feedText(expanded, stops, why);
        sendToCaller(expanded.substr(0, taken));
        expanded.remove_prefix(taken);
        if (why.wrapped) settleWrap();
        if (why.colours || why.glyph) settle(why.glyph && !why.wrapped);
    }
    collecting.end();
}

const FeedStops& DoorOutput::settleStops() {
    const TerminalEncoder& enc = encoder();
    if (settleStopsFor_ != &enc) {
        settleStopsFor_ = &enc;
        glyphs_ = ByteStops([&enc](uint8_t c) { return c != 0x1B && enc.uncertainAdvance(c); });
        runEnds_ = ByteStops([&enc](uint8_t c) {
            return LocalAnsi::Interpreter::actsOn(c) || (c != 0x1B && enc.uncertainAdvance(c));
        });
        settleStops_.wrap = true;
        settleStops_.colours = true;
        settleStops_.glyphs = &glyphs_;
        settleStops_.runEnds = &runEnds_;
    }
    return settleStops_;
}

void DoorOutput::settle(bool place) {
    if (ansi_.inSequence()) return;
    // A glyph may or may not have moved the caller's cursor.
    if (place) placeCallerCursor();
    followReset();
}

void DoorOutput::followReset() {
    // A reset in the text (a display file's ESC[0m) leaves the caller's
    // terminal in its own colours, and the local screen in 7 on 0: the
    // colours the screen means follow it at once.
    if (!state_.remoteColoursKnown && !ansi_.inSequence()) sendAttribute();
}

void DoorOutput::placeCallerCursor() {
    char move[24] = "\x1B[";
    char* end = std::to_chars(move + 2, move + 8, screen_.cursorRow()).ptr;
    *end++ = ';';
    end = std::to_chars(end, move + 16, screen_.cursorCol()).ptr;
    *end++ = 'H';
    toCaller(std::string_view(move, static_cast<size_t>(end - move)));
}

void DoorOutput::emitChar(uint8_t ch) {
    const std::string_view one(reinterpret_cast<const char*>(&ch), 1);
    if (!ansiCaller()) {
        sendPrinted(one);
        ansi_.feed(ch);
        return;
    }
    // One character of a clear at a time, without the search of a piece.
    bool cleared = false;
    if (ch == static_cast<uint8_t>(kClearScreen[clearMatched_])) {
        cleared = ++clearMatched_ == kClearScreen.size();
        if (cleared) clearMatched_ = 0;
    } else {
        clearMatched_ = ch == static_cast<uint8_t>(kClearScreen[0]) ? 1 : 0;
    }
    if (state_.utf8 || frameDepth_ > 0 || callerBehind_ || !outgoing_.empty())
        sendPrinted(one);
    else
        fossil_.sendChar(ch);
    if (cleared) toCaller(kHome);
    const bool inSequence = ansi_.inSequence();
    const bool wrapped = feedLocal(ch);
    if (wrapped) settleWrap();
    settle(!inSequence && !wrapped && encoder().uncertainAdvance(ch));
}

void DoorOutput::sendToCaller(std::string_view bytes) {
    // ESC[2J homes the cursor on PC terminals but not on VT-family ones
    // (xterm, PuTTY, the Linux console), so every clear that passes here,
    // from a display file as from the program, is followed by ESC[H.
    size_t from = 0;
    size_t scan = 0;
    if (clearMatched_ > 0) {
        // A clear begun at the end of the last piece.
        while (clearMatched_ < kClearScreen.size() && scan < bytes.size() && bytes[scan] == kClearScreen[clearMatched_]) {
            ++clearMatched_;
            ++scan;
        }
        if (clearMatched_ == kClearScreen.size()) {
            sendPrinted(bytes.substr(0, scan));
            toCaller(kHome);
            from = scan;
        } else if (scan == bytes.size()) {
            sendPrinted(bytes);
            return;
        }
        clearMatched_ = 0;
    }
    for (size_t at; (at = findByLastByte(bytes, kClearScreen, scan)) != std::string_view::npos;) {
        scan = at + kClearScreen.size();
        sendPrinted(bytes.substr(from, scan - from));
        toCaller(kHome);
        from = scan;
    }
    // The piece may end in the first bytes of a clear (the longest such
    // end: "ESC ESC [" ends in two of them).
    const size_t tail = std::min(kClearScreen.size() - 1, bytes.size() - scan);
    for (size_t at = bytes.size() - tail; at < bytes.size(); ++at) {
        if (kClearScreen.starts_with(bytes.substr(at))) {
            clearMatched_ = bytes.size() - at;
            break;
        }
    }
    if (from < bytes.size()) sendPrinted(bytes.substr(from));
}

std::string DoorOutput::expandCode(uint8_t ch) {
    if (!state_.colourCodesOn || (code_.empty() && ch != '`'))
        return control_ ? control_->expandControl(ch) : std::string(1, static_cast<char>(ch));
    if (code_.empty()) {
        code_.push_back('`');
        return {};
    }
    const uint8_t u = upCase(ch);
    const bool fits = code_.size() == 1 ? isCodeLetter(u) : isArgumentChar(u);
    if (!fits) {
        std::string text;
        if (code_.size() == 1 && ch == '`') {
            text.push_back('`');  // assigning a literal here trips a false -Wrestrict with the sanitizers
        } else {
            text.swap(code_);
            text.push_back(static_cast<char>(ch));
        }
        code_.clear();
        return text;
    }
    if (u == ':') {
        std::string code;
        code.swap(code_);
        runColourCode(code);
        return {};
    }
    if (code_.size() < kCodeLimit) code_.push_back(static_cast<char>(ch));
    return {};
}

void DoorOutput::runColourCode(const std::string& code) {
    // code: backtick, letter, argument, without the colon. A code cut at the
    // limit has its last kept character standing in for the colon.
    const std::string_view arg = std::string_view(code).substr(2, code.size() >= kCodeLimit ? 7 : std::string::npos);
    const auto twoParts = [&arg](std::string_view& first, std::string_view& second) {
        const size_t comma = arg.find(',');
        if (comma == std::string_view::npos) return false;
        first = arg.substr(0, comma);
        second = arg.substr(comma + 1);
        return true;
    };
    switch (upCase(static_cast<uint8_t>(code[1]))) {
    case 'A':
        if (encoder().setsColours()) {
            setCurrentAttr(static_cast<uint8_t>(parseNumber(arg)));
            sendAttribute();
        }
        break;
    case 'F': setForeground(static_cast<uint8_t>(parseNumber(arg))); break;
    case 'B': setBackground(static_cast<uint8_t>(parseNumber(arg))); break;
    case 'H': setHighIntensity(); break;
    case 'L': setLowIntensity(); break;
    case 'E': clrEol(); break;
    case 'S': clrScr(); break;
    case 'X': gotoXY(std::max(coordinate(arg, whereX()), 1), whereY()); break;
    case 'Y': gotoXY(whereX(), std::max(coordinate(arg, whereY()), 1)); break;
    case 'G': {
        std::string_view x, y;
        if (!twoParts(x, y)) break;  // no comma: no position to go to
        const int col = std::max(coordinate(x, whereX()), 1);
        const int row = std::max(coordinate(y, whereY()), 1);
        gotoXY(col, row);
        break;
    }
    case 'D': {
        std::string_view ch, count;
        if (!twoParts(ch, count)) break;  // no comma: nothing to repeat
        repeatChar(static_cast<uint8_t>(parseNumber(ch)), static_cast<uint8_t>(parseNumber(count)));
        break;
    }
    default: break;  // C: centring is done before the text is shown
    }
}

std::string literalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out += b < 0x20 || b == 0x7F ? ' ' : c;
        if (c == '`') out += '`';
    }
    return out;
}

std::string visibleText(std::string_view text) {
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '`') {
            shown.push_back(text[i++]);
            continue;
        }
        ++i;
        while (i < text.size() && isCodeBodyChar(static_cast<uint8_t>(text[i]))) ++i;
        if (i < text.size() && text[i] == ':') ++i;
    }
    return shown;
}

std::string colourPrefix(std::string_view text) {
    // One code: a backtick, at least one body character, then a colon.
    auto leadingCode = [](std::string_view t) -> size_t {
        if (t.empty() || t[0] != '`') return 0;
        size_t i = 1;
        while (i < t.size() && isCodeBodyChar(static_cast<uint8_t>(t[i]))) ++i;
        if (i < 2 || i >= t.size() || t[i] != ':') return 0;
        return i + 1;
    };
    size_t end = 0;
    while (const size_t n = leadingCode(text.substr(end))) end += n;
    return std::string(text.substr(0, end));
}

void DoorOutput::centre(std::string_view text) {
    // The visible text: colour codes gone, ^F/^K codes as they will read.
    const std::string plain = visibleText(text);
    std::string shown;
    for (size_t i = 0; i < plain.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(plain[i]);
        if (c != 0x06 && c != 0x0B) {
            shown.push_back(static_cast<char>(c));
            continue;
        }
        if (i + 1 >= plain.size()) break;  // a code without its letter shows nothing
        const uint8_t next = static_cast<uint8_t>(plain[++i]);
        if (control_) {
            shown += control_->controlText(c, next);
        } else {
            shown.push_back(static_cast<char>(c));
            shown.push_back(static_cast<char>(next));
        }
    }
    while (shown.find('\n') != std::string::npos) shown.pop_back();
    while (shown.find('\r') != std::string::npos) shown.pop_back();
    const int len = static_cast<int>(shown.size());
    gotoXY(len <= 80 ? 41 - len / 2 : 1, whereY());
}

// ---------------------------------------------------------------- attributes

void DoorOutput::sendAttribute() {
    const uint8_t cur = currentAttr();
    const uint8_t rem = state_.remoteAttr;
    if (cur == rem && state_.remoteColoursKnown) return;
    const TerminalEncoder& enc = encoder();
    if (!enc.setsColours()) return;
    toCaller(state_.remoteColoursKnown ? enc.attribute(rem, cur) : enc.fullAttribute(cur));
    state_.remoteAttr = cur;
    state_.remoteColoursKnown = true;
}

void DoorOutput::handBackColours() {
    if (!state_.doorActive || state_.localOnly) return;
    const std::string reset = encoder().handBack();
    if (reset.empty()) return;
    toCaller(reset);
    state_.remoteColoursKnown = false;
}

namespace {
bool sendsColours(const TermState& s) { return s.doorActive && !s.localOnly && encoderFor(s).setsColours(); }
}  // namespace

void DoorOutput::setForeground(uint8_t colour) {
    const uint8_t fg = colour <= 15 ? colour : static_cast<uint8_t>((colour % 16) | 0x80);
    setCurrentAttr(static_cast<uint8_t>((currentAttr() & 0x70) | fg));
    if (sendsColours(state_)) sendAttribute();
}

void DoorOutput::setBackground(uint8_t colour) {
    setCurrentAttr(static_cast<uint8_t>((currentAttr() & 0x8F) | ((colour % 8) << 4)));
    if (sendsColours(state_)) sendAttribute();
}

void DoorOutput::setHighIntensity() {
    setCurrentAttr(currentAttr() | 0x08);
    if (sendsColours(state_)) sendAttribute();
}

void DoorOutput::setLowIntensity() {
    setCurrentAttr(currentAttr() & ~0x08);
    if (sendsColours(state_)) sendAttribute();
}

// ---------------------------------------------------------------- cursor and clearing

void DoorOutput::gotoXY(int col, int row) {
    if (!state_.doorActive || state_.localOnly) {
        screen_.gotoXY(col, row);
        return;
    }
    col = std::clamp(col, 1, platform::CellScreen::kCols);
    row = std::clamp(row, 1, platform::CellScreen::kRows);
    if (state_.statusLineShown && row > 23) row = 23;
    const int cx = whereX(), cy = whereY();
    if (col == cx && row == cy) return;

    if (const std::string move = encoder().cursorTo(col, row, cx, cy); !move.empty()) {
        sendCommand(move);
        screen_.gotoXY(col, row);
        return;
    }

    // Plain text: line ends down, blanks right, backspaces left. Each step
    // must move the cursor, or the target cannot be reached this way.
    while (whereY() < row) {
        const int before = whereY();
        write("\r\n");
        if (whereY() <= before) break;
    }
    while (whereX() < col) {
        const int before = whereX();
        write(std::string(static_cast<size_t>(col - whereX()), ' '));
        if (whereX() <= before) break;
    }
    while (whereX() > col) {
        const int before = whereX();
        write(std::string(static_cast<size_t>(whereX() - col), '\x08'));
        if (whereX() >= before) break;
    }
}

void DoorOutput::clrScr() {
    if (!state_.doorActive || state_.localOnly) {
        screen_.clearScreen();
        return;
    }
    write({});
    write(":\x08 \x08");
    setCurrentAttr(3);
    state_.remoteAttr = 3;
    state_.remoteColoursKnown = true;  // the clear sets them
    screen_.clearScreen();
    sendCommand(encoder().clearScreen());
    session_->afterClearScreen();
}

void DoorOutput::clrEol() {
    screen_.clearEol();
    if (!state_.doorActive || state_.localOnly) return;
    // A clear takes the terminal's background: it must be the screen's.
    if (!state_.remoteColoursKnown) sendAttribute();
    if (const std::string clear = encoder().clearEol(); !clear.empty()) {
        sendCommand(clear);
    } else {
        while (whereX() < platform::CellScreen::kCols) {
            const int before = whereX();
            write(std::string(static_cast<size_t>(platform::CellScreen::kCols - whereX()), ' '));
            if (whereX() <= before) break;
        }
    }
}

void DoorOutput::repeatChar(uint8_t ch, uint8_t count) {
    // What a repeat produces is text: a backtick or a control code in it is
    // never taken as a code again (a colour code could otherwise make any
    // BBS control code, ^X and ^K! included).
    const bool outer = literalRun_;
    literalRun_ = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{literalRun_, outer};
    write(encoder().repeat(ch, count));
}

// ---------------------------------------------------------------- screen save

SavedScreen DoorOutput::saveScreen(int left, int top, int width, int height) const {
    SavedScreen s;
    s.left = static_cast<uint8_t>(left);
    s.top = static_cast<uint8_t>(top);
    s.col = static_cast<uint8_t>(screen_.cursorCol());
    s.row = static_cast<uint8_t>(screen_.cursorRow());
    s.width = static_cast<uint8_t>(std::max(width, 0));
    s.height = static_cast<uint8_t>(std::max(height, 0));
    s.attr = state_.remoteAttr;
    s.statusMode = session_->statusLineMode();
    s.cells.reserve(static_cast<size_t>(s.width) * s.height);
    for (int r = 0; r < s.height; ++r)
        for (int c = 0; c < s.width; ++c) s.cells.push_back(screen_.cell(left + c, top + r));
    return s;
}

void DoorOutput::restoreScreen(const SavedScreen& saved) {
    screen_.gotoXY(saved.col, saved.row);
    setCurrentAttr(saved.attr);
    state_.remoteAttr = saved.attr;
    size_t i = 0;
    for (int r = 0; r < saved.height; ++r)
        for (int c = 0; c < saved.width && i < saved.cells.size(); ++c)
            screen_.setCell(saved.left + c, saved.top + r, saved.cells[i++]);
    if (saved.width + saved.height == platform::CellScreen::kCols + platform::CellScreen::kRows)
        session_->showStatusPage(saved.statusMode, true);
}

// ---------------------------------------------------------------- frames

void DoorOutput::toCaller(std::string_view bytes) {
    // Local work (a sysop's form opened from a hot key in the middle of a
    // frame) is the local screen's alone: not held for the caller, and no
    // reason to catch the caller up.
    if (state_.localOnly) return;
    if (frameDepth_ > 0) {
        held_.append(bytes);
        return;
    }
    if (callerBehind_ || unsureRows_.any()) {
        if (clearsScreen(bytes))
            dropHeldFrames();
        else if (callerBehind_)
            answerGoesFirst();
    }
    toLine(bytes);
}

bool DoorOutput::clearsScreen(std::string_view bytes) const {
    const TerminalEncoder& enc = encoder();
    return (ansiCaller() && bytes.starts_with(kClearScreen)) || bytes.starts_with(enc.formFeed()) ||
           bytes.starts_with(enc.clearScreen());
}

int DoorOutput::lastCallerRow() const {
    // The sysop status line's rows are the local screen's only.
    return state_.statusLineShown ? 23 : platform::CellScreen::kRows;
}

void DoorOutput::beginFrame() {
    if (frameDepth_++ > 0) return;
    holdUnsureRows();
    frameStart_ = CallerPicture::of(screen_, state_.remoteAttr);
    held_.clear();
}

void DoorOutput::endFrame() {
    if (frameDepth_ == 0 || --frameDepth_ > 0) return;
    std::string held;
    held.swap(held_);
    const CallerPicture now = CallerPicture::of(screen_, state_.remoteAttr);
    // A bell in the drawing is heard, not seen: only the drawing itself
    // gives it to the caller.
    const bool bell = held.find('\a') != std::string::npos;
    const bool byCell = !bell && sendsCellByCell(encoder());
    heldStuck_ = false;
    if (byCell && !fossil_.idleRoom()) {
        heldBack(now);
        ++framesHeldBack_;
        return;
    }
    std::optional<std::string> delta;
    if (!bell) delta = screenDelta(encoder(), callerBehind_ ? callerPicture_ : frameStart_, now, lastCallerRow());
    if (delta) {
        const size_t shortest = callerBehind_ ? delta->size() : std::min(delta->size(), held.size());
        if (shortest > fossil_.idlePiece()) {
            // More than the line should take at once: a piece now, the rest
            // as the waits find room.
            heldBack(now);
            sendHeldPiece();
            return;
        }
        if (callerBehind_ || delta->size() < held.size()) {
            callerBehind_ = false;
            sendCommand(*delta);
            fossil_.idleSent(delta->size());
            return;
        }
    }
    // What held-back frames drew cannot be sent cell by cell: the caller
    // gets this frame as drawn, over what it has.
    callerBehind_ = false;
    toLine(held);
    fossil_.idleSent(held.size());
}

void DoorOutput::heldBack(const CallerPicture& now) {
    if (!callerBehind_) callerPicture_ = frameStart_;
    callerBehind_ = true;
    shownPicture_ = now;
    shownScrolls_ = screen_.scrolls();
}

void DoorOutput::answerGoesFirst() {
    callerBehind_ = false;
    const TerminalEncoder& enc = encoder();
    const int lastRow = lastCallerRow();
    const auto delta = screenDelta(enc, callerPicture_, shownPicture_, lastRow);
    if (!delta) return;
    if (delta->size() <= fossil_.idlePiece()) {
        sendCommand(*delta);
        return;
    }
    // A key's answer waits behind no more than a piece of idle output.
    if (unsureRows_.any() && unsureScrolls_ != shownScrolls_) unsureRows_.set();
    unsureRows_ |= rowsDiffering(callerPicture_, shownPicture_, lastRow);
    unsureScrolls_ = shownScrolls_;
    CallerPicture from = shownPicture_;
    from.col = callerPicture_.col;
    from.row = callerPicture_.row;
    from.attr = callerPicture_.attr;
    if (const auto place = screenDelta(enc, from, shownPicture_, lastRow)) sendCommand(*place);
}

void DoorOutput::holdUnsureRows() {
    if (unsureRows_.none() || callerBehind_) return;
    RowSet rows = unsureRows_;
    unsureRows_.reset();
    if (screen_.scrolls() != unsureScrolls_) rows.set();
    shownPicture_ = CallerPicture::of(screen_, state_.remoteAttr);
    shownScrolls_ = screen_.scrolls();
    callerPicture_ = withRowsUnknown(shownPicture_, rows);
    callerBehind_ = true;
}

void DoorOutput::catchUp() {
    callerBehind_ = false;
    if (const auto delta = screenDelta(encoder(), callerPicture_, shownPicture_, lastCallerRow()))
        sendCommand(*delta);
}

void DoorOutput::dropHeldFrames() {
    unsureRows_.reset();
    if (!callerBehind_) return;
    callerBehind_ = false;
    // The door has told the caller's terminal nothing of the held frames'
    // colour changes, yet it counts on the colour the last of them left.
    const TerminalEncoder& enc = encoder();
    if (callerPicture_.attr != shownPicture_.attr && enc.setsColours())
        toLine(enc.attribute(callerPicture_.attr, shownPicture_.attr));
}

void DoorOutput::sendHeldPiece() {
    const auto piece =
        screenDeltaPiece(encoder(), callerPicture_, shownPicture_, lastCallerRow(), fossil_.idlePiece());
    if (!piece) {
        heldStuck_ = true;
        return;
    }
    // Sent as the caller's screen stands after the piece, not caught up.
    callerBehind_ = false;
    sendCommand(piece->bytes);
    fossil_.idleSent(piece->bytes.size());
    callerPicture_ = piece->reached;
    callerBehind_ = !piece->complete;
}

bool DoorOutput::holding() const {
    return (callerBehind_ || unsureRows_.any()) && !heldStuck_ && frameDepth_ == 0 && !state_.localOnly;
}

platform::TimeMs DoorOutput::heldDue() { return holding() ? fossil_.idleRoomAt() : platform::kNever; }

void DoorOutput::sendHeld() {
    if (!holding() || !fossil_.idleRoom()) return;
    holdUnsureRows();
    sendHeldPiece();
}

void DoorOutput::abandonFrame() {
    if (frameDepth_ == 0) return;
    frameDepth_ = 0;
    std::string held;
    held.swap(held_);
    if (callerBehind_) catchUp();
    toLine(held);
}

int DoorOutput::suspendFrame() {
    const int depth = frameDepth_;
    if (depth == 0) return 0;
    frameDepth_ = 1;
    endFrame();
    return depth;
}

void DoorOutput::resumeFrame(int depth) {
    if (depth == 0 || frameDepth_ != 0) return;  // none, or closed meanwhile
    beginFrame();
    frameDepth_ = depth;
}

OutputFrame::~OutputFrame() {
    if (!open_) return;
    // Left by an unwinding halt: the caller gets what was drawn, and no
    // exception leaves a destructor.
    try {
        out_.abandonFrame();
    } catch (...) {
    }
}

void OutputFrame::finish() {
    if (!open_) return;
    open_ = false;
    out_.endFrame();
}

// ---------------------------------------------------------------- stop keys

void DoorOutput::setStopKeys(std::string keys) {
    state_.stopKeys = std::move(keys);
    untilStopCheck_ = 0;
    if (!state_.localLogon) fossil_.drainOutput();
}

bool DoorOutput::takeStopKey() {
    const platform::PcKey pressed = input_.readPcKey();
    const bool local = input_.lastFromLocal();
    if (pressed.ch == 0) return false;  // extended keys never stop output
    const uint8_t key = pressed.ch;
    if (state_.stopKeys.keys.find(static_cast<char>(key)) == std::string::npos) return false;
    input_.pushBack(key, local);
    return true;
}

void DoorOutput::checkStopKey() {
    // Everything typed since the last look: other keys are thrown away.
    while (input_.keyWaiting()) {
        if (takeStopKey()) {
            state_.stopKeys.triggered = true;
            return;
        }
    }
}

bool DoorOutput::stopKeyPressed() {
    if (state_.stopKeys.empty()) return input_.keyWaiting();
    if (state_.stopKeys.triggered) return true;
    if (!input_.keyWaiting()) return false;
    return takeStopKey();
}

uint8_t DoorOutput::waitStopKey() {
    while (!stopKeyPressed()) input_.idleWait(platform::kNever);
    const uint8_t key = input_.readPcKey().ch;  // an extended key whole, as 0
    if (!state_.localLogon) fossil_.purgeOutput();
    state_.stopKeys.clear();
    return key;
}

}  // namespace lantra::term
