// The door kit's session: taking the session over from the BBS and handing
// it back. Owns the session record (EXITINFO.BBS; on disk: session_record),
// the CONFIG.RA and MODEM.RA images, the directories and node number, the
// names of the shared files (node_files), the log, the activity file, the
// status-line page, the watch over time, carrier and inactivity (its
// counting: watch), paging (paging) and the termination handler that runs
// at every end. It is the terminal's session (SessionEvents) and the host of
// the control codes (CodeHost); the program above reaches it through its
// faces: the caller's session (CallerSession), the board's files
// (BoardAccess) and the sysop's keys (SysopKeys, the hot keys).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/board_access.h"
#include "door/board_files.h"
#include "door/caller_node.h"
#include "door/caller_session.h"
#include "door/code_host.h"
#include "door/drop_files.h"
#include "door/hot_keys.h"
#include "door/language.h"
#include "door/lock_out.h"
#include "door/node_files.h"
#include "door/paging.h"
#include "door/process_context.h"
#include "door/records.h"
#include "door/status_line.h"
#include "door/run_program.h"
#include "door/watch.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/fatal_signals.h"
#include "platform/files.h"
#include "platform/lock_file.h"
#include "platform/program_terminal.h"
#include "platform/signals.h"
#include "platform/speaker.h"
#include "term/terminal.h"

namespace lantra::door {

class ControlCodes;

// A drop-file session has no board files: nothing is read back or written
// to the BBS but the log, and the node is not locked.
enum class BbsKind { None, RemoteAccess, DropFile };

// Exit codes of a start that never became a session. Nothing was handed
// over, so no BBS relies on 0 there; every end of a session that did start
// exits with 0 (or a run-time error's code). 1 is the installation check's,
// 2 a command line's the program cannot act on (app/command_line.h).
enum class StartFailure : int {
    NodeBusy = 3,          // this node's door already runs
    NoBbs = 4,             // no CONFIG.RA, or one of an older version
    NoSessionRecord = 5,   // EXITINFO.BBS cannot be read
    NoConnection = 6,      // the caller's connection cannot be had
    NoLineGiven = 7,       // a remote session, and no /COMM: switch
};

// Exit code of a session whose record could not be handed back: the BBS
// would carry on with its own, stale one, so it must hear of it.
inline constexpr int kExitRecordNotWritten = 8;

class DoorKit final : public term::SessionEvents {
public:
    // The line speed of a remote drop-file caller whose BBS gives none.
    static constexpr uint32_t kDropAssumedBaud = 38400;
    // How long the output still gets to reach the caller once the session
    // is being handed back; after a termination signal, much less.
    static constexpr platform::TimeMs kDrainLimitMs = 5000;
    static constexpr platform::TimeMs kSignalDrainMs = 500;

    DoorKit(term::Terminal& terminal, platform::DosFiles& files, platform::Speaker& speaker,
            platform::ExitChain& exitChain, ProcessContext context);
    ~DoorKit() override;
    DoorKit(const DoorKit&) = delete;
    DoorKit& operator=(const DoorKit&) = delete;

    // The BBS's text control codes in everything the door writes, and its
    // display files; there once the session has started.
    ControlCodes* controlCodes() { return controlCodes_.get(); }

    // Session start-up; ends the program (halt) when the BBS or the session
    // record cannot be had.
    void doorStart();
    void writeExitInfo();
    void logWrite(const std::string& text);
    void setUserDoes(const std::string& text);

    // The periodic check run on every key poll.
    void doorWatch();

    // A line that takes nothing for this long has a caller who stopped
    // reading: the session ends as for a lost carrier. (A 2400 bps caller
    // who reads empties the whole output buffer in about a minute.)
    static constexpr platform::TimeMs kStuckLineMs = 4 * 60 * 1000;
    void adjustTime(int minutes);
    // The signals that ask the door to end; set once by the host.
    void setSignals(platform::SignalSource& signals) { signals_ = &signals; }
    // What an idle caller is told; the kit's own until the program sets its
    // own after start-up.
    void setIdleWarning(IdleWarning& warning) { idleWarning_ = &warning; }
    // Where the last minutes' warnings go; at the cursor until set.
    void setTimeWarning(TimeWarning& warning) { timeWarning_ = &warning; }
    // The log's host path for a session without CONFIG.RA to name one.
    void setLogFile(std::string hostPath) { logFile_ = std::move(hostPath); }
    // What a start that failed said (empty when the start did not fail).
    const std::string& startFailure() const { return startFailure_; }
    // Why the session record could not be written back (empty when it was).
    const std::string& writeBackFailure() const { return writeBackFailure_; }
    // Set when the session ends through a run-time error.
    std::optional<platform::RunTimeError> runTimeError;

