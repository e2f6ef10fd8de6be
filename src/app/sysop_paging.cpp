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

SysopPaging::SysopPaging(Lantra& program, door::Paging& pager, platform::Speaker& speaker)
    : program_(program),
      pager_(pager),
      chat_(program.term(), program.session(), program.sysopKeys(), program.board(), speaker) {}

void SysopPaging::bindChatKey() {
    program_.sysopKeys().bind(platform::scan::AltC, [this] { chatKey(); });
}

void SysopPaging::chatKey() {
    chat_.sysopChat();
    if (paging_) {
        // The sysop took the page with the chat key: the tune is over.
        answeredByChat_ = true;
        program_.term().input.pushBack(kEscape, true);
    }
}

void SysopPaging::pageSysop() {
    auto& menus = program_.menus();
    program_.state().redrawRequested = true;
    if (!pager_.pagingAvailable()) {
        menus.showMessage(kNotAvailable, kMessageTenths);
        return;
    }
    // The page is on record until the sysop chats: the status line shows it.
    program_.session().exitInfo().setWantsChat(true);
    program_.session().showStatusLine(program_.session().statusLineMode(), true);
    menus.showMessage(kPaging, 0);
    paging_ = true;
    answeredByChat_ = false;
    struct Playing {
        bool& paging;
        ~Playing() { paging = false; }
    } playing{paging_};
    const char key = platform::upCaseChar(static_cast<char>(pager_.playPageTune(kSysopKeys, kCallerKeys, kTuneFile)));
    paging_ = false;
    if (answeredByChat_) return;
    if (key == 'C') {
        chat_.sysopChat();
    } else {
        menus.showMessage(kNotAnswered, kMessageTenths);
    }
}

}  // namespace lantra::app
