/*
 * Runs a menu as a framed window at column_ and row_, or as a bar on the top line when either is
 * 0. addItem keeps an item's text, hot key and code side by side. execute draws the menu, waits
 * for a known hot key and turns it into a code or a call of the sub-menu's own execute. Colours
 * have to be set before items are added, because their codes are copied into the item text.
 */
#include "ui/menu.h"

#include <algorithm>

#include "platform/text.h"
#include "term/timer.h"
#include "ui/window.h"

namespace lantra::ui {

namespace {
constexpr size_t kMaxField = 20;
constexpr size_t kItemCut = 30;
}  // namespace

bool inRange(uint16_t code, uint16_t lo, uint16_t hi) { return lo <= code && code < hi; }

PopupMenu::PopupMenu(term::Terminal& terminal, MenuMetrics& metrics, uint8_t column, uint8_t row,
                     std::string_view title, uint16_t timeOut, term::IdleAnimation* idle)
    : term_(terminal),
      metrics_(metrics),
      column_(column),
      row_(row),
      title_(title.substr(0, kMaxField)),
      timeOut_(timeOut),
      idle_(idle) {}

void PopupMenu::setColours(std::string_view itemColour, std::string_view secondColour, std::string_view keyColour) {
    itemColour_ = std::string(itemColour.substr(0, kMaxField));
    secondColour_ = std::string(secondColour.substr(0, kMaxField));
    keyColour_ = std::string(keyColour.substr(0, kMaxField));
}

// The first tilde becomes the key colour and the second the item colour, so "~F~ile" shows its F
// highlighted and counts as 4 cells wide. The shared metrics grow with the widest item and the
// longest menu.
bool PopupMenu::addItem(std::string_view textIn, char key, uint16_t code) {
    if (count_ >= kMaxItems) return false;
    std::string text(textIn);
    size_t added = 0;
    if (const size_t first = text.find('~'); first != std::string::npos) {
        text.replace(first, 1, keyColour_);
        added += keyColour_.size();
        if (const size_t second = text.find('~', first + keyColour_.size()); second != std::string::npos) {
            text.replace(second, 1, itemColour_);
            added += itemColour_.size();
        }
    }
    // The width as the item shows: its text without the two colour codes
    // that took the tildes' places.
    const size_t width = text.size() > added ? text.size() - added : 0;
    if (width > maxWidth_) maxWidth_ = static_cast<uint8_t>(std::min<size_t>(width, 255));
    if (maxWidth_ > metrics_.maxMenuWidth) metrics_.maxMenuWidth = maxWidth_;
    ++rows_;
    if (rows_ > metrics_.maxMenuRows) metrics_.maxMenuRows = rows_;
    items_ += (column_ != 0 && row_ != 0) ? ',' : ' ';
    items_ += text;
    if (items_.size() > platform::kMaxText) items_.resize(platform::kMaxText);
    // Hot keys are stored from index 1, codes from 0: the first item is hotKeys_[1] and codes_[0].
    hotKeys_[count_ + 1] = static_cast<uint8_t>(platform::upCaseChar(key));
    codes_[count_] = code;
    ++count_;
    return true;
}

// Searching from the end lets the item added last win when two share a key.
int PopupMenu::lastItemWithKey(uint8_t key) const {
    for (int i = count_; i >= 1; --i) {
        if (hotKeys_[i] == key) return i - 1;
    }
    return -1;
}

// If no item has the key, the menu passed in is destroyed on return. Otherwise the code 0 tells
// execute to open it.
void PopupMenu::setSubMenu(char key, std::unique_ptr<PopupMenu> menu) {
    const int item = lastItemWithKey(static_cast<uint8_t>(platform::upCaseChar(key)));
    if (item < 0) return;
    subMenus_[item] = std::move(menu);
    codes_[item] = 0;
}

PopupMenu* PopupMenu::subMenu(char key) {
    const int item = lastItemWithKey(static_cast<uint8_t>(platform::upCaseChar(key)));
    return item < 0 ? nullptr : subMenus_[item].get();
}

void PopupMenu::draw() {
    auto& out = term_.out;
    if (column_ != 0 && row_ != 0) {
        int width = maxWidth_ + 4, height = rows_ + 2;
        if (metrics_.uniformMenuSize) {
            width = metrics_.maxMenuWidth + 4;
            height = metrics_.maxMenuRows + 2;
        }
        drawWindow(out, title_, column_, row_, width, height, false);
        std::string rest = items_;
        platform::nextItem(rest, false);  // the empty piece ahead of the first comma
        for (int i = 1; !rest.empty(); ++i) {
            const std::string piece = platform::nextItem(rest, false);
            out.gotoXY(column_ + 2, row_ + i);
            out.write(piece.substr(0, kItemCut));
        }
    } else {
        out.write("`G1,1:" + title_ + itemColour_ + "`E:" + items_);
    }
}

bool PopupMenu::getMenuKey(uint8_t& key) {
    term::Timer timer;
    term::startTimer(term_.clock, timeOut_, timer);
    const std::optional<platform::PcKey> pressed = term_.input.waitKey(timer, idle_);
    key = 0;
    if (!pressed) return false;
    key = pressed->ch != 0 ? pressed->ch : pressed->scan;
    return pressed->ch == 0;
}

uint16_t PopupMenu::execute() {
    for (;;) {
        draw();
        uint8_t key = 0;
        for (;;) {
            const bool extended = getMenuKey(key);
            key = static_cast<uint8_t>(platform::upCaseChar(static_cast<char>(key)));
            // Scan codes are skipped before the hot key test, since they can equal letters: Up is
            // 72, which is 'H'.
            if (extended) continue;
            if (key == 0 || key == 27) break;
            // Unused slots hold 0, which cannot match because key 0 has already left the loop.
            if (std::find(hotKeys_.begin() + 1, hotKeys_.end(), key) != hotKeys_.end()) break;
        }
        const int item = key == 0 ? -1 : lastItemWithKey(key);
        if (item < 0) return 0;
        uint16_t result = codes_[item];
        if (result == 0) {
            if (!subMenus_[item]) return 0;
            result = subMenus_[item]->execute();
        }
        // Codes 1 to 100, and 0 from a sub-menu, draw this menu again and wait for the next key.
        if (result > 100) return result;
    }
}

}  // namespace lantra::ui
