/*
 * Drives a caller's session from start-up to halt around a scrolling list of nodes. After startUp,
 * each pass of mainLoop checks for a kick-off, shows waiting messages, draws the list and then
 * sits in keyLoop until redrawRequested is set. The key handlers leave drawing the list to the
 * next pass: they change topNode and the flags in app_, which the screens share. Screens opened by
 * keys are reached through screens(), so a replacement set with setScreens is used in the same
 * way. A warning box drawn over the screen is reported through waitKey, so whoever is waiting can
 * draw again.
 */
#include "app/lantra.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/switches.h"
#include "nodes/version.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "term/timer.h"

namespace lantra::app {

namespace scan = platform::scan;

namespace {
constexpr const char* kActivity = "Is looking who are on the other lines using Marblecrest Lantra/Pro";
}

// Members are built in the order the class declares them, so semaphores_ and nodeHost_ exist
// before nodes_, and nodes_ before the list and the overview. The members given *this are built
// while later ones don't exist yet, so their constructors must not use those.
Lantra::Lantra(door::DoorKit& kit)
    : kit_(kit),
      term_(kit.term()),
      session_(kit.session()),
      board_(kit.board()),
      keys_(kit.sysopKeys()),
      semaphores_(board_.files(), session_.clock()),
      nodes_(board_.files(), board_.nodeFiles(), app_, semaphores_, nodeHost_),
      list_(term_, session_, board_, app_, nodes_),
      overview_(term_.out, board_, app_, nodes_, list_),
      menus_(*this),
      messages_(*this),
      sysopActions_(*this),
      paging_(*this, kit.paging(), kit.speaker()) {}

bool Lantra::OwnScreens::showIncomingMessages() { return p_.messages_.showIncomingMessages(); }
void Lantra::OwnScreens::onlineMessageDialog() { p_.messages_.sendOnlineMessage(); }
void Lantra::OwnScreens::drawOverview() { p_.overview_.drawOverview(); }
void Lantra::OwnScreens::refreshOverview() { p_.overview_.refreshOverview(); }
uint16_t Lantra::OwnScreens::executeMainMenu() { return p_.menus_.executeMainMenu(); }
void Lantra::OwnScreens::dispatchMenuCode(uint16_t code) { p_.menus_.dispatch(code); }
void Lantra::OwnScreens::pageSysop() { p_.paging_.pageSysop(); }
void Lantra::OwnScreens::showMainHelp(bool sysop) {
    // The name is appended to helpPath as it stands, so the path must already end in its
    // separator.
    p_.menus_.showHelpFile(p_.app_.helpPath + (sysop ? "MAINSYS.HLP" : "MAINUSER.HLP"),
                           sysop ? "General SysOp help" : "General User help");
}

// A cover left over from before the call is reported at once, without waiting, so a caller never
// sits on a spoiled screen.
int Lantra::waitKey(uint8_t& key, int tenths) {
    key = 0;
    if (takeScreenCovered()) return kScreenCovered;
    term::Timer timer;
    term::startTimer(session_.clock(), tenths, timer);
    // A count rather than a flag: when a nested wait ends, the outer one still counts as under way
    // for screenCovered.
    ++keyWaits_;
    const std::optional<platform::PcKey> pressed = term_.input.waitKey(timer, idleAnimation());
    --keyWaits_;
    // A key typed after a warning's answer is taken first; the redraw comes
    // with the next wait.
    if (!pressed) return takeScreenCovered() ? kScreenCovered : 0;
    if (pressed->ch != 0) {
        key = pressed->ch;
        return 0;
    }
    // Characters and scan codes share the same byte, so only the return value tells them apart;
    // callers must look at it before key.
    key = pressed->scan;
    return 1;
}

// Reading the flag clears it, so one cover is reported to one wait only.
bool Lantra::takeScreenCovered() {
    if (!app_.screenCovered) return false;
    app_.screenCovered = false;
    return true;
}

// With no wait under way the flag simply stays up, and the next waitKey returns kScreenCovered
// immediately.
void Lantra::screenCovered() {
    app_.screenCovered = true;
    app_.redrawRequested = true;
    // The wait the warning interrupted ends, so the screen is drawn again now.
    if (keyWaits_ > 0) term_.input.endWait();
}

// A key or a covered screen ends the pause early; the key is left in lastKey.
void Lantra::pause(int tenths) { waitKey(app_.lastKey, tenths); }

bool Lantra::probeAnsi() {
    auto& input = term_.input;
    const auto& clock = session_.clock();
    input.takeCursorReport();  // only an answer to this request counts
    // Asks for the cursor position. The four backspaces step back over the four bytes of the
    // request, in case a terminal without ANSI prints them.
    term_.out.write("\x1B[6n\b\b\b\b");
    term::Timer timer;
    // 10 tenths: the terminal has one second to answer before it counts as having no ANSI.
    term::startTimer(clock, 10, timer);
    while (!term::timerExpired(clock, timer)) {
        // The answer itself is no key; any key typed meanwhile is dropped,
        // and an "R" ends the wait as the end of an answer would.
        const bool key = input.keyWaiting();
        if (input.takeCursorReport()) return true;
        if (!key)
            input.idleWait(term::timerDueMs(timer));
        else if (input.readPcKey().ch == 'R')
            return false;
    }
    return false;
}

void Lantra::decideSysop() {
    const auto& params = kit_.context().args;
    const auto& user = session_.exitInfo().user();
    app_.isSysop = user.name() == session_.config().sysopName();
    // The level counts only when the name didn't match. With a value of 100, a user of security
    // 100 becomes sysop and one of 99 does not.
    if (paramPresent(params, "SYSOP:") && !app_.isSysop) {
        app_.isSysop = user.security() >= platform::strToInt(paramValue(params, "SYSOP:"));
    }
    app_.handleSwitch = paramPresent(params, "HANDLE");
    app_.showSysSwitch = paramPresent(params, "SHOWSYS");
}

void Lantra::startUp() {
    const auto& ctx = kit_.context();
    app_.homeDir = platform::envDir(board_.files(), ctx.envValue("LANTRA"), board_.boardFiles().programDir(), ctx.currentDir);
    kit_.doorStart();
    // Must be read before the status line is hidden further down, or the exit handler would
    // restore the hidden page.
    app_.savedStatusLineMode = session_.statusLineMode();
    // Installed ahead of the ANSI test, which can already halt. The handler may therefore run
    // before the ticker is built, hence the null test, and it drops animation_ first so that no
    // wait steps a closed ticker.
    kit_.exitChain().install([this] {
        // The program's own end: the ticker and the menus go with it.
        animation_ = nullptr;
        if (tickerLine_.ticker) tickerLine_.ticker->close();
        menus_.destroyMenus();
        // A message cut short by the end goes back where the BBS reads it.
        messages_.restoreUnshown();
        // Whatever ended the session, the BBS gets back the status-line
        // page the caller came with, not the hidden one of the list.
        session_.exitInfo().setStatusLineMode(app_.savedStatusLineMode);
    });
    // Up and Down scroll the list: the minute keys go to Ctrl-PgUp and
    // Ctrl-PgDn, and page 9 of the status line says so.
    keys_.move(scan::Up, scan::CtrlPgUp);
    keys_.move(scan::Down, scan::CtrlPgDn);
    kit_.statusLine().setHelpLines(
        "ALT: [C]hat [G]arbage [H]angup [L]ockOut [N]extOn [O]verride [Q]uit to BBS",
        "     [S]ecurity  [^PgUp]-Inc Time  [^PgDn]-Dec Time  [F1]-[F8]=Extra Stats");
    paging_.bindChatKey();
    userEditor_.bindHotKey();
    session_.logWrite(std::string("Started: ") + nodes::kProduct);
    for (const std::string& text : ignoredSettings(kit_.context().args, session_.envValue("LANTRA_DRIVES")))
        session_.logWrite(text);

    if (const term::TermState& st = term_.state; !st.avatarMode && !st.ansiMode) {
        // The caller is probed only when the 0x20 bit of the attribute is clear; if the probe
        // fails too, the program ends here.
        if ((session_.exitInfo().user().attribute() & 0x20) == 0 && !probeAnsi()) platform::halt(0);
        term_.setModes(true, false);
    }
    const ProgramPaths paths =
        loadSettings(board_.files(), app_.homeDir, kit_.language().ralPath(), ctx.currentDir);
    app_.joePath = paths.joePath;
    app_.helpPath = paths.helpPath;
    messages_.clearPending();
    kit_.setIdleWarning(menus_);
    // The last minutes' warnings go on the footer row.
    kit_.setTimeWarning(list_);
    session_.showStatusLine(door::StatusLine::kHidden, false);
    decideSysop();
    tickerLine_.ticker = std::make_unique<ticker::Ticker>(term_, board_.files(), list_.screenLength() - 1,
                                                          static_cast<uint32_t>(session_.clock().nowMs()));
    tickerLine_.ticker->open(app_.joePath, "`A13:");
    // From here on waits move the ticker; until now animation_ was null and they ran without
    // animation.
    animation_ = &tickerLine_;
    semaphores_.load(app_.homeDir + "SEMAFORE.QX");
    menus_.buildMenus();
    list_.drawHeader(true);
    app_.pageSize = 9;
    // Nodes are counted from 1, so the first page covers nodes 1 to 9.
    app_.topNode = 1;
    app_.quitRequested = false;
    app_.redrawRequested = false;
    kit_.setUserDoes(kActivity);
    list_.drawFooter(app_.topNode, false);
    menus_.aboutBox(true);
}

// Runs once per pass of mainLoop, so a kick-off is noticed after the next redraw, at the latest
// when the idle list refreshes itself. The goodbye stays up to 30 seconds, and the halt means
// control doesn't come back.
void Lantra::kickOffCheck() {
    if (!nodes_.kickOffPending(session_.nodeNumber())) return;
    auto& out = term_.out;
    list_.clearScreenCodes();
    out.writeLn("`A31:`E: \xF0 Your connection has been terminated..  (Press ENTER or wait)`A15:");
    out.write("`G1,3:You can call back some other time. Goodbye..");
    pause(300);
    platform::halt(0);
}

// Moves the first node shown. With 20 nodes and a page of 9, End gives 20 - 9 + 1 = 12, where Down
// and PgDn stop because 12 + 9 - 1 is not below 20. PgDn from 10 still goes to 19, leaving a short
// last page, while PgUp from 9 or less lands on 1.
void Lantra::handleExtendedKey(uint8_t scanCode) {
    const int old = app_.topNode;
    int& top = app_.topNode;
    const int count = nodes_.nodeCount();
    const int page = app_.pageSize;
    switch (scanCode) {
    case scan::Home: top = 1; break;
    case scan::End:
        if (count > page) top = count - page + 1;
        break;
    case scan::PgUp: top = top > page ? top - page : 1; break;
    case scan::PgDn:
        if (top + page - 1 < count) top += page;
        break;
    case scan::Up:
        if (top > 1) --top;
        break;
    case scan::Down:
        if (top + page - 1 < count) ++top;
        break;
    default: break;
    }
    top &= 0xFF;
    // A key that moved nothing causes no redraw. This can also overwrite a redraw requested by a
    // warning during the wait, but the covered flag is still up, so the next waitKey makes keyLoop
    // request it again.
    app_.redrawRequested = top != old;
}

void Lantra::showOverview() {
    list_.clearScreenCodes();
    screens().drawOverview();
    // The grid's first filling and a refresh a key asked for go out in
    // full; the time-out's refresh sends what changed.
    for (bool timed = false;;) {
        std::optional<term::OutputFrame> frame;
        if (timed) frame.emplace(term_.out);
        screens().refreshOverview();
        // Finished before the wait, so the caller sees the refresh now and not after the next key.
        if (frame) frame->finish();
        uint8_t k = 0;
        const int r = waitKey(k, 100);
        if (r == 0 && k == 27) break;
        if (r == kScreenCovered) {
            list_.clearScreenCodes();
            screens().drawOverview();
        }
        // Only a time-out, after 10 seconds, makes the next refresh a framed one; a key or a
        // redraw after a warning leads to a full one.
        timed = r == 0 && k == 0;
    }
    list_.drawHeader(true);
    app_.redrawRequested = true;
}

// Letters work in either case. A key without a case leaves redrawRequested alone, so keyLoop goes
// on waiting.
void Lantra::handleKey(uint8_t key) {
    switch (static_cast<uint8_t>(platform::upCaseChar(static_cast<char>(key)))) {
    case 0:  // the time-out: the main loop draws the notice in its frame
        app_.redrawRequested = true;
        app_.timedRefresh = true;
        break;
    case ' ':
        app_.redrawRequested = true;
        // Written here because timedRefresh stays false, so mainLoop won't write the notice for
        // this refresh.
        updatingNotice();
        break;
    case 19:  // Ctrl-S
        list_.drawFooter(app_.topNode, false);
        screens().onlineMessageDialog();
        list_.drawFooter(app_.topNode, true);
        app_.redrawRequested = true;
        break;
    case 15:  // Ctrl-O
        showOverview();
        break;
    case 'M':
        list_.drawFooter(app_.topNode, false);
        // The menu has returned its code before the chosen item is run.
        screens().dispatchMenuCode(screens().executeMainMenu());
        list_.drawHeader(false);
        app_.redrawRequested = true;
        break;
    case 'H':
        list_.clearScreenCodes();
        screens().showMainHelp(app_.isSysop);
        list_.drawHeader(true);
        app_.redrawRequested = true;
        break;
    case 27:
        app_.quitRequested = true;
        // Both flags are needed: this one ends keyLoop, and quitRequested then ends mainLoop.
        // Without it the program would keep waiting for keys.
        app_.redrawRequested = true;
        break;
    default: break;
    }
}

void Lantra::updatingNotice() {
    // The notice goes on the bottom row, and only while the status line is hidden.
    if (session_.statusLineMode() != door::StatusLine::kHidden) return;
    auto& out = term_.out;
    out.gotoXY(1, list_.screenLength());
    out.write("`A112: Please wait a moment. Updating screen.`E:");
}

// Returns at once if redrawRequested is still set, so the flag must be down again once the drawing
// before it is done.
void Lantra::keyLoop() {
    while (!app_.redrawRequested) {
        const int r = waitKey(app_.lastKey, kListRefreshTenths);
        if (r == kScreenCovered) {
            app_.redrawRequested = true;
        } else if (r == 1) {
            handleExtendedKey(app_.lastKey);
        } else {
            handleKey(app_.lastKey);
        }
    }
}

void Lantra::mainLoop() {
    while (!app_.quitRequested) {
        kickOffCheck();
        // Taken and cleared together, so one time-out frames one pass only.
        bool timed = std::exchange(app_.timedRefresh, false);
        if (screens().showIncomingMessages()) {
            list_.clearScreenCodes();
            list_.drawHeader(true);
            // The messages cleared the screen, so this pass is drawn in full, without the frame or
            // the notice.
            timed = false;
        }
        std::optional<term::OutputFrame> frame;
        if (timed) {
            frame.emplace(term_.out);
            updatingNotice();
        }
        list_.drawNodeList(app_.topNode);
        list_.drawFooter(app_.topNode, true);
        if (frame) frame->finish();
        keyLoop();
    }
}

// The status-line page is put back before the goodbye is written; the exit handler sets the same
// value again, which does no harm.
void Lantra::finish() {
    session_.exitInfo().setStatusLineMode(app_.savedStatusLineMode);
    list_.clearScreenCodes();
    term_.out.writeLn(std::string("`A15:Thank you for using Marblecrest ") + nodes::kProduct);
    session_.logWrite("Finished: Lantra");
    platform::halt(0);
}

void Lantra::run() {
    startUp();
    mainLoop();
    finish();
}

}  // namespace lantra::app
