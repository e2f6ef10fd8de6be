// Sysop chat: the sysop at the local console talks with the caller. Three
// ways: line chat (one scrolling text, each side in its own colour, with a
// capture log), the split screen (a sysop half and a caller half, each with
// its own cursor, insert mode, word wrap and scrolling) for ANSI and AVATAR
// callers, and EMSI chat (the caller's own software opens its chat window).
// Runs inside the chat hot key; everything it changes is put back.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "door/board_access.h"
#include "door/caller_session.h"
#include "door/sysop_keys.h"
#include "platform/speaker.h"
#include "term/terminal.h"

namespace lantra::ui {

class SysopChat {
public:
    // How one way of chatting ended.
    static constexpr int kEnded = 0;     // the sysop's Escape
    static constexpr int kSwitch = 1;    // the sysop's ^S: line chat <-> split kind
    static constexpr int kNoAck = 2;     // the caller's software did not take the EMSI request

    // On the terminal's both screens and line, for the session's caller;
    // the arrows' hot keys are lent to the split screen, the capture log is
    // named as the board's files are, and the pager stops for the chat.
    SysopChat(term::Terminal& terminal, door::CallerSession& session, door::SysopKeys& keys,
              door::BoardAccess& board, platform::Speaker& speaker)
        : term_(terminal), session_(session), keys_(keys), board_(board), speaker_(speaker) {}
    SysopChat(const SysopChat&) = delete;
    SysopChat& operator=(const SysopChat&) = delete;

    // The chat key: picks the way from the caller's terminal and chats until
    // the sysop's Escape; the caller then gets the interrupted screen back.
    void sysopChat();
    bool active() const { return active_; }

    int lineChat();
    int splitChat();
    int emsiChat();
    // Sends the EMSI chat request (start) or its end; true when the caller
    // acknowledged within three tries of ten seconds.
    bool emsiChatHandshake(bool start);

private:
    // A key in one piece: code 0 for an extended key, whose scan code is
    // in scan.
    struct Key {
        uint8_t code = 0;
        uint8_t scan = 0;
        bool local = true;
    };
    static constexpr int kPaneWidth = 79;
    static constexpr int kPaneLines = 11;
    struct ChatPane {
        bool insert = false;
        int top = 0;     // the bar is on row top + 1, text from row top + 2
        int bottom = 0;  // last line index + top
        int column = 0;  // 0-based
        int row = 0;     // 0-based line within the pane
        std::array<std::string, kPaneLines> lines;
    };
    class CaptureLog;

    Key readKey();
    // ^S can switch to a split kind: the caller has ANSI, AVATAR or EMSI chat.
    bool splitPossible();
    bool emsiChatOffered();
    void placeCursor(const ChatPane& pane);
    // One typed character in a pane (insert or overwrite, word wrap).
    void typeInPane(ChatPane& pane, uint8_t ch, std::string& carry);
    void extendedKeyInPane(ChatPane& pane, uint8_t scan);
    void scrollPane(ChatPane& pane);
    std::string localLine(size_t maxLength);

    term::Terminal& term_;
    door::CallerSession& session_;
    door::SysopKeys& keys_;
    door::BoardAccess& board_;
    platform::Speaker& speaker_;
    bool active_ = false;
};

}  // namespace lantra::ui
