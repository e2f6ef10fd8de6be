// The who's-online program: start-up on top of the door kit, the main loop
// over the node list, and the waiting primitives every screen uses (they
// keep the ticker line moving while the program waits for keys).
#pragma once

#include <cstdint>
#include <memory>

#include "app/list_screen.h"
#include "app/door_nodes.h"
#include "app/menus.h"
#include "app/messages.h"
#include "app/overview.h"
#include "app/sysop_paging.h"
#include "app/screens.h"
#include "app/app_state.h"
#include "app/sysop_actions.h"
#include "door/kit.h"
#include "platform/clock.h"
#include "ticker/ticker.h"
#include "ui/user_editor.h"

namespace lantra::app {

// Something that animates while the program waits (the ticker line).
using IdleAnimation = term::IdleAnimation;

class Lantra {
public:
    explicit Lantra(door::DoorKit& kit);

    // Runs the whole program; ends by halt() like every end of the door.
    [[noreturn]] void run();

    // Waits up to tenths for a key. 0 with key = the character, 1 with
    // key = the scan code of an extended key, 0 with key 0 on time-out;
    // kScreenCovered (key 0) when a warning box was drawn and answered
    // meanwhile and the screen wants drawing again.
    static constexpr int kScreenCovered = 2;
    int waitKey(uint8_t& key, int tenths);
    // The list redraws itself after this long without a key (in tenths of
    // a second: 15 s).
    static constexpr int kListRefreshTenths = 150;
    // A warning box was drawn and answered over the screen: the wait under
    // way ends with kScreenCovered.
    void screenCovered();
    void pause(int tenths);
    bool probeAnsi();

    AppState& state() { return app_; }
    // The kit's faces the screens use: the terminal (output and keys), the
    // caller's session, the board's files and the sysop's keys.
    term::Terminal& term() { return term_; }
    door::CallerSession& session() { return session_; }
    door::BoardAccess& board() { return board_; }
    door::SysopKeys& sysopKeys() { return keys_; }
    UserMenus& menus() { return menus_; }
    NodeMessages& messages() { return messages_; }
    SysopActions& sysopActions() { return sysopActions_; }
    // What runs while the program waits for a key: whichever animation is
    // current. Menus have none: the ticker stands still while one waits.
    IdleAnimation* idleAnimation() { return &currentAnimation_; }
    nodes::NodeData& nodes() { return nodes_; }
    ListScreen& list() { return list_; }
    void setIdleAnimation(IdleAnimation* animation) { animation_ = animation; }

    // What the keys and menu items open: the program's own screens, or
    // what a test put in their place.
    Screens& screens() { return *screens_; }
    Screens& ownScreens() { return ownScreens_; }
    void setScreens(Screens& screens) { screens_ = &screens; }

    // The overview grid until Escape, then the list in full (Ctrl-O and
    // the Multiline menu's overview item).
    void showOverview();
    Overview& overview() { return overview_; }
    nodes::SemaphoreRules& semaphoreRules() { return semaphores_; }
    SysopPaging& paging() { return paging_; }

private:
    void startUp();
    void mainLoop();
    void keyLoop();
    // "Please wait" on the footer line while the list is read again.
    void updatingNotice();
    void handleExtendedKey(uint8_t scan);
    void handleKey(uint8_t key);
    void kickOffCheck();
    [[noreturn]] void finish();
    void decideSysop();

    // The session's start and end, and the kit's settings for them.
    door::DoorKit& kit_;
    term::Terminal& term_;
    door::CallerSession& session_;
    door::BoardAccess& board_;
    door::SysopKeys& keys_;
    AppState app_;
    nodes::SemaphoreRules semaphores_;
    DoorNodeHost nodeHost_{session_};
    nodes::NodeData nodes_;
    ListScreen list_;
    Overview overview_;
    UserMenus menus_;
    NodeMessages messages_;
    SysopActions sysopActions_;
    SysopPaging paging_;
    ui::UserEditor userEditor_{term_, session_, keys_};
    // The ticker line, playing while the program waits for keys.
    class TickerAnimation final : public IdleAnimation {
    public:
        std::unique_ptr<ticker::Ticker> ticker;
        bool active() const override { return ticker && ticker->active(); }
        void step() override { ticker->step(); }
        platform::TimeMs nextFrameDue() const override { return ticker->nextFrameDue(); }
    } tickerLine_;
    IdleAnimation* animation_ = nullptr;
    // Lantra::waitKey calls under way: a warning ends only such a wait.
    int keyWaits_ = 0;
    bool takeScreenCovered();
    class CurrentAnimation final : public IdleAnimation {
    public:
        explicit CurrentAnimation(const Lantra& program) : program_(program) {}
        bool active() const override { return program_.animation_ && program_.animation_->active(); }
        void step() override { program_.animation_->step(); }
        platform::TimeMs nextFrameDue() const override { return program_.animation_->nextFrameDue(); }

    private:
        const Lantra& program_;
    } currentAnimation_{*this};

    class OwnScreens final : public Screens {
    public:
        explicit OwnScreens(Lantra& program) : p_(program) {}
        bool showIncomingMessages() override;
        void onlineMessageDialog() override;
        void drawOverview() override;
        void refreshOverview() override;
        uint16_t executeMainMenu() override;
        void dispatchMenuCode(uint16_t code) override;
        void showMainHelp(bool sysop) override;
        void pageSysop() override;
        void sysopAction(uint16_t code) override { p_.sysopActions_.run(code); }

    private:
        Lantra& p_;
    } ownScreens_{*this};
    Screens* screens_ = &ownScreens_;
};

}  // namespace lantra::app
