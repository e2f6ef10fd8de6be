/*
 * Interprets control codes in the door output one character at a time, as a small state machine.
 * expandCode hands a character to a running collector first, then to a pending ^K or ^F, and after
 * that reads it as a code of its own. kCode and fCode turn the second character into text from the
 * host's records, or start a collector for codes that take an argument. Prompts are written back
 * through the same output and can so enter expandCode again, which promptDepth_ bounds. codeText
 * runs the same tables with effects off, leaving the parser state, the line and the screen alone.
 */
#include "door/control_codes.h"

#include <algorithm>

#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::door {

using platform::File;
using platform::Share;
using platform::intToStr;

namespace {

constexpr uint8_t kCtrlA = 0x01, kCtrlF = 0x06, kBell = 0x07, kCtrlK = 0x0B, kCtrlW = 0x17, kCtrlX = 0x18,
                  kCtrlZ = 0x1A;

// A ratio of two counters from a record that may hold anything.
std::string ratio(int32_t over, int32_t under) {
    // Adding 1 keeps a zero counter from dividing by zero, and widening first keeps INT32_MAX + 1
    // from overflowing. 10 over 4 gives 10 / 5 = 2.
    int64_t divisor = int64_t{under} + 1;
    // A negative counter ends up here: -1 gives a divisor of 0 and -5 one of -4. Both become 1, so
    // the first counter comes back unchanged.
    if (divisor <= 0) divisor = 1;
    const int64_t q = int64_t{over} / divisor;
    return intToStr(static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX)));
}

// Everything before the first blank. A name without one comes back whole, and one that starts with
// a blank gives an empty string.
std::string firstName(const std::string& name) {
    const size_t blank = name.find(' ');
    return blank == std::string::npos ? name : name.substr(0, blank);
}

}  // namespace

// The loop emits the lowest bit first and stops after the highest set one, and the padding fills
// the rest: 0x05 yields "X-X", then "X-X-----". For 0 the loop does not run and the padding makes
// all eight dashes.
std::string flagString(uint8_t flags) {
    std::string s;
    for (unsigned rest = flags; rest != 0; rest >>= 1) s += (rest & 1) ? 'X' : '-';
    return platform::padRight(s, 8, '-');
}

// Terminal, files and host are held by reference, here and in display_, so they must outlive this
// object; the destructor still uses the terminal.
ControlCodes::ControlCodes(term::Terminal& terminal, platform::DosFiles& files, CodeHost& host)
    : term_(terminal), files_(files), host_(host), display_(terminal, files, host) {}

// Takes the interpreter out so that the output does not call into a destroyed object. An instance
// that was not installed leaves whatever expander is there in place.
ControlCodes::~ControlCodes() {
    if (installed_) term_.out.setControlExpander(nullptr);
}

void ControlCodes::install() {
    term_.out.setControlExpander(this);
    installed_ = true;
}

// True between codes, when the next character would be read on its own and not as the rest of an
// earlier code.
bool ControlCodes::controlIdle() const { return collector_ == Collector::None && !kPending_ && !fPending_; }

bool ControlCodes::isControlCode(uint8_t ch) const {
    // The codes expandCode acts on while idle (see its switch).
    return ch == kCtrlA || ch == kCtrlF || ch == kBell || ch == kCtrlK || ch == kCtrlW || ch == kCtrlX || ch == kCtrlZ;
}

