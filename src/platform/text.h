// Text, number and date helpers used all over the door. Texts are byte
// strings in code page 437; results that stand for the BBS's
// length-prefixed texts never grow past 255 characters (kMaxText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace lantra::platform {

inline constexpr size_t kMaxText = 255;

// ---- Numbers -------------------------------------------------------------

// Digits of a positive value; zero and negative values give "0".
std::string intToStr(int32_t value);
// Signed decimal text.
std::string signedToStr(int32_t value);
// Trims blanks, then reads an optional sign and decimal digits, or "$" and
// hexadecimal digits (up to 8, taken as a 32-bit pattern). Anything else,
// the empty text and decimal overflow included, gives 0.
int32_t strToInt(std::string_view text);
// The same without trimming: only leading spaces are skipped.
int32_t valOrZero(std::string_view text);
// At least two digits: 5 gives "05"; longer numbers are unchanged.
std::string twoDigits(int32_t value);
// Two upper-case hexadecimal digits.
std::string hexByte(uint8_t value);
// Every hexadecimal digit of the text in turn, other characters skipped;
// the low 8 bits of the value.
uint8_t hexToByte(std::string_view text);

// ---- Padding and trimming ------------------------------------------------

// The character count times (count clamped to 0..255).
std::string replicate(char c, int count);
// Filled on the left (right) up to width when shorter; otherwise unchanged.
std::string padLeft(std::string_view text, int width, char fill);
std::string padLeft(std::string_view text, int width);
std::string padRight(std::string_view text, int width, char fill);
std::string padRight(std::string_view text, int width);
// Padded on the left to length + (width - length) / 2; with fillRight also
// padded on the right and cut to exactly width. Without fillRight a text of
// width or more is left as it is.
std::string centre(std::string_view text, int width, char fill, bool fillRight);
std::string centre(std::string_view text, int width, bool fillRight);
// A fill character in the flag's place would quietly become "true".
std::string centre(std::string_view text, int width, char fill) = delete;

// Blanks are 00h, 09h, 20h and FFh.
bool isBlank(char c);
std::string trimLeft(std::string_view text);
std::string trimRight(std::string_view text);
std::string trim(std::string_view text);

// Last character; 00h for the empty text.
char lastChar(std::string_view text);

// ---- Case ----------------------------------------------------------------

// a-z and the code page 437 letters with an upper-case form.
char upCaseChar(char c);
std::string upCaseStr(std::string_view text);
// Only a-z.
char asciiUpCaseChar(char c);
std::string asciiUpCase(std::string_view text);

// ---- Text files ----------------------------------------------------------

// The lines of a DOS text file's bytes: CR LF, LF or a lone CR ends a line,
// Ctrl-Z ends the file; each line kept to its first maxLine characters (a
// text line holds 255), the rest of a longer line passed over.
std::vector<std::string> textFileLines(std::string_view bytes, size_t maxLine = kMaxText);
// The lines of a small system file as the BBS's own files are read: split
// at each LF, every CR dropped, a last line without a line end kept when it
// is not empty.
std::vector<std::string> lfLines(std::string_view bytes);

// ---- Words ---------------------------------------------------------------

// Takes the next word off the front of line: leading tabs and spaces are
// skipped, the word runs to the next space (upper-cased a-z when upper is
// set), the word and its space are removed and the blanks after it skipped.
std::string nextWord(std::string& line, bool upper);
// The same with a comma as the separator; spaces and tabs at the start of
// each item are dropped, those before a comma are kept.
std::string nextItem(std::string& line, bool upper);

// ---- Dates and times -----------------------------------------------------

// MM-DD-YY.
std::string dateText(const DosDateTime& t);
// HH:MM, then ":SS" with seconds and ".hh" with hundredths.
std::string timeText(const DosDateTime& t, bool seconds, bool hundredths);
// "Tue, 22 Dec 2026 (23:59:58)".
std::string longDateTime(const DosDateTime& t);

}  // namespace lantra::platform
