// Pop-up menus: a framed window (or a bar on the top line) of up to ten
// items, each chosen by one hot key, each returning a code or opening a
// sub-menu. Codes above 100 come straight back from any depth; 0 from a
// sub-menu goes back one level.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "term/terminal.h"

namespace lantra::ui {

// The size bookkeeping that all menus of a program share.
struct MenuMetrics {
    bool uniformMenuSize = false;
    uint8_t maxMenuWidth = 0;
    uint8_t maxMenuRows = 0;
};

bool inRange(uint16_t code, uint16_t lo, uint16_t hi);

class PopupMenu {
public:
    static constexpr int kMaxItems = 10;

    PopupMenu(term::Terminal& terminal, MenuMetrics& metrics, uint8_t column, uint8_t row, std::string_view title,
              uint16_t timeOut, term::IdleAnimation* idle = nullptr);

    void setColours(std::string_view itemColour, std::string_view secondColour, std::string_view keyColour);
    bool addItem(std::string_view text, char key, uint16_t code);
    // Attaches menu to the (last) item with key; the item's code becomes 0.
    void setSubMenu(char key, std::unique_ptr<PopupMenu> menu);
    uint16_t execute();

    const std::string& items() const { return items_; }
    uint8_t maxWidth() const { return maxWidth_; }
    uint8_t rows() const { return rows_; }
    uint8_t count() const { return count_; }
    const std::string& secondColour() const { return secondColour_; }
    PopupMenu* subMenu(char key);

private:
    void draw();
    // One key: false with key 0 on time-out; true for an extended key.
    bool getMenuKey(uint8_t& key);
    int lastItemWithKey(uint8_t key) const;

    term::Terminal& term_;
    MenuMetrics& metrics_;
    std::string items_;
    uint8_t column_, row_;
    uint8_t maxWidth_ = 0, rows_ = 0;
    std::array<uint8_t, kMaxItems + 1> hotKeys_{};  // 1-based
    std::array<uint16_t, kMaxItems> codes_{};
    std::array<std::unique_ptr<PopupMenu>, kMaxItems> subMenus_;
    uint8_t count_ = 0;
    std::string title_, itemColour_, secondColour_, keyColour_;
    uint16_t timeOut_;
    term::IdleAnimation* idle_;  // runs while the menu waits for a key
};

}  // namespace lantra::ui
