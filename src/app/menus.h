// The program's menu tree (M on the list), the help files and the small
// information windows, and the warning an idle caller gets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "door/watch.h"
#include "ui/menu.h"

namespace lantra::app {

class Lantra;

class UserMenus final : public door::IdleWarning {
public:
    explicit UserMenus(Lantra& program);

    void buildMenus();
    void destroyMenus() { main_.reset(); }
    // Runs the main menu; 0 when it was left or timed out.
    uint16_t executeMainMenu();
    void dispatch(uint16_t code);

    void aboutAction(uint16_t code);
    void helpAction(uint16_t code);
    void multilineHelp();
    void showHelpFile(const std::string& fileName, const std::string& title);
    void aboutBox(bool startup);
    void localTimeWindow();
    void keysWindow();
    void screenInfoWindow();
    void showMessage(const std::string& text, uint16_t tenths);
    bool keyboardWarning(uint16_t idleMinutes);
    bool warnIdle(uint16_t idleMinutes) override { return keyboardWarning(idleMinutes); }

    ui::PopupMenu* mainMenu() { return main_.get(); }
    ui::MenuMetrics& metrics() { return metrics_; }

private:
    std::unique_ptr<ui::PopupMenu> newMenu(const std::string& title);

    Lantra& program_;
    ui::MenuMetrics metrics_;
    std::unique_ptr<ui::PopupMenu> main_;
};

}  // namespace lantra::app
