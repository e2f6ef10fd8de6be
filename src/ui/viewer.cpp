/*
 * Shows a list of lines on a terminal, one page at a time, and builds a help text reader on top of
 * it. ListViewer::run redraws the page when top has moved, waits for a key, then either moves or
 * hands the key to an overridable handler, whose true result ends the loop. HelpViewer fills the
 * list in its constructor, so run() comes after, and it replaces the drawing of lines and the exit
 * test. The shared state is top, the index shown on the first row, and currentItem, which is -1
 * for an empty list.
 */
#include "ui/viewer.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "ui/window.h"

namespace lantra::ui {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char u = platform::upCaseChar(c);
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}


// Help files are small texts; a larger file is read up to this much.
constexpr size_t kMaxHelpBytes = 4u << 20;
constexpr uint8_t kEnter = 13, kEscape = 27;
namespace scan = platform::scan;
// The number keys move as the keypad's arrows they share a key with.
constexpr struct {
    char digit;
    uint8_t scan;
} kKeypadMoves[] = {{'8', scan::Up}, {'2', scan::Down}, {'9', scan::PgUp},
                    {'3', scan::PgDn}, {'7', scan::Home}, {'1', scan::End}};

}  // namespace

// A 0Bh "[" control is four characters long: 0Bh "[1F" becomes the code for attribute 31, and a
// bad hex digit gives attribute 0.
std::string convertHelpControls(std::string_view lineIn) {
    std::string line(lineIn);
    for (size_t at = line.find('\x0B'); at != std::string::npos; at = line.find('\x0B', at)) {
        if (at + 3 < line.size() && line[at + 1] == '[') {
            const int hi = hexValue(line[at + 2]), lo = hexValue(line[at + 3]);
            const int value = hi < 0 || lo < 0 ? 0 : hi * 16 + lo;
            const std::string code = attrCode(static_cast<uint8_t>(value));
            line.replace(at, 4, code);
            at += code.size();
        } else {
            // Without this step the search would find the same 0Bh for ever; those followed by a
            // slash are left for the next loop.
            ++at;
        }
    }
    for (size_t at = line.find("\x0B/"); at != std::string::npos; at = line.find("\x0B/", at + 3)) {
        line.replace(at, 2, "`E:");
    }
    // The limit is applied after the replacements because they can lengthen the line: the clear
    // code has three characters where its control had two.
    if (line.size() > platform::kMaxText) line.resize(platform::kMaxText);
    return line;
}

