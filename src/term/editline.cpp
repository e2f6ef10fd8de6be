/*
 * Edits a line of text in place, in a field of fixed width padded with a fill character. Each key
 * read changes the text first, then redraws the part that changed and moves the cursor back to the
 * editing position. The loop ends only when a key's code is in the caller's terminator set, and
 * the text then holds the edits made so far.
 */
#include "platform/keyboard.h"
#include "term/terminal.h"

namespace lantra::term {

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kCtrlV = 0x16;
constexpr uint8_t kCtrlY = 0x19;

}  // namespace

// Returns the code that ended the edit: the key itself, or 1 up, 2 down, 3 Shift-Tab, 4 left at
// the start, 5 right at the end, 6 field full. These share numbers with ^A to ^F, so a set holding
// 3 also ends on a typed ^C.
uint8_t editLine(Terminal& t, std::string& text, uint8_t maxLen, CharSet allowed, CharSet terminators,
                 uint8_t fill, bool startAtEnd) {
    namespace scan = platform::scan;
    DoorOutput& out = t.out;
    if (t.state.colourCodesOn) allowed.reset('`');
    // Must come before the padding, or maxLen less the text's size would wrap round.
    if (text.size() > maxLen) text.resize(maxLen);

    out.write(text);
    out.repeatChar(fill, static_cast<uint8_t>(maxLen - text.size()));

    // Where the cursor is within the field, and where it should be. Every
    // move is relative to the current position, so the field works for
    // plain callers too.
    size_t cursor = maxLen;
    size_t pos = 0;
    const auto moveTo = [&](size_t target) {
        out.gotoXY(out.whereX() + static_cast<int>(target) - static_cast<int>(cursor), out.whereY());
        cursor = target;
    };
    // Rewrites the text from pos on, with one fill cell for a removed
    // character, and puts the cursor back.
    const auto redrawFromPos = [&]() {
        std::string tail = text.substr(pos);
        tail.push_back(static_cast<char>(fill));
        out.write(tail);
        // Removing "b" from "abcd" at 1 writes "cd" and a fill: the cursor is at 4, one past the
        // text, and goes back to 1.
        cursor = text.size() + 1;
        moveTo(pos);
    };
    // Rubs out from the text's end backwards, which leaves the cursor at the field's start with no
    // further move.
    const auto clearField = [&]() {
        moveTo(text.size());
        std::string erase;
        for (size_t i = 0; i < text.size(); ++i) {
            erase.push_back(kBackspace);
            erase.push_back(static_cast<char>(fill));
            erase.push_back(kBackspace);
        }
        out.write(erase);
        text.clear();
        pos = cursor = 0;
    };

    pos = startAtEnd ? text.size() : 0;
    moveTo(pos);
    bool insert = true;
    // A character typed as the very first key replaces the whole text; any other first key keeps
    // it for editing.
    bool replacePending = true;

    for (;;) {
        const platform::PcKey pressed = t.input.readPcKey();
        const uint8_t key = pressed.ch;
        uint8_t code = key;
        if (key == kCtrlY) {
            clearField();
        } else if (key == kCtrlV) {
            insert = !insert;
        } else if (key == kBackspace) {
            if (pos > 0) {
                text.erase(pos - 1, 1);
                --pos;
                std::string seq(1, static_cast<char>(kBackspace));
                seq += text.substr(pos);
                seq.push_back(static_cast<char>(fill));
                out.write(seq);
                cursor = text.size() + 1;
                moveTo(pos);
            }
        } else if (key == 0) {
            switch (pressed.scan) {
            case scan::ShiftTab: code = 3; break;
            case scan::Home: moveTo(pos = 0); break;
            case scan::Up: code = 1; break;
            case scan::Left:
                if (pos > 0)
                    moveTo(--pos);
                else
                    code = 4;
                break;
            case scan::Right:
                if (pos < text.size())
                    moveTo(++pos);
                else
                    code = 5;
                break;
            case scan::End: moveTo(pos = text.size()); break;
            case scan::Down: code = 2; break;
            case scan::Ins: insert = !insert; break;
            case scan::Del:
                if (pos < text.size()) {
                    text.erase(pos, 1);
                    redrawFromPos();
                }
                break;
            // To the start of a word: in "one two", from 7 to 4, then over the space to 0.
            case scan::CtrlLeft: {
                size_t p = pos;
                while (p > 0 && text[p - 1] == ' ') --p;
                while (p > 0 && text[p - 1] != ' ') --p;
                moveTo(pos = p);
                break;
            }
            case scan::CtrlRight: {
                size_t p = pos;
                while (p < text.size() && text[p] != ' ') ++p;
                while (p < text.size() && text[p] == ' ') ++p;
                moveTo(pos = p);
                break;
            }
            default: break;
            }
        } else {
            // A full field refuses an insert but still lets a character be overwritten. A pending
            // replacement needs no room, since clearField empties the text first; the maxLen test
            // then keeps a field of no width empty.
            const bool room = (text.size() < maxLen || !insert) && pos < maxLen;
            if (allowed[key] && maxLen > 0 && (replacePending || room)) {
                if (replacePending) clearField();
                if (insert) {
                    text.insert(pos, 1, static_cast<char>(key));
                    out.write(std::string_view(text).substr(pos));
                    cursor = text.size();
                    moveTo(++pos);
                } else {
                    if (pos < text.size())
                        text[pos] = static_cast<char>(key);
                    else
                        text.push_back(static_cast<char>(key));
                    out.write(std::string_view(text).substr(pos, 1));
                    cursor = ++pos;
                }
                // Takes the place of the key's own code, so a character that fills the field ends
                // the edit only if 6 is a terminator.
                if (pos >= maxLen) code = 6;
            } else if (!terminators[key]) {
                out.write("\x07");
            }
        }
        replacePending = false;
        if (terminators[code]) return code;
    }
}

}  // namespace lantra::term
