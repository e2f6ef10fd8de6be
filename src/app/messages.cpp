#include "app/messages.h"

#include <unistd.h>

#include <cstdio>

#include "app/lantra.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/window.h"

namespace lantra::app {

namespace {
constexpr uint8_t kFieldFill = 0xB0;
constexpr uint8_t kMaxMessage = 71;
// How long shown messages wait for the caller's key.
constexpr int kMessageWaitTenths = 9999;
}  // namespace

std::string NodeMessages::messageFile(int node) const {
    return program_.board().nodeFiles().messages(node);
}

// The sender's name and the text go in as literal text: the receiving door
// shows the block with its colour and control codes interpreted, so a name
// or a message holding codes could otherwise show files or run programs on
// the other node.
std::string NodeMessages::messageBlock(const std::string& senderName, int fromNode, const std::string& typed) {
    const std::string sender = term::literalText(senderName);
    const std::string text = term::literalText(typed);
    // The prompt is padded by the length of the name as given, not of its literal form, so that
    // name and prompt together fill 50 columns: a name of 10 leaves 40 for the 24-character
    // prompt.
    std::string block = "\x0C\x0B[1F\x0B\\ * Message from " + sender + " at node: " +
                        platform::padRight(platform::intToStr(fromNode), 3) +
                        platform::padLeft("(Press ENTER when ready)", 50 - static_cast<int>(senderName.size())) + "\r\n";
    block += "\r\n";
    block += "\x0B[0B  " + text + "\r\n";
    block += "\r\n";
    return block;
}

bool NodeMessages::appendToNode(int node, const std::string& bytes) {
    const std::string host = program_.board().hostPath(messageFile(node));
    if (appendMessage(host, bytes)) return true;
    program_.session().logWrite("Couldn't write internode message.");
    return false;
}

bool NodeMessages::appendNodeLine(int node, const std::string& line) { return appendToNode(node, line + "\r\n"); }

bool NodeMessages::writeNodeMessage(int node, const std::string& text) {
    const auto& user = program_.session().exitInfo().user();
    const std::string sender = program_.state().handleSwitch ? user.handle() : user.name();
    return appendToNode(node, messageBlock(sender, program_.session().nodeNumber(), text));
}

uint16_t NodeMessages::nextNodeNumber(const std::string& prompt, uint8_t maxLen) {
    if (platform::trim(pending_).empty()) {
        pending_.clear();
        auto& out = program_.term().out;
        out.gotoXY(1, program_.list().screenLength());
        out.write("`A27: " + prompt + "`F7:`E:");
        const uint8_t end = term::editLine(program_.term(), pending_, maxLen, term::charSet(" 0123456789"),
                                           term::charSet("\r\x1B"), kFieldFill);
        if (end == 27) {
            pending_.clear();
            return 0;
        }
    }
    const std::string word = platform::nextWord(pending_, true);
    const int32_t n = platform::strToInt(word);
    // A number no node can have is refused like an idle node.
    return static_cast<uint16_t>(n < 0 || n > 65535 ? 65535 : n);
}

void NodeMessages::refuseNode(int node) {
    program_.term().out.gotoXY(1, program_.list().screenLength());
    program_.term().out.write("`A79: ERROR: Illegal nodenumber (Node:" + platform::intToStr(node) + ")`E:");
    program_.session().delay(2000);
}

void NodeMessages::sendOnlineMessage() {
    auto& out = program_.term().out;
    const int lastRow = program_.list().screenLength();
    pending_.clear();
    do {
        const uint16_t node = nextNodeNumber("Node(s): ", 50);
        const bool busy = node != 0 && node <= kMaxNodeNumber &&
                          platform::fileExists(program_.board().files(), program_.board().nodeFiles().busy(node));
        if (!busy) {
            refuseNode(node);
            pending_.clear();
            return;
        }
        ui::drawWindow(out, "(Online Message)", 2, 10, 75, 3, false);
        out.gotoXY(4, 11);
        out.write("`F15:");
        std::string text;
        const uint8_t end = term::editLine(program_.term(), text, kMaxMessage, term::charRange(' ', 255),
                                           term::charSet("\r\x1B"), kFieldFill);
        if (end == 27) {
            pending_.clear();
            return;
        }
        writeNodeMessage(node, text);
        out.gotoXY(1, lastRow);
        out.write("`A31: Sending message to node: " + platform::intToStr(node) + "`E:");
        program_.session().delay(1000);
    } while (!platform::trim(pending_).empty());
}

void NodeMessages::restoreUnshown() {
    door::restoreMessages(program_.board().hostPath(messageFile(program_.session().nodeNumber())));
}

bool NodeMessages::showIncomingMessages() {
    // Showing clears the screen, and clearing the screen shows messages.
    if (showing_) return false;
    showing_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{showing_};
    const std::string name = messageFile(program_.session().nodeNumber());
    const std::string host = program_.board().hostPath(name);
    if (!door::messagesWaiting(host)) return false;
    const auto bytes = takeMessages(host);
    if (!bytes) return false;
    program_.list().clearScreenCodes();
    door::writeMessageLines(program_.term().out, *bytes);
    // The caller lets go of the messages with one answer: the Enter of
    // their own last ^A, or else any key (or the wait's time-out). Until
    // then they are not shown to the end, and whatever ends the session
    // meanwhile puts them back for the BBS.
    if (!door::endsWaitingForEnter(*bytes)) program_.pause(kMessageWaitTenths);
    doneWithMessages(host);
    return true;
}

}  // namespace lantra::app
