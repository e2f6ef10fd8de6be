/*
 * Paints the node list on fixed rows: the title and headings take rows 1 to 4, the two-line
 * entries start at row 5, and the footer sits on the row that screenLength gives. Each entry is
 * asked of nodes_ as it is drawn, while the page size, the sysop flag and the redraw flag come
 * from the shared app state. A time warning borrows the footer row until its deadline, which is
 * why drawFooter asks drawTimeWarning before it writes anything.
 */
#include "app/list_screen.h"
#include "door/prompts.h"
#include "nodes/version.h"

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
    // A 24-line caller keeps 24, while 50 or 0 gives 25.
    const int length = session_.exitInfo().user().screenLength();
    return length == 0 || length > platform::CellScreen::kRows ? platform::CellScreen::kRows : length;
}

void ListScreen::clearScreenCodes() {
    const std::string codes = term::clearScreenCodes(term_.state);
    if (!codes.empty()) term_.out.write(codes);
}

// Without full, the title is rewritten in place and nothing is cleared. With full, the headings
// land on row 3 and the rules on row 4, just above the row 5 where drawNodeList starts.
void ListScreen::drawHeader(bool full) {
    auto& out = term_.out;
    if (full) clearScreenCodes();
    out.gotoXY(1, 1);
    out.write("`F15:`B1:`E: \xF0 ");
    out.write(padRight(session_.config().systemName(), 42));
    out.write("\xB3 ");
    out.writeLn(std::string("`F11:Marblecrest ") + nodes::kProduct + "`B0:`F14:");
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

// Each branch must end exactly two lines further down, because drawNodeList positions the cursor
// once and lets the entries follow one another.
void ListScreen::drawEntry(int node) {
    using Kind = nodes::NodeEntry::Kind;
    auto& out = term_.out;
    const nodes::NodeEntry entry = nodes_.entry(node);
    // Both lines are wiped so that an entry from an earlier page does not stay visible.
    if (entry.kind == Kind::Unused) {
        out.clrEol();
        out.writeLn();
        out.clrEol();
        out.writeLn();
        return;
    }
    out.write("`F15:" + padLeft(intToStr(node), 3) + " ");
    if (entry.kind == Kind::Idle) {
        out.write("`F8:`E:");
        out.writeLn(term::literalText(entry.text));
        out.writeLn("`E:");
        return;
    }
    if (entry.kind == Kind::LoggingOn) {
        out.writeLn("`F12:* There is someone logging on *`E:");
        out.clrEol();
        out.writeLn();
        return;
    }
    const std::string speed = entry.speed == 0 ? std::string("Local") : intToStr(entry.speed);
    // The widths repeat those of the headings: 75 columns up to Q, 79 with the four sysop flags.
    // Padding comes before literalText, so it counts the plain characters.
    std::string line = padRight(entry.name, 35) + " " + padRight(entry.city, 20) + " " + padLeft(speed, 6) + " " +
                       padLeft(intToStr(entry.calls), 5);
    line += entry.quiet ? " Q" : "  ";
    // These stand under CHME: '+' marks waiting mail in the M column, '!' a pending kick-off in
    // the E column.
    if (app_.isSysop) {
        line += entry.wantsChat ? 'C' : ' ';
        line += entry.hidden ? 'H' : ' ';
        line += entry.mailWaiting ? '+' : ' ';
        line += entry.kickOffPending ? '!' : ' ';
    } else {
        line += "    ";
    }
    out.write(term::literalText(line));
    out.clrEol();
    out.writeLn();
    out.write("    `F12:\xC0\xC4`F11: ");
    out.write(term::literalText(entry.text));
    out.clrEol();
    out.writeLn();
}

void ListScreen::drawNodeList(int top) {
    auto& out = term_.out;
    out.write("`B0:");
    out.gotoXY(1, 5);
    app_.redrawRequested = false;
    // With nine entries a page, top 247 ends at 255 and is drawn; top 250 gives 258, which wraps
    // to 2.
    const int last = (top + app_.pageSize - 1) & 0xFF;
    if (last < top) return;  // a page running past node 255 draws nothing
    const platform::DosFiles::ListingPass pass(board_.files());
    for (int node = top; node <= last; ++node) drawEntry(node);
}

void ListScreen::warnTimeLeft(uint16_t minutesLeft) {
    timeWarning_ = "`A15:`B1:`E: " + session_.prompt(door::prompt::kTimeRemaining) + " " + intToStr(minutesLeft) + " " + session_.prompt(door::prompt::kMinutes) + "!";
    timeWarningUntil_ = session_.clock().nowMs() + kTimeWarningMs;
    // Drawn from inside a wait: the screen is left as the wait found it.
    auto& out = term_.out;
    // Position and colour are taken before drawTimeWarning changes them, and put back afterwards.
    const int col = out.whereX(), row = out.whereY();
    const uint8_t attr = out.currentAttr();
    drawTimeWarning();
    out.write("\a`A" + intToStr(attr) + ":");
    out.gotoXY(col, row);
}

bool ListScreen::drawTimeWarning() {
    // The text is not erased when it expires; the deadline alone retires it, and a newer warning
    // replaces both.
    if (timeWarning_.empty() || session_.clock().nowMs() >= timeWarningUntil_) return false;
    auto& out = term_.out;
    out.gotoXY(1, screenLength());
    out.write(timeWarning_);
    return true;
}

void ListScreen::drawFooter(int top, bool active) {
    if (session_.statusLineMode() != door::StatusLine::kHidden) return;
    if (drawTimeWarning()) return;
    auto& out = term_.out;
    const int row = screenLength();
    out.gotoXY(1, row);
    out.write("`F15:`B1:");
    // The down arrow means nodes remain below: with top 1 and nine a page, nine nodes show none
    // and ten show it.
    out.write(top + app_.pageSize - 1 < nodes_.nodeCount() ? std::string(" \x1F \xB3") : std::string("   \xB3"));
    out.write(top > 1 ? std::string(" \x1E \xB3") : std::string("   \xB3"));
    if (active) {
        out.write(" `F12:H`F15:)elp \xB3 `F12:M`F15:)enu \xB3 `F12:ESC`F15: Quit \xB3 ( )`E:\b\b");
    } else {
        out.write(" The online information is not updated.`E:");
    }
    // The two backspaces left the cursor between the brackets; it returns there once the time is
    // written.
    const int col = out.whereX();
    const unsigned left = session_.exitInfo().timeLeft();
    const std::string hours = padLeft(intToStr(static_cast<int32_t>(left / 60)), 2);
    // A hundred hours or more would reach column 80, and writing there on
    // the last row scrolls the whole screen: such a time starts further left.
    out.gotoXY(62 - (static_cast<int>(hours.size()) - 2), row);
    out.write("`F11:(Time left: " + hours + ":" + padLeft(intToStr(static_cast<int32_t>(left % 60)), 2, '0') + ")");
    out.gotoXY(col, row);
}

}  // namespace lantra::app