// Returns the text to put out for this character; an empty string means it was used up. A
// collector takes its characters raw, so a control code inside a file name is stored and not
// carried out.
std::string ControlCodes::expandCode(uint8_t ch) {
    switch (collector_) {
    case Collector::FileName:
    case Collector::Command:
        if (ch == '|') {
            std::string text;
            // Text and state are taken out before anything runs. The display writes through the
            // same output and comes back into this function, which would otherwise go on
            // collecting the shown file as part of the name.
            text.swap(collected_);
            const Collector which = collector_;
            collector_ = Collector::None;
            if (which == Collector::FileName) {
                display_.displayFromCode(text);
            } else {
                runCommand(text);
            }
            return {};
        }
        if (ch == '\r' || ch == '\n') {
            // A name or command line never spans lines: an unclosed code
            // ends with its line instead of swallowing all later output.
            collector_ = Collector::None;
            collected_.clear();
            // The line end itself is still passed on, so the lines around the unclosed code keep
            // their layout.
            return std::string(1, static_cast<char>(ch));
        }
        // Past the limit characters are dropped but collecting goes on, so the closing '|' is
        // still recognised and the excess does not spill onto the screen.
        if (collected_.size() < kCollectLimit) collected_.push_back(static_cast<char>(ch));
        return {};
    case Collector::Colour:
        collected_.push_back(platform::upCaseChar(static_cast<char>(ch)));
        // Two hex digits make the attribute: "1f" is raised to "1F" and sets 0x1F.
        if (collected_.size() == 2) {
            term_.out.setCurrentAttr(platform::hexToByte(collected_));
            term_.out.sendAttribute();
            collector_ = Collector::None;
            collected_.clear();
        }
        return {};
    case Collector::Prompt:
        collected_.push_back(platform::upCaseChar(static_cast<char>(ch)));
        // Three characters make the number, so "042" shows prompt 42. The collector is reset
        // before promptCode because the prompt may hold codes of its own.
        if (collected_.size() == 3) {
            const int32_t number = platform::strToInt(collected_);
            collector_ = Collector::None;
            collected_.clear();
            return promptCode(number, true);
        }
        return {};
    case Collector::None: break;
    }
    if (kPending_) {
        // Cleared before the call, since kCode may write a prompt whose characters come back
        // through here; the first of them would otherwise be taken as another ^K's second
        // character.
        kPending_ = false;
        return kCode(static_cast<uint8_t>(platform::upCaseChar(static_cast<char>(ch))), true);
    }
    if (fPending_) {
        fPending_ = false;
        return fCode(static_cast<uint8_t>(platform::asciiUpCaseChar(static_cast<char>(ch))), true);
    }
    switch (ch) {
    case kCtrlA: term_.input.waitForKeys("\r"); return {};
    case kCtrlF: fPending_ = true; return {};
    // Sent straight to the caller's line instead of being returned as text.
    case kBell: term_.fossil.sendChar(kBell); return {};
    case kCtrlK: kPending_ = true; return {};
    case kCtrlW: delay(1000); return {};
    case kCtrlX:
        // When the configuration forbids it, no collector starts: ^X vanishes and the characters
        // after it, '|' included, are handled as ordinary output.
        if (host_.config().commandCodesAllowed()) {
            collector_ = Collector::Command;
            collected_.clear();
        }
        return {};
    // A DOS end-of-file mark yields nothing, so one left at the end of a text does not show.
    case kCtrlZ: return {};
    default: return std::string(1, static_cast<char>(ch));
    }
}

// Uses the same case folding per code as expandCode, so that measuring and showing pick the same
// entry. Codes other than ^F and ^K have no text and measure as empty.
std::string ControlCodes::codeText(uint8_t code, uint8_t ch) {
    if (code == kCtrlF) return fCode(static_cast<uint8_t>(platform::asciiUpCaseChar(static_cast<char>(ch))), false);
    if (code == kCtrlK) return kCode(static_cast<uint8_t>(platform::upCaseChar(static_cast<char>(ch))), false);
    return {};
}

// A number outside 1 to 65535, such as the 0 from "000" after ^K], counts as an empty prompt and
// the host is not asked for it.
std::string ControlCodes::promptCode(int number, bool effects) {
    return showText(number > 0 && number <= 0xFFFF ? prompt(number) : std::string(), effects);
}

// With effects on, the text is written here and the result is empty, so that the caller of this
// method does not show it a second time. With effects off it is returned and nothing is written.
std::string ControlCodes::showText(const std::string& text, bool effects) {
    // Past the nesting limit a prompt is shown as it reads, codes and all
    // left uninterpreted, so a prompt that names itself comes to an end.
    if (!effects || promptDepth_ >= kMaxPromptNesting) return visibleText(text);
    if (text.empty()) return {};
    // Takes the count back on every way out of the write, exceptions included. A missed decrement
    // would use up the nesting limit and leave later prompts uninterpreted.
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } depth{++promptDepth_};
    term_.out.write(text);
    return {};
}