// Drops everything from a backquote through the next colon; a backquote with no colon after it
// ends the output there.
std::string stripColourCodes(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`') {
            const size_t colon = text.find(':', i);
            if (colon == std::string_view::npos) break;
            i = colon;
            continue;
        }
        out += text[i];
    }
    return out;
}

// pageLines is the offset of the last row, not the row count: 20 rows give 19, and the page shows
// top through top + 19. It is declared before maxLines_, so it is already set when maxLines_ is
// worked out from it. pageStep is raised to at least 1 because run() divides by it.
ListViewer::ListViewer(term::Terminal& terminal, int maxLines, uint16_t itemSize, uint8_t pageRows, uint8_t first,
                       int step)
    : pageLines(static_cast<uint8_t>(pageRows > 0 ? pageRows - 1 : 0)),
      firstRow(first),
      pageStep(step < 1 ? 1 : step),
      term_(terminal),
      maxLines_(std::max(maxLines, 2 * static_cast<int>(pageLines))),
      itemSize_(itemSize) {}

// Every call puts the view back on the first line, even when a full list drops the data. A fixed
// item size cuts the copy or fills it with NULs to exactly that length.
void ListViewer::addLine(std::string_view data) {
    currentItem = 0;
    top = 0;
    if (static_cast<int>(lines_.size()) >= maxLines_) return;
    std::string item(itemSize_ != 0 ? data.substr(0, itemSize_) : data);
    if (itemSize_ != 0) item.resize(itemSize_, '\0');
    lines_.push_back(std::move(item));
}

void ListViewer::showItem(int) { term_.out.writeLn("Redefine ShowItem methode!"); }

// The index is not checked here, so callers first compare it with lastIndex() or test currentItem
// for -1.
void ListViewer::showLine(int index) {
    term_.out.write(attrCode(normalAttr) + lines_[static_cast<size_t>(index)]);
    term_.out.clrEol();
}

void ListViewer::showCurrent(int index) { showLine(index); }

// Returns true for an extended key, with its scan code in key, and false for a character.
bool ListViewer::readViewerKey(uint8_t& key) {
    auto& input = term_.input;
    while (!input.keyWaiting()) input.idleWait(platform::kNever);
    const platform::PcKey pressed = input.readPcKey();
    key = pressed.ch != 0 ? pressed.ch : pressed.scan;
    return pressed.ch == 0;
}

bool ListViewer::enterPressed() {
    term_.out.write("\x07");
    return false;
}

bool ListViewer::keyPressed(uint8_t key) { return key == kEscape; }
bool ListViewer::extKeyPressed(uint8_t) { return false; }

// Redraws the current line through showLine, so its highlight does not stay on the screen after
// run() ends.
void ListViewer::leave() {
    if (currentItem < 0) return;
    term_.out.gotoXY(1, firstRow + currentItem - top);
    showLine(currentItem);
}

void ListViewer::lineUp() {
    if (top > 0) --top;
    currentItem = top;
}

// Stops when the last line reaches the bottom row: with 30 lines and pageLines 9, top goes no
// further than 20. As in lineUp, the current line becomes the top one.
void ListViewer::lineDown() {
    if (top + pageLines < lastIndex()) ++top;
    currentItem = top;
}

void ListViewer::keepCurrentInList() {
    // An empty list has no current line, whatever key moved it.
    if (lines_.empty()) currentItem = -1;
}

void ListViewer::drawPage() {
    auto& out = term_.out;
    for (int i = top; i <= top + pageLines; ++i) {
        out.gotoXY(1, firstRow + i - top);
        if (i <= lastIndex()) {
            if (i == currentItem) {
                showCurrent(i);
            } else {
                showLine(i);
            }
        } else {
            out.write(attrCode(normalAttr) + "`E:");
        }
    }
}

void ListViewer::drawStatus(bool full) {
    auto& out = term_.out;
    out.gotoXY(1, statusRow);
    // Stored after the move, so run() parks the cursor at the start of the status line while it
    // waits for a key.
    savedCol_ = out.whereX();
    savedRow_ = out.whereY();
    std::string text = attrCode(statusAttr) + platform::padLeft(platform::intToStr(currentItem + 1), 4) + "/" +
                       platform::padLeft(platform::intToStr(lastIndex() + 1), 4);
    // Both choices have the same width, here and below, so a short redraw covers the old arrows
    // exactly and leaves the message after them alone.
    text += top > 0 ? " \xB3 \x1E" : " \xB3  ";
    text += top + pageLines < lastIndex() ? " \xB3 \x1F \xB3 " : " \xB3   \xB3 ";
    if (full) text += "`E:" + statusMessage;
    out.write(text);
}

void ListViewer::showCurrentRow() {
    if (currentItem < 0) return;
    term_.out.gotoXY(1, firstRow + currentItem - top);
    showCurrent(currentItem);
}