    // Runs the program body and then the exit procedures; returns the exit
    // code. An exception that escapes the body is a run-time error: 203
    // for a failed allocation, 217 for anything else (what it said goes to
    // failure when given).
    // With a guard, a fault (SIGSEGV and the like) in body is a run-time
    // error too: logged, the session handed back, the error's code returned.
    int run(const std::function<void()>& body, std::string* failure = nullptr,
            platform::FatalSignalGuard* guard = nullptr);

    // Language file and prompts.
    std::string getPrompt(uint16_t n) const { return language_.getPrompt(n); }
    const Language& language() const { return language_; }

    // Paging mode, paging hours and the page tune.
    Paging& paging() { return paging_; }
    // The new level with time left and download limit from LIMITS.RA.
    void setSecurity(uint16_t level);

    // Runs a program with the program-call codes replaced, handing the
    // session record and the line over and taking them back.
    void runProgram(const std::string& commandLine);
    // What starts the programs; the default (also for null) forks and
    // execs, and a program that cannot start is ignored.
    void setProgramRunner(ProgramRunner* runner) { programs_.setRunner(runner); }
    // Times the session record was written to disk in this run.
    int exitInfoWrites() const { return exitInfoWrites_; }

    // Status line page in force (1..10; 10 = hidden).
    uint8_t statusLineMode() const override { return exitInfo_.statusLineMode(); }
    // Shows page 1..10 (10 hides the line); unless forced, nothing happens
    // when it is the page in force already.
    void showStatusLine(int page, bool force = false);
    StatusLine& statusLine() { return *statusLine_; }
    // The sysop's hot keys: the kit's defaults, and where others bind theirs.
    HotKeys& hotKeys() { return *hotKeys_; }
    // The sysop's terminal, handed to programs run from the door; set once
    // by the program (the null one by default).
    void setProgramTerminal(platform::ProgramTerminal& terminal) { programs_.setTerminal(terminal); }
    platform::Speaker& speaker() { return speaker_; }

    // The faces the program above uses: the caller's session, the board's
    // files and the sysop's keys.
    CallerSession& session() { return pieceHost_; }
    BoardAccess& board() { return pieceHost_; }
    SysopKeys& sysopKeys() { return *hotKeys_; }

    term::Terminal& term() { return term_; }
    term::DoorOutput& out() { return term_.out; }
    platform::DosFiles& files() { return files_; }
    const platform::Clock& clock() const { return term_.clock; }
    platform::ExitChain& exitChain() { return exitChain_; }
    const ProcessContext& context() const { return context_; }

    ExitInfoRecord& exitInfo() { return exitInfo_; }
    ConfigImage& config() { return config_; }
    ModemImage& modem() { return modem_; }

    const std::string& bbsDir() const { return boardFiles_.bbsDir(); }
    // Every file the nodes share, named once CONFIG.RA has been read.
    const NodeFiles& nodeFiles() const { return boardFiles_.nodeFiles(); }
    uint8_t nodeNumber() const { return nodeNumber_; }

private:
    void readExitInfo();
    void readDorInfo();
    void updateNodeRecord();
    // A failure's own message in the log, with the cause the system gave.
    void logFailure(const std::string& message, const std::string& cause);
    // Shows and deletes this node's message file (multi-line boards), as
    // clearing the screen does.
    void showNodeMessages();
    void clearUserDoes();
    // What the terminal asks of the session (it is attached once the door
    // device is installed).
    void watch() override { doorWatch(); }
    // Clock time at which doorWatch has something to do next.
    platform::TimeMs watchDeadline() const override;
    // Counts idle time and ends the session when the inactivity hook says so.
    void idle(bool keyWaiting) override;
    void showStatusPage(int page, bool force) override { showStatusLine(page, force); }
    // Clearing the screen shows this node's waiting messages.
    void afterClearScreen() override { showNodeMessages(); }
    void lineWaits(platform::TimeMs waitingSince) override;
    platform::TimeMs lineWaitDeadline(platform::TimeMs waitingSince) const override;
    // Ticks counted toward the caller's next minute (the minute key that
    // takes time sets a full one).
    void setUsedTicks(uint16_t ticks) { watch_.setUsedTicks(ticks); }
    // The date (MM-DD-YY) in format 1..4; 0 = the caller's own format.
    std::string formatDate(std::string_view date, uint8_t format) const;
    void setStatusLineMode(uint8_t mode) { exitInfo_.setStatusLineMode(mode); }
    // A delay that keeps the door's checks running.
    void doorDelay(int ms);

