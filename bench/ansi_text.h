// The kind of text ANSI display files hold, for the output benchmarks:
// colours, cursor moves, clears, line drawing and plain text, always the
// same for a size.
#pragma once

#include <random>
#include <string>

namespace lantra::bench {

inline std::string ansiDisplayText(size_t size) {
    std::mt19937 rng(7);
    std::string text;
    text.reserve(size + 256);
    const char* words[] = {"Welcome", "to", "the", "board", "\xC4\xC4\xC4\xC4", "\xB3", "files", "messages", "\xDB\xDB"};
    while (text.size() < size) {
        switch (rng() % 10) {
        case 0: text += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(30 + rng() % 8) + ";" +
                        std::to_string(40 + rng() % 8) + "m"; break;
        case 1: text += "\x1b[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) + "H"; break;
        case 2: text += "\r\n"; break;
        case 3: text += "\x1b[K"; break;
        case 4: text += "\x1b[" + std::to_string(1 + rng() % 5) + "C"; break;
        default: text += words[rng() % 9]; text += ' '; break;
        }
        if (rng() % 4000 == 0) text += "\x1b[2J";
    }
    return text;
}

}  // namespace lantra::bench
