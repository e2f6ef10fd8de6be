/*
 * Composes the sysop's status pages as two lines of text and paints them into the local screen's
 * cells. page() builds the text afresh from the host, the terminal state and the clock and draws
 * nothing; draw() pads it to full width, writes both rows and notes the values it showed.
 * refresh() compares those notes with the present values and overwrites a few fixed fields when
 * they are out of date, so it relies on draw() having laid out the page first. The columns it
 * writes to must match the padding in page().
 */
#include "door/status_line.h"

#include <algorithm>

#include "door/control_codes.h"
#include "platform/text.h"

namespace lantra::door {

using platform::intToStr;

namespace {

// BIOS ticks run at about 18.2 a second, and 60 times that is 1092.
constexpr uint32_t kTicksPerMinute = 1092;
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kHiddenAttr = 7;
constexpr uint8_t kDateFormatShort = 4;  // DD-Mon-YY

const std::string kDefaultHelp1 = "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS";
const std::string kDefaultHelp2 =
    "     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats";

// Page 6's two lines and page 7's labels: their lengths are fixed, so
// the columns of what follows them are too.
constexpr std::string_view kAbout1 = "Lantra/Pro door kit: sysop status line for RemoteAccess nodes";
constexpr std::string_view kAbout2 = "F1-F9 show the status pages, F10 hides them, Alt-keys act on the session";
constexpr std::string_view kNoEmsi = "No EMSI session on this line.";
constexpr std::string_view kEmsiSoftware = "EMSI software : ";
constexpr std::string_view kEmsiVersion = "Version     : ";
static_assert(kAbout1.size() == 61 && kAbout2.size() == 72);
static_assert(kNoEmsi.size() == 29 && kEmsiSoftware.size() == 16 && kEmsiVersion.size() == 14);

const char* const kWantsChat = "[WANTS CHAT]";

// Appends spaces until the text is n characters long.
void padTo(std::string& s, size_t n) {
    if (s.size() < n) s.append(n - s.size(), ' ');
}
void cutTo(std::string& s, size_t n) {
    if (s.size() > n) s.resize(n);
}
// Cut to n, then pad to n + 1: what follows starts after a space.
void cutPadPast(std::string& s, size_t n) {
    // With n = 50 the text ends up exactly 51 characters long, so the next field starts at column
    // 52 whatever the length before.
    cutTo(s, n);
    padTo(s, n + 1);
}
void padThenCut(std::string& s, size_t pad, size_t cut) {
    padTo(s, pad);
    cutTo(s, cut);
}

// Half the length is rounded down: 61 characters get 40 - 30 = 10 leading spaces, 72 get 4. The
// subtraction is unsigned, so the text must not be longer than 81 characters.
std::string centred(std::string_view text) { return std::string(40 - text.size() / 2, ' ') + std::string(text); }

// Two decimal digits at pos of text; -1 when they are not digits.
int twoDigitsAt(std::string_view text, size_t pos) {
    if (pos + 2 > text.size()) return -1;
    const char a = text[pos], b = text[pos + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}

}  // namespace

int callerAge(std::string_view birthDate, const platform::DosDateTime& today) {
    const int month = twoDigitsAt(birthDate, 0);
    const int day = twoDigitsAt(birthDate, 3);
    const int year = twoDigitsAt(birthDate, 6);
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return 0;
    int birthYear = today.year / 100 * 100 + year;
    if (birthYear > today.year) birthYear -= 100;
    // Starts one year low and adds the year back once the birthday is reached: born 06-15-90, the
    // result is 35 on 14 June 2026 and 36 on the 15th. A birthday still to come in the birth year
    // itself would give -1, which the last line raises to 0.
    int age = today.year - birthYear - 1;
    if (month < today.month || (month == today.month && today.day >= day)) ++age;
    return std::max(age, 0);
}

// The host, state, clock and screen are held by reference and must outlive this object.
StatusLine::StatusLine(const StatusLineHost& host, const term::TermState& state, const platform::Clock& clock,
                       platform::CellScreen& screen)
    : host_(host), state_(state), clock_(clock), screen_(screen), help1_(kDefaultHelp1), help2_(kDefaultHelp2) {}

// Nothing is redrawn here: new help lines appear when page 9 is next drawn, cut to 80 characters
// by page().
void StatusLine::setHelpLines(std::string first, std::string second) {
    help1_ = std::move(first);
    help2_ = std::move(second);
}

uint8_t StatusLine::statusColour() const {
    const auto& c = host_.config();
    // Foreground in the low four bits, background above them: 14 on 1 gives 14 + 16 = 30.
    return static_cast<uint8_t>(c.statusLineForeground() + 16 * c.statusLineBackground());
}

uint8_t StatusLine::chatFlagColour() const {
    const auto& c = host_.config();
    return static_cast<uint8_t>((c.wantsChatForeground() + 16 * c.wantsChatBackground()) | kBlink);
}

StatusPage StatusLine::page(int n) const {
    const ExitInfoRecord& info = host_.exitInfo();
    const auto user = info.user();
    const auto& state = state_;
    auto date = [this](const std::string& d) { return host_.formatDate(d, kDateFormatShort); };
    StatusPage p;
    std::string& a = p.first;
    std::string& b = p.second;
    switch (n) {
    case 1: {
        a = user.name() + " of " + user.location() + " at " + intToStr(info.lineSpeed());
        if (info.errorFreeConnect()) {
            const std::string suffix = host_.modem().errorFreeSuffix();
            // A suffix that brings its own slash gets no second one: "/ARQ" and "ARQ" both come
            // out as "14400/ARQ bps".
            if (suffix.empty() || suffix.front() != '/') a += '/';
            a += suffix;
        }
        a += " bps";
        if (info.emsiSession()) {
            cutPadPast(a, 50);
            a += "[EMSI]";
        }
        // Cutting at 57 keeps "[EMSI]" whole, since it fills columns 52 to 57; the paging field
        // then starts at column 59.
        cutPadPast(a, 57);
        a += std::string("[PAGE ") + (host_.pagingAvailable() ? "ON" : "OFF") + "]";
        padTo(a, 69);
        a += "[Line:" + platform::padLeft(intToStr(host_.nodeNumber()), 2) + "]";

        // The label, five cells of security and " Time: " make 22 characters, which puts the
        // minutes at kTimeColumn (23). Changing any of these widths means changing that constant,
        // or refresh() writes over the wrong cells.
        b = "Security: " + platform::padRight(intToStr(user.security()), 5) + " Time: " + intToStr(info.timeLeft()) +
            " mins ";
        if (info.sysopNext()) {
            padTo(b, 38);
            b += "[SN]";
        }
        // RIP takes the column of the ANSI mark, and while it is on neither the ANSI nor the
        // AVATAR mark is shown.
        if (info.ripMode()) {
            padTo(b, 43);
            b += "[RIP]";
        } else {
            if (state.ansiMode) {
                padTo(b, 43);
                b += "[ANSI]";
            }
            if (state.avatarMode) {
                padTo(b, 50);
                b += "[AVT]";
            }
        }
        padTo(b, 69);
        b += "[F9]=Help";
        break;
    }
    case 2:
        a = "Voice#: " + user.voicePhone();
        // A number of up to 14 characters leaves the next field at column 23; a longer one pushes
        // it right, at most to column 30.
        padThenCut(a, 22, 29);
        a += "Last Call    : " + user.lastTime() + " on " + date(user.lastDate()) +
             "  First Call : " + date(user.firstDate());
        b = "Data #: " + user.dataPhone();
        padThenCut(b, 22, 29);
        b += "Times Called : " + intToStr(user.timesCalled());
        padTo(b, 47);
        b += "Age : " + intToStr(callerAge(user.birthDate(), clock_.dosNow()));
        padTo(b, 58);
        b += "Birthdate : " + date(user.birthDate());
        break;
    case 3:
        a = "UpLoads: " + intToStr(user.uploadsK()) + "k, " + intToStr(user.uploads()) + " files";
        padTo(a, 32);
        a += "Downloads: " + intToStr(user.downloadsK()) + "k, " + intToStr(user.downloads()) + " files";
        b = "Flags: (A):" + flagString(user.flags(0)) + "  (B):" + flagString(user.flags(1)) +
            "  (C):" + flagString(user.flags(2)) + "  (D):" + flagString(user.flags(3));
        break;
    case 4: {
        a = "Last Caller: " + info.lastCaller() + "    Total System Calls : " + intToStr(info.totalCalls());
        // Puts the clock at column 68, where drawClock() later overwrites it, provided the text
        // before it is no longer than 67 characters.
        padTo(a, 67);
        a += "[Time:" + platform::timeText(clock_.dosNow(), false, false) + "]";
        if (info.eventStatus() == 1) {
            b = "Next Event: " + info.eventTime() + ", errlvl: " + intToStr(info.eventErrorLevel());
        } else {
            b = "Next Event: none, errlvl: 0";
        }
        // The comment comes last, so when the line is too long its end is what the final cut
        // removes.
        const std::string comment = platform::trim(user.comment());
        if (!comment.empty()) b += ", Com: " + comment;
        break;
    }
    case 5: {
        a = "Msgs posted    : " + intToStr(user.msgsPosted());
        padTo(a, 29);
        a += "Highread : " + intToStr(user.highRead());
        const std::string language = host_.languageName();
        // Right-aligns the name to end at column 65: "English" has 7 letters, so the line is
        // padded to 58 first. The test keeps the unsigned subtraction from wrapping on a very long
        // name.
        if (language.size() < 65) padTo(a, 65 - language.size());
        a += language;
        padTo(a, 67);
        a += "Group : " + intToStr(user.group());
        b = "Netmail credit : " + intToStr(user.credit());
        padTo(b, 29);
        b += "Handle   : " + user.handle();
        break;
    }
    case 6:
        a = centred(kAbout1);
        b = centred(kAbout2);
        break;
    case 7:
        if (!info.emsiSession()) {
            a = std::string(kNoEmsi);
            break;
        }
        {
            a = std::string(kEmsiSoftware) + info.emsiSoftware();
            std::string moved;
            // The software text is searched by itself because the label in front of it also has
            // spaces. The last word then moves to the version line: "Term Plus 1.20" leaves "Term
            // Plus " here and puts "1.20" below.
            if (info.emsiSoftware().find(' ') != std::string::npos) {
                const size_t space = a.rfind(' ');
                moved = a.substr(space + 1);
                a.resize(space + 1);
            }
            const std::string requests = info.emsiRequests();
            b = std::string(kEmsiVersion) + moved;
            // Right-aligns the requests to end at column 79 when the version text leaves room for
            // them.
            if (requests.size() < 79) padTo(b, 79 - requests.size());
            b += requests;
        }
        break;
    // Blank like page 10, but draw() paints it in the status colour instead of attribute 7.
    case 8:
        a = b = "   ";
        break;
    case 9:
        a = help1_;
        b = help2_;
        break;
    // Page 10 ends here with two empty lines, which draw() pads into blank rows.
    default:
        break;
    }
    cutTo(a, kWidth);
    cutTo(b, kWidth);
    return p;
}

// Each byte goes into a cell as it is, so the 18h and 19h in the help text are stored as
// characters, not acted on as control codes. Text past column 80 is dropped rather than wrapped.
void StatusLine::writeAt(int col, int row, std::string_view text, uint8_t attr) {
    auto& screen = screen_;
    for (size_t i = 0; i < text.size() && col + static_cast<int>(i) <= kWidth; ++i)
        screen.setCell(col + static_cast<int>(i), row, {static_cast<uint8_t>(text[i]), attr});
}

void StatusLine::draw(int n) {
    StatusPage p = page(n);
    const uint8_t attr = n == kHidden ? kHiddenAttr : statusColour();
    // Padding to the full width makes each draw overwrite all that the previous page left on both
    // rows.
    padTo(p.first, kWidth);
    padTo(p.second, kWidth);
    writeAt(1, kFirstRow, p.first, attr);
    writeAt(1, kFirstRow + 1, p.second, attr);
    const ExitInfoRecord& info = host_.exitInfo();
    if (n == 1) {
        if (info.wantsChat()) writeAt(kChatColumn, kFirstRow + 1, kWantsChat, chatFlagColour());
        // Noted so that the next refresh() finds nothing to do until the minutes or the chat
        // request change.
        shownTimeLeft_ = info.timeLeft();
        shownWantsChat_ = info.wantsChat();
    }
    if (n == 4) {
        // The page text already holds the current time, so the minute until the next clock update
        // starts here.
        clockChecked_ = true;
        clockTick_ = clock_.biosTicks();
    }
}

void StatusLine::drawClock(uint32_t ticks) {
    writeAt(kClockColumn, kFirstRow, "[Time:" + platform::timeText(clock_.dosNow(), false, false) + "]",
            statusColour());
    clockChecked_ = true;
    clockTick_ = ticks;
}

void StatusLine::refresh() {
    const ExitInfoRecord& info = host_.exitInfo();
    switch (host_.statusLineMode()) {
    case 1:
        if (info.timeLeft() != shownTimeLeft_ || info.wantsChat() != shownWantsChat_) {
            // The fixed ten cells wipe out the old value when the number gets shorter, as from
            // "100 mins" to "99 mins".
            writeAt(kTimeColumn, kFirstRow + 1, platform::padRight(intToStr(info.timeLeft()) + " mins ", 10),
                    statusColour());
            if (info.wantsChat()) writeAt(kChatColumn, kFirstRow + 1, kWantsChat, chatFlagColour());
            shownTimeLeft_ = info.timeLeft();
            shownWantsChat_ = info.wantsChat();
        }
        break;
    case 4: {
        const uint32_t now = clock_.biosTicks();
        // Drawn at tick 5000, the clock is due again from tick 6093. The BIOS count starts over at
        // midnight, so a reading below the last one also counts as due.
        if (!clockChecked_ || now - clockTick_ > kTicksPerMinute || now < clockTick_) drawClock(now);
        break;
    }
    default:
        break;
    }
}

}  // namespace lantra::door
