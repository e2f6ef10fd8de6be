// Display files of the BBS (NAME.TVI, .RIP, .AVT, .ANS, .ASC): the one the
// caller's terminal can take is looked for in the language's text
// directory, the program directory, the current directory and the BBS's
// text directory, then shown through the door output page by page with the
// language's "more" prompt, interruptible by stop keys. A file named inside
// a display file is shown nested: it inherits the paging and leaves the
// stop keys alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/records.h"
#include "platform/files.h"
#include "term/terminal.h"

namespace lantra::door {

class DoorKit;

// What the control codes and the display files read from the session. The
// getters are asked at each use, so the owner may fill in its directories
// and node number after construction (the door start-up does).
struct CodeSession {
    const ExitInfoRecord& exitInfo;
    const ConfigImage& config;
    std::function<std::string()> startDir;    // with a trailing separator
    std::function<std::string()> programDir;  // with a trailing separator
    std::function<std::string()> bbsDir;      // with a trailing separator
    std::function<uint8_t()> nodeNumber;
};

// The session as the door kit keeps it.
CodeSession sessionOf(DoorKit& kit);

// The language layer and the program runner, plugged in by the program.
// Every hook may be left empty: prompts are then empty (the more prompt
// falls back to its built-in text), dates stay MM-DD-YY, the language has
// no name and no text directory, ^X runs nothing, and ^W waits on the
// terminal's own clock.
struct CodeHooks {
    std::function<std::string(int number)> prompt;
    // MM-DD-YY in the caller's date format.
    std::function<std::string(const std::string& date)> formatDate;
    std::function<std::string()> languageName;
    std::function<std::string()> languageTextDir;
    // Splits the command line into program and parameters and runs it,
    // with its *-codes replaced; never through a shell.
    std::function<void(const std::string& commandLine)> runCommand;
    // Waits, keeping the door's checks running.
    std::function<void(int ms)> delay;
};

using term::colourPrefix;
using term::visibleText;

class DisplayFiles {
public:
    static constexpr size_t kBlockSize = 16384;  // a few large reads per file
    // Files shown from inside files shown from inside files...: a file that
    // names itself would otherwise nest until the stack runs out.
    static constexpr int kMaxNesting = 8;
    static constexpr uint8_t kShown = 0, kNotFound = 1, kAnsweredNo = 2;
    static constexpr const char* kDefaultStopKeys = "sS";
    static constexpr const char* kBuiltInMorePrompt = "YN= Continue? [Yes/no/=]";

    DisplayFiles(term::Terminal& terminal, platform::DosFiles& files, CodeSession session, const CodeHooks& hooks);

    // 0 shown to the end, 1 no file found, 2 stopped by the "no" answer of
    // the more prompt, else the stop key that interrupted the display.
    uint8_t displayFile(const std::string& name, const std::string& stopKeys, bool paging);
    // A file named by a control code: with the default stop keys and
    // paging when no display runs, nested in the running one otherwise.
    void displayFromCode(const std::string& name);

    bool displayActive() const { return active_; }
    // The DOS name of the file that would be shown; empty when none opens.
    std::string findFile(const std::string& name) const;

private:
    bool open(const std::string& name, platform::File& file, std::string* found) const;
    bool morePrompt(const std::string& keys, const std::string& shown, bool& paging, int& line);

    term::Terminal& term_;
    platform::DosFiles& files_;
    CodeSession session_;
    const CodeHooks& hooks_;
    bool active_ = false;
    bool currentPaging_ = false;
    int depth_ = 0;
};

}  // namespace lantra::door