    // Writes a line to the standard output: the door output once the door
    // device is installed, the local screen before.
    void writeLine(const std::string& text);
    bool multiNode() const;
    // Says why the start failed (screen, and the log once it is known) and
    // ends the program with the failure's exit code.
    [[noreturn]] void startFailed(StartFailure why, const std::string& message, const std::string& cause = {});
    // The checks of the watch that write nothing but the log: a signal, a
    // lost carrier; each ends the session.
    void endOnSignalOrCarrierLoss();
    // Ends the session when nothing queued for the caller has been taken
    // since undrainedSince for the stuck-line time.
    void endIfStuck(platform::TimeMs undrainedSince);
    platform::TimeMs stuckLineMs_ = kStuckLineMs;
    void detectBbs();
    // The caller's data from the drop file into the session record.
    void takeDropSession();
    void readConfig();
    void doorShutdown();
    // The session record could not be written back: says so on the screen,
    // in the log and for stderr, and ends with kExitRecordNotWritten.
    [[noreturn]] void writeBackFailed(const std::string& heading, const std::string& host, const std::string& cause);
    // Takes this node's lock; a node whose door runs refuses the start.
    void claimNode();
    void installDeviceHooks();
    // The warnings as the caller's time runs out.
    void timeWarning(uint16_t minutesLeft);
    void initSerialPort();
    Language::Context languageContext();
    // First of startDir, bbsDir for a file name.
    bool openConfigFile(platform::File& file, std::string_view name) const;
    std::string hostPath(const std::string& dosName) const { return files_.hostPath(dosName); }

    term::Terminal& term_;
    platform::DosFiles& files_;
    platform::Speaker& speaker_;
    platform::ExitChain& exitChain_;
    ProcessContext context_;

    Language language_;
    SessionTexts texts_;
    int exitInfoWrites_ = 0;

