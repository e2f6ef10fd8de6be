#include "app/sysop_paging.h"

#include "app/lantra.h"
#include "platform/keyboard.h"
#include "platform/text.h"

namespace lantra::app {

namespace {
constexpr const char* kNotAvailable = "Sorry, the sysop is not available now.";
constexpr const char* kNotAnswered = "Sorry, the SysOp is not available now.";
constexpr const char* kPaging = "Paging SysOp";
constexpr const char* kTuneFile = "SONG.RA";
constexpr const char* kSysopKeys = "AaCc\x1B";
constexpr const char* kCallerKeys = " ";
constexpr uint8_t kEscape = 27;
constexpr uint16_t kMessageTenths = 30;
}  // namespace

SysopPaging::SysopPaging(Lantra& program)
    : program_(program),
      chat_(program.kit().term(), program.kit().session(), program.kit().sysopKeys(), program.kit().board(),
            program.kit().speaker()) {}

void SysopPaging::bindChatKey() {
    program_.kit().hotKeys().bind(platform::scan::AltC, [this] { chatKey(); });
}

void SysopPaging::chatKey() {
    chat_.sysopChat();
    if (paging_) {
        // The sysop took the page with the chat key: the tune is over.
        answeredByChat_ = true;
        program_.kit().term().input.pushBack(kEscape, true);
    }
}

void SysopPaging::pageSysop() {
    auto& kit = program_.kit();
    auto& menus = program_.menus();
    program_.state().redrawRequested = true;
    if (!kit.paging().pagingAvailable()) {
        menus.showMessage(kNotAvailable, kMessageTenths);
        return;
    }
    // The page is on record until the sysop chats: the status line shows it.
    kit.exitInfo().setWantsChat(true);
    kit.showStatusLine(kit.statusLineMode(), true);
    menus.showMessage(kPaging, 0);
    paging_ = true;
    answeredByChat_ = false;
    struct Playing {
        bool& paging;
        ~Playing() { paging = false; }
    } playing{paging_};
    const char key = platform::upCaseChar(static_cast<char>(kit.paging().playPageTune(kSysopKeys, kCallerKeys, kTuneFile)));
    paging_ = false;
    if (answeredByChat_) return;
    if (key == 'C') {
        chat_.sysopChat();
    } else {
        menus.showMessage(kNotAnswered, kMessageTenths);
    }
}

}  // namespace lantra::app