void ListViewer::run() {
    auto& out = term_.out;
    savedCol_ = out.whereX();
    savedRow_ = out.whereY();
    if (showStatus) drawStatus(true);
    // No real top is -1, so the first pass always draws the page.
    int drawnTop = -1;
    bool done = false;
    while (!done) {
        if (showStatus) drawStatus(false);
        if (top != drawnTop) {
            drawPage();
            drawnTop = top;
        }
        out.gotoXY(savedCol_, savedRow_);
        uint8_t key = 0;
        const bool extended = readViewerKey(key);
        int move = 0;  // scan code of the movement
        if (extended) {
            move = key;
        } else {
            for (const auto& k : kKeypadMoves)
                if (key == k.digit) move = k.scan;
        }
        switch (move) {
        case scan::Up: lineUp(); break;
        case scan::Down: lineDown(); break;
        case scan::PgUp:
            // With 20 rows and a step of 1 this moves 19 lines, which keeps one line of the old
            // page in view.
            for (int i = 0; i < pageLines / pageStep; ++i) lineUp();
            break;
        case scan::PgDn:
            for (int i = 0; i < pageLines / pageStep; ++i) lineDown();
            break;
        // On an empty list this sets 0, and keepCurrentInList() puts back -1 before the next
        // drawing.
        case scan::Home: top = currentItem = 0; break;
        case scan::End:
            currentItem = lastIndex();
            // The last line lands on the bottom row, and a list shorter than a page keeps top at
            // 0.
            top = std::max(0, lastIndex() - pageLines);
            break;
        default:
            if (extended) {
                done = extKeyPressed(key);
            } else if (key == kEnter) {
                done = enterPressed();
            } else {
                done = keyPressed(key);
            }
            if (!done) showCurrentRow();
            break;
        }
        keepCurrentInList();
    }
    leave();
}

// The row arguments come in the opposite order to the base class, and both are uint8_t, so the
// compiler will not notice a swap. Item size 0 keeps lines at their own length.
HelpViewer::HelpViewer(term::Terminal& terminal, const std::string& hostPath, uint8_t first, uint8_t pageRows)
    : ListViewer(terminal, kMaxLines, 0, pageRows, first, 1) {
    load(hostPath);
}

void HelpViewer::load(const std::string& hostPath) {
    const std::string separator = " " + std::string(78, '\xC4');
    loaded_ = true;
    const auto bytes = platform::readWholeFile(hostPath, kMaxHelpBytes, platform::Share::DenyNone);
    if (!bytes) {
        loaded_ = false;
        clear();
        return;
    }
    for (const std::string& raw : platform::textFileLines(*bytes)) {
        std::string line = convertHelpControls(raw);
        const size_t ff = line.find('\x0C');
        bool separatorAfter = false;
        if (ff != std::string::npos) {
            line.erase(ff, 1);
            // A form feed in the first 40 characters puts the separator before the line, a later
            // one after it. The position is counted in the converted line, colour codes included.
            if (ff + 1 <= 40) {
                addLine(separator);
            } else {
                separatorAfter = true;
            }
        }
        addLine(line);
        if (separatorAfter) addLine(separator);
    }
    if (lines().empty()) currentItem = -1;
}

void HelpViewer::run() {
    if (loaded_) ListViewer::run();
}

void HelpViewer::showLine(int index) {
    term_.out.write(attrCode(normalAttr) + lines()[static_cast<size_t>(index)]);
    term_.out.clrEol();
}

// A false highlight holds for one drawing only: the line is shown plain and the flag set again, so
// the next drawing has the bar. The bar's text loses its colour codes, which would otherwise break
// up its single colour.
void HelpViewer::showCurrent(int index) {
    if (!highlight) {
        showLine(index);
        highlight = true;
        return;
    }
    if (currentItemAttr == normalAttr) {
        showLine(index);
    } else {
        term_.out.write(attrCode(currentItemAttr) + stripColourCodes(lines()[static_cast<size_t>(index)]));
        term_.out.clrEol();
    }
    term_.out.setForeground(normalAttr % 16);
    term_.out.setBackground(normalAttr / 16);
}

// The pressed key is upper-cased but exitKey is not, so exitKey has to be set as a capital; 0
// leaves only Escape.
bool HelpViewer::keyPressed(uint8_t key) {
    return key == kEscape || (exitKey != 0 && static_cast<uint8_t>(platform::upCaseChar(static_cast<char>(key))) ==
                                             static_cast<uint8_t>(exitKey));
}

}  // namespace lantra::ui