// Expects ch already upper-cased. Cases that change the line, the screen or the collector test
// effects first, and a character without a case gives empty text.
std::string ControlCodes::kCode(uint8_t ch, bool effects) {
    const ExitInfoRecord& info = host_.exitInfo();
    const auto user = info.user();
    switch (ch) {
    case '1': return intToStr(user.msgArea());
    case '2': return intToStr(user.fileArea());
    case 'A': return intToStr(info.totalCalls());
    case 'B': return info.lastCaller();
    case 'C': return msgInfoWord(4);
    case 'D': return msgInfoWord(0);
    case 'E': return msgInfoWord(2);
    case 'F': return intToStr(info.pageCount());
    // Day names are consecutive prompts: weekday 0 takes the first one's number, weekday 3 the
    // number three above it.
    case 'G': return promptCode(prompt::kFirstDayName + term_.clock.dosNow().weekday, effects);
    case 'S': {
        // A coloured name keeps its colour; three letters of it are shown.
        const std::string name = prompt(prompt::kFirstDayName + term_.clock.dosNow().weekday);
        const std::string colour = colourPrefix(name);
        // "`A7:Monday" becomes "`A7:Mon". Cutting three characters off the whole string would give
        // just "`A7".
        return showText(colour + name.substr(colour.size(), 3), effects);
    }
    case 'H': return userCount();
    case 'I': return platform::timeText(term_.clock.dosNow(), false, false);
    case 'J': return date(platform::dateText(term_.clock.dosNow()));
    case 'M': return intToStr(user.elapsed());
    case 'N':
    case 'P': return "00";
    case 'O': return intToStr(info.timeLeft());
    case 'R': return intToStr(info.lineSpeed());
    case 'V': return info.eventTime();
    case 'W': return platform::padLeft(intToStr(host_.nodeNumber()), 2, '0');
    case 'X':
        // Dropping DTR tells a modem to hang up. A local logon has no line to drop.
        if (effects && !term_.state.localLogon) term_.fossil.setDtr(false);
        return {};
    case '[':
        // Starts the collector and no more; the attribute is set in expandCode once both digits
        // are in. Started while measuring, it would swallow the next two characters really shown.
        if (effects) {
            collector_ = Collector::Colour;
            collected_.clear();
        }
        return {};
    case '\\':
        if (effects) term_.out.clrEol();
        return {};
    case ']':
        if (effects) {
            collector_ = Collector::Prompt;
            collected_.clear();
        }
        return {};
    case '!':
        if (effects) {
            collector_ = Collector::FileName;
            collected_.clear();
        }
        return {};
    default: return {};
    }
}

std::string ControlCodes::fCode(uint8_t ch, bool effects) {
    const ExitInfoRecord& info = host_.exitInfo();
    const auto user = info.user();
    // Bits count from 0 at the low end, so a value of 0x08 is on for n = 3.
    const auto bit = [](uint8_t value, int n) { return ((value >> n) & 1) != 0; };
    switch (ch) {
    case 'A': return user.name();
    case 'B': return user.location();
    case 'C': return "Unknown";
    case 'D': return user.dataPhone();
    case 'E': return user.voicePhone();
    case 'F': return date(user.lastDate());
    case 'G': return user.lastTime();
    case 'H': return flagString(user.flags(0));
    case 'I': return flagString(user.flags(1));
    case 'J': return flagString(user.flags(2));
    case 'K': return flagString(user.flags(3));
    case 'L': return intToStr(user.credit());
    case 'M': return intToStr(user.msgsPosted());
    case 'N': return intToStr(user.highRead());
    case 'O': return intToStr(user.security());
    case 'P': return intToStr(user.timesCalled());
    case 'Q': return intToStr(user.uploads());
    case 'R': return intToStr(user.uploadsK());
    case 'S': return intToStr(user.downloads());
    case 'T': return intToStr(user.downloadsK());
    case 'U': return intToStr(user.elapsed());
    case 'V': return intToStr(user.screenLength());
    case 'W': return firstName(user.name());
    case 'X': return onOff(bit(user.attribute(), 3), effects);
    case 'Y': return onOff(bit(user.attribute(), 2), effects);
    case 'Z': return onOff(bit(user.attribute(), 1), effects);
    case '0': return onOff(bit(user.attribute(), 6), effects);
    case '1': return onOff(bit(user.attribute(), 7), effects);
    case '2': return onOff(bit(user.attribute2(), 0), effects);
    case '8': return onOff(bit(user.attribute2(), 1), effects);
    case ';': return onOff(bit(user.attribute2(), 2), effects);
    case '(': return onOff(bit(user.attribute2(), 7), effects);
    case '3': return user.handle();
    case '4': return date(user.firstDate());
    case '5': return date(user.birthDate());
    case '6': return date(user.subscriptionDate());
    case '<': return promptCode(prompt::kFirstDateFormat + user.dateFormat(), effects);
    case '=': return onOff(!user.forwardTo().empty(), effects);
    case '>': return user.forwardTo().empty() ? promptCode(prompt::kNoForwarding, effects) : user.forwardTo();
    case '?': return ratio(user.downloads(), user.uploads());
    case '@': return ratio(user.downloadsK(), user.uploadsK());
    case '[': return intToStr(info.downloadLimit());
    case '\\': return host_.languageName();
    case ']': return user.comment();
    case '$': return user.address1();
    case '%': return user.address2();
    case '&': return user.address3();
    case '\'': return promptCode(prompt::kFirstSex + user.sex(), effects);
    case '!': return std::string(1, user.defaultProtocol());
    case '#': return groupName('F', user.fileGroup());
    case ')': return groupName('M', user.msgGroup());
    case '*': return intToStr(user.fileGroup());
    case '+': return intToStr(user.msgGroup());
    default: return {};
    }
}

