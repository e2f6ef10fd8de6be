// What the program's keys and menu items open, as one interface that the
// main loop and the menus call. The program's own screens implement it;
// a test may put others in their place.
#pragma once

#include <cstdint>

namespace lantra::app {

class Screens {
public:
    virtual ~Screens() = default;
    // This node's incoming messages, between passes of the main loop; true
    // when some were shown.
    virtual bool showIncomingMessages() = 0;
    // The online message to another node (Ctrl-S, menu item 2001).
    virtual void onlineMessageDialog() = 0;
    // The overview grid (Ctrl-O): drawn once, refreshed while it waits.
    virtual void drawOverview() = 0;
    virtual void refreshOverview() = 0;
    // The menu tree (M): the code of the item chosen, 0 when none; then
    // what that code does.
    virtual uint16_t executeMainMenu() = 0;
    virtual void dispatchMenuCode(uint16_t code) = 0;
    // The main help (H), the sysop's or the user's.
    virtual void showMainHelp(bool sysop) = 0;
    // Paging the sysop (menu item 2002).
    virtual void pageSysop() = 0;
    // The sysop's remote actions (menu items 3000..3999).
    virtual void sysopAction(uint16_t code) = 0;
};

}  // namespace lantra::app
