// The program's screens with some of them replaced by a test: each one the
// test leaves unset is the program's own.
#pragma once

#include <cstdint>
#include <functional>

#include "app/lantra.h"
#include "app/screens.h"

namespace lantra::testing {

// Must stay alive while the program can still show a screen, since the constructor installs this
// object in it. A set function replaces the program's screen completely; a test that wants both
// calls own from inside its function.
struct ScriptedScreens final : app::Screens {
    // The program's own screens are fetched before this object takes their place.
    explicit ScriptedScreens(app::Lantra& program) : own(program.ownScreens()) { program.setScreens(*this); }

    std::function<bool()> incoming;
    std::function<void()> message;
    std::function<uint16_t()> mainMenu;
    std::function<void(uint16_t code)> menuCode;
    std::function<void(bool sysop)> mainHelp;
    std::function<void(uint16_t code)> sysop;

    bool showIncomingMessages() override { return incoming ? incoming() : own.showIncomingMessages(); }
    void onlineMessageDialog() override { message ? message() : own.onlineMessageDialog(); }
    // The overview calls and pageSysop have no function to set, so they go straight to the
    // program's screens.
    void drawOverview() override { own.drawOverview(); }
    void refreshOverview() override { own.refreshOverview(); }
    uint16_t executeMainMenu() override { return mainMenu ? mainMenu() : own.executeMainMenu(); }
    void dispatchMenuCode(uint16_t code) override { menuCode ? menuCode(code) : own.dispatchMenuCode(code); }
    void showMainHelp(bool isSysop) override { mainHelp ? mainHelp(isSysop) : own.showMainHelp(isSysop); }
    void pageSysop() override { own.pageSysop(); }
    void sysopAction(uint16_t code) override { sysop ? sysop(code) : own.sysopAction(code); }

    app::Screens& own;
};

}  // namespace lantra::testing
