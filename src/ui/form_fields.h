// Form fields: routines that each edit one value of a record at a screen
// position (text, numbers with a range, two-digit date parts, flag sets,
// single bits as Y or N, fields that only wait for a movement or choice
// key) and leave in lastFieldKey() the key or movement code that ended
// them, for the form to decide which field comes next.
//
// Values from records are shown as text, never run as codes, and a field
// the user leaves as it was shown keeps the record's value untouched, even
// where the field could not hold it (a text longer than the field, a
// number out of its range).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "term/terminal.h"

namespace lantra::ui {

// How a field was left: the movement codes of the line editor, or the key.
namespace fieldkey {
inline constexpr uint8_t kUp = 1, kDown = 2, kShiftTab = 3, kLeftAtStart = 4, kRightAtEnd = 5, kFull = 6,
                         kTab = 9, kLineFeed = 10, kEnter = 13, kEscape = 27, kSpace = ' ';
}  // namespace fieldkey

// The character an empty part of a field shows.
inline constexpr uint8_t kFieldFill = 176;

// A record's text as a field shows it: control characters become '?'.
std::string shownText(std::string_view text);

class FormFields {
public:
    explicit FormFields(term::Terminal& terminal) : t_(terminal) {}

    uint8_t lastFieldKey() const { return lastFieldKey_; }
    void setLastFieldKey(uint8_t code) { lastFieldKey_ = code; }

    // The general field: a text of up to width characters, or a number
    // (width = the digits of max) that must lie within min and max.
    void editField(int col, int row, std::string& text, int width, bool isNumber, int32_t min, int32_t max);
    void editText(int col, int row, std::string& text, int width);
    void editLong(int col, int row, int32_t& value, int32_t min, int32_t max);
    void editWord(int col, int row, uint16_t& value, uint16_t min, uint16_t max);
    void editByte(int col, int row, uint8_t& value, uint8_t min, uint8_t max);
    void editChar(int col, int row, char& letter);
    // One two-digit part (1..3) of a date MM-DD-YY or a time HH:MM; blank is
    // what a missing date is taken to be when a part of it is typed.
    void editDatePart(int col, int row, std::string& date, int part, std::string_view blank = "00-00-00");
    void editFlagSet(int col, int row, uint8_t& flags);
    void editYesNo(int col, int row, uint8_t& flags, int bit);
    void showYesNo(int col, int row, uint8_t flags, int bit);
    // Waits for a movement key; a blank (spaceEnds) or Y/N (yesNoEnds) ends it too.
    void keyField(int col, int row, bool spaceEnds, bool yesNoEnds);
    // A value stepped by blanks: shown with show, stepped with step; the
    // first other ending key leaves it.
    void choiceField(int col, int row, uint8_t& value, std::string (*show)(uint8_t), uint8_t (*step)(uint8_t));

    void editColours();
    void normalColours();

private:
    term::Terminal& t_;
    uint8_t lastFieldKey_ = 0;
};

}  // namespace lantra::ui
