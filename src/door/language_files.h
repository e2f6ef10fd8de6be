// Byte layouts of the BBS's language files: the language list Language.Ra
// (466-byte records, record n is language n from 1) and the compiled prompt
// files (.RAL). Reading and building only; choosing a language and turning
// an entry into a prompt text belong to the prompt layer.
//
// .RAL layout: a 16-bit prompt count N, then N 16-bit index words, one per
// prompt from 1; the entry of prompt n starts at file position w - (w >> 8)
// of its index word w and holds a colour byte followed by the text, up to
// the start of the next entry (the last one up to the end of the file). An
// entry's text length is taken modulo 256, so a text holds at most 255 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_image.h"

namespace lantra::door {

class LanguageRecord : public platform::ByteImage<466> {
public:
    std::string languageName() const { return str(0, 20); }
    void setLanguageName(std::string_view s) { setStr(0, 20, s); }
    std::string ralPath() const { return str(22, 60); }
    void setRalPath(std::string_view s) { setStr(22, 60, s); }
    // Directory of the language's display files.
    std::string textPath() const { return str(144, 60); }
    void setTextPath(std::string_view s) { setStr(144, 60, s); }
};
static_assert(sizeof(LanguageRecord) == 466);

// One .RAL entry as stored: the colour byte (a PC attribute, 0 = none) and
// the raw text bytes, markers and trailing bytes included.
struct RalEntry {
    uint8_t colour = 0;
    std::string text;
    bool operator==(const RalEntry&) const = default;
};

// File position of an entry from its index word.
constexpr uint32_t ralEntryStart(uint16_t indexWord) { return indexWord - (indexWord >> 8); }
// The smallest index word that decodes to pos; none above 65280.
std::optional<uint16_t> ralIndexWord(uint32_t pos);

// The prompt count of a .RAL image; 0 when it is shorter than two bytes.
uint16_t ralPromptCount(std::span<const uint8_t> file);
// Entry n (from 1) of a whole .RAL image; nothing when n is 0 or above the
// count, or when the index or the entry lies outside the image.
std::optional<RalEntry> ralReadEntry(std::span<const uint8_t> file, uint16_t n);
// A .RAL image holding entries[0] as prompt 1 and so on. Texts are cut to
// 255 bytes; nothing when the file would grow past what index words reach.
std::optional<std::string> ralBuild(const std::vector<RalEntry>& entries);

}  // namespace lantra::door
