// The FOSSIL layer: the driver's operations (status, send with wait,
// receive, DTR, purge, break) as the door uses them, on the platform's
// caller line. Port 255 means no port: every operation does nothing and
// reports nothing there.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/line.h"
#include "platform/waiter.h"
#include "term/line_pace.h"
#include "term/session_events.h"
#include "term/state.h"

namespace lantra::term {

class Fossil {
public:
    static constexpr uint16_t kNoPort = 255;
    // Status word bits as the driver reports them.
    static constexpr uint16_t kDataReady = 0x0100;
    static constexpr uint16_t kOutputEmpty = 0x4000;
    static constexpr uint16_t kCarrier = 0x0080;

    // A send or drain that waits keeps the session going through session.
    Fossil(TermState& state, platform::Line* line, platform::Waiter& waiter, const platform::Clock& clock,
           const SessionLink& session)
        : state_(state), line_(line), waiter_(waiter), clock_(clock), session_(session) {}

    void selectPort(int n);  // n < 0 or no line: no port
    uint16_t port() const { return port_; }
    bool portSelected() const { return port_ != kNoPort && line_ != nullptr; }
    bool hasLine() const { return line_ != nullptr; }
    // Brings the line up; false when a port is selected and it does not answer.
    bool initFossil();
    // Why initFossil failed, as the line said.
    std::string openError() const { return line_ ? line_->openError() : std::string(); }
    void deinitFossil();
    uint16_t serialStatus();
    void sendChar(uint8_t b);
    // The most a send hands the line at once.
    static constexpr size_t kSendPiece = 4096;
    void sendRemote(std::string_view bytes);
    bool receiveReady();
    uint8_t receiveByte();
    bool carrierDetect();
    // Waits until the output has gone, the carrier is lost or the send
    // limit has come; the session goes on meanwhile.
    void drainOutput();
    // From clock time at on, sends do not wait for room any more: what the
    // line cannot take is dropped (the session is being handed back).
    void limitSends(platform::TimeMs at) { sendLimit_ = at; }
    platform::TimeMs sendLimit() const { return sendLimit_; }
    void purgeOutput();
    void setDtr(bool on);
    // The line's speed in bits per second, as the session record has it.
    void setLineSpeed(uint32_t bps) {
        lineSpeed_ = bps;
        pace_.setBitsPerSecond(bps);
    }
    // More output is queued than the line carries in kBacklogMs: output the
    // caller can do without (animation, timed refreshes) waits.
    static constexpr uint32_t kBacklogMs = 300;
    bool backedUp();
    // Room for output the caller can do without (idle output): the line is
    // not backed up and, by the clock from its speed, what was sent before
    // has reached the caller and idle output's share of the line allows
    // more (see LinePace). idleRoomAt says when there is room.
    bool idleRoom() { return idleRoomAt() <= clock_.nowMs(); }
    platform::TimeMs idleRoomAt();
    // Idle output of bytes has just been sent (through sendRemote).
    void idleSent(size_t bytes);
    // The most idle output sends at once where it can be split.
    size_t idlePiece() const { return pace_.idlePiece(); }
    // A backed-up line is looked at again this often for idle room.
    static constexpr platform::TimeMs kBackedUpRecheckMs = 100;
    // Whether the caller's side takes what is queued for it: the clock time
    // since which nothing queued has been taken (the bytes handed to the
    // line, less what it still holds, have not grown), now when nothing is
    // queued. Asked of the line at most every kDrainLookMs.
    static constexpr platform::TimeMs kDrainLookMs = 1000;
    platform::TimeMs undrainedSince();
    // What the last look found, without looking again: kNever when
    // nothing was queued.
    platform::TimeMs lastUndrainedSince() const { return queued_ ? drainedAt_ : platform::kNever; }
    // MODEM.RA: a purge is followed by a break.
    void setBreakAfterPurge(bool on) { breakAfterPurge_ = on; }

private:
    // Waits for room in the output buffer; false when the byte is to be
    // dropped (carrier gone, send limit reached).
    bool waitToSend();
    // One wait on the line, up to deadline, then the session's checks.
    void lineWait(platform::TimeMs deadline, platform::TimeMs waitingSince);
    // What the line was handed, for its pace: counted as it goes and given
    // to pace_ when asked, as sent when the first of it was.
    void counted(size_t bytes) {
        if (uncounted_ == 0) uncountedSince_ = clock_.nowMs();
        uncounted_ += bytes;
    }
    void settlePace();
    bool backedUp(size_t queued) const;

    TermState& state_;
    platform::Line* line_;
    platform::Waiter& waiter_;
    const platform::Clock& clock_;
    const SessionLink& session_;
    uint16_t port_ = kNoPort;
    bool breakAfterPurge_ = false;
    platform::TimeMs sendLimit_ = platform::kNever;
    uint32_t lineSpeed_ = 0;
    LinePace pace_;
    size_t uncounted_ = 0;
    platform::TimeMs uncountedSince_ = 0;
    uint64_t handed_ = 0;       // bytes given to the line
    uint64_t taken_ = 0;        // of them, taken by the caller's side at the last look
    bool queued_ = false;       // something was queued at the last look
    platform::TimeMs drainedAt_ = 0;
    platform::TimeMs lookedAt_ = 0;
};

}  // namespace lantra::term
