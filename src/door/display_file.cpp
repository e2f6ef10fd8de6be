/*
 * Finds a display file, reads it in blocks and writes it through the door output, counting lines
 * to know when the screen is full. displayFile drives this: it gets the file from open, asks
 * morePrompt after each full page, and is entered again through displayFromCode when the written
 * text names another file. active_, currentPaging_ and depth_ link the nested calls and are put
 * back as each one ends. Setting the stop keys and waiting for the output to drain are left to the
 * outermost call.
 */
#include "door/display_file.h"
#include "door/prompts.h"

#include <algorithm>

#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::door {

using platform::File;
using platform::Share;

DisplayFiles::DisplayFiles(term::Terminal& terminal, platform::DosFiles& files, CodeHost& host)
    : term_(terminal), files_(files), host_(host) {}

// On success the file is left open for the caller, and found, when given, holds the name that
// worked.
bool DisplayFiles::open(const std::string& name, File& file, std::string* found) const {
    const auto attempt = [&](const std::string& dosName) {
        if (!file.open(files_.hostPath(dosName), File::Mode::Read, Share::DenyNone)) return false;
        if (found) *found = dosName;
        return true;
    };
    // A name with a separator or a dot is taken as complete: "NEWS.ANS" is tried as it is, while
    // "NEWS" goes through the search below.
    if (name.find_first_of("\\/.") != std::string::npos) return attempt(name);

    const bool ansi = term_.state.ansiMode, avatar = term_.state.avatarMode;
    const bool plain = !ansi && !avatar;
    const bool rip = host_.exitInfo().ripMode();
    // The usual order: the kit's own format, then what the terminal takes,
    // then plain text.
    const auto usual = [&](const std::string& base) {
        // The first name that opens ends the chain, so the order is the priority. An ANSI caller
        // without AVATAR gets .TVI, then .ANS, then .ASC.
        return attempt(base + ".TVI") || (avatar && attempt(base + ".AVT")) || (ansi && attempt(base + ".ANS")) ||
               attempt(base + ".ASC");
    };
    // In the language's own directory a RIP file comes before the kit's
    // format for RIP callers, and a plain-text file before both for plain
    // callers; a .TVI there still serves them when the other is missing.
    const std::string langDir = platform::addBackslash(host_.languageTextDir());
    const std::string first = langDir + name;
    if ((plain && attempt(first + ".ASC")) || (rip && attempt(first + ".RIP")) || usual(first)) return true;
    const std::string programDir = host_.programDir();
    if (usual(programDir + name)) return true;
    if (usual(name)) return true;
    if (usual(platform::addBackslash(host_.config().textPath()) + name)) return true;
    return attempt(name);
}

// Runs the search displayFile uses, so both settle on the same file while the disk and the
// caller's modes stay as they are.
std::string DisplayFiles::findFile(const std::string& name) const {
    File file;
    std::string found;
    return open(name, file, &found) ? found : std::string();
}

void DisplayFiles::displayFromCode(const std::string& name) {
    if (!active_) {
        displayFile(name, kDefaultStopKeys, true);
    } else {
        // Passing currentPaging_ on means that a caller who chose non-stop in the outer file is
        // not asked again in this one.
        displayFile(name, std::string(), currentPaging_);
    }
}

// keys must hold three upper-case characters: continue, stop, non-stop. Enter counts as the first,
// other keys are ignored, and false means stop.
bool DisplayFiles::morePrompt(const std::string& keys, const std::string& shown, bool& paging, int& line) {
    auto& out = term_.out;
    auto& input = term_.input;
    const uint8_t attr = out.currentAttr();
    out.write("`A7:" + shown);
    bool stop = false;
    for (;;) {
        const platform::PcKey pressed = input.readPcKey();
        if (pressed.ch == 0) continue;  // extended keys do not answer
        uint8_t key = static_cast<uint8_t>(platform::upCaseChar(static_cast<char>(pressed.ch)));
        if (key == '\r') key = static_cast<uint8_t>(keys[0]);
        if (key == static_cast<uint8_t>(keys[0])) {
            // A new page begins, so the line count starts over.
            line = 1;
            break;
        }
        if (key == static_cast<uint8_t>(keys[2])) {
            paging = false;
            currentPaging_ = false;
            break;
        }
        if (key == static_cast<uint8_t>(keys[1])) {
            stop = true;
            break;
        }
    }
    // Puts back the attribute in force before the prompt, written as a decimal colour code: 30
    // gives "`A30:".
    out.write("`A" + platform::intToStr(attr) + ":");
    std::string erase;
    // One backspace, blank, backspace for each visible character. The colour code takes no column
    // and must not be counted, or the erasing would run into the text before the prompt.
    for (size_t i = visibleText(shown).size(); i > 0; --i) erase += "\x08 \x08";
    if (!erase.empty()) out.write(erase);
    return !stop;
}

