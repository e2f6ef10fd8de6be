// Display files of the BBS (NAME.TVI, .RIP, .AVT, .ANS, .ASC): the one the
// caller's terminal can take is looked for in the language's text
// directory, the program directory, the current directory and the BBS's
// text directory, then shown through the door output page by page with the
// language's "more" prompt, interruptible by stop keys. A file named inside
// a display file is shown nested: it inherits the paging and leaves the
// stop keys alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/code_host.h"
#include "door/records.h"
#include "platform/files.h"
#include "term/terminal.h"

namespace lantra::door {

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

    DisplayFiles(term::Terminal& terminal, platform::DosFiles& files, CodeHost& host);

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
    CodeHost& host_;
    bool active_ = false;
    bool currentPaging_ = false;
    int depth_ = 0;
};

}  // namespace lantra::door
