// Paging the sysop and the chat key: the Multiline menu's page plays the
// page tune until the sysop answers (C starts a chat) or refuses, and the
// sysop's Alt-C opens a chat at any moment. Owns the program's sysop chat.
#pragma once

#include "door/paging.h"
#include "platform/speaker.h"
#include "ui/chat.h"

namespace lantra::app {

class Lantra;

class SysopPaging {
public:
    // The page tune is the door's paging; the chat stops the speaker.
    SysopPaging(Lantra& program, door::Paging& pager, platform::Speaker& speaker);

    // Puts the chat on the sysop's chat key (Alt-C).
    void bindChatKey();
    // The Multiline menu's "Page Sysop".
    void pageSysop();
    // The chat key: a chat now, whatever the program is doing.
    void chatKey();

    ui::SysopChat& chat() { return chat_; }

private:
    Lantra& program_;
    door::Paging& pager_;
    ui::SysopChat chat_;
    bool paging_ = false;           // the page tune is playing
    bool answeredByChat_ = false;   // the sysop chatted while it played
};

}  // namespace lantra::app
