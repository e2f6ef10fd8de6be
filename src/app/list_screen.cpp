#include "app/list_screen.h"
#include "app/version.h"
#include "door/prompts.h"

#include "platform/text.h"

namespace lantra::app {

using platform::intToStr;
using platform::padLeft;
using platform::padRight;
using platform::replicate;

namespace {
constexpr char kRule = '\xC4';
}  // namespace

// A record that never set the length says 0; that footer would land on the
// title line. Longer screens than the local 25 rows end on its last one.
int ListScreen::screenLength() const {
    const int length = kit_.exitInfo().user().screenLength();
    return length == 0 || length > platform::CellScreen::kRows ? platform::CellScreen::kRows : length;
}

void ListScreen::clearScreenCodes() {
    const std::string codes = term::clearScreenCodes(kit_.term().state);
    if (!codes.empty()) kit_.out().write(codes);
}

void ListScreen::drawHeader(bool full) {
    auto& out = kit_.out();
    if (full) clearScreenCodes();
    out.gotoXY(1, 1);
    out.write("`F15:`B1:`E: \xF0 ");
    out.write(padRight(kit_.config().systemName(), 42));
    out.write("\xB3 ");
    out.writeLn(std::string("`F11:Marblecrest ") + kProduct + "`B0:`F14:");
    if (!full) return;
    out.writeLn();
    std::string columns = "No. " + padRight("Name", 35) + " " + padRight("City", 20) + " " + padRight("Speed", 6) +
                          " " + padRight("Calls", 5) + " Q";
    if (app_.isSysop) columns += "CHME";
    out.writeLn(columns);
    std::string rules = "`F12:" + replicate(kRule, 3) + " " + replicate(kRule, 35) + " " + replicate(kRule, 20) + " " +
                        replicate(kRule, 6) + " " + replicate(kRule, 5) + " " + replicate(kRule, 1);
    if (app_.isSysop) rules += "`F12:" + replicate(kRule, 4);
    out.writeLn(rules);
}

void ListScreen::drawEntry(int node) {
    auto& out = kit_.out();
    const door::NodeStatusRecord record = nodes_.readNodeStatus(node);
    if (node > app_.nodeCount) {
        out.clrEol();
        out.writeLn();
        out.clrEol();
        out.writeLn();
        return;
    }
    out.write("`F15:" + padLeft(intToStr(node), 3) + " ");
    if (nodes_.shownAsIdle(node, record)) {
        out.write("`F8:`E:");
        out.writeLn(term::literalText(nodes_.idleText(node)));
        out.writeLn("`E:");
        return;
    }
    if (record.name().empty()) {
        out.writeLn("`F12:* There is someone logging on *`E:");
        out.clrEol();
        out.writeLn();
        return;
    }
    std::string city = record.city();
    if (city.size() > 20) city.resize(20);
    const std::string shownName = app_.handleSwitch ? record.handle() : record.name();
    const std::string speed = record.speed() == 0 ? std::string("Local") : intToStr(record.speed());
    std::string line = padRight(shownName, 35) + " " + padRight(city, 20) + " " + padLeft(speed, 6) + " " +
                       padLeft(intToStr(record.calls()), 5);
    const uint8_t flags = record.nodeFlags();
    line += (flags & 0x08) ? " Q" : "  ";
    if (app_.isSysop) {
        line += (flags & 0x02) ? 'C' : ' ';
        line += (flags & 0x01) ? 'H' : ' ';
        line += nodes_.messageWaiting(node) ? '+' : ' ';
        line += nodes_.kickOffPending(node) ? '!' : ' ';
    } else {
        line += "    ";
    }
    out.write(term::literalText(line));
    out.clrEol();
    out.writeLn();
    out.write("    `F12:\xC0\xC4`F11: ");
    out.write(term::literalText(nodes_.activityText(node, record.status(), record.statusNote())));
    out.clrEol();
    out.writeLn();
}

void ListScreen::drawNodeList(int top) {
    auto& out = kit_.out();
    out.write("`B0:");
    out.gotoXY(1, 5);
    app_.redrawRequested = false;
    const int last = (top + app_.pageSize - 1) & 0xFF;
    if (last < top) return;  // a page running past node 255 draws nothing
    const platform::DosFiles::ListingPass pass(kit_.files());
    for (int node = top; node <= last; ++node) drawEntry(node);
}

void ListScreen::warnTimeLeft(uint16_t minutesLeft) {
    timeWarning_ = "`A15:`B1:`E: " + kit_.getPrompt(door::prompt::kTimeRemaining) + " " + intToStr(minutesLeft) + " " + kit_.getPrompt(door::prompt::kMinutes) + "!";
    timeWarningUntil_ = kit_.clock().nowMs() + kTimeWarningMs;
    // Drawn from inside a wait: the screen is left as the wait found it.
    auto& out = kit_.out();
    const int col = out.whereX(), row = out.whereY();
    const uint8_t attr = out.currentAttr();
    drawTimeWarning();
    out.write("\a`A" + intToStr(attr) + ":");
    out.gotoXY(col, row);
}

bool ListScreen::drawTimeWarning() {
    if (timeWarning_.empty() || kit_.clock().nowMs() >= timeWarningUntil_) return false;
    auto& out = kit_.out();
    out.gotoXY(1, screenLength());
    out.write(timeWarning_);
    return true;
}

void ListScreen::drawFooter(int top, bool active) {
    if (kit_.statusLineMode() != door::StatusLine::kHidden) return;
    if (drawTimeWarning()) return;
    auto& out = kit_.out();
    const int row = screenLength();
    out.gotoXY(1, row);
    out.write("`F15:`B1:");
    out.write(top + app_.pageSize - 1 < app_.nodeCount ? std::string(" \x1F \xB3") : std::string("   \xB3"));
    out.write(top > 1 ? std::string(" \x1E \xB3") : std::string("   \xB3"));
    if (active) {
        out.write(" `F12:H`F15:)elp \xB3 `F12:M`F15:)enu \xB3 `F12:ESC`F15: Quit \xB3 ( )`E:\b\b");
    } else {
        out.write(" The online information is not updated.`E:");
    }
    const int col = out.whereX();
    const unsigned left = kit_.exitInfo().timeLeft();
    const std::string hours = padLeft(intToStr(static_cast<int32_t>(left / 60)), 2);
    // A hundred hours or more would reach column 80, and writing there on
    // the last row scrolls the whole screen: such a time starts further left.
    out.gotoXY(62 - (static_cast<int>(hours.size()) - 2), row);
    out.write("`F11:(Time left: " + hours + ":" + padLeft(intToStr(static_cast<int32_t>(left % 60)), 2, '0') + ")");
    out.gotoXY(col, row);
}

}  // namespace lantra::app
