// What the caller's terminal is sent for each screen operation, one
// implementation per terminal kind: cursor moves, colours, clearing and
// repeats come back as bytes, and every other character the door prints
// goes out through text(). Nothing else in the door branches on the kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "term/state.h"

namespace lantra::term {

class TerminalEncoder {
public:
    virtual ~TerminalEncoder() = default;
    virtual TerminalKind kind() const = 0;
    // The terminal is told colours at all.
    virtual bool setsColours() const = 0;
    // Turns the terminal's attribute from into to (they differ).
    virtual std::string attribute(uint8_t from, uint8_t to) const = 0;
    // Sets the attribute whatever the terminal had (its own default colours
    // after a reset someone else sent, say): every part of it is sent.
    virtual std::string fullAttribute(uint8_t to) const = 0;
    // Leaves the terminal in its own colours for whoever the line is handed
    // to next.
    virtual std::string handBack() const { return {}; }
    // A printed character that some terminals of the kind draw and others
    // take as a control: where the cursor is after it is not known.
    virtual bool uncertainAdvance(uint8_t) const { return false; }
    // Moves the cursor from (fromCol, fromRow) to (col, row), 1-based and
    // different. Empty: the terminal has no such command, the move is made
    // with text.
    virtual std::string cursorTo(int col, int row, int fromCol, int fromRow) const = 0;
    // The cursor can be placed at all (a plain terminal only goes on).
    virtual bool positionsCursor() const = 0;
    // Terminals of the kind disagree where the cursor is after a line
    // filled to its last column (some wrap at once, some with the next
    // character): after such a line the door puts it at the start of the
    // next row, where settleWrap(row) puts it whatever the terminal thought.
    virtual bool settlesWrap() const { return false; }
    virtual std::string settleWrap(int /*row*/) const { return {}; }
    // Clears the whole screen in colour 3 (background included) and homes
    // the cursor.
    virtual std::string clearScreen() const = 0;
    // What a form feed in the door's output becomes: the clear in colour 3.
    virtual std::string formFeed() const = 0;
    // Clears to the end of the line. Empty: done with blanks.
    virtual std::string clearEol() const = 0;
    // count times ch.
    virtual std::string repeat(uint8_t ch, uint8_t count) const = 0;
    // Editing in place. Each is empty when the terminal has no such
    // command (what ANSI.SYS knows has none): the caller then redraws what
    // the command would have moved.
    // Deletes the character under the cursor, the rest of the line moving
    // left.
    virtual std::string deleteChar() const { return {}; }
    // Insert mode until the next command: what follows pushes the rest of
    // the line right.
    virtual std::string insertMode() const { return {}; }
    // Scrolls the rows top..bottom, columns left..right, up by lines.
    virtual std::string scrollUp(int /*lines*/, int /*top*/, int /*left*/, int /*bottom*/, int /*right*/) const {
        return {};
    }
    // Printed characters (code page 437) as the terminal is sent them.
    // The control sequences above never pass through here.
    virtual bool translatesText() const { return false; }
    // The most bytes n printed characters become.
    virtual size_t mostTextBytes(size_t n) const { return n; }
    // Writes printed as the terminal is sent it to out, which has room for
    // mostTextBytes of it; returns how many bytes it wrote.
    virtual size_t encodeText(std::string_view printed, char* out) const {
        std::memcpy(out, printed.data(), printed.size());
        return printed.size();
    }
    // The same, appended to out.
    void appendText(std::string_view printed, std::string& out) const {
        const size_t at = out.size();
        out.resize(at + mostTextBytes(printed.size()));
        out.resize(at + encodeText(printed, out.data() + at));
    }
};

// The encoder of each kind, in code page 437 or in UTF-8; they hold no
// state.
const TerminalEncoder& encoderFor(TerminalKind kind, bool utf8 = false);
inline const TerminalEncoder& encoderFor(const TermState& state) {
    return encoderFor(state.terminalKind(), state.utf8);
}

// The codes that clear a screen whichever of the modes the caller's
// terminal takes: a form feed for AVATAR, then ESC[2J for ANSI (both when
// both are on, nothing for plain text). Written through the door output,
// which clears the local screen by them too.
std::string clearScreenCodes(const TermState& state);

}  // namespace lantra::term
