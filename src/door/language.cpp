/*
 * Finds the caller's prompt file, reads its entries by number and falls back to a compiled-in
 * table of English texts. open() must run before file prompts can be fetched: it resolves a
 * language record to a path, opens that file and keeps the handle and the prompt count, the two
 * values getPrompt() relies on. getPrompt() reads the file anew on each call, lets
 * promptFromEntry() add the colour, and turns to the table when the text comes out empty.
 * formatDate() stands apart from this state and gets month names through a callback.
 */
#include "door/language.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "door/fault.h"
#include "door/prompts.h"
#include "platform/text.h"
#include "term/output.h"

namespace lantra::door {

using platform::File;
using platform::Share;

namespace {

// The text points at a string literal, so views handed out by builtInPrompt() stay valid for the
// whole run.
struct BuiltIn {
    uint16_t number;
    const char* text;
};

// Sorted by number.
constexpr std::array<BuiltIn, 87> kBuiltIn{{
    {1, "Y Yes"},
    {2, "N No"},
    {37, "Sorry, but your access to this system has been suspended by the sysop."},
    {40, "minutes"},
    {64, "Sorry, daily time limit exceeded -- call back tomorrow."},
    {65, "WARNING -- Time remaining:"},
    {66, "* User Inactivity Timeout, Disconnecting *"},
    {67, "You are about to be disconnected for inactivity!"},
    {68, "YN= Continue? [Yes/no/=]"},
    {69, "Sysop breaking in for a chat:"},
    {71, "Sysop chat mode ended"},
    {98, "Choose a user (enter the line number): "},
    {99, "Sorry, there isn't anyone on that line"},
    {100, "doesn't wish to be disturbed."},
    {102, "Message to"},
    {104, "Aborted."},
    {105, "Processing..."},
    {106, "Message sent"},
    {117, "ON "},
    {118, "OFF"},
    {168, "Callers On-Line to"},
    {169, "Name                         Line   BaudRate   Status     Location"},
    {170, "Browsing"},
    {171, "File Xfer"},
    {172, "Messages"},
    {173, "Door"},
    {174, "Sysop Chat"},
    {175, "Quest'naire"},
    {251, "Sunday"},
    {252, "Monday"},
    {253, "Tuesday"},
    {254, "Wednesday"},
    {255, "Thursday"},
    {256, "Friday"},
    {257, "Saturday"},
    {258, "Press (Enter) to continue:"},
    {272, "There is no message text!"},
    {273, "Delete starting at line #"},
    {274, "Delete ending   at line #"},
    {275, "Enter line # to edit"},
    {276, "Maximum length exceeded!"},
    {283, "Begin your message now. Words are wrapped automaticaly."},
    {284, "Maximum of"},
    {285, "lines"},
    {286, "characters per line"},
    {287, "Functions available:"},
    {288, "lines in text"},
    {289, "D Delete"},
    {290, "E Edit line"},
    {291, "R Replace"},
    {292, "I Insert"},
    {293, "H Help"},
    {294, "C Continue"},
    {295, "L List text"},
    {296, "S Save"},
    {297, "Q Quit"},
    {298, "Select:"},
    {299, "Are you sure"},
    {301, "Saving message to disk ..."},
    {302, "Subject :"},
    {303, "Enter the name to use :"},
    {304, "Verifying user ..."},
    {305, "You can't use another user's name!"},
    {306, "You can't use that name, try another"},
    {307, "To      :"},
    {322, "From    :"},
    {332, "Private"},
    {384, "Jan"},
    {385, "Feb"},
    {386, "Mar"},
    {387, "Apr"},
    {388, "May"},
    {389, "Jun"},
    {390, "Jul"},
    {391, "Aug"},
    {392, "Sep"},
    {393, "Oct"},
    {394, "Nov"},
    {395, "Dec"},
    {477, "DD-MM-YY"},
    {478, "MM-DD-YY"},
    {479, "YY-MM-DD"},
    {480, "DD-Mmm-YY"},
    {489, "Nobody"},
    {651, "Unknown"},
    {652, "Male"},
    {653, "Female"},
}};

// Numbers must rise strictly, so a duplicate fails as well as a misplaced entry; the binary search
// in builtInPrompt() depends on this order.
constexpr bool sortedTable() {
    for (size_t i = 1; i < kBuiltIn.size(); ++i)
        if (kBuiltIn[i - 1].number >= kBuiltIn[i].number) return false;
    return true;
}
// This also catches an array size larger than the list: the spare elements would have number 0
// after 653 and break the order.
static_assert(sortedTable());

// A leading slash of either kind or a drive letter with a colon counts, so "C:TEXT" is absolute
// even without a slash. The cast is needed because isalpha is undefined for negative char values.
bool isAbsolute(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return true;
    return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

constexpr size_t kLanguageRecordSize = LanguageRecord::kSize;

}  // namespace

std::optional<std::string_view> builtInPrompt(uint16_t n) {
    // The search stops at the first number not below n, which may be a different one: for n = 3 it
    // lands on 37, and the comparison below turns that into no result.
    const auto it = std::lower_bound(kBuiltIn.begin(), kBuiltIn.end(), n,
                                     [](const BuiltIn& b, uint16_t v) { return b.number < v; });
    if (it == kBuiltIn.end() || it->number != n) return std::nullopt;
    return std::string_view(it->text);
}

size_t builtInPromptCount() { return kBuiltIn.size(); }

std::string promptFromEntry(const RalEntry& entry) {
    std::string text = entry.text;
    // Looked up before the trimming loop, since the FFh may be the last byte and would be gone
    // afterwards.
    const bool hotKeys = text.find('\xFF') != std::string::npos;
    while (!text.empty() && (text.back() == '\0' || text.back() == '\xFF')) text.pop_back();
    // With colour 14, "YN= Continue?" plus a trailing FFh becomes "YN= `A14:Continue?"; without
    // the FFh the code goes in front of "YN=". A marked text with no space also gets the code in
    // front.
    if (entry.colour != 0 && !text.empty()) {
        const std::string code = "`A" + std::to_string(entry.colour) + ":";
        const size_t space = hotKeys ? text.find(' ') : std::string::npos;
        if (space == std::string::npos) {
            text.insert(0, code);
        } else {
            text.insert(space + 1, code);
        }
    }
    return text;
}

std::string formatDate(std::string_view date, uint8_t format, uint8_t callerFormat,
                       const std::function<std::string(int month)>& monthName) {
    const std::string d(date.substr(0, 8));
    // A field that starts past the end of a short date counts as 0 instead of making substr throw.
    // A missing month or day is thus rejected below, while a missing year passes as 00.
    auto field = [&](size_t at) { return at < d.size() ? platform::valOrZero(d.substr(at, 2)) : 0; };
    const int month = field(0), day = field(3), year = field(6);
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 99) return "Invalid  ";
    // The caller's own format is resolved first, so a callerFormat of 0 or above 4 also ends up as
    // 4.
    if (format == 0) format = callerFormat;
    if (format < 1 || format > 4) format = 4;
    const std::string dd = platform::twoDigits(day), mm = platform::twoDigits(month), yy = platform::twoDigits(year);
    switch (format) {
    case 1: return dd + "-" + mm + "-" + yy + " ";
    case 2: return mm + "-" + dd + "-" + yy + " ";
    case 3: return yy + "-" + mm + "-" + dd + " ";
    // A language file may colour its month names: the date takes the text
    // only (it goes into log lines and into texts with codes of their own).
    default: return dd + "-" + (monthName ? term::visibleText(monthName(month)) : std::string()) + "-" + yy;
    }
}

// Trimming comes first so that padding around a stored name can't hide a leading slash or drive
// letter.
std::string Language::placeOf(const Context& context, const std::string& name) {
    const std::string trimmed = platform::trim(name);
    return context.files.hostPath(isAbsolute(trimmed) ? trimmed : context.startDir + trimmed);
}

// Succeeds when record n exists and its prompt file can be opened; the file is merely probed here,
// and open() opens it for use. The name and paths are stored before the probe, so they change even
// when the result is false.
bool Language::openLanguage(const Context& context, uint8_t n) {
    File list;
    if (!list.open(context.files.hostPath(context.startDir + "Language.Ra"), File::Mode::Read, Share::DenyWrite) &&
        !list.open(context.files.hostPath(context.bbsDir + "Language.Ra"), File::Mode::Read, Share::DenyWrite))
        return false;
    // Record 3 starts at byte 932 and needs a list of at least 1398 bytes. Refusing 0 keeps n - 1
    // from giving a negative position.
    if (n == 0 || list.size() < static_cast<int64_t>(n) * static_cast<int64_t>(kLanguageRecordSize)) return false;
    LanguageRecord record;
    if (list.readAt(static_cast<int64_t>(n - 1) * kLanguageRecordSize, record.data(), kLanguageRecordSize) !=
        static_cast<long>(kLanguageRecordSize))
        return false;
    list.close();
    name_ = record.languageName();
    ralPath_ = record.ralPath();
    textPath_ = record.textPath();
    File probe;
    return probe.open(placeOf(context, ralPath_), File::Mode::Read, Share::DenyNone);
}

void Language::open(const Context& context, uint8_t& callerLanguage) {
    // Dropping the old file and count first means that every early return below leaves getPrompt()
    // with the built-in texts alone.
    close();
    if (callerLanguage == 0) callerLanguage = 1;
    if (!openLanguage(context, callerLanguage)) {
        context.writeLine("Unable to use requested .RAL file. Trying language 1.");
        // wait and logWrite may be left unset, as calling an empty std::function throws; writeLine
        // is called unchecked and must be set.
        if (context.wait) context.wait(1000);
        if (!openLanguage(context, 1)) {
            context.writeLine("Unable to use language 1. Trying ENGLISH.RAL");
            callerLanguage = 0;
            name_ = "Default";
            ralPath_ = "ENGLISH.RAL";
            File probe;
            if (!probe.open(placeOf(context, ralPath_), File::Mode::Read, Share::DenyNone)) {
                const std::string warning = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";
                context.writeLine(warning);
                if (context.wait) context.wait(1000);
                if (context.logWrite) context.logWrite(warning);
                return;
            }
        }
    }
    if (!ral_.open(placeOf(context, ralPath_), File::Mode::Read, Share::DenyNone)) {
        // Gone between the check and now: the same as no file at all.
        return;
    }
    uint8_t count[2];
    errno = 0;
    const long got = ral_.readAt(0, count, 2);
    if (got < 0) {
        // Saved before close(), which may itself change errno. Closing before the raise keeps a
        // file with an unknown count from staying open.
        const int err = errno;
        ral_.close();
        raiseRunTimeError(dosErrorFor(err, false));
    }
    // A file too short to hold its count has no prompts.
    promptCount_ = got == 2 ? static_cast<uint16_t>(count[0] | count[1] << 8) : 0;
}

void Language::close() {
    if (ral_.isOpen()) ral_.close();
    promptCount_ = 0;
}

std::string Language::getPrompt(uint16_t n) const {
    std::string text;
    // Prompts count from 1, and after close() the count is 0, so no number passes this test.
    if (n >= 1 && n <= promptCount_ && ral_.isOpen()) {
        auto word = [&](int64_t pos, uint16_t& out) {
            uint8_t b[2];
            if (ral_.readAt(pos, b, 2) != 2) return false;
            out = static_cast<uint16_t>(b[0] | b[1] << 8);
            return true;
        };
        uint16_t w = 0, wNext = 0;
        // The count fills bytes 0 and 1, which puts the index word of prompt n at 2 * n. A failed
        // read here or below returns an empty text at once, without trying the built-in one.
        if (!word(2 * int64_t{n}, w)) return {};
        const uint32_t start = ralEntryStart(w);
        uint32_t next;
        // The last prompt has no following index word, so the file size marks its end.
        if (n == promptCount_) {
            const int64_t size = ral_.size();
            if (size < 0) return {};
            next = static_cast<uint32_t>(size);
        } else {
            if (!word(2 * int64_t{n} + 2, wNext)) return {};
            next = ralEntryStart(wNext);
        }
        // Index words 515 and 527 decode to 513 and 525: 525 - 513 - 1 leaves 11 text bytes after
        // the colour byte. The mask keeps the length within 0 to 255 whatever the index holds,
        // which bounds the buffer.
        const size_t length = (next - start - 1) & 0xFF;
        std::string raw(length + 1, '\0');
        if (ral_.readAt(start, raw.data(), raw.size()) != static_cast<long>(raw.size())) return {};
        RalEntry entry;
        entry.colour = static_cast<uint8_t>(raw[0]);
        entry.text = raw.substr(1);
        text = promptFromEntry(entry);
    }
    // Reached for numbers outside the file and also for entries that are blank once trimmed.
    if (text.empty()) {
        if (const auto b = builtInPrompt(n)) text = *b;
    }
    return text;
}

// Call after open(), or the texts come from the built-in table alone. The shell texts keep their
// line ends even when the prompt is empty.
SessionTexts Language::sessionTexts() const {
    return SessionTexts{getPrompt(prompt::kChatStart), getPrompt(prompt::kChatEnd),
                        "\r\n" + getPrompt(prompt::kShellStart) + "\r\n", "\r\n" + getPrompt(prompt::kShellEnd) + "\r\n"};
}

}  // namespace lantra::door
