// Lantra door kit: pop-up menus.
//
// A menu is a framed window of up to ten items, each chosen with its hot
// key (or the cursor keys and Enter); Door::choose shows it and returns the
// chosen item's code.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lantra {

struct MenuItem {
    std::string text;   // shown as it is; the key is highlighted in it
    char key = 0;       // the hot key (letters in any case)
    int code = 0;       // what Door::choose returns for it (1..65535)
};

struct Menu {
    static constexpr int kMaxItems = 10;
    std::string title;
    int column = 0, row = 0;   // the top-left corner; 0 centres it
    std::vector<MenuItem> items;

    Menu& add(std::string text, char key, int code) {
        items.push_back(MenuItem{std::move(text), key, code});
        return *this;
    }
};

}  // namespace lantra
