/*
 * Turns the byte stream sent to a caller into a libvterm screen and compares that screen with the
 * local one. A small state machine separates escape sequences from text; each piece is adapted to
 * the kind of terminal modelled and then written to libvterm as UTF-8. Cells are read back as code
 * page 437 characters and PC attributes, the form the local screen uses. The state machine and the
 * saved cursor live as long as the mirror, so the stream has to be fed in order but may be cut
 * anywhere.
 */
#include "support/vterm_mirror.h"

#include <vterm.h>

#include <sstream>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace lantra::testing {

VtermMirror::VtermMirror(MirrorMode mode, int rows, int cols) : kind_(mode), rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    // Set for both kinds, since code page 437 bytes are transcoded before they get here.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    state_ = vterm_obtain_state(vt_);
    if (kind_ == MirrorMode::Xterm) {
        VTermColor black, white;
        vterm_color_rgb(&black, 0, 0, 0);
        vterm_color_rgb(&white, 255, 255, 255);
        vterm_state_set_default_colors(state_, &black, &white);
    }
}

// The screen and state belong to the terminal and are freed with it.
VtermMirror::~VtermMirror() { vterm_free(vt_); }

void VtermMirror::put(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

int VtermMirror::cursorCol() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return pos.col + 1;
}

int VtermMirror::cursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return pos.row + 1;
}

void VtermMirror::finishCsi(uint8_t final) {
    if (final == 's') {
        savedRow_ = cursorRow();
        savedCol_ = cursorCol();
        return;
    }
    if (final == 'u') {
        // Row 0 means nothing was saved yet, and the restore is then ignored. A save at row 5,
        // column 10 is replayed as ESC[5;10H.
        if (savedRow_ > 0) put("\x1B[" + std::to_string(savedRow_) + ";" + std::to_string(savedCol_) + "H");
        return;
    }
    put("\x1B[" + csi_ + static_cast<char>(final));
    // csi_ holds the parameters as text, so only a literal 2 homes the cursor; other erases leave
    // it where it is.
    if (kind_ == MirrorMode::Pc && final == 'J' && csi_ == "2") put("\x1B[H");
}

// mode_ and csi_ outlast the call: a sequence split between two feeds is held back and written
// once its last byte arrives.
void VtermMirror::feed(std::string_view bytes) {
    for (unsigned char b : bytes) {
        switch (mode_) {
        case Mode::Esc:
            if (b == '[') {
                mode_ = Mode::Csi;
                csi_.clear();
            } else {
                mode_ = Mode::Text;
                const char seq[2] = {'\x1B', static_cast<char>(b)};
                put(std::string_view(seq, 2));
            }
            continue;
        case Mode::Csi:
            // Any byte other than these ends the sequence and is taken as its final byte.
            if ((b >= '0' && b <= '9') || b == ';' || b == '?') {
                csi_ += static_cast<char>(b);
            } else {
                mode_ = Mode::Text;
                finishCsi(b);
            }
            continue;
        case Mode::Text: break;
        }
        if (b == 0x1B)
            mode_ = Mode::Esc;
        else
            text(b);
    }
}

void VtermMirror::text(uint8_t b) {
    if (kind_ == MirrorMode::Xterm) {
        // A code page 437 line: the high half drawn as CP437, the controls
        // left to the terminal (NUL and DEL it ignores).
        if (b >= 0x80) {
            put(lantra::platform::cp437ToUtf8(b));
        } else if (b != 0 && b != 0x7F) {
            const char c = static_cast<char>(b);
            put(std::string_view(&c, 1));
        }
        return;
    }
    switch (b) {
    case 0x07:
    case 0x08:
    case 0x09:  // BBS terminals move to the next tab stop, as libvterm does
    case 0x0A:
    case 0x0D: {
        const char c = static_cast<char>(b);
        put(std::string_view(&c, 1));
        break;
    }
    case 0x0C: put("\x1B[2J\x1B[H"); break;
    case 0x00: break;  // a PC screen shows nothing for NUL either
    default: {
        // Has to be read before the character is written: libvterm leaves the cursor in the last
        // column with the wrap pending, so afterwards columns 79 and 80 would look alike.
        const bool lastColumn = cursorCol() == cols_;
        put(lantra::platform::cp437ToUtf8(b));
        if (lastColumn) put("\r\n");
        break;
    }
    }
}

namespace {
VTermScreenCell cellAt(VTermScreen* screen, int col, int row) {
    VTermScreenCell cell{};
    // Positions are 1-based here and 0-based in libvterm, which also takes the row first.
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell);
    return cell;
}

// A terminal's palette index (ANSI order: red is 1) as a PC colour (blue is
// 1); the two orders map onto each other by the same table.
uint8_t colourIndex(const VTermColor& c, uint8_t fallback) {
    // Direct colours and indexes above 15 have no PC counterpart and are read as the default
    // passed in.
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return fallback;
    static constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // The low three bits are mapped and the bright bit is kept: bright red, 9, becomes 4 | 8 = 12.
    return static_cast<uint8_t>(kAnsiToPc[c.indexed.idx & 7] | (c.indexed.idx & 8));
}
}  // namespace

