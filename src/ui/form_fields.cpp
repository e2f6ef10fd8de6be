/*
 * Edits the values of a form one field at a time on the terminal. Text, numbers, letters and date
 * parts go through editField(), which runs the line editor, repeats it until a number is
 * acceptable and redraws the field in normal colours. Yes/no and choice fields wait for single
 * keys in keyField(). Each edit leaves the key that ended it in lastFieldKey_, and the methods
 * here read it back to decide what happened. The wrappers write a value back when its text has
 * changed, so a stored value the field cannot show in full survives a visit.
 */
#include "ui/form_fields.h"

#include "door/control_codes.h"
#include "platform/text.h"

namespace lantra::ui {

namespace {

namespace fk = fieldkey;

constexpr uint8_t kEditBackground = 1, kEditForeground = 14;
constexpr uint8_t kNormalBackground = 0, kNormalForeground = 7;
constexpr int kFlagCount = 8;

const term::CharSet& terminators() {
    static const term::CharSet set = [] {
        term::CharSet s;
        for (uint8_t code : {fk::kUp, fk::kDown, fk::kShiftTab, fk::kLeftAtStart, fk::kRightAtEnd, fk::kFull,
                             fk::kTab, fk::kLineFeed, fk::kEnter, fk::kEscape})
            s.set(code);
        return s;
    }();
    return set;
}

// The width a number field needs: a max of 120 gives 3.
int digitsOf(int32_t max) { return static_cast<int>(platform::intToStr(max).size()); }

bool inRange(int32_t value, int32_t min, int32_t max) { return value >= min && value <= max; }

std::string yesNo(uint8_t flags, int bit) { return (flags >> bit) & 1 ? "Y" : "N"; }

}  // namespace

std::string shownText(std::string_view text) {
    std::string out(text);
    // One character replaces one, so lengths and column positions stay the same.
    for (char& c : out)
        if (static_cast<uint8_t>(c) < ' ') c = '?';
    return out;
}

void FormFields::editColours() {
    t_.out.setBackground(kEditBackground);
    t_.out.setForeground(kEditForeground);
}

void FormFields::normalColours() {
    t_.out.setBackground(kNormalBackground);
    t_.out.setForeground(kNormalForeground);
}

void FormFields::editField(int col, int row, std::string& text, int width, bool isNumber, int32_t min, int32_t max) {
    const std::string copy = text;
    editColours();
    // The caller's width is ignored for numbers; editLong() passes 0.
    if (isNumber) width = digitsOf(max);
    // The line editor takes the width as a uint8_t, and a larger or negative one would be changed
    // by the cast.
    width = std::clamp(width, 0, 255);
    // What the field shows before any key: leaving it so is no edit.
    const std::string untouched = text.substr(0, static_cast<size_t>(width));
    const term::CharSet allowed = isNumber ? term::charRange('0', '9') : term::charRange(' ', 255);
    // A changed number outside the range brings the editor back with the text as typed. With 10 to
    // 120, typing 130 stays in the field, while a stored 5 may be left as it is and Escape gets
    // out in any case.
    for (;;) {
        t_.out.gotoXY(col, row);
        lastFieldKey_ = term::editLine(t_, text, static_cast<uint8_t>(width), allowed, terminators(), kFieldFill,
                                       false);
        if (!isNumber || lastFieldKey_ == fk::kEscape || text == untouched ||
            inRange(platform::strToInt(text), min, max))
            break;
    }
    // Escape can leave the loop with a number out of range, so the old text is put back, cut to
    // the width as the field showed it. A number in range stays as the editor left it.
    if (isNumber && lastFieldKey_ == fk::kEscape && text != untouched && !inRange(platform::strToInt(text), min, max))
        text = copy.substr(0, static_cast<size_t>(width));
    normalColours();
    t_.out.gotoXY(col, row);
    t_.out.write(platform::padRight(text, width, static_cast<char>(kFieldFill)));
}

void FormFields::editText(int col, int row, std::string& text, int width) {
    const std::string shown = shownText(text);
    std::string edited = shown;
    editField(col, row, edited, width, false, 0, 0);
    // The comparison is with the text as shown, not as stored. Otherwise leaving the field alone
    // could replace control characters by question marks or cut off what lies beyond the width.
    if (edited != shown.substr(0, static_cast<size_t>(std::max(width, 0)))) text = edited;
}

void FormFields::editLong(int col, int row, int32_t& value, int32_t min, int32_t max) {
    const std::string shown = platform::intToStr(value).substr(0, static_cast<size_t>(digitsOf(max)));
    std::string text = shown;
    editField(col, row, text, 0, true, min, max);
    // With a max of 999, a stored 12345 is shown as 123. Left untouched it remains 12345, because
    // the shortened text is not converted back.
    if (text != shown) value = platform::strToInt(text);
}

void FormFields::editWord(int col, int row, uint16_t& value, uint16_t min, uint16_t max) {
    int32_t v = value;
    editLong(col, row, v, min, max);
    // Nothing is lost in the cast: v is either the old value or a number that passed the range
    // check against 16-bit limits.
    value = static_cast<uint16_t>(v);
}

void FormFields::editByte(int col, int row, uint8_t& value, uint8_t min, uint8_t max) {
    int32_t v = value;
    editLong(col, row, v, min, max);
    value = static_cast<uint8_t>(v);
}

void FormFields::editChar(int col, int row, char& letter) {
    const std::string shown = static_cast<uint8_t>(letter) < ' ' ? std::string() : std::string(1, letter);
    std::string text = shown;
    editField(col, row, text, 1, false, 0, 0);
    // Clearing the field keeps the old letter, since there is no character to store.
    if (text != shown && !text.empty()) letter = text[0];
}

void FormFields::editDatePart(int col, int row, std::string& date, int part, std::string_view blank) {
    part = std::clamp(part, 1, 3);
    editColours();
    t_.out.gotoXY(col, row);
    t_.out.write(shownText(date));
    // Parts start at 0, 3 and 6, two digits and a separator each. Part 2 of "12-05-99" is the 05.
    const size_t pos = static_cast<size_t>(3 * part - 3);
    const std::string shown = pos < date.size() ? date.substr(pos, 2) : std::string();
    std::string text = shown;
    editField(col + 3 * (part - 1), row, text, 2, true, 0, 99);
    if (text != shown) {
        // Keeps the part two characters wide: "7" becomes "07" and an emptied field "00".
        if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
        if (date.size() < pos + 2) {
            // Completes a short date from the same positions of blank. "12" with a blank of
            // "00-00-00" becomes "12-00-00" before part 3 is put in.
            const std::string_view rest = blank.substr(std::min(date.size(), blank.size()));
            date += rest;
            // When blank is too short as well, zeros fill up, so replace() has both characters to
            // work on.
            if (date.size() < pos + 2) date.resize(pos + 2, '0');
        }
        date.replace(pos, 2, text);
    }
    normalColours();
    t_.out.gotoXY(col, row);
    t_.out.write(shownText(date));
}

void FormFields::editFlagSet(int col, int row, uint8_t& flags) {
    std::string text = door::flagString(flags);
    editColours();
    t_.out.gotoXY(col, row);
    lastFieldKey_ = term::editLine(t_, text, kFlagCount, term::charSet("-Xx"), terminators(), kFieldFill, false);
    // Characters deleted in the editor count as cleared flags, and the loop can index all eight
    // positions.
    text = platform::padRight(text, kFlagCount, '-');
    flags = 0;
    // The leftmost character is bit 0: "X--X----" gives 1 + 8 = 9.
    for (int i = 0; i < kFlagCount; ++i)
        if (text[static_cast<size_t>(i)] != '-') flags = static_cast<uint8_t>(flags | 1 << i);
    t_.out.gotoXY(col, row);
    normalColours();
    t_.out.write(text);
}

void FormFields::keyField(int col, int row, bool spaceEnds, bool yesNoEnds) {
    namespace scan = platform::scan;
    t_.out.gotoXY(col, row);
    for (;;) {
        // Loops until a key that ends the field; other keys draw nothing. Movement keys are turned
        // into the codes the line editor's fields end with, so a form can treat both kinds of
        // field alike.
        const platform::PcKey pressed = t_.input.readPcKey();
        const uint8_t key = pressed.ch;
        if (key == 0) {
            // Only the movement keys count; other extended keys are ignored.
            switch (pressed.scan) {
            case scan::Down: lastFieldKey_ = fk::kDown; return;
            case scan::Up: lastFieldKey_ = fk::kUp; return;
            case scan::ShiftTab: lastFieldKey_ = fk::kShiftTab; return;
            default: continue;  // Left and Right too
            }
        }
        lastFieldKey_ = key;
        if (key == fk::kSpace && spaceEnds) return;
        const char upper = platform::upCaseChar(static_cast<char>(key));
        if (yesNoEnds && (upper == 'Y' || upper == 'N')) {
            // Stored as a capital, which is the form editYesNo() tests for.
            lastFieldKey_ = static_cast<uint8_t>(upper);
            return;
        }
        if (key == fk::kUp || key == fk::kDown || key == fk::kShiftTab || key == fk::kTab || key == fk::kLineFeed || key == fk::kEnter || key == fk::kEscape) return;
    }
}

void FormFields::editYesNo(int col, int row, uint8_t& flags, int bit) {
    editColours();
    t_.out.gotoXY(col, row);
    t_.out.write(yesNo(flags, bit));
    keyField(col, row, false, true);
    const auto mask = static_cast<uint8_t>(1 << bit);
    // The other ending keys, Escape and Enter among them, match neither test and leave the flag
    // alone.
    if (lastFieldKey_ == 'Y') flags = static_cast<uint8_t>(flags | mask);
    if (lastFieldKey_ == 'N') flags = static_cast<uint8_t>(flags & ~mask);
    normalColours();
    t_.out.gotoXY(col, row);
    t_.out.write(yesNo(flags, bit));
}

void FormFields::showYesNo(int col, int row, uint8_t flags, int bit) {
    normalColours();
    t_.out.gotoXY(col, row);
    t_.out.write(yesNo(flags, bit));
}

void FormFields::choiceField(int col, int row, uint8_t& value, std::string (*show)(uint8_t),
                             uint8_t (*step)(uint8_t)) {
    for (;;) {
        editColours();
        t_.out.gotoXY(col, row);
        t_.out.write(show(value));
        keyField(col, row, true, false);
        if (lastFieldKey_ != fk::kSpace) break;
        // The value changes with each Space, and Escape does not undo it. A caller that wants to
        // cancel has to keep its own copy.
        value = step(value);
    }
    normalColours();
    t_.out.gotoXY(col, row);
    t_.out.write(show(value));
}

}  // namespace lantra::ui
