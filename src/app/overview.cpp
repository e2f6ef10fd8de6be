/*
 * Shows all nodes at once as a grid of 16 by 16 one-character cells with a legend beside it.
 * drawOverview lays down the frame, the legend and a dot in each cell; refreshOverview then writes
 * just the cells of existing nodes, so the frame has to be drawn first. Both depend on the same
 * coordinates, with the first cell at column 6, row 6.
 */
#include "app/overview.h"

#include <array>

#include "platform/text.h"

namespace lantra::app {

namespace {

constexpr int kGridNodes = 256;
// The symbols must agree with what cellText returns. The size must match the list as well: a spare
// element would be a null pointer handed to write.
constexpr std::array<const char*, 11> kLegend = {
    "`F08:\xFE `F15:= `F11:waiting for call.",
    "`F12:? `F15:= `F11:Someone logging in.",
    "`F14:B `F15:= `F11:User browsing the BBS.",
    "`F14:F `F15:= `F11:  doing a filetransfer.",
    "`F14:M `F15:= `F11:  Reading or posting msgs.",
    "`F14:E `F15:= `F11:  in an external program.",
    "`F14:C `F15:= `F11:  is chatting.",
    "`F14:Q `F15:= `F11:  answering an questionary.",
    "`F14:R `F15:= `F11:  is in the RTC.",
    "`F15:+ `F15:= `F11:New user logging in.",
    "`F07:\xFA `F15:= `F11:Unused node.",
};
// Indexed by status 0 to 6, so the order matters: 0 is B, 4 is C.
constexpr char kStatusLetters[] = "BFMECQR";

// Spans columns 5 to 37, the same 33 characters as a grid row with its borders.
std::string rule(char left, char cross, char right) {
    std::string text = "`F08:    ";
    text += left;
    for (int i = 0; i < 15; ++i) {
        text += '\xC4';
        text += cross;
    }
    text += '\xC4';
    text += right;
    return text;
}

}  // namespace

// The order decides: idle comes before the empty name, and an empty name before the status, which
// is not looked at while someone is still logging in.
std::string Overview::cellText(int node, const door::NodeStatusRecord& record) const {
    if (nodes_.shownAsIdle(node, record)) return "`F8:\xFE";
    if (record.name().empty()) return "`F12:?";
    uint8_t status = record.status();
    if (status == 7) return "`F15:+";
    // 255 is shown as E, like status 3.
    if (status == 255) status = 3;
    if (status <= 6) return std::string("`F14:") + kStatusLetters[status];
    // A status the BBS does not define: busy, doing something unknown.
    return "`F14:?";
}

void Overview::drawOverview() {
    auto& out = out_;
    list_.drawHeader(false);
    out.writeLn();
    out.gotoXY(43, 4);
    out.write("`F14: Overview of whats happing in ALL");
    out.gotoXY(43, 5);
    out.write("`F14: the available nodes");
    for (size_t i = 0; i < kLegend.size(); ++i) {
        out.gotoXY(43, 7 + static_cast<int>(i));
        out.write(kLegend[i]);
    }
    out.write("`B0:");
    // The legend moved the cursor, so the grid starts again from column 1. Its sixteen rows then
    // fall on 6 to 21.
    out.gotoXY(1, 3);
    app_.redrawRequested = false;
    out.writeLn("`F14:                       1 1 1 1 1 1 1");
    out.writeLn("`F14:     1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6");
    out.writeLn(rule('\xC3', '\xC5', '\xB4'));
    for (int r = 0; r < 16; ++r) {
        // The label plus the column number gives the node: row 16, column 3 is node 19.
        std::string row = "`F14:" + platform::padLeft(platform::intToStr(r * 16), 3) + "`F08: \xB3";
        for (int c = 0; c < 16; ++c) row += "`F08:\xFA\xB3";
        out.writeLn(row);
    }
    out.writeLn(rule('\xC0', '\xC1', '\xD9'));
    out.gotoXY(1, list_.screenLength());
    out.write("`A15:`B1:`E: (`F12:ESC`F15:) Quit \xB3 ( )`E:\b\b");
}

void Overview::refreshOverview() {
    auto& out = out_;
    out.write("`B0:");
    app_.redrawRequested = false;
    out.gotoXY(1, list_.screenLength());
    out.write("`A112: Please wait a moment. Updating screen.`E:`A15:");
    // One read of each directory for the whole grid, not one per node.
    const platform::DosFiles::ListingPass pass(board_.files());
    for (int node = 1; node <= kGridNodes; ++node) {
        // The count is asked again for each node; cells beyond it keep their dot.
        if (node > nodes_.nodeCount()) continue;
        const door::NodeStatusRecord record = nodes_.readNodeStatus(node);
        // Node 19 goes to column 6 + 2 * 2 = 10 and row 6 + 1 = 7.
        out.gotoXY(6 + 2 * ((node - 1) % 16), 6 + (node - 1) / 16);
        out.write(cellText(node, record));
    }
    // Either the warning or the key hint replaces the "Please wait" line.
    if (list_.drawTimeWarning()) return;
    out.gotoXY(1, list_.screenLength());
    out.write("`A15:`B1:`E: `F12:ESC`F15: Quit \xB3 ( )`E:\b\b");
}

}  // namespace lantra::app
