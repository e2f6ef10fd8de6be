// The caller's language: the prompt file chosen through Language.Ra with
// its fallbacks, prompts fetched by number with their colour, the kit's
// built-in English texts, and date formatting (one format spells the month
// with a prompt).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/language_files.h"
#include "platform/files.h"

namespace lantra::door {

// The built-in text of prompt n, if it has one.
std::optional<std::string_view> builtInPrompt(uint16_t n);
// How many numbers have a built-in text.
size_t builtInPromptCount();

// Turns a stored .RAL entry into a prompt text: trailing 00h and FFh bytes
// removed, and the entry's colour set by a colour code in front, or after
// the first word when the text held an FFh (that word lists hot keys and
// stays uncoloured). An empty text stays empty.
std::string promptFromEntry(const RalEntry& entry);

// DD-MM-YY (1), MM-DD-YY (2), YY-MM-DD (3) with a trailing space, or
// DD-Mon-YY (4, the month from monthName(1..12)); date is MM-DD-YY. Format 0
// means callerFormat; anything else outside 1..4 means 4. An impossible date
// gives "Invalid  ".
std::string formatDate(std::string_view date, uint8_t format, uint8_t callerFormat,
                       const std::function<std::string(int month)>& monthName);

// The texts fetched once at start-up: the chat's start and end, and what
// the caller is told before and after a DOS shell, with their line ends.
struct SessionTexts {
    std::string chatStart, chatEnd, shellStart, shellEnd;
};

class Language {
public:
    // What opening needs from the session: where to look, how to speak to
    // the sysop, how to wait and log.
    struct Context {
        const platform::DosFiles& files;
        std::string startDir, bbsDir;   // with trailing separators
        std::function<void(const std::string&)> writeLine;
        std::function<void(int ms)> wait;
        std::function<void(const std::string&)> logWrite;
    };

    // Opens the prompt file for the caller's language (changed in place:
    // 0 becomes 1, a fall back to ENGLISH.RAL stores 0). Read errors of the
    // prompt count throw a run-time error.
    void open(const Context& context, uint8_t& callerLanguage);
    void close();

    // Prompt n with its colour code; the built-in text when the file has
    // none; empty when neither has one or the file cannot be read.
    std::string getPrompt(uint16_t n) const;
    SessionTexts sessionTexts() const;

    bool fileOpen() const { return ral_.isOpen(); }
    uint16_t promptCount() const { return promptCount_; }
    const std::string& languageName() const { return name_; }
    const std::string& ralPath() const { return ralPath_; }
    // Directory of the language's display files.
    const std::string& textPath() const { return textPath_; }

private:
    bool openLanguage(const Context& context, uint8_t n);
    // A name from the BBS's files, made absolute against the start directory.
    static std::string placeOf(const Context& context, const std::string& name);

    std::string name_, ralPath_, textPath_;
    platform::File ral_;
    uint16_t promptCount_ = 0;
};

}  // namespace lantra::door