// offset counts bytes, so 0, 2 and 4 are the record's first three 16-bit words. The file is opened
// anew for each code, and one that cannot be opened or read shows as "0".
std::string ControlCodes::msgInfoWord(size_t offset) const {
    File file;
    const std::string dir = platform::addBackslash(host_.config().msgBasePath());
    if (!file.open(files_.hostPath(dir + "MsgInfo.Bbs"), File::Mode::Read, Share::DenyNone)) return "0";
    // A short file leaves the counters it does not hold at 0.
    MsgInfoRecord record;
    if (file.readAt(0, record.data(), MsgInfoRecord::kSize) < 0) return "0";
    return intToStr(record.u16(offset));
}

std::string ControlCodes::userCount() const {
    File file;
    const std::string dir = platform::addBackslash(host_.config().msgBasePath());
    if (!file.open(files_.hostPath(dir + "Users.Bbs"), File::Mode::Read, Share::DenyNone)) return "0";
    // Whole records are counted and a partial one at the end is left out. A negative size counts
    // as an empty file.
    const int64_t records = std::max<int64_t>(file.size(), 0) / UserRecord::kSize;
    return intToStr(static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX)));
}

// Group 0 means no group. Both directories are joined to the file name as they stand, so they must
// end in a separator; the start directory is tried first.
std::string ControlCodes::groupName(char kind, uint16_t group) const {
    if (group == 0) return {};
    const std::string name = std::string(1, kind) + "GROUPS.RA";
    File file;
    const std::string startDir = host_.startDir();
    const std::string bbsDir = host_.bbsDir();
    if (!file.open(files_.hostPath(startDir + name), File::Mode::Read, Share::DenyNone) &&
        !file.open(files_.hostPath(bbsDir + name), File::Mode::Read, Share::DenyNone))
        return {};
    GroupRecord record;
    // Groups count from 1, so group 3 starts at twice the record size. A group past the end of the
    // file reads short and gets an empty name.
    const long got = file.readAt(int64_t{group - 1} * GroupRecord::kSize, record.data(), GroupRecord::kSize);
    if (got != static_cast<long>(GroupRecord::kSize)) return {};
    return record.name();
}

void ControlCodes::runCommand(const std::string& commandLine) {
    auto& out = term_.out;
    // Saves the whole screen, so that after the command the text around the ^X code continues
    // where it was.
    const term::SavedScreen saved = out.saveScreen(1, 1, platform::CellScreen::kCols, platform::CellScreen::kRows);
    out.screen().clearScreen();
    host_.runCommand(commandLine);
    out.restoreScreen(saved);
}

// A host that returns true has done the waiting itself. Otherwise each round polls the keys and
// then waits until the end time at the latest.
void ControlCodes::delay(int ms) {
    if (host_.delay(ms)) return;
    // A wait that comes back twice without the clock moving has input the
    // door cannot take in yet (a full key buffer): further waits would not
    // block either, so the delay ends there rather than spin.
    const platform::TimeMs end = term_.clock.nowMs() + ms;
    // Stalls add up over the whole delay; a wait that did move the clock does not reset the count.
    int stalls = 0;
    while (term_.clock.nowMs() < end) {
        const platform::TimeMs before = term_.clock.nowMs();
        term_.input.keyWaiting();
        term_.input.idleWait(end);
        if (term_.clock.nowMs() == before && ++stalls >= 2) return;
    }
}

}  // namespace lantra::door
