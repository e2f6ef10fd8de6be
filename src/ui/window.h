// Framed windows on the door's screen (both sides), the one window
// primitive of the screen toolkit. Nothing under a window is saved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "term/output.h"

namespace lantra::ui {

// "`A<attr>:", the colour code of an attribute.
std::string attrCode(uint8_t attribute);

// A single-line box in the current colour with the title set into its top
// edge; with pressKey, the "Press any key" bar on the last inner row.
void drawWindow(term::DoorOutput& out, std::string_view title, int column, int row, int width, int height,
                bool pressKey);

}  // namespace lantra::ui
