/*
 * Builds boxes from cursor moves and code page 437 line characters: top edge, title, blank-filled
 * inner rows, bottom edge, then the key bar, so later writes land on top of earlier ones.
 */
#include "ui/window.h"

#include "platform/text.h"

namespace lantra::ui {

std::string attrCode(uint8_t attribute) { return "`A" + platform::intToStr(attribute) + ":"; }

void drawWindow(term::DoorOutput& out, std::string_view title, int column, int row, int width, int height,
                bool pressKey) {
    // A width below 2 gives an empty edge; a negative count cast to size_t would be huge.
    const int inner = width > 2 ? width - 2 : 0;
    out.gotoXY(column, row);
    out.write("\xDA" + std::string(static_cast<size_t>(inner), '\xC4') + "\xBF");
    out.gotoXY(column + 2, row);
    out.write(title);
    for (int i = 1; i <= height - 2; ++i) {
        out.gotoXY(column, row + i);
        out.write("\xB3" + std::string(static_cast<size_t>(inner), ' ') + "\xB3");
    }
    out.gotoXY(column, row + height - 1);
    out.write("\xC0" + std::string(static_cast<size_t>(inner), '\xC4') + "\xD9");
    if (pressKey) {
        out.gotoXY(column + 1, row + height - 2);
        out.write("`A112:" + platform::padRight(" Press any key to continue..", inner) + "\b");
    }
}

}  // namespace lantra::ui