uint8_t VtermMirror::charAt(int col, int row) const {
    const VTermScreenCell cell = cellAt(screen_, col, row);
    if (cell.chars[0] == 0) return ' ';
    const int b = lantra::platform::unicodeToCp437(cell.chars[0]);
    // A character outside the code page reads as '?', so it differs from whatever else the local
    // cell holds.
    return b < 0 ? '?' : static_cast<uint8_t>(b);
}

bool VtermMirror::blankAt(int col, int row) const {
    const VTermScreenCell cell = cellAt(screen_, col, row);
    return cell.chars[0] == 0 || cell.chars[0] == ' ';
}

uint8_t VtermMirror::attrAt(int col, int row) const {
    const VTermScreenCell cell = cellAt(screen_, col, row);
    // The terminal's own colours: a PC screen's 7 on 0, xterm's black on white.
    const bool light = kind_ == MirrorMode::Xterm;
    const uint8_t defaultFg = light ? 0 : 7, defaultBg = light ? 7 : 0;
    uint8_t fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? defaultFg : colourIndex(cell.fg, defaultFg);
    uint8_t bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? defaultBg : colourIndex(cell.bg, defaultBg);
    // Bold comes before reverse because it brightens the foreground as set, not the colour swapped
    // in. Bold red on black gives 0C.
    if (cell.attrs.bold && fg < 8) fg = static_cast<uint8_t>(fg + 8);
    if (cell.attrs.reverse) std::swap(fg, bg);
    // The background has three bits, since bit 7 of a PC attribute is blink. Reversed bold red on
    // black therefore gives 40.
    uint8_t attr = static_cast<uint8_t>((fg & 0x0F) | ((bg & 7) << 4));
    if (cell.attrs.blink) attr |= 0x80;
    return attr;
}

std::string VtermMirror::rowText(int row) const {
    std::string text;
    for (int col = 1; col <= cols_; ++col) text += static_cast<char>(charAt(col, row));
    return text;
}

std::string VtermMirror::compare(const lantra::platform::CellScreen& local, int firstRow, int lastRow) const {
    std::ostringstream diff;
    int shown = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 1; col <= cols_; ++col) {
            const auto mine = local.cell(col, row);
            // A glyph a VT terminal on a code page 437 line does not draw.
            if (kind_ == MirrorMode::Xterm && !utf8Line_ && (mine.ch < 0x20 || mine.ch == 0x7F) && mine.ch != 0)
                continue;
            const bool localBlank = mine.ch == ' ' || mine.ch == 0;
            const uint8_t attr = attrAt(col, row);
            bool same;
            if (localBlank && blankAt(col, row)) {
                // Only bits 4 to 6 count: blanks with 07 and 0F agree, blanks with 07 and 17 do
                // not.
                same = ((mine.attr >> 4) & 7) == ((attr >> 4) & 7);
            } else {
                same = mine.ch == charAt(col, row) && mine.attr == attr;
            }
            // The count goes up for each differing cell, but only the first 20 are written out.
            // With 35 differences the text has 20 lines and a closing total.
            if (!same && shown++ < 20) {
                diff << "row " << row << " col " << col << ": local '" << mine.ch << "'/" << std::hex
                     << int(mine.attr) << " remote '" << charAt(col, row) << "'/" << int(attr) << std::dec << "\n";
            }
        }
    }
    if (shown > 20) diff << "... " << shown << " cells differ\n";
    return diff.str();
}

std::string BothMirrors::compare(const lantra::platform::CellScreen& local, int firstRow, int lastRow) const {
    std::string diffs;
    for (const auto& [mirror, name] : {std::pair{&pc, "PC terminal"}, std::pair{&xterm, "xterm"}}) {
        const std::string diff = mirror->compare(local, firstRow, lastRow);
        if (!diff.empty()) diffs += std::string(name) + ":\n" + diff;
    }
    return diffs;
}

std::string BothMirrors::cursorDiff(int col, int row) const {
    std::string diffs;
    for (const auto& [mirror, name] : {std::pair{&pc, "PC terminal"}, std::pair{&xterm, "xterm"}}) {
        if (mirror->cursorCol() != col || mirror->cursorRow() != row)
            diffs += std::string(name) + " cursor " + std::to_string(mirror->cursorCol()) + "," +
                     std::to_string(mirror->cursorRow()) + ", local " + std::to_string(col) + "," +
                     std::to_string(row) + "\n";
    }
    return diffs;
}

std::string mirrorDiffs(std::string_view sent, const lantra::platform::CellScreen& local, int firstRow, int lastRow,
                        bool bothKinds) {
    if (!bothKinds) {
        // This mirror gets no starting colours: untouched cells of the PC kind already read as 7
        // on 0. The xterm kind would read them as 0 on 7, which is why BothMirrors feeds a clear
        // first.
        VtermMirror pc(MirrorMode::Pc);
        pc.feed(sent);
        const std::string diff = pc.compare(local, firstRow, lastRow);
        return diff.empty() ? diff : "PC terminal:\n" + diff;
    }
    BothMirrors mirrors;
    mirrors.feed(sent);
    return mirrors.compare(local, firstRow, lastRow);
}

}  // namespace lantra::testing