uint8_t DisplayFiles::displayFile(const std::string& name, const std::string& stopKeys, bool paging) {
    const bool outer = active_;
    const bool outerPaging = currentPaging_;
    // Tested before the guard below exists, so a refused call does not lower depth_. With a limit
    // of 8, the ninth display inside one another returns kNotFound.
    if (depth_ >= kMaxNesting) return kNotFound;
    // Every way out, an ended session included, puts the flags back.
    struct Restore {
        DisplayFiles& self;
        bool outer, outerPaging;
        bool ownsStopKeys = false;
        ~Restore() {
            self.active_ = outer;
            // A non-stop answer given in a nested file ends with it; the outer file gets its own
            // paging back.
            self.currentPaging_ = outerPaging;
            --self.depth_;
            if (ownsStopKeys) self.term_.clearStopKeys();
        }
    } restore{*this, outer, outerPaging};
    ++depth_;
    active_ = true;
    currentPaging_ = paging;

    File file;
    if (!open(name, file, nullptr)) return kNotFound;

    // The more prompt: keys for continue, stop and non-stop, a blank, then
    // the text shown. One too short to hold that is no more prompt.
    std::string more = host_.prompt(prompt::kMore);
    more = more.substr(0, 80);
    std::string prefix = colourPrefix(more);
    std::string body = more.substr(prefix.size());
    if (body.size() < 4) {
        prefix.clear();
        body = kBuiltInMorePrompt;
    }
    // The built-in prompt splits into the keys "YN=" and the text "Continue? [Yes/no/=]".
    std::string keys = platform::upCaseStr(body.substr(0, 3));
    const std::string shown = prefix + body.substr(4);

    auto& out = term_.out;
    const bool outermost = !outer;
    const bool given = !stopKeys.empty();
    if (outermost) {
        out.setStopKeys(stopKeys);
        restore.ownsStopKeys = true;
    }

    // Paging needs room for at least one line above the prompt.
    const int screenLength = host_.exitInfo().user().screenLength();
    if (screenLength < 2) paging = false;

    int line = 1, column = 1;
    int64_t offset = 0;
    std::string buffer;
    char block[kBlockSize];
    for (;;) {
        if (given && out.stopKeyPressed()) break;
        if (buffer.empty()) {
            const long got = file.readAt(offset, block, sizeof block);
            if (got <= 0) break;
            offset += got;
            buffer.assign(block, static_cast<size_t>(got));
        }
        // Also takes over in mid-file: after a non-stop answer the rest of the buffer goes out
        // here in one piece.
        if (!paging) {
            out.write(buffer);
            buffer.clear();
            continue;
        }
        size_t walked = 0;
        while (walked < buffer.size() && line < screenLength) {
            const uint8_t b = static_cast<uint8_t>(buffer[walked++]);
            if (column == 80) {
                ++line;
                column = 0;
                continue;
            }
            switch (b) {
            case 0x07: break;
            case 0x08:
                if (column > 1) --column;
                break;
            case 0x0A: ++line; break;
            case 0x0C:
                line = 0;
                column = 0;
                break;
            case 0x0D: column = 1; break;
            default: ++column; break;
            }
        }
        // The page is written before the prompt is asked; what lies behind it stays in the buffer
        // for the next round.
        if (walked > 0) {
            out.write(std::string_view(buffer).substr(0, walked));
            buffer.erase(0, walked);
        }
        if (line >= screenLength && paging) {
            // Inside a nested file this ends that file alone, since displayFromCode does not pass
            // the result on.
            if (!morePrompt(keys, shown, paging, line)) return kAnsweredNo;
        }
    }
    file.close();
    if (!outermost) return kShown;

    uint8_t result = kShown;
    if (given && out.stopKeyPressed()) result = out.waitStopKey();
    auto& fossil = term_.fossil;
    // Text still waiting in the output can be interrupted too, so the stop keys stay active until
    // it has drained or the carrier is lost.
    while (fossil.carrierDetect() && !(fossil.serialStatus() & term::Fossil::kOutputEmpty)) {
        if (given && out.stopKeyPressed()) break;
        term_.input.idleWait(term_.clock.nowMs() + 10);
    }
    if (out.stopKeyPressed()) result = out.waitStopKey();
    out.setStopKeys(std::string());
    // Keys typed during the display must not answer whatever is asked next.
    term_.input.flushKeys();
    return result;
}

}  // namespace lantra::door
