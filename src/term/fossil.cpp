#include "term/fossil.h"

#include <algorithm>

namespace lantra::term {

namespace {

constexpr platform::TimeMs kDrainPollMs = 10;
constexpr platform::TimeMs kBreakMs = 250;

}  // namespace

void Fossil::selectPort(int n) {
    port_ = (n < 0 || n >= kNoPort || line_ == nullptr) ? kNoPort : static_cast<uint16_t>(n);
}

bool Fossil::initFossil() {
    if (!portSelected()) return true;
    return line_->open();
}

void Fossil::deinitFossil() {
    if (!portSelected()) return;
    // What is still buffered goes out before whoever takes the line over
    // writes to it.
    drainOutput();
    line_->close();
}

uint16_t Fossil::serialStatus() {
    if (!portSelected()) return 0;
    uint16_t status = 0;
    if (line_->dataReady()) status |= kDataReady;
    if (line_->outputEmpty()) status |= kOutputEmpty;
    if (line_->carrier()) status |= kCarrier;
    return status;
}

void Fossil::sendChar(uint8_t b) {
    if (state_.localOnly || state_.localLogon || !portSelected()) return;
    // Only the carrier bit of the status matters here; asking the line for
    // it alone keeps the per-byte path short.
    if (!line_->carrier() || !waitToSend()) return;
    line_->send(b);
    counted(1);
    ++handed_;
}

bool Fossil::waitToSend() {
    if (line_->sendReady()) return true;
    const platform::TimeMs since = clock_.nowMs();
    while (!line_->sendReady()) {
        if (clock_.nowMs() >= sendLimit_ || !line_->carrier()) return false;
        lineWait(sendLimit_, since);
    }
    return true;
}

void Fossil::lineWait(platform::TimeMs deadline, platform::TimeMs waitingSince) {
    // The line is judged by whether its queue drains, not by how long this
    // one send has waited: a connection that takes a little more now and
    // then into its own queue, and passes none of it on, is no livelier.
    waitingSince = std::min(waitingSince, undrainedSince());
    waiter_.waitUntil(std::min(deadline, session_->lineWaitDeadline(waitingSince)));
    session_->lineWaits(waitingSince);
}

platform::TimeMs Fossil::undrainedSince() {
    const platform::TimeMs now = clock_.nowMs();
    if (!portSelected() || state_.localLogon) return now;
    if (lookedAt_ != 0 && now - lookedAt_ < kDrainLookMs) return queued_ ? drainedAt_ : now;
    lookedAt_ = now;
    const size_t queued = line_->queuedOutput();
    // What the line below adds itself (a protocol's commands) counts as
    // never handed, so taken can only seem smaller, never grow by it.
    const uint64_t taken = handed_ > queued ? handed_ - queued : 0;
    if (queued == 0 || taken > taken_ || !queued_) drainedAt_ = now;
    taken_ = std::max(taken_, taken);
    queued_ = queued > 0;
    return queued_ ? drainedAt_ : now;
}

void Fossil::sendRemote(std::string_view bytes) {
    if (state_.localOnly || state_.localLogon || !portSelected()) return;
    // In pieces of at most kSendPiece: each waits for room as a byte would,
    // so the transmit buffer goes no further past full than one piece.
    while (!bytes.empty()) {
        // The rest would be dropped anyway.
        if (!line_->carrier() || !waitToSend()) return;
        const std::string_view piece = bytes.substr(0, kSendPiece);
        line_->write(piece);
        counted(piece.size());
        handed_ += piece.size();
        bytes.remove_prefix(piece.size());
    }
}

bool Fossil::receiveReady() {
    if (!portSelected() || state_.localOnly) return false;
    return line_->dataReady();
}

uint8_t Fossil::receiveByte() {
    if (!portSelected()) return 0;
    const int b = line_->receive();
    return b < 0 ? 0 : static_cast<uint8_t>(b);
}

// The carrier alone: the whole status would also push the transmit buffer
// out, one system call for every poll of a long output.
bool Fossil::carrierDetect() { return portSelected() && line_->carrier(); }

void Fossil::drainOutput() {
    if (!portSelected()) return;
    const platform::TimeMs since = clock_.nowMs();
    for (;;) {
        const uint16_t status = serialStatus();
        if ((status & kOutputEmpty) || !(status & kCarrier)) return;
        const platform::TimeMs now = clock_.nowMs();
        if (now >= sendLimit_) return;
        // The line wakes the wait when it can take more; a tty's own queue
        // does not, so that is looked at every few milliseconds.
        lineWait(std::min(sendLimit_, now + kDrainPollMs), since);
    }
}

void Fossil::purgeOutput() {
    if (!portSelected()) return;
    line_->purgeOutput();
    if (!breakAfterPurge_) return;
    // The break lasts its time even with the caller's keys waiting.
    auto pause = [this](platform::TimeMs ms) { waiter_.sleepUntil(clock_.nowMs() + ms); };
    line_->setBreak(true);
    pause(kBreakMs);
    line_->setBreak(false);
    pause(kBreakMs);
}

bool Fossil::backedUp() {
    if (state_.localOnly || state_.localLogon || !portSelected()) return false;
    return backedUp(line_->queuedOutput());
}

bool Fossil::backedUp(size_t queued) const {
    // Ten bits a byte on the line; a line of unknown speed is taken as fast.
    constexpr uint32_t kFloorBytes = 64;
    const uint64_t bytesPerSecond = (lineSpeed_ == 0 ? 115200u : lineSpeed_) / LinePace::kBitsPerByte;
    const uint64_t limit = std::max<uint64_t>(bytesPerSecond * kBacklogMs / 1000, kFloorBytes);
    return queued > limit;
}

void Fossil::settlePace() {
    if (uncounted_ == 0) return;
    pace_.sent(uncounted_, uncountedSince_);
    uncounted_ = 0;
}

platform::TimeMs Fossil::idleRoomAt() {
    const platform::TimeMs now = clock_.nowMs();
    if (state_.localOnly || state_.localLogon || !portSelected()) return now;
    settlePace();
    const size_t queued = line_->queuedOutput();
    if (backedUp(queued)) return now + kBackedUpRecheckMs;
    pace_.queueSeen(queued, now);
    return std::max(now, pace_.idleRoomAt());
}

void Fossil::idleSent(size_t bytes) {
    settlePace();
    pace_.idleSent(bytes, clock_.nowMs());
}

void Fossil::setDtr(bool on) {
    if (portSelected()) line_->setDtr(on);
}

}  // namespace lantra::term
