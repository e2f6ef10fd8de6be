#include "app/sysop_actions.h"

#include "app/lantra.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::app {

namespace {
constexpr uint8_t kCtrlX = 0x18;
constexpr uint8_t kFieldFill = 0xB0;
constexpr uint8_t kNodeListLength = 50;
constexpr uint8_t kValueLength = 5;
constexpr const char* kNodesPrompt = "Node(s): ";
constexpr const char* kLevelNodesPrompt = "Node(S): ";
}  // namespace

// programDir is joined as it stands and must end in a separator. The command "S 50" yields ^X, the
// directory, then "HERON.EXE S 50|".
std::string SysopActions::commandLine(std::string_view programDir, std::string_view command) {
    std::string line(1, static_cast<char>(kCtrlX));
    line += programDir;
    line += "HERON.EXE ";
    line += command;
    line += '|';
    return line;
}

std::string SysopActions::commentWord(std::string comment) {
    for (char& c : comment) {
        if (c == ' ') c = '_';
    }
    return comment;
}

bool SysopActions::commentCharAllowed(uint8_t c) { return c >= ' ' && c != '|' && c != '*'; }

// Text left over from an earlier prompt is dropped first, so it cannot be taken for nodes. The
// loop then goes on while pending input remains.
template <class Act>
void SysopActions::forEachNode(const std::string& prompt, Act act) {
    auto& messages = program_.messages();
    messages.clearPending();
    do {
        const uint16_t node = messages.nextNodeNumber(prompt, kNodeListLength);
        if (node == 0) {
            messages.clearPending();
            return;
        }
        if (node > kMaxNodeNumber) {
            messages.refuseNode(node);
            // continue in a do-while jumps to the condition, so a refused number does not stop the
            // rest of the list from being served.
            continue;
        }
        act(node);
    } while (!platform::trim(messages.pending()).empty());
}

uint16_t SysopActions::askValue(const std::string& prompt) {
    auto& messages = program_.messages();
    for (;;) {
        // Cleared before the prompt so that the number is freshly typed, and after it so that any
        // remainder is not read as a node number by forEachNode.
        messages.clearPending();
        const uint16_t value = messages.nextNodeNumber(prompt, kValueLength);
        messages.clearPending();
        // The 16-bit result can reach 65535; anything above 32767 is asked for again.
        if (value <= kMaxValue) return value;
    }
}

void SysopActions::sendCommand(const std::string& prompt, const std::string& command) {
    const std::string line = commandLine(program_.board().boardFiles().programDir(), command);
    forEachNode(prompt, [&](int node) { program_.messages().appendNodeLine(node, line); });
}

bool SysopActions::kickOff(int node) {
    const std::string host = program_.board().hostPath(program_.board().nodeFiles().exitSemaphore(node, "0"));
    for (int attempt = 0; attempt < kKickOffAttempts; ++attempt) {
        platform::File file;
        if (file.open(host, platform::File::Mode::CreateOrTruncate, platform::Share::DenyNone)) return true;
    }
    program_.session().logWrite("Couldn't kick off user..;(");
    return false;
}

void SysopActions::comment() {
    auto& out = program_.term().out;
    out.gotoXY(1, program_.list().screenLength() - 1);
    out.write("`A112:`E: Comment: ");
    term::CharSet allowed;
    for (int c = 0; c < 256; ++c) allowed[static_cast<size_t>(c)] = commentCharAllowed(static_cast<uint8_t>(c));
    std::string text;
    const uint8_t end =
        term::editLine(program_.term(), text, kMaxComment, allowed, term::charSet("\r\x1B"), kFieldFill);
    if (end == 27) return;
    sendCommand(kLevelNodesPrompt, "C " + commentWord(text));
}

void SysopActions::help() {
    auto& list = program_.list();
    list.clearScreenCodes();
    program_.menus().showHelpFile(program_.state().helpPath + "SYSOP.HLP", "SysOp functions");
    list.drawHeader(true);
}

void SysopActions::run(uint16_t code) {
    using namespace sysop_code;
    // The menu offers these to sysops only; the right is checked here too.
    if (!program_.state().isSysop) return;
    switch (code) {
    case kLockOut: sendCommand(kNodesPrompt, "L"); break;
    // The result is not used here: after a failure the remaining nodes are still served.
    case kKickOff: forEachNode(kNodesPrompt, [this](int node) { kickOff(node); }); break;
    case kSecurity: {
        const uint16_t level = askValue("New SecurityLevel: ");
        sendCommand(kLevelNodesPrompt, "S " + platform::intToStr(level));
        break;
    }
    case kComment: comment(); break;
    case kGiveTime: {
        const uint16_t minutes = askValue("Add Minutes: ");
        sendCommand(kNodesPrompt, "T " + platform::intToStr(minutes));
        break;
    }
    case kHelp: help(); break;
    default: break;
    }
}

}  // namespace lantra::app
