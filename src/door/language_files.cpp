/*
 * Converts between a whole .RAL image in memory and single prompt entries. ralReadEntry finds an
 * entry by its index word and takes its length from where the next one starts; ralBuild does the
 * reverse, appending entries and asking ralIndexWord for a word that decodes to each position.
 */
#include "door/language_files.h"

namespace lantra::door {

std::optional<uint16_t> ralIndexWord(uint32_t pos) {
    // w - (w >> 8) = pos has a solution w = pos + k with k = w >> 8 <= 255.
    for (uint32_t k = 0; k <= 255; ++k) {
        const uint32_t w = pos + k;
        if (w > 0xFFFF) break;
        // Position 256 shows the search: k = 0 gives w = 256, whose high byte is 1, so it fails; k
        // = 1 gives 257, and 257 - 1 = 256.
        if ((w >> 8) == k) return static_cast<uint16_t>(w);
    }
    return std::nullopt;
}

uint16_t ralPromptCount(std::span<const uint8_t> file) {
    if (file.size() < 2) return 0;
    return static_cast<uint16_t>(file[0] | file[1] << 8);
}

std::optional<RalEntry> ralReadEntry(std::span<const uint8_t> file, uint16_t n) {
    const uint16_t count = ralPromptCount(file);
    if (n == 0 || n > count) return std::nullopt;
    auto word = [&](size_t pos) -> std::optional<uint16_t> {
        if (pos + 2 > file.size()) return std::nullopt;
        return static_cast<uint16_t>(file[pos] | file[pos + 1] << 8);
    };
    const auto w = word(2 * size_t{n});
    if (!w) return std::nullopt;
    const uint32_t start = ralEntryStart(*w);
    uint32_t next;
    if (n == count) {
        next = static_cast<uint32_t>(file.size());
    } else {
        const auto wn = word(2 * size_t{n} + 2);
        if (!wn) return std::nullopt;
        next = ralEntryStart(*wn);
    }
    // Excludes the colour byte and wraps modulo 256: start 10 and next 14 give 3 text bytes, next
    // equal to start gives 255.
    const size_t length = (next - start - 1) & 0xFF;
    if (start + 1 + length > file.size()) return std::nullopt;
    RalEntry e;
    e.colour = file[start];
    e.text.assign(reinterpret_cast<const char*>(file.data()) + start + 1, length);
    return e;
}

std::optional<std::string> ralBuild(const std::vector<RalEntry>& entries) {
    if (entries.size() > 0xFFFF) return std::nullopt;
    const size_t count = entries.size();
    std::string out(2 + 2 * count, '\0');
    auto put16 = [&](size_t pos, uint16_t v) {
        out[pos] = static_cast<char>(v & 0xFF);
        out[pos + 1] = static_cast<char>(v >> 8);
    };
    put16(0, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        // Must be taken before the appends below, while the size is still this entry's start.
        const auto w = ralIndexWord(static_cast<uint32_t>(out.size()));
        if (!w) return std::nullopt;
        put16(2 + 2 * i, *w);
        out.push_back(static_cast<char>(entries[i].colour));
        out.append(entries[i].text, 0, 255);
    }
    return out;
}

}  // namespace lantra::door
