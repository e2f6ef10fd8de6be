#include "door/kit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

#include "door/control_codes.h"
#include "door/fault.h"
#include "door/lock_out.h"
#include "door/run_program.h"
#include "door/session_record.h"
#include "door/watch.h"
#include "door/message_files.h"
#include "door/caller_node.h"
#include "door/session_files.h"
#include "door/prompts.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::door {

using platform::File;
using platform::Share;
using platform::TimeMs;
using platform::intToStr;

namespace {


// The separator stays on the result, so a file name can be appended directly: "/doors/tavi" gives
// "/doors/". A path without a separator gives an empty string.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

DoorKit::DoorKit(term::Terminal& terminal, platform::DosFiles& files, platform::Speaker& speaker,
                 platform::ExitChain& exitChain, ProcessContext context)
    : term_(terminal), files_(files), speaker_(speaker), exitChain_(exitChain), context_(std::move(context)) {
    // The termination handler goes in first, so it runs last.
    exitChain_.install([this] { doorShutdown(); });
    programDir_ = directoryOf(context_.programPath);
    startDir_ = context_.currentDir;
    if (!startDir_.empty() && startDir_.back() != '/') startDir_ += '/';
    // The session's current directory: names without a drive or root (a
    // log file name in CONFIG.RA, say) are taken there.
    if (!startDir_.empty()) files_.setCurrentDir(startDir_);
    boardFiles_ = BoardFiles(startDir_, programDir_, context_.envValue("RA"));
    statusLine_ = std::make_unique<StatusLine>(pieceHost_, term_.state, term_.clock, term_.out.screen());
    hotKeys_ = std::make_unique<HotKeys>(pieceHost_, term_, *statusLine_, speaker_);
    hotKeys_->installDefaults();
    term_.input.setHotKeysEnabled(true);
    comPort_ = 0;
    nodeNumber_ = 1;
    if (const int32_t seconds = platform::strToInt(context_.envValue("LANTRA_STUCK_LINE")); seconds > 0)
        stuckLineMs_ = TimeMs{seconds} * 1000;
    installDeviceHooks();
}

// Sends and drains that wait on a stuck line keep the session going; once
// the session is being handed back, a signal cuts the last output short.
void DoorKit::lineWaits(TimeMs waitingSince) {
    if (ending_) {
        if (signals_ && signals_->pendingSignal()) term_.fossil.limitSends(clock().nowMs());
    } else if (!shuttingDown_) {
        endOnSignalOrCarrierLoss();
        endIfStuck(waitingSince);
    }
    // The sysop's keys are held for the next poll, so they do not keep
    // waking the wait.
    while (term_.input.holdLocalKey()) {
    }
}

TimeMs DoorKit::lineWaitDeadline(TimeMs waitingSince) const {
    return ending_ ? platform::kNever : waitingSince + stuckLineMs_;
}

void DoorKit::endIfStuck(TimeMs undrainedSince) {
    if (clock().nowMs() - undrainedSince < stuckLineMs_) return;
    logWrite("Caller stopped reading. User disconnected.");
    platform::halt(0);
}

int DoorKit::run(const std::function<void()>& body, std::string* failure, platform::FatalSignalGuard* guard) {
    int code = 0;
    try {
        if (!guard) {
            body();
        } else if (const auto fault = guard->run(body)) {
            // Pascal's numbers: 200 division by zero, 216 a protection fault.
            code = fault->signal == SIGFPE ? 200 : 216;
            runTimeError = platform::RunTimeError{code, codeLocation(fault->address)};
            if (failure) *failure = std::string("fatal signal ") + strsignal(fault->signal);
            // Handing the session back from a damaged program may hang; the
            // record on disk stays whole whatever happens, so give it a
            // bounded time.
            ::alarm(10);
        }
    } catch (const platform::ProgramExit& e) {
        code = e.code;
    } catch (const platform::RunTimeError& e) {
        runTimeError = e;
        code = e.code;
    } catch (const std::bad_alloc&) {
        runTimeError = platform::RunTimeError{203, "0000:0000"};  // heap overflow
        code = 203;
        if (failure) *failure = "out of memory";
    } catch (const std::exception& e) {
        runTimeError = platform::RunTimeError{217, "0000:0000"};  // unhandled failure
        code = 217;
        if (failure) *failure = e.what();
    }
    // Whatever the line does, the session is handed back in bounded time.
    ending_ = true;
    shuttingDown_ = true;
    term_.input.setHotKeysEnabled(false);
    term_.fossil.limitSends(clock().nowMs() + (endedBySignal_ ? kSignalDrainMs : kDrainLimitMs));
    return exitChain_.run(code);
}

std::string DoorKit::formatDate(std::string_view date, uint8_t format) const {
    return door::formatDate(date, format, exitInfo_.user().dateFormat(),
                            [this](int month) { return getPrompt(static_cast<uint16_t>(prompt::kFirstMonthName + month)); });
}

Language::Context DoorKit::languageContext() {
    return Language::Context{
        files_, startDir_, bbsDir(), [this](const std::string& text) { writeLine(text); },
        [this](int ms) {
            // A plain wait: the door's checks are not running yet.
            term_.waiter.sleepUntil(clock().nowMs() + ms);
        },
        [this](const std::string& text) { logWrite(text); }};
}

// Counts 3, 2 and 1 warn the caller, through the program's own warning if one is set. At 0 the
// text is the kit's own in either case, and it is drained because doorWatch halts right after this
// returns. Other counts, including one that wrapped below zero, print nothing.
void DoorKit::timeWarning(uint16_t minutesLeft) {
    if (minutesLeft >= 1 && minutesLeft <= 3 && timeWarning_) {
        timeWarning_->warnTimeLeft(minutesLeft);
    } else if (minutesLeft >= 1 && minutesLeft <= 3) {
        term_.out.writeLn(getPrompt(prompt::kTimeRemaining) + " " + intToStr(minutesLeft) + " " + getPrompt(prompt::kMinutes) + "!\a");
    } else if (minutesLeft == 0) {
        term_.out.writeLn(getPrompt(prompt::kTimeExceeded));
        term_.fossil.drainOutput();
    }
}

// True tells idle() to disconnect. Minute 3 warns and lets the session go on; minute 4 says
// goodbye and drains the line first, since idle() drops DTR next and unsent text would be lost.
bool DoorKit::KitIdleWarning::warnIdle(uint16_t minutes) {
    if (minutes == 3) kit_.term_.out.writeLn(kit_.getPrompt(prompt::kInactivityWarning) + "\a");
    if (minutes != 4) return false;
    kit_.term_.out.writeLn(kit_.getPrompt(prompt::kInactivityTimeout) + "\a");
    kit_.term_.fossil.drainOutput();
    return true;
}

void DoorKit::startFailed(StartFailure why, const std::string& message, const std::string& cause) {
    // No watch from here: there is no session to lose a carrier of.
    shuttingDown_ = true;
    startFailureCode_ = static_cast<int>(why);
    writeLine(message);
    // The log and where the BBS keeps the door's output get the path and
    // the cause too, and where to look further.
    const std::string text = platform::trim(message.substr(message.find_first_not_of(" \xFE")));
    const std::string pointer = "lantra /CHECK in this directory says what is missing";
    if (bbsFound_ == BbsKind::RemoteAccess && configRead_)
        logFailure(text, cause.empty() ? pointer : cause + "; " + pointer);
    startFailure_ = text + (cause.empty() ? std::string() : " (" + cause + ")") + "; " + pointer;
    platform::halt(static_cast<int>(why));
}

// Called at start-up and again after runProgram has let the line go. deviceInstalled_ tells the
// two apart: a failure at start-up is a failed start with its own exit code, while a failure to
// reopen is logged and ends the running session with code 0.
void DoorKit::initSerialPort() {
    if (term_.state.localLogon || exitInfo_.user().name().empty()) return;
    // At start-up a remote session needs a connection; the BBS must say
    // which.
    if (!deviceInstalled_ && !term_.fossil.hasLine())
        startFailed(StartFailure::NoLineGiven,
                    "No caller line given: start the door with /COMM:FD=n, STDIO or TTY=device");
    // comPort_ counts from 1 and selectPort from 0: COM2 is stored as 2 and passed as 1, and an
    // unknown port goes in as -1.
    term_.fossil.selectPort(comPort_ == 0 ? -1 : comPort_ - 1);
    if (!term_.fossil.initFossil()) {
        const std::string message = "Unable to initialize fossil driver!!";
        if (deviceInstalled_) {
            writeLine(message);
            logFailure(message, term_.fossil.openError());
            term_.out.write("\a\a\a");
            platform::halt(0);
        }
        term_.out.writeLocal("\a\a\a");
        startFailed(StartFailure::NoConnection, message, term_.fossil.openError());
    }
}

// Undoes the attach made in the constructor, so that the terminal is not left calling a kit that
// no longer exists.
DoorKit::~DoorKit() { term_.detach(); }

void DoorKit::installDeviceHooks() {
    term_.attach(*this);
}

void DoorKit::idle(bool keyWaiting) {
    if (shuttingDown_) return;
    // The key is reported before the idle minutes are asked for, so a key that has just arrived is
    // taken into account in this same pass.
    if (keyWaiting) watch_.keyPressed();
    if (const auto idleMinutes = watch_.idleMinuteDue()) {
        if (idleWarning_->warnIdle(*idleMinutes)) {
            logWrite("Keyboard inactivity timeout. User disconnected.");
            term_.fossil.setDtr(false);
            platform::halt(0);
        }
    }
}

std::string DoorKit::nodeMessageFile() const { return hostPath(nodeFiles().messages(nodeNumber_)); }

void DoorKit::showNodeMessages() {
    if (!multiNode() || showingNodeMessages_ || !term_.state.doorActive) return;
    const std::string host = nodeMessageFile();
    if (!messagesWaiting(host)) return;
    const auto text = takeMessages(host);
    if (!text) return;
    showingNodeMessages_ = true;
    writeMessageLines(term_.out, *text, [this] { term_.input.waitForKeys("\r"); });
    // The screen is cleared next: messages that do not end waiting for
    // Enter themselves stay until the caller has pressed a key. Until then
    // they count as not shown: an end of the session here puts them back.
    if (!endsWaitingForEnter(*text)) term_.input.readPcKey();
    doneWithMessages(host);
    showingNodeMessages_ = false;
    term_.out.clrScr();
}

bool DoorKit::multiNode() const { return config_.multiNode(); }

// Until the line is open, text goes to the local screen alone; from then on it goes through the
// normal output.
void DoorKit::writeLine(const std::string& text) {
    if (deviceInstalled_) {
        term_.out.writeLn(text);
    } else {
        term_.out.writeLocal(text + "\r\n");
    }
}

void DoorKit::detectBbs() {
    bbsFound_ = BbsKind::None;
    const auto places = boardFiles_.configPlaces();
    if (std::any_of(places.begin(), places.end(), [this](const std::string& name) { return platform::fileExists(files_, name); })) {
        bbsFound_ = BbsKind::RemoteAccess;
        readConfig();
    }
    if (bbsFound_ == BbsKind::None && context_.dropSession) {
        bbsFound_ = BbsKind::DropFile;
        return;
    }
    if (bbsFound_ == BbsKind::None) {
        std::string looked;
        for (const std::string& place : places) looked += (looked.empty() ? "" : ", ") + hostPath(place);
        const std::string cause = configRead_ ? std::string(BoardFiles::kConfigName) + " version " +
                                                    config_.versionText() + ", 2.00 needed"
                                              : "no " + std::string(BoardFiles::kConfigName) + " at " + looked;
        startFailed(StartFailure::NoBbs,
                    std::string(" \xFE ") +
                        (configRead_ ? "Incompatible Remote Access version" : "No BBS system detected, halting !"),
                    cause);
    }
}

void DoorKit::readConfig() {
    File file;
    const std::string configName(BoardFiles::kConfigName);
    if (openConfigFile(file, BoardFiles::kConfigName)) {
        if (file.readAt(0, config_.data(), ConfigImage::kSize) >= 0) configRead_ = true;
        file.close();
    } else {
        writeLine("\xFE Error opening " + configName + "!");
        logFailure("Error opening " + configName + "!", file.error());
    }
    boardFiles_.configure(config_);
    if (config_.version() < ConfigImage::kMinVersion) {
        bbsFound_ = BbsKind::None;
        return;
    }
    if (openConfigFile(file, BoardFiles::kModemName)) {
        if (file.readAt(0, modem_.data(), ModemImage::kSize) < 0)
            logFailure("Error reading " + std::string(BoardFiles::kModemName), std::strerror(errno));
    } else {
        const std::string message = "Error opening " + std::string(BoardFiles::kModemName);
        writeLine("\xFE " + message);
        logFailure(message, file.error());
    }
    term_.fossil.setBreakAfterPurge(modem_.breakAfterPurge());
}

void DoorKit::doorStart() {
    term_.setLocalOnly(false);
    term_.input.holdStatusPages(false);
    configRead_ = false;
    exitInfoRead_ = false;
    boardFiles_ = BoardFiles(startDir_, programDir_, context_.envValue("RA"));
    exitInfo_.clear();
    config_.clear();
    modem_.clear();
    config_.applyStartPresets();
    term_.setModes(true, term_.state.avatarMode);
    detectBbs();
    if (term_.state.doorActive) return;
    term_.startDoor();
    term_.out.screen().clearScreen();
    if (bbsFound_ == BbsKind::RemoteAccess) {
        readExitInfo();
        readDorInfo();
        claimNode();
    } else {
        takeDropSession();
    }
    // Messages an earlier session took and did not show to the end (it was
    // killed) go back first (this door now owns the node), so they are shown now and the BBS sees them.
    if (multiNode()) restoreMessages(nodeMessageFile());
    {
        uint8_t languageNumber = exitInfo_.user().language();
        // Without the BBS's language files the built-in texts are the prompts.
        if (bbsFound_ == BbsKind::RemoteAccess) language_.open(languageContext(), languageNumber);
        exitInfo_.user().setLanguage(languageNumber);
    }
    texts_ = language_.sessionTexts();
    term_.setLocalLogon(exitInfo_.lineSpeed() == 0);
    term_.fossil.setLineSpeed(exitInfo_.lineSpeed());
    initSerialPort();
    deviceInstalled_ = true;
    doorWatch();
    showStatusLine(exitInfo_.statusLineMode(), true);
    idleWarning_ = &kitIdleWarning_;  // the program puts its own in after start-up
    setUserDoes("Using a door created with TAVI v3.00");
    term_.setModes(exitInfo_.user().ansi(), exitInfo_.user().avatar());
    installControlCodes();
    term_.out.clrScr();
}

void DoorKit::installControlCodes() {
    controlCodes_ = std::make_unique<ControlCodes>(term_, files_, codeHost_);
    controlCodes_->install();
}

void DoorKit::KitPieceHost::displayFile(const std::string& name) {
    if (kit_.controlCodes_) kit_.controlCodes_->displayFiles().displayFile(name, "sS", true);
}

bool DoorKit::KitPieceHost::showDisplayFile(const std::string& name) {
    return kit_.controlCodes_ && kit_.controlCodes_->displayFiles().displayFile(name, "", false) == 0;
}

std::string DoorKit::KitCodeHost::prompt(int number) const { return kit_.getPrompt(static_cast<uint16_t>(number)); }
std::string DoorKit::KitCodeHost::formatDate(const std::string& mmddyy) const { return kit_.formatDate(mmddyy, 0); }
std::string DoorKit::KitCodeHost::languageName() const { return kit_.language().languageName(); }
std::string DoorKit::KitCodeHost::languageTextDir() const { return kit_.language().textPath(); }
void DoorKit::KitCodeHost::runCommand(const std::string& commandLine) { kit_.runProgram(commandLine); }
// Goes through doorDelay, so the wait is rounded to BIOS ticks and uses the input layer while the
// door is active.
bool DoorKit::KitCodeHost::delay(int ms) {
    kit_.doorDelay(ms);
    return true;
}

void DoorKit::readExitInfo() {
    if (bbsFound_ == BbsKind::DropFile) return;
    if (bbsFound_ != BbsKind::RemoteAccess && !exitInfoWritten_) return;
    File file;
    const std::string host = hostPath(boardFiles_.sessionRecord());
    // A link in the record's place could make the door read, and the BBS
    // then get, any file the door may read.
    const bool opened = file.open(host, File::Mode::Read, Share::DenyWrite, File::Links::Refuse);
    if (!opened || !readSessionRecord(file, exitInfo_)) {
        const std::string cause = host + ": " + (opened ? std::string(std::strerror(errno)) : file.error());
        const std::string text = "Error opening " + std::string(BoardFiles::kSessionRecordName) + "! (READ)";
        const std::string message = "\xFE " + text;
        if (!deviceInstalled_) startFailed(StartFailure::NoSessionRecord, message, cause);
        writeLine(message);
        logFailure(text, cause);
        platform::halt(0);
    }
    file.close();
    if (exitInfo_.timeLeft() == 0) exitInfo_.setTimeLeft(1);
    term_.setModes(exitInfo_.user().ansi(), exitInfo_.user().avatar());
    exitInfoRead_ = true;
}

void DoorKit::takeDropSession() {
    const DropSession& drop = *context_.dropSession;
    auto user = exitInfo_.user();
    user.setName(drop.realName);
    user.setHandle(drop.alias);
    user.setLocation(drop.location);
    user.setSecurity(drop.security);
    user.setAnsi(drop.ansi());
    user.setAvatar(drop.avatar());
    exitInfo_.setTimeLeft(drop.minutesLeft);
    exitInfo_.setUserRecordNumber(static_cast<int16_t>(std::min<uint32_t>(drop.userRecord, INT16_MAX)));
    // A remote caller is never a line speed of 0 (that is a local session):
    // telnet writers that give no rate get the common locked rate.
    const uint32_t speed = drop.local() ? 0 : drop.baud == 0 ? kDropAssumedBaud : std::min<uint32_t>(drop.baud, UINT16_MAX);
    exitInfo_.setLineSpeed(static_cast<uint16_t>(speed));
    nodeNumber_ = context_.nodeSwitch != 0 ? context_.nodeSwitch : drop.node != 0 ? static_cast<uint8_t>(drop.node) : 1;
    // The line the host made is the caller's port, whatever COM port the
    // file names (DOOR32.SYS names none).
    comPort_ = drop.local() ? 0 : static_cast<uint8_t>(std::max(drop.comPort, 1));
    term_.setModes(drop.ansi(), drop.avatar());
    exitInfoRead_ = true;
}

void DoorKit::readDorInfo() {
    if (auto text = platform::readWholeFile(hostPath(boardFiles_.dorInfo()), 4096, Share::DenyWrite)) {
        // Only the fourth line counts: "COM2" gives port 2.
        const std::vector<std::string> lines = platform::lfLines(*text);
        if (lines.size() >= 4) {
            const std::string fourth = lines[3].substr(0, 80);
            comPort_ = fourth.size() >= 4 ? static_cast<uint8_t>(fourth[3] - '0') : 0;
        }
    }
    const std::string caller = exitInfo_.user().name();
    const CallerNode found = findCallerNode(hostPath(nodeFiles().nodeStatus()), caller, context_.nodeSwitch);
    nodeNumber_ = found.node;
    callerNode_ = found;
    // A wrong node number sends everything this node writes to another
    // node's files: say so rather than take node 1 in silence.
    if (context_.nodeSwitch == 0 && !found.found) {
        logWrite(std::string(found.fileOpened ? "No record of " + caller + " in LANTRA.BBS"
                                              : "Node status file LANTRA.BBS not found") +
                 ", running as node 1 (name the node with /N:<number>).");
    }
}

void DoorKit::claimNode() {
    const std::string lockPath = hostPath(nodeFiles().lock(nodeNumber_));
    switch (nodeLock_.acquire(lockPath)) {
    case platform::LockFile::Result::Held: return;
    case platform::LockFile::Result::Unavailable:
        logWrite("Cannot lock node " + intToStr(nodeNumber_) + " (" + lockPath + ": " + nodeLock_.error() +
                 "), a second door on this node would not be kept off.");
        return;
    case platform::LockFile::Result::Busy: break;
    }
    pid_t owner = 0;
    platform::LockFile::busy(lockPath, &owner);
    const std::string text = "Node " + intToStr(nodeNumber_) + " is already running Lantra/Pro" +
                             (owner > 0 ? " (process " + std::to_string(owner) + ")" : std::string()) +
                             ", this start is refused.";
    logWrite(text);
    writeLine(std::string(" \xFE ") + text);
    // Nothing of the running door's session may be touched on the way out:
    // no record written back, no activity file deleted.
    term_.stopDoor();
    startFailure_ = text;
    platform::halt(static_cast<int>(StartFailure::NodeBusy));
}

void DoorKit::updateNodeRecord() {
    if (!callerNode_.found) return;
    const auto user = exitInfo_.user();
    const std::string host = hostPath(nodeFiles().nodeStatus());
    if (const auto cause = updateCallerNode(callerNode_, host, user.name(), user.handle(), user.location()))
        logFailure("Cannot update the node record in " + host, *cause);
}

void DoorKit::writeExitInfo() {
    if (!exitInfoRead_) platform::halt(startFailureCode_);
    // The BBS that wrote a drop file reads nothing back.
    if (bbsFound_ == BbsKind::DropFile) {
        exitInfoWritten_ = true;
        return;
    }
    const std::string exitInfoPath = boardFiles_.sessionRecord();
    const std::string host = hostPath(exitInfoPath);
    File file;
    if (!file.open(host, File::Mode::ReadWrite, Share::DenyAll))
        writeBackFailed("Error while opening: " + exitInfoPath + " (Write)", host, file.error());
    exitInfo_.setCreationTime(platform::timeText(clock().dosNow(), false, false));
    if (!replaceSessionRecord(file, host, exitInfo_))
        writeBackFailed("Error while writing: " + exitInfoPath, host, file.error());
    exitInfoWritten_ = true;
    ++exitInfoWrites_;
}

void DoorKit::writeBackFailed(const std::string& heading, const std::string& host, const std::string& cause) {
    writeLine(heading);
    writeLine("Please check this out and run again.");
    logFailure(heading, cause);
    term_.out.write("\a\a\a");
    writeBackFailure_ = "the session record " + host + " was not written back: " +
                        (cause.empty() ? std::string("unknown cause") : cause) +
                        " (lantra /CHECK in this directory tests it)";
    platform::halt(kExitRecordNotWritten);
}

void DoorKit::logFailure(const std::string& message, const std::string& cause) {
    logWrite(cause.empty() ? message : message + " - " + cause);
}

void DoorKit::logWrite(const std::string& text) {
    const std::string name = bbsFound_ == BbsKind::DropFile && !logFile_.empty() ? logFile_ : boardFiles_.logFile(nodeNumber_);
    const std::string line = logLine(text, clock().dosNow(), config_.logStyle(), nodeNumber_,
                                     [this](int month) { return getPrompt(static_cast<uint16_t>(prompt::kFirstMonthName + month)); });
    // A line that cannot be written is lost: the log is where failures are
    // told, so there is nowhere else to tell this one.
    static_cast<void>(platform::appendToFile(hostPath(name), line, Share::DenyWrite));
}

void DoorKit::setUserDoes(const std::string& text) {
    if (!config_.multiNode()) return;
    // Other nodes then show this node as it was; the session goes on, and
    // /CHECK says when the directory cannot take the file.
    static_cast<void>(platform::writeTextFile(hostPath(nodeFiles().activity(nodeNumber_)), {text.substr(0, 70)},
                                              Share::DenyAll));
}

void DoorKit::clearUserDoes() {
    // Most often there is none to delete (a single-node board).
    static_cast<void>(platform::removeFile(hostPath(nodeFiles().activity(nodeNumber_))));
}

void DoorKit::showStatusLine(int page, bool force) {
    // A forced redraw of no page (a record that never set one) is an
    // ordinary request for the hidden line.
    if (force && page == 0) return showStatusLine(StatusLine::kHidden, false);
    if (!force && page == statusLineMode()) return;
    if (page <= 0 || page > StatusLine::kHidden) return;
    auto& screen = term_.out.screen();
    if (!(page == StatusLine::kHidden && statusLineMode() == StatusLine::kHidden)) statusLine_->draw(page);
    const int col = screen.cursorCol();
    int row = screen.cursorRow();
    if (page == StatusLine::kHidden) {
        screen.setWindow(1, 25);
    } else {
        screen.setWindow(1, 23);
        row = std::min(row, 23);
    }
    term_.setStatusLineShown(page != StatusLine::kHidden);
    screen.gotoXY(col, row);
    setStatusLineMode(static_cast<uint8_t>(page));
}

// Signals are looked at before the carrier, so a hang-up that shows as both is logged once and
// sets endedBySignal_, which makes run use the drain limit for signals. A local logon has no
// carrier to lose.
void DoorKit::endOnSignalOrCarrierLoss() {
    if (signals_) {
        if (const int sig = signals_->pendingSignal()) {
            // A hang-up signal is the line going dead; the others are the
            // system or the sysop asking the door to end, which the log says.
            if (sig == SIGHUP) logWrite("Carrier lost.");
            if (sig == SIGTERM) logWrite("Ended by the system (SIGTERM).");
            if (sig == SIGINT) logWrite("Interrupted (SIGINT).");
            endedBySignal_ = true;
            platform::halt(0);
        }
    }
    if (!term_.state.localLogon && !term_.fossil.carrierDetect()) {
        logWrite("Carrier lost.");
        platform::halt(0);
    }
}

void DoorKit::doorWatch() {
    // Once the session is being handed back nothing may end it again:
    // a second signal or the carrier dropping during the last output would
    // skip writing the record.
    if (shuttingDown_) return;
    watch_.advance(clock().biosTicks());
    endOnSignalOrCarrierLoss();
    // Output that the caller's side never takes ends the session even when
    // no send is waiting at the moment.
    endIfStuck(term_.fossil.undrainedSince());
    while (watch_.takeUsedMinute()) {
        exitInfo_.setTimeLeft(static_cast<uint16_t>(exitInfo_.timeLeft() - 1));
        auto user = exitInfo_.user();
        user.setElapsed(static_cast<int16_t>(user.elapsed() + 1));
        timeWarning(exitInfo_.timeLeft());
        showStatusLine(statusLineMode(), true);
        if (exitInfo_.timeLeft() == 0 || exitInfo_.timeLeft() > 60000) platform::halt(0);
    }
    statusLine_->refresh();
}

TimeMs DoorKit::watchDeadline() const {
    if (!term_.state.doorActive) return platform::kNever;
    const TimeMs due = watch_.deadline(clock().nowMs(), clock().biosTicks());
    // While output is queued, the drain is looked at again in time.
    const TimeMs since = term_.fossil.lastUndrainedSince();
    return since == platform::kNever ? due : std::min(due, since + stuckLineMs_);
}

// Moves time left and elapsed time in opposite directions, so their sum stays the same: adding 1
// to 20 left and 10 elapsed gives 21 and 9. The watch runs after each single minute.
void DoorKit::adjustTime(int minutes) {
    while (minutes != 0) {
        auto user = exitInfo_.user();
        if (minutes < 0) {
            user.setElapsed(static_cast<int16_t>(user.elapsed() + 1));
            exitInfo_.setTimeLeft(static_cast<uint16_t>(exitInfo_.timeLeft() - 1));
            ++minutes;
        } else {
            user.setElapsed(static_cast<int16_t>(user.elapsed() - 1));
            exitInfo_.setTimeLeft(static_cast<uint16_t>(exitInfo_.timeLeft() + 1));
            --minutes;
        }
        doorWatch();
    }
}

void DoorKit::doorDelay(int ms) {
    const TimeMs start = clock().nowMs();
    if (!term_.state.doorActive) {
        term_.waiter.sleepUntil(start + ms);
        return;
    }
    // Waits are rounded to the nearest tick of about 55 ms: 27 ms or less is no tick, 28 ms is
    // one, and 100 ms is (100 + 27) / 55 = 2.
    if (ms <= 27) return;
    // Whole BIOS ticks, as the PC timer counts them; measured on the
    // clock rather than the tick count so a wait over midnight still ends.
    const TimeMs end = start + door::ticksToMs((ms + 27) / 55);
    while (clock().nowMs() < end) {
        term_.input.keyWaiting();
        term_.input.idleWait(end);
    }
}

void DoorKit::runProgram(const std::string& commandLine) {
    ProgramCallValues values;
    values.lineSpeed = exitInfo_.lineSpeed();
    values.comspec = commandInterpreter(context_.envValue("COMSPEC"), context_.envValue("SHELL"));
    values.name = exitInfo_.user().name();
    values.ansi = term_.state.ansiMode;
    values.node = nodeNumber_;
    values.comPort = comPort_;
    values.userRecordNumber = exitInfo_.userRecordNumber();
    values.timeLeft = exitInfo_.timeLeft();
    const ProgramCall call = expandProgramCodes(commandLine, values);

    const bool wasFrozen = watch_.frozen();
    watch_.setFrozen(true);
    const uint8_t mode = statusLineMode();
    writeExitInfo();
    showStatusLine(StatusLine::kHidden);
    const std::string dir = hostPath(startDir_);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) raiseRunTimeError(3);
    std::vector<std::string> argv = call.argv;
    if (!argv.empty()) argv[0] = findProgram(files_, argv[0], dir, context_.envValue("PATH"));
    updateNodeRecord();
    term_.out.handBackColours();
    const bool releaseLine = !call.keepLine && !term_.state.localLogon;
    if (releaseLine) term_.fossil.deinitFossil();
    programs_.run(argv, dir);
    if (releaseLine) initSerialPort();
    // The time the program ran counts neither as used nor as idle.
    watch_.restart(clock().biosTicks());
    const uint16_t securityBefore = exitInfo_.user().security();
    readExitInfo();
    if (call.clearWantsChat) exitInfo_.setWantsChat(false);
    showStatusLine(mode, true);
    watch_.setFrozen(wasFrozen);
    updateNodeRecord();
    // A program that took the caller's level to 0 locked the caller out.
    if (securityBefore != 0 && exitInfo_.user().security() == 0) endLockedOut(pieceHost_, term_);
}

void DoorKit::doorShutdown() {
    shuttingDown_ = true;
    term_.input.setHotKeysEnabled(false);
    if (term_.state.doorActive) {
        const uint8_t mode = statusLineMode();
        showStatusLine(StatusLine::kHidden);
        setStatusLineMode(mode);
        // Messages taken and not shown to the end go back to the BBS.
        if (multiNode()) restoreMessages(nodeMessageFile());
        if (runTimeError) {
            logWrite("Runtime error " + intToStr(runTimeError->code) + " at " + runTimeError->where +
                     " within door, back to the BBS.");
        }
        if (term_.fossil.carrierDetect()) {
            term_.out.handBackColours();
            term_.out.write("");
            term_.fossil.drainOutput();
        }
        language_.close();
        // The line is let go after the record is written: a record that
        // cannot be written is still reported to the caller.
        writeExitInfo();
        if (!term_.state.localLogon) term_.fossil.deinitFossil();
        deviceInstalled_ = false;
        clearUserDoes();
    }
    speaker_.off();
}

}  // namespace lantra::door
