// The sysop status line: the nine pages of caller and session facts on
// rows 24 and 25 of the local screen (page 10 hides it), their partial
// refresh from the time watch, and the two help lines of page 9. Written
// straight into the local screen's cells: the caller never receives a byte
// of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/records.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "term/state.h"

namespace lantra::door {

// What the status line shows of the session, asked at each draw: the
// session record, CONFIG.RA's colours and MODEM.RA's error-free suffix, the
// node, the page in force, whether paging is on, dates in the caller's
// formats and the language's name. The kit is the host; tests make their
// own.
class StatusLineHost {
public:
    virtual ~StatusLineHost() = default;
    virtual const ExitInfoRecord& exitInfo() const = 0;
    virtual const ConfigImage& config() const = 0;
    virtual const ModemImage& modem() const = 0;
    virtual uint8_t nodeNumber() const = 0;
    virtual uint8_t statusLineMode() const = 0;
    virtual bool pagingAvailable() const = 0;
    // The date (MM-DD-YY) in format 1..4; 0 = the caller's own format.
    virtual std::string formatDate(std::string_view date, uint8_t format) const = 0;
    virtual std::string languageName() const = 0;
};

struct StatusPage {
    std::string first, second;
    bool operator==(const StatusPage&) const = default;
};

// Whole years since the birth date (MM-DD-YY) on today's date. The two-digit
// birth year is taken in the century window that ends this year (99 is
// 1999 in 2026, 20 is 2020). 0 for a date that is not one.
int callerAge(std::string_view birthDate, const platform::DosDateTime& today);

class StatusLine {
public:
    static constexpr int kHidden = 10;
    static constexpr int kFirstRow = 24;
    static constexpr int kWidth = 80;
    static constexpr int kTimeColumn = 23;    // page 1, row 25: the minutes left
    static constexpr int kChatColumn = 57;    // page 1, row 25: "[WANTS CHAT]"
    static constexpr int kClockColumn = 68;   // page 4, row 24: "[Time:HH:MM]"

    // Drawn into screen (the sysop's); the terminal kind from state.
    StatusLine(const StatusLineHost& host, const term::TermState& state, const platform::Clock& clock,
               platform::CellScreen& screen);

    // The two lines of page n (1..10), each at most 80 characters.
    StatusPage page(int n) const;
    // Writes page n on rows 24 and 25 (page 10 blanks them in attribute 7),
    // with the wants-chat mark on page 1.
    void draw(int n);
    // The partial refresh of the page in force: page 1's minutes and chat
    // mark when they changed, page 4's clock once a minute.
    void refresh();

    void setHelpLines(std::string first, std::string second);
    const std::string& helpLine1() const { return help1_; }
    const std::string& helpLine2() const { return help2_; }

    uint8_t statusColour() const;
    uint8_t chatFlagColour() const;

    // Writes text on the local screen only, at column col of row, in attr.
    void writeAt(int col, int row, std::string_view text, uint8_t attr);

private:
    void drawClock(uint32_t ticks);

    const StatusLineHost& host_;
    const term::TermState& state_;
    const platform::Clock& clock_;
    platform::CellScreen& screen_;
    std::string help1_, help2_;
    // What page 1's refresh last showed; a time left above 65535 never matches.
    uint32_t shownTimeLeft_ = 0x10000;
    bool shownWantsChat_ = false;
    bool clockChecked_ = false;
    uint32_t clockTick_ = 0;
};

}  // namespace lantra::door
