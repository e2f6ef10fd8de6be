// The sysop's user record editor (Alt-E): a full-screen form on the local
// screen over the caller's record in the session, with a window for the
// sixteen attribute flags, a box for a new password and the question
// whether to keep the changes. The caller sees nothing while it is open
// and their time stands still. It edits a copy; the session's record takes
// the changes only when the sysop keeps them, so a session that ends with
// the editor open hands back the record as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "door/caller_session.h"
#include "door/sysop_keys.h"
#include "term/terminal.h"
#include "ui/form_fields.h"

namespace lantra::ui {

// The editor's packed screen images (drawn from column 1, row 1 for the
// form, 51, 2 for the flags window, 11, 3 for the password box and 25, 9
// for the save box).
namespace editor_screens {
std::span<const uint8_t> mainScreen();
std::span<const uint8_t> flagsWindow();
std::span<const uint8_t> passwordBox();
std::span<const uint8_t> saveBox();
}  // namespace editor_screens

class UserEditor {
public:
    static constexpr int kMainFields = 54;
    static constexpr int kFirstFlag = 101, kLastFlag = 116;

    // On the sysop's screen of the terminal, over the session's record; the
    // editor's key and the arrows it edits with are the sysop's keys.
    UserEditor(term::Terminal& terminal, door::CallerSession& session, door::SysopKeys& keys)
        : term_(terminal), session_(session), keys_(keys), fields_(terminal) {}
    UserEditor(const UserEditor&) = delete;
    UserEditor& operator=(const UserEditor&) = delete;

    // Puts the editor on Alt-E in the sysop's hot keys; the key does
    // nothing while the editor is already open.
    void bindHotKey();
    // One run of the editor, until the sysop leaves it.
    void run();

    // The field being edited: 1..54 on the form, 101..116 in the flags window.
    int fieldIndex() const { return fieldIndex_; }

    struct Working;

private:
    void showValues(const Working& w);
    void runField(Working& w);
    void passwordField(Working& w);
    void flagsField(const Working& w);
    bool confirmSave();

    term::Terminal& term_;
    door::CallerSession& session_;
    door::SysopKeys& keys_;
    FormFields fields_;
    int fieldIndex_ = 1;
    term::SavedScreen flagsSaved_;
    bool open_ = false;  // run() is on: Alt-E does not open it again
};

}  // namespace lantra::ui