    ExitInfoRecord exitInfo_;
    ConfigImage config_;
    ModemImage modem_;
    BoardFiles boardFiles_;
    // The session as paging, the status line, the hot keys and the
    // locked-out end see it, and as the program above does.
    class KitPieceHost final : public PagingHost,
                               public StatusLineHost,
                               public HotKeysHost,
                               public LockOutHost,
                               public CallerSession,
                               public BoardAccess {
    public:
        explicit KitPieceHost(DoorKit& kit) : kit_(kit) {}
        const ExitInfoRecord& exitInfo() const override { return kit_.exitInfo_; }
        ExitInfoRecord& exitInfo() override { return kit_.exitInfo_; }
        const ConfigImage& config() const override { return kit_.config_; }
        const ModemImage& modem() const override { return kit_.modem_; }
        const BoardFiles& boardFiles() const override { return kit_.boardFiles_; }
        platform::DosFiles& files() override { return kit_.files_; }
        std::string hostPath(const std::string& dosPath) const override { return kit_.hostPath(dosPath); }
        uint8_t nodeNumber() const override { return kit_.nodeNumber_; }
        std::string envValue(const std::string& name) const override { return kit_.context_.envValue(name); }
        const platform::Clock& clock() const override { return kit_.clock(); }
        bool timeFrozen() const override { return kit_.watch_.frozen(); }
        void setTimeFrozen(bool frozen) override { kit_.watch_.setFrozen(frozen); }
        const std::string& chatStartPrompt() const override { return kit_.texts_.chatStart; }
        const std::string& chatEndPrompt() const override { return kit_.texts_.chatEnd; }
        std::string prompt(int number) const override { return kit_.getPrompt(static_cast<uint16_t>(number)); }
        std::string formatDate(std::string_view date, uint8_t format) const override {
            return kit_.formatDate(date, format);
        }
        std::string languageName() const override { return kit_.language_.languageName(); }
        void delay(int ms) override { kit_.doorDelay(ms); }
        void logWrite(const std::string& text) override { kit_.logWrite(text); }

        uint8_t statusLineMode() const override { return kit_.statusLineMode(); }
        void showStatusLine(int page, bool force) override { kit_.showStatusLine(page, force); }
        bool pagingAvailable() const override { return kit_.paging_.pagingAvailable(); }
        void setPagingMode(int mode) override { kit_.paging_.setPagingMode(mode); }
        void setSecurity(uint16_t level) override { kit_.setSecurity(level); }
        void adjustTime(int minutes) override { kit_.adjustTime(minutes); }
        void setUsedTicks(uint16_t ticks) override { kit_.setUsedTicks(ticks); }
        void watch() override { kit_.doorWatch(); }
        std::string shellRefusal() const override { return kit_.programs_.terminal().shellRefusal(); }
        std::string shellStartText() const override { return kit_.texts_.shellStart; }
        std::string shellEndText() const override { return kit_.texts_.shellEnd; }
        void runProgram(const std::string& commandLine) override { kit_.runProgram(commandLine); }
        void displayFile(const std::string& name) override;
        bool showDisplayFile(const std::string& name) override;
        std::string nodeMessageFile() const override { return kit_.nodeMessageFile(); }
        [[noreturn]] void lockOut() override { endLockedOut(*this, kit_.term_); }

    private:
        DoorKit& kit_;
    } pieceHost_{*this};
    Paging paging_{pieceHost_, term_.input, term_.clock, speaker_};
    CallerNode callerNode_;

    std::string startDir_, programDir_;
    BbsKind bbsFound_ = BbsKind::None;
    std::string logFile_;
    bool configRead_ = false, exitInfoRead_ = false, exitInfoWritten_ = false;
    uint8_t comPort_ = 0;
    uint8_t nodeNumber_ = 1;
    platform::LockFile nodeLock_;
    bool deviceInstalled_ = false;
    bool showingNodeMessages_ = false;
    // The session as the control codes and display files see it.
    class KitCodeHost final : public CodeHost {
    public:
        explicit KitCodeHost(DoorKit& kit) : kit_(kit) {}
        const ExitInfoRecord& exitInfo() const override { return kit_.exitInfo_; }
        const ConfigImage& config() const override { return kit_.config_; }
        std::string startDir() const override { return kit_.startDir_; }
        std::string programDir() const override { return kit_.programDir_; }
        std::string bbsDir() const override { return kit_.bbsDir(); }
        uint8_t nodeNumber() const override { return kit_.nodeNumber_; }
        std::string prompt(int number) const override;
        std::string formatDate(const std::string& mmddyy) const override;
        std::string languageName() const override;
        std::string languageTextDir() const override;
        void runCommand(const std::string& commandLine) override;
        bool delay(int ms) override;

    private:
        DoorKit& kit_;
    } codeHost_{*this};
    std::unique_ptr<ControlCodes> controlCodes_;
    std::unique_ptr<StatusLine> statusLine_;
    std::unique_ptr<HotKeys> hotKeys_;
    void installControlCodes();
    // This node's message file (host path).
    std::string nodeMessageFile() const;
    bool shuttingDown_ = false;
    bool ending_ = false;          // the exit procedures run
    std::string startFailure_;
    std::string writeBackFailure_;
    int startFailureCode_ = 0;
    bool endedBySignal_ = false;

    SessionWatch watch_;
    platform::SignalSource* signals_ = nullptr;
    // The kit's own warnings to an idle caller.
    class KitIdleWarning final : public IdleWarning {
    public:
        explicit KitIdleWarning(DoorKit& kit) : kit_(kit) {}
        bool warnIdle(uint16_t idleMinutes) override;

    private:
        DoorKit& kit_;
    } kitIdleWarning_{*this};
    IdleWarning* idleWarning_ = &kitIdleWarning_;
    TimeWarning* timeWarning_ = nullptr;
    ProgramHandOver programs_;
};

}  // namespace lantra::door
