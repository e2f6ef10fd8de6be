// The sysop's hot keys: the kit's default table (quit, hang-up, lock-out,
// sysop next, paging, security, the minute keys, line noise, the shell and
// the ten configured sysop commands) and their handlers. Keys are taken from
// the local keyboard only; others bind their own keys with bind().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "door/records.h"
#include "door/status_line.h"
#include "door/sysop_keys.h"
#include "platform/speaker.h"
#include "term/terminal.h"

namespace lantra::door {

// What the hot keys' handlers ask of the session: the record they change,
// the sysop commands and shell setting of CONFIG.RA, the status line's page,
// the caller's level and minutes, the paging mode, programs and display
// files, prompts, and the ends of a session. The kit is the host; tests
// make their own.
class HotKeysHost {
public:
    virtual ~HotKeysHost() = default;
    virtual ExitInfoRecord& exitInfo() = 0;
    virtual const ConfigImage& config() const = 0;
    virtual std::string prompt(int number) const = 0;

    virtual uint8_t statusLineMode() const = 0;
    // Shows page 1..10 (10 hides the line); unless forced, nothing happens
    // when it is the page in force already.
    virtual void showStatusLine(int page, bool force) = 0;
    // The new level with time left and download limit from LIMITS.RA.
    virtual void setSecurity(uint16_t level) = 0;
    virtual void adjustTime(int minutes) = 0;
    // Ticks counted toward the caller's next minute.
    virtual void setUsedTicks(uint16_t ticks) = 0;
    // The session's periodic check, at once.
    virtual void watch() = 0;
    virtual void setPagingMode(int mode) = 0;

    // Why the sysop's terminal cannot take a shell (empty: it can), and
    // what the caller is told before and after one.
    virtual std::string shellRefusal() const = 0;
    virtual std::string shellStartText() const = 0;
    virtual std::string shellEndText() const = 0;
    // Runs a program with the program-call codes replaced.
    virtual void runProgram(const std::string& commandLine) = 0;
    // Shows a display file (the sysop command's "#name").
    virtual void displayFile(const std::string& name) = 0;
    // The caller's level is 0: the locked-out end of the session.
    [[noreturn]] virtual void lockOut() = 0;
};

class HotKeys final : public SysopKeys {
public:
    static constexpr int kSysopCommands = 10;
    static constexpr int kNoiseLength = 51;

    // The handlers act on the terminal's state, output, line and keyboard,
    // and prompt the sysop on the status line's rows.
    HotKeys(HotKeysHost& host, term::Terminal& terminal, StatusLine& statusLine, platform::Speaker& speaker);

    // Empties the table and puts the kit's keys in it.
    void installDefaults();
    void bind(uint8_t scan, term::HotKeyHandler handler) override;
    void move(uint8_t from, uint8_t to) override;

    [[nodiscard]] Suspension suspend(std::initializer_list<uint8_t> scans) override {
        return Suspension(term_.input, scans);
    }

    void quit();
    void hangUp();
    void lockOut();
    void toggleSysopNext();
    void pagingOptions();
    void changeSecurity();
    void minuteMore();
    void minuteLess();
    void lineNoise();
    void dosShell();
    void sysopCommand(int n);

    // The noise drawn by Alt-G: control characters and spaces are frequent,
    // characters the output would take as codes never come.
    std::string noise();

private:
    // Row 24 and 25 of the local screen: a prompt and a blank line, in the
    // status colour.
    void promptRows(const std::string& prompt, bool blankSecond);

    HotKeysHost& host_;
    term::Terminal& term_;
    StatusLine& statusLine_;
    platform::Speaker& speaker_;
    std::mt19937 random_;
};

}  // namespace lantra::door
