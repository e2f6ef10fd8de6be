// The mirror check: the bytes an ANSI caller received, rendered by libvterm
// (a terminal we did not write), must give the same characters and colours
// as the door's own local screen, cell by cell.
//
// BBS ANSI is not VT100; the feed normalises where the two really differ:
//  * code page 437 is transcoded, the glyphs of 01h-1Fh and 7Fh included,
//    except the controls a PC teletype acts on (BEL, BS, LF, CR, ESC);
//  * a PC screen wraps (and scrolls) as soon as column 80 is written, VT
//    terminals hold the cursor there: after a character lands in column 80
//    "\r\n" is fed;
//  * ESC[2J homes the cursor on a BBS terminal: ESC[H is fed after it;
//  * ESC[s / ESC[u are kept here and replayed as a cursor position (libvterm
//    takes CSI s for a margin command);
//  * form feed clears and homes on a BBS terminal;
//  * bold is folded into the bright bit, reverse applied, and blank cells
//    are compared on their background only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace lantra::testing {

class VtermMirror {
public:
    VtermMirror(int rows = 25, int cols = 80);
    ~VtermMirror();
    VtermMirror(const VtermMirror&) = delete;
    VtermMirror& operator=(const VtermMirror&) = delete;

    // Feeds bytes as the caller's terminal receives them.
    void feed(std::string_view bytes);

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

    VTerm* vt_;
    VTermScreen* screen_;
    VTermState* state_;
    int rows_, cols_;
    enum class Mode { Text, Esc, Csi } mode_ = Mode::Text;
    std::string csi_;
    int savedRow_ = 0, savedCol_ = 0;
};

}  // namespace lantra::testing
