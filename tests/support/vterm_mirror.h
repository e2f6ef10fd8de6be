// The mirror check: the bytes an ANSI caller received, rendered by libvterm
// (a terminal we did not write), must give the same characters and colours
// as the door's own local screen, cell by cell.
//
// Two kinds of caller terminal are modelled:
//  * Pc, a BBS terminal (SyncTERM, ANSI.SYS): libvterm is a VT terminal, so
//    the feed adds what a PC screen does differently: code page 437 is
//    transcoded, the glyphs of 01h-1Fh and 7Fh included, except the
//    controls a PC teletype acts on (BEL, BS, LF, CR, ESC); the screen wraps
//    (and scrolls) as soon as column 80 is written, so "\r\n" is fed after a
//    character lands there; ESC[2J homes the cursor, so ESC[H is fed after
//    it; form feed clears and homes;
//  * Xterm, a VT-family terminal (xterm, PuTTY, a Linux console) with the
//    VT behaviour kept: no home on ESC[2J, the wrap deferred at column 80,
//    and its own default colours, black on white as xterm's are (a cell
//    the door left in the terminal's default colours shows as 0 on 7, not
//    as the PC's 7 on 0). On a UTF-8 line (/UTF8, feedUtf8) the stream is
//    fed as it is. On a code page 437 line (feed: PuTTY set to CP437) bytes
//    80h-FFh are drawn as their CP437 glyphs, while 01h-1Fh and 7Fh are the
//    terminal's controls: acted on or ignored, never drawn. The cells where
//    the local screen shows such a glyph are left out of compare(): the
//    terminal draws nothing there; what follows them must still agree.
// In both, ESC[s / ESC[u are kept here and replayed as a cursor position
// (libvterm 0.1.4 takes CSI s for a margin command, xterm does not); bold
// is folded into the bright bit, reverse applied, and blank cells are
// compared on their background only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace lantra::testing {

enum class MirrorMode { Pc, Xterm };

class VtermMirror {
public:
    explicit VtermMirror(MirrorMode mode = MirrorMode::Pc, int rows = 25, int cols = 80);
    ~VtermMirror();
    VtermMirror(const VtermMirror&) = delete;
    VtermMirror& operator=(const VtermMirror&) = delete;

    // Feeds bytes as the caller's terminal receives them.
    void feed(std::string_view bytes);
    // Feeds what a UTF-8 line carried, as it is (xterm kind only).
    void feedUtf8(std::string_view bytes) {
        utf8Line_ = true;
        put(bytes);
    }

    // Character (code page 437) and PC attribute of a cell, 1-based.
    uint8_t charAt(int col, int row) const;
    uint8_t attrAt(int col, int row) const;
    bool blankAt(int col, int row) const;
    int cursorCol() const;
    int cursorRow() const;
    std::string rowText(int row) const;

    // Differences from the local screen on rows first..last; empty when
    // they agree. Each line names the cell and both sides.
    std::string compare(const lantra::platform::CellScreen& local, int firstRow = 1, int lastRow = 25) const;

private:
    void put(std::string_view utf8);
    void finishCsi(uint8_t final);
    void text(uint8_t b);

    VTerm* vt_;
    VTermScreen* screen_;
    VTermState* state_;
    MirrorMode kind_;
    int rows_, cols_;
    enum class Mode { Text, Esc, Csi } mode_ = Mode::Text;
    std::string csi_;
    int savedRow_ = 0, savedCol_ = 0;
    bool utf8Line_ = false;
};

// A caller's screen in both terminal kinds at once, fed as the session goes.
// Both start as the door's start-up leaves a caller's terminal: its clear
// has painted the screen black and set the colours whole, here the PC's 7
// on 0. (The real program's own start is checked on a terminal in its own
// colours, end to end.)
class BothMirrors {
public:
    BothMirrors() { feed(kStartColours); }
    static constexpr std::string_view kStartColours = "\x1B[0;37;40m\x1B[2J\x1B[H";
    void feed(std::string_view bytes) {
        pc.feed(bytes);
        xterm.feed(bytes);
    }
    // Cell differences, each kind named; empty when both agree.
    std::string compare(const lantra::platform::CellScreen& local, int firstRow = 1, int lastRow = 25) const;
    // Where either kind's cursor is not at col, row; empty when both are.
    std::string cursorDiff(int col, int row) const;

    VtermMirror pc{MirrorMode::Pc};
    VtermMirror xterm{MirrorMode::Xterm};
};

// The differences on rows first..last between the local screen and the
// screen of a caller who received sent, in both terminal kinds; empty when
// both agree.
// Only ANSI callers use xterm-type terminals: a plain or AVATAR session
// is checked on the PC terminal alone.
inline constexpr bool kBothKinds = true, kPcOnly = false;
std::string mirrorDiffs(std::string_view sent, const lantra::platform::CellScreen& local, int firstRow = 1,
                        int lastRow = 25, bool bothKinds = kBothKinds);

}  // namespace lantra::testing
