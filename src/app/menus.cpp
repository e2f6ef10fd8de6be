/*
 * Builds the popup menu tree, turns the code of a chosen item into an action, and draws the help
 * files and small windows those actions open. buildMenus has to run before executeMainMenu can
 * offer anything; the code that returns is meant for dispatch, which sorts it by its thousands:
 * about, multiline, sysop, help. Actions that take over the whole screen clear it first and redraw
 * the list header afterwards. The windows are drawn at fixed coordinates and then wait for the
 * caller.
 */
#include "app/menus.h"

#include "app/lantra.h"
#include "nodes/version.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/viewer.h"
#include "ui/window.h"

namespace lantra::app {

namespace {
constexpr uint8_t kMenuColumn = 55, kMenuRow = 5;
constexpr uint16_t kMenuTimeOut = 300;

// One menu line. The code is what dispatch later acts on; lines with key 0 and code 0 are blank
// fillers or the ESC hint.
struct Item {
    const char* text;
    char key;
    uint16_t code;
};

void addItems(ui::PopupMenu& menu, std::initializer_list<Item> items) {
    for (const Item& item : items) menu.addItem(item.text, item.key, item.code);
}

// 58 columns are the inside of the 60-column boxes: a box at column 10 has its frame on 10 and 69,
// leaving 11 to 68 for text.
std::string centred58(const std::string& text) { return platform::centre(text, 58, false); }
}  // namespace

// Nothing is built here; main_ stays null until buildMenus runs.
UserMenus::UserMenus(Lantra& program) : program_(program) {}

// Main menu and submenus all come from here, so they share one position, time-out and set of
// metrics.
std::unique_ptr<ui::PopupMenu> UserMenus::newMenu(const std::string& title) {
    // No idle procedure: the ticker stands still while a menu waits.
    auto menu = std::make_unique<ui::PopupMenu>(program_.term(), metrics_, kMenuColumn, kMenuRow, title,
                                                kMenuTimeOut);
    menu->setColours("`A31:", "`A07:", "`A28:");
    return menu;
}

// Each menu is filled up to eight lines, so the submenus match the main menu in height. The sysop
// flag is read while building: if it changes later, the menus show that only after another
// buildMenus.
void UserMenus::buildMenus() {
    // Set before the first menu is made, since newMenu hands the metrics to each one.
    metrics_.uniformMenuSize = true;
    main_ = newMenu("`A31:(Main)");
    main_->addItem("~A~ - About", 'A', 1000);
    main_->addItem("~M~ - Multiline", 'M', 2000);
    if (program_.state().isSysop) {
        main_->addItem("~S~ - SysOp", 'S', 3000);
    } else {
        // Takes the place of the SysOp line, so the main menu keeps eight lines for other callers
        // too.
        main_->addItem("~~", 0, 0);
    }
    addItems(*main_, {{"~~", 0, 0}, {"~~", 0, 0}, {"~~", 0, 0}, {"~E~ - Exit", 'E', 2004}, {"~H~ - Help", 'H', 9000}});

    auto about = newMenu("(About)");
    addItems(*about, {{"~C~ - CopyRights", 'C', 1001}, {"~L~ - Local time", 'L', 1002}, {"~R~ - Refresh", 'R', 1003},
                      {"~~", 0, 0}, {"~~", 0, 0}, {"~~", 0, 0}, {"~H~ - Help", 'H', 1004}, {"~ESC~ menu back", 0, 0}});
    // The key ties the submenu to the main item with the same letter, and the main menu takes over
    // ownership.
    main_->setSubMenu('A', std::move(about));

    auto multiline = newMenu("(Multiline)");
    addItems(*multiline, {{"~S~ Send Msg     (^S)", 'S', 2001}, {"~P~ Page Sysop", 'P', 2002},
                          {"~O~ OverView     (^O)", 'O', 2003}, {"~~", 0, 0}, {"~~", 0, 0}, {"~~", 0, 0},
                          {"~H~ Help", 'H', 2005}, {"~ESC~ menu back", 0, 0}});
    main_->setSubMenu('M', std::move(multiline));

    // The same condition as for the main menu's S line, so the submenu exists exactly when its
    // item does.
    if (program_.state().isSysop) {
        auto sysop = newMenu("`A31:(SysOp)");
        addItems(*sysop, {{"~L~ - LockOut", 'L', 3001}, {"~K~ - Kick off", 'K', 3002}, {"~S~ - Security", 'S', 3003},
                          {"~C~ - Comment", 'C', 3004}, {"~G~ - Give time", 'G', 3005}, {"~~", 0, 0},
                          {"~H~ - Help", 'H', 3006}, {"~ESC~ menu back", 0, 0}});
        main_->setSubMenu('S', std::move(sysop));
    }

    auto help = newMenu("`A31:(Help)");
    addItems(*help, {{"~K~ - Keys", 'K', 9001}, {"~C~ - Screen info", 'C', 9002}, {"~M~ - Multiline", 'M', 9003},
                     {"~S~ - SySop", 'S', 9005}, {"~A~ - About", 'A', 9006}, {"~~", 0, 0}, {"~~", 0, 0},
                     {"~ESC~ menu back", 0, 0}});
    main_->setSubMenu('H', std::move(help));
}

// Without a built menu the answer is 0 as well, the same as when the caller leaves it.
uint16_t UserMenus::executeMainMenu() { return main_ ? main_->execute() : 0; }

// Code 0, from a menu that was left or timed out, falls in none of the ranges and does nothing.
void UserMenus::dispatch(uint16_t code) {
    AppState& app = program_.state();
    if (ui::inRange(code, 1000, 2000)) {
        aboutAction(code);
    } else if (ui::inRange(code, 2000, 3000)) {
        switch (code) {
        case 2001:
            // While the dialog is open the footer says that the list is not being updated; the
            // second call brings the key hints back.
            program_.list().drawFooter(app.topNode, false);
            program_.screens().onlineMessageDialog();
            program_.list().drawFooter(app.topNode, true);
            break;
        case 2002: program_.screens().pageSysop(); break;
        case 2003: program_.showOverview(); break;
        // Nothing ends here: the two flags in the shared state carry the request out of the menu.
        case 2004:
            app.redrawRequested = true;
            app.quitRequested = true;
            break;
        case 2005: multilineHelp(); break;
        default: break;
        }
    } else if (ui::inRange(code, 3000, 4000)) {
        program_.screens().sysopAction(code);
    } else if (ui::inRange(code, 9000, 10000)) {
        helpAction(code);
    }
}

// Clearing and redrawing surround the help file alone, as the two windows are drawn over the list.
// Refresh is simply a full header, which clears the screen itself.
void UserMenus::aboutAction(uint16_t code) {
    auto& list = program_.list();
    switch (code) {
    case 1001: aboutBox(false); break;
    case 1002: localTimeWindow(); break;
    case 1003: list.drawHeader(true); break;
    case 1004:
        list.clearScreenCodes();
        showHelpFile(program_.state().helpPath + "ABOUT.HLP", "About Lantra/PRO");
        list.drawHeader(true);
        break;
    default: break;
    }
}

void UserMenus::helpAction(uint16_t code) {
    auto& list = program_.list();
    const std::string& dir = program_.state().helpPath;
    // 9000 to 9002 leave the list standing, the latter two as a background for their window; the
    // others need an empty screen for the viewer.
    if (code != 9000 && code != 9001 && code != 9002) list.clearScreenCodes();
    switch (code) {
    case 9001: keysWindow(); break;
    case 9002: screenInfoWindow(); break;
    case 9003: showHelpFile(dir + "USER.HLP", "User functions"); break;
    case 9005: showHelpFile(dir + "SYSOP.HLP", "SysOp functions"); break;
    case 9006: showHelpFile(dir + "ABOUT.HLP", "About Lantra/PRO"); break;
    default: break;
    }
    // Runs for each code, unknown ones included, and clears whatever the help left behind.
    list.drawHeader(true);
}

void UserMenus::multilineHelp() {
    program_.list().clearScreenCodes();
    showHelpFile(program_.state().helpPath + "USER.HLP", "Userfunctions");
    program_.list().drawHeader(true);
}

void UserMenus::showHelpFile(const std::string& fileName, const std::string& title) {
    // A missing file shows nothing, not even the title. The callers redraw the header either way,
    // so the list screen comes back.
    if (!platform::fileExists(program_.board().files(), fileName)) return;
    auto& out = program_.term().out;
    out.gotoXY(1, 1);
    out.write("`A31:`E: \xF0 " + title + "`A15:");
    // The check above takes the DOS name, whereas the viewer wants the host path.
    ui::HelpViewer viewer(program_.term(), program_.board().hostPath(fileName), 3, 20);
    // With both attributes equal, the current line does not stand out from the rest of the text.
    viewer.currentItemAttr = viewer.normalAttr;
    viewer.exitKey = 27;
    viewer.statusMessage = "Press `A28:ESC`A31: to return";
    viewer.statusRow = program_.list().screenLength();
    viewer.run();
}

// At startup the box stays for a moment and goes on by itself; from the menu it waits for the
// caller.
void UserMenus::aboutBox(bool startup) {
    auto& out = program_.term().out;
    out.write("`A27:");
    if (startup) {
        ui::drawWindow(out, "(Please wait)", 10, 6, 60, 11, false);
    } else {
        ui::drawWindow(out, "(CopyRights)", 10, 6, 60, 10, true);
    }
    out.write("`A31:");
    out.write("`G11,8:" + centred58(std::string("Marblecrest ") + nodes::kProduct));
    out.write("`G11,10:" + centred58("Who's online on every node, for RemoteAccess 2.x on Linux"));
    out.write("`G11,11:" + centred58("Made by the Lantra/Pro developers, 2026"));
    if (startup) {
        out.write("`G11,13:" + platform::centre("initializing..", 58, true));
        // delay counts milliseconds and pause tenths of a second, so the same 600 is 0.6 seconds
        // here and up to a minute below.
        program_.session().delay(600);
    } else {
        program_.pause(600);
    }
}

void UserMenus::localTimeWindow() {
    auto& out = program_.term().out;
    out.write("`A27:");
    ui::drawWindow(out, "(Local time)", 10, 6, 60, 11, true);
    out.write("`A31:");
    out.write("`G12,8: Location : " + program_.session().config().location());
    // The time is read once, so it does not advance while the window is open.
    out.write("`G12,10: Date/time: " + platform::longDateTime(program_.session().clock().dosNow()));
    const std::string tz = program_.session().envValue("TZ");
    // The line is left out when TZ is unset or empty.
    if (!tz.empty()) out.write("`G12,11: Timezone : " + tz);
    program_.pause(600);
}

void UserMenus::keysWindow() {
    auto& out = program_.term().out;
    out.write("`A27:");
    // The lines below carry absolute positions, so moving this window means changing each of them
    // too.
    ui::drawWindow(out, "(Keys to use)", 2, 7, 76, program_.state().isSysop ? 13 : 12, true);
    out.write("`A31:");
    out.write("`G4,09:PgUp/PgDn     Screen up/down");
    out.write("`G4,10:ArrUp/ArrDn   Entry up/down");
    out.write("`G4,11:Spacebar      Refresh the screen");
    out.write("`G4,12:Escape        Leave the door and go back to RA.");
    out.write("`G4,14:H)elp         This helpscreen");
    out.write("`G4,15:M)enu         The User menu");
    program_.pause(600);
}

// Explains the column headings that ListScreen draws; a change to the columns there needs the same
// change here.
void UserMenus::screenInfoWindow() {
    auto& out = program_.term().out;
    out.write("`A27:");
    ui::drawWindow(out, "(Screen Information)", 2, 7, 76, 14, true);
    out.write("`A31:");
    out.write("`G4,09:No.           The nodenumber");
    out.write("`G4,10:Name          The users name or handle");
    out.write("`G4,11:City          Where the user is located");
    out.write("`G4,12:Speed         Local or the user's logon speed");
    out.write("`G4,13:Calls         Howmany calls the user made to the system");
    out.write("`G4,15:Q - Quietmode on");
    if (program_.state().isSysop) {
        // Has no position of its own: it continues row 15 right after the Q text.
        out.write("          C - User wants to Chat   H - Hidden");
        out.write("`G4,16:M - Online mail waiting   E - Waiting for kickoff");
    }
    program_.pause(600);
}

// With tenths 0 the message is left standing and the call returns at once, so the caller can carry
// on working beneath it.
void UserMenus::showMessage(const std::string& text, uint16_t tenths) {
    auto& out = program_.term().out;
    out.write("`A76:");
    ui::drawWindow(out, "(Message)", 10, 10, 60, 3, false);
    out.write("`G12,11:`A79:" + centred58(text));
    if (tenths != 0) program_.pause(tenths);
}

bool UserMenus::keyboardWarning(uint16_t idleMinutes) {
    auto& session = program_.session();
    // Done even when no warning follows, so an open status line is closed from the first call on.
    if (session.statusLineMode() != door::StatusLine::kHidden) session.showStatusLine(door::StatusLine::kHidden, false);
    if (idleMinutes <= 5) return false;
    auto& out = program_.term().out;
    out.write("`A76:");
    ui::drawWindow(out, "(Warning)", 10, 10, 60, 3, false);
    // Six idle minutes show "Warning 1/4", eight show 3/4, and nine show 4/4 and make the result
    // true.
    out.write("`G12,11:`A79:Keyboard timeout. Are you there?" +
              platform::padLeft("(Warning " + platform::intToStr(idleMinutes - 5) + "/4)", 24));
    const bool disconnect = idleMinutes > 8;
    // The answer is a key of its own: the wait this warning interrupted
    // does not see it.
    uint8_t answer = 0;
    program_.waitKey(answer, 300);
    program_.screenCovered();
    return disconnect;
}

}  // namespace lantra::app
