/*
 * Goes through what a session start depends on and prints one line per finding, ending with a
 * verdict that becomes the exit code. Findings have three levels, and a failure alone makes the
 * verdict "Not ready"; a warning does not. The stages share facts through members, so their order
 * matters: the BBS configuration gives the directories and file names, the session record gives
 * the line speed and the caller's name, and the connection stage tells the console stage whether
 * standard input and output are taken. When the BBS configuration is unusable, the stages that
 * depend on it are skipped and the others still run.
 */
#include "app/install_check.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/switches.h"
#include "nodes/version.h"
#include "door/board_files.h"
#include "door/caller_node.h"
#include "door/records.h"
#include "platform/console.h"
#include "platform/console_link.h"
#include "platform/console_server.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::app {

namespace {

using door::ConfigImage;
using door::ExitInfoRecord;
using platform::addBackslash;
using platform::intToStr;
using platform::trim;

constexpr const char* kHelpFiles[] = {"MAINUSER.HLP", "MAINSYS.HLP", "USER.HLP", "SYSOP.HLP", "ABOUT.HLP"};

// stat follows symbolic links, so a link to a directory counts. Any error, a denied path included,
// reads as "no directory".
bool isDirectory(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file type is tested as well because a directory can pass the X_OK test too.
bool isProgram(const std::string& host) { return isRegularFile(host) && ::access(host.c_str(), X_OK) == 0; }

// Null means the descriptor is not open, which callers use as their test. The texts are literals,
// so the returned pointer stays valid.
const char* describeFd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return nullptr;
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode)) return ::isatty(fd) ? "a terminal" : "a character device";
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    return "a file";
}

std::string programDirOf(const std::string& programPath) {
    // Keeps the final slash, so file names can be appended directly. Without any slash,
    // find_last_of gives npos, adding 1 wraps it to 0, and the result is empty.
    return programPath.substr(0, programPath.find_last_of('/') + 1);
}

class Check {
public:
    // Keeps a reference to the context, which must outlive this object. The drive table and the
    // board's paths are set up here from the environment; the configuration is read later, in
    // checkBbs.
    Check(const door::ProcessContext& context, std::FILE* out)
        : context_(context), out_(out), files_(platform::DosFiles::fromSetting(context.envValue("LANTRA_DRIVES"))),
          board_(context.currentDir, programDirOf(context.programPath), context.envValue("RA")) {
        files_.setCurrentDir(context.currentDir);
    }

    int run() {
        std::fprintf(out_, "%s: checking the installation from %s\n", nodes::kProduct, context_.currentDir.c_str());
        // The directory and session stages read config_ and the names board_ derives from it, so
        // they run only after the configuration was read and accepted.
        if (checkBbs()) {
            checkDirectories();
            checkSession();
        }
        checkConnection();
        checkHome();
        checkConsole();
        checkConsoleSocket();
        checkPrograms();
        // An empty firstFailure_ stands for "no failure", which holds as long as fail() is given a
        // text that is not empty. Warnings alone still return 0.
        if (firstFailure_.empty()) {
            std::fprintf(out_, "Ready: a session can run here.\n");
            return 0;
        }
        std::fprintf(out_, "Not ready (%d problem%s): %s\n", failures_, failures_ == 1 ? "" : "s", firstFailure_.c_str());
        return kExitCheckFailed;
    }

private:
    void ok(const std::string& text) { line("  ok", text); }
    void warn(const std::string& text) { line("warn", text); }
    // Counts each failure but keeps only the first text, which the closing line of run() repeats.
    // With two failures that line reads "Not ready (2 problems):" and the first one.
    void fail(const std::string& text) {
        line("FAIL", text);
        ++failures_;
        if (firstFailure_.empty()) firstFailure_ = text;
    }
    // The level words are all four characters wide, so the texts line up in one column.
    void line(const char* level, const std::string& text) { std::fprintf(out_, "%s  %s\n", level, text.c_str()); }

    // A directory or file name as the BBS writes it and where it lands.
    std::string resolved(const std::string& dosName) const {
        const std::string host = files_.hostPath(dosName);
        // The arrow is left out when the name is already a host path and translating it changed
        // nothing.
        return dosName == host ? host : dosName + " -> " + host;
    }

    // Why a name with a drive letter may have landed in the wrong place.
    std::string driveNote(const std::string& dosName) const {
        // Only a name with a colon as its second character has a drive. The letter is folded to
        // upper case before the lookup, so "c:\ra" and "C:\RA" get the same answer.
        if (dosName.size() < 2 || dosName[1] != ':') return {};
        const char drive = static_cast<char>(platform::upCaseChar(dosName[0]));
        if (files_.drives().count(drive)) return {};
        return std::string(" (drive ") + drive + ": has no entry in LANTRA_DRIVES, so it stands for /)";
    }

    // Takes the first configuration file that exists, the current directory before RA, and leaves
    // it in config_. False stops the stages that need it.
    bool checkBbs() {
        const std::string ra = context_.envValue("RA");
        const std::string config(door::BoardFiles::kConfigName);
        const std::vector<std::string> places = board_.configPlaces();
        std::string configFile, how;
        if (platform::fileExists(files_, places[0])) {
            configFile = places[0];
            how = config + " in the current directory";
        } else if (places.size() > 1 && platform::fileExists(files_, places[1])) {
            configFile = places[1];
            how = config + " in RA=" + ra;
        } else {
            // The size of places decides the wording and also guards places[1], which is looked at
            // only when there is a second place.
            fail("BBS: no " + config + " in the current directory" +
                 (places.size() < 2 ? std::string(", and RA is not set")
                                    : " nor in RA=" + ra + " (" + files_.hostPath(places[1]) + ")") +
                 driveNote(ra));
            return false;
        }
        platform::File file;
        if (!file.open(files_.hostPath(configFile), platform::File::Mode::Read, platform::Share::DenyWrite) ||
            file.readAt(0, config_.data(), ConfigImage::kSize) < 0) {
            fail("BBS: " + files_.hostPath(configFile) + " cannot be read");
            return false;
        }
        // Must come before the later stages ask board_ for the session record, the node files and
        // the log.
        board_.configure(config_);
        ok("BBS found by " + how + ": " + files_.hostPath(configFile));
        const uint16_t version = config_.version();
        char versionText[16];
        // The high byte is the major number in decimal and the low byte is printed as two
        // hexadecimal digits: 0x0250 shows as "2.50". With the major number on top, versions also
        // compare correctly as plain integers.
        std::snprintf(versionText, sizeof versionText, "%u.%02X", version >> 8, version & 0xFF);
        if (version < ConfigImage::kMinVersion) {
            fail(std::string(door::BoardFiles::kConfigName) + " version " + versionText + " is older than RemoteAccess 2.00");
            return false;
        }
        ok(std::string(door::BoardFiles::kConfigName) + " version " + versionText + ", " +
           (config_.multiNode() ? "multi-node" : "single node") + ", system \"" + config_.systemName() +
           "\", sysop \"" + config_.sysopName() + "\"");
        return true;
    }

    // One configured directory; false when it is missing.
    bool directory(const std::string& what, const std::string& configured, const std::string& emptyMeans,
                   bool needed) {
        // An unset path is resolved in two steps: emptyMeans when the caller gave one, else the
        // current directory. The note records which of them was used, so the printed path is not
        // mistaken for a configured one.
        std::string dos = trim(configured);
        std::string note;
        if (dos.empty()) {
            dos = emptyMeans;
            note = " (not set: " + (emptyMeans.empty() ? std::string("the current directory") : emptyMeans) + ")";
            if (dos.empty()) dos = context_.currentDir;
        }
        dos = addBackslash(dos);
        const std::string host = files_.hostPath(dos);
        if (isDirectory(host)) {
            ok(what + ": " + resolved(dos) + note + ", exists");
            return true;
        }
        const std::string text = what + ": " + resolved(dos) + note + " does not exist" + driveNote(dos);
        // The result is false either way; needed only decides whether the missing directory counts
        // against the verdict.
        if (needed) {
            fail(text);
        } else {
            warn(text);
        }
        return false;
    }

    void checkDirectories() {
        // The semaphore directory first: every file of this node lives there.
        semaphoreOk_ = directory("semaphore directory", config_.semaphorePath(), board_.bbsDir(), true);
        // The results of these three are not kept, since no later stage depends on them. The
        // semaphore result is, because the lock test needs that directory.
        directory("system directory", config_.systemPath(), std::string(), true);
        directory("text files directory", config_.textPath(), std::string(), false);
        directory("message base directory", config_.msgBasePath(), std::string(), false);
    }

    // Sets lineSpeed_, haveSession_ and node_ for the stages that follow. An early return leaves
    // those not yet reached at their defaults.
    void checkSession() {
        const std::string exitInfo(door::BoardFiles::kSessionRecordName);
        ExitInfoRecord record;
        platform::File file;
        const std::string exitInfoHost = files_.hostPath(board_.sessionRecord());
        if (!file.open(exitInfoHost, platform::File::Mode::Read, platform::Share::DenyWrite)) {
            // Returning here leaves haveSession_ false, so checkLine does not mistake the unread
            // speed of 0 for a local session.
            fail(exitInfo + ": " + exitInfoHost + " cannot be opened (the BBS writes it before it starts the door)");
            return;
        }
        const long got = file.readAt(0, record.data(), ExitInfoRecord::kSize);
        file.close();
        const std::string caller = record.user().name();
        lineSpeed_ = record.lineSpeed();
        haveSession_ = true;
        const std::string speed = lineSpeed_ == 0 ? std::string("a local session") : intToStr(lineSpeed_) + " bps";
        const std::string text = exitInfo + ": " + exitInfoHost + ", caller \"" + caller + "\", " + speed + ", " +
                                 intToStr(record.timeLeft()) + " minutes left";
        // A short record is a warning and its fields are still used. A failed read gives a
        // negative count, which std::max turns into "only 0 of" the full size.
        if (got < static_cast<long>(ExitInfoRecord::kSize)) {
            warn(text + "; only " + intToStr(static_cast<int32_t>(std::max(got, 0L))) + " of " +
                 intToStr(ExitInfoRecord::kSize) + " bytes, the rest taken as zero");
        } else {
            ok(text);
        }

        const std::string dorInfo = files_.hostPath(board_.dorInfo());
        const std::string dorInfoName(door::BoardFiles::kDorInfoName);
        if (auto bytes = platform::readWholeFile(dorInfo, 4096, platform::Share::DenyWrite)) {
            const std::vector<std::string> lines = platform::lfLines(*bytes);
            // The port is taken from the fourth line, index 3; the size test keeps a shorter file
            // from being read past its end.
            const std::string port = lines.size() >= 4 ? trim(lines[3]) : std::string("no fourth line");
            ok(dorInfoName + ": " + dorInfo + ", port " + port);
        } else {
            warn(dorInfoName + ": " + dorInfo + " not found; the serial port counts as none (COM0)");
        }

        // Three answers: nothing for a bad value, 0 when the switch is absent, else the node. A
        // bad value ends the stage, because the log and the lock below are both chosen by node
        // number.
        const auto wanted = nodeSwitch(context_.args);
        if (!wanted) {
            fail("node: /N:" + paramValue(context_.args, "N:") + " is no node number (1 to 255)");
            return;
        }
        const std::string nodeFile = files_.hostPath(board_.nodeFiles().nodeStatus());
        const door::CallerNode found = door::findCallerNode(nodeFile, caller, *wanted);
        node_ = found.node;
        // With /N: the node is settled by the switch, so a caller without a record in the status
        // file is still ok; the text only mentions it.
        if (*wanted != 0) {
            ok("node " + intToStr(node_) + ": named with /N:" +
               (found.found ? ", the caller's record is record " + intToStr(static_cast<int32_t>(found.index) + 1) +
                                  " of " + nodeFile
                            : ", no record of the caller for it in " + nodeFile));
        } else if (found.found) {
            // The index counts from 0 and the text from 1: index 4 is shown as record 5.
            ok("node " + intToStr(node_) + ": the record of \"" + caller + "\" in " + nodeFile + " (record " +
               intToStr(static_cast<int32_t>(found.index) + 1) + ")");
        } else {
            // Separates a file that was read without finding the caller from one that could not be
            // read, since the sysop has to look in different places.
            warn("node 1, as a fallback: " +
                 (found.fileOpened ? "no record of \"" + caller + "\" in " + nodeFile : nodeFile + " cannot be read") +
                 "; name the node with /N:<number>");
        }

        // Needs node_ settled, as the log's name is asked for by node.
        checkLog();
        // The lock lies in the semaphore directory. If that is missing, its failure is already
        // reported and a lock test would tell nothing.
        if (semaphoreOk_) {
            const std::string lock = files_.hostPath(board_.nodeFiles().lock(node_));
            // Stays 0 when the holder's process is not known; the number is then left out of the
            // message.
            pid_t owner = 0;
            if (platform::LockFile::busy(lock, &owner)) {
                fail("node " + intToStr(node_) + ": a door runs on it now" +
                     (owner > 0 ? " (process " + std::to_string(owner) + ")" : std::string()) + ", see " + lock);
            } else {
                ok("node " + intToStr(node_) + ": no door runs on it (lock " + lock + ")");
            }
        }
    }

    void checkLog() {
        const std::string name = board_.logFile(node_);
        const std::string note =
            board_.defaultLog() ? " (" + std::string(door::BoardFiles::kConfigName) + " names none)" : std::string();
        const std::string host = files_.hostPath(name);
        // Cut after the last slash as in programDirOf. A name without a slash gives an empty
        // directory, which is tested as "." instead.
        const std::string dir = host.substr(0, host.find_last_of('/') + 1);
        if (isDirectory(dir.empty() ? "." : dir)) {
            ok("log: " + resolved(name) + note);
        } else {
            // Only a warning: the session can run, but its log lines go nowhere.
            warn("log: " + resolved(name) + note + ", its directory does not exist: log lines are lost" +
                 driveNote(name));
        }
    }

    void checkConnection() {
        checkLine();
        const bool telnet = paramPresent(context_.args, "TELNET");
        ok(std::string("caller's line: ") + (telnet ? "telnet (/TELNET)" : "plain bytes, no telnet") +
           "; characters in " + (paramPresent(context_.args, "UTF8") ? "UTF-8 (/UTF8)" : "code page 437"));
    }

    // Judges the /COMM: switch against the caller's speed from checkSession and sets stdio_ for
    // checkConsole, so it has to run between the two.
    void checkLine() {
        const std::string comm = paramValue(context_.args, "COMM:");
        platform::LineSpec spec;
        // Without the switch nothing is parsed and spec keeps its defaults. A value that cannot be
        // parsed returns before stdio_ is set.
        if (!comm.empty() && !platform::parseLineSpec(comm, spec)) {
            fail("connection: /COMM:" + comm + " is not understood (FD=n, STDIO, TTY=device or NONE)");
            return;
        }
        stdio_ = spec.kind == platform::LineSpec::Kind::Stdio;
        // Both conditions are needed: lineSpeed_ is 0 for a local caller and also when no record
        // was read. A speed of 38400 from a record makes the caller remote, and then having no
        // connection is a failure.
        const bool remote = haveSession_ && lineSpeed_ != 0;
        switch (spec.kind) {
        case platform::LineSpec::Kind::None:
            if (remote) {
                fail("connection: the caller is remote (" + intToStr(lineSpeed_) +
                     " bps) but no /COMM: switch names the connection");
            } else {
                ok("connection: none needed" + std::string(haveSession_ ? " for a local session" : ""));
            }
            break;
        case platform::LineSpec::Kind::Fd:
            if (const char* kind = describeFd(spec.fd)) {
                ok("connection: descriptor " + intToStr(spec.fd) + " is open, " + kind);
            } else {
                fail("connection: /COMM:FD=" + intToStr(spec.fd) + " but descriptor " + intToStr(spec.fd) +
                     " is not open here");
            }
            break;
        // The braces are required: in and out are initialised here, and the jump to the next case
        // label may not pass over them within the same scope.
        case platform::LineSpec::Kind::Stdio: {
            const char* in = describeFd(STDIN_FILENO);
            const char* out = describeFd(STDOUT_FILENO);
            if (in && out) {
                ok(std::string("connection: standard input (") + in + ") and output (" + out + ")");
            } else {
                fail("connection: /COMM:STDIO but standard input or output is closed");
            }
            break;
        }
        case platform::LineSpec::Kind::Tty: {
            struct stat st {};
            // stat looks at the device without opening it, so the check does not disturb the port
            // or its modem signals.
            if (::stat(spec.device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
                ok("connection: serial device " + spec.device);
            } else {
                fail("connection: " + spec.device + " is no serial device here");
            }
            break;
        }
        }
    }

    void checkHome() {
        const std::string lantra = context_.envValue("LANTRA");
        const std::string& programDir = board_.programDir();
        const std::string home = platform::envDir(files_, lantra, programDir, context_.currentDir);
        const std::string how = lantra.empty() ? "the program's directory, LANTRA is not set" : "LANTRA=" + lantra;
        // A missing home directory is a warning, not a failure. The stage ends here because there
        // is nowhere to load settings or look for files.
        if (!isDirectory(files_.hostPath(home))) {
            warn("home directory: " + resolved(home) + " (" + how + ") does not exist: no settings, help or ticker" +
                 driveNote(home));
            return;
        }
        ok("home directory: " + resolved(home) + " (" + how + ")");
        // The settings can move the ticker and help files elsewhere, so they are loaded before
        // those files are looked for.
        const ProgramPaths paths = loadSettings(files_, home, std::string(), context_.currentDir);
        std::vector<std::string> present, missing;
        // Files the name under present or missing; the conditional yields a reference to one of
        // the two lists. Directory and name are joined as they are, so dir must end with its
        // separator.
        auto look = [&](const std::string& dir, const std::string& name) {
            (isRegularFile(files_.hostPath(dir + name)) ? present : missing).push_back(name);
        };
        look(home, "QX-CFG.ALL");
        look(home, "SEMAFORE.QX");
        look(paths.joePath, "JOES.QX");
        for (const char* name : kHelpFiles) look(paths.helpPath, name);
        std::string text = "home files:";
        for (const auto& name : present) text += " " + name;
        if (present.empty()) text += " none";
        // The ticker and help directories are named only where they differ from the home
        // directory.
        if (paths.joePath != home) text += "; ticker files in " + resolved(paths.joePath);
        if (paths.helpPath != home) text += "; help files in " + resolved(paths.helpPath);
        if (missing.empty()) {
            ok(text);
        } else {
            std::string absent;
            for (const auto& name : missing) absent += " " + name;
            warn(text + "; missing:" + absent + " (copy them from the installed share/lantra)");
        }
    }

    // The tests run from the strongest reason for having no console to the weakest, and the first
    // that applies is the one reported. Having no console is ok, since a door can run without one;
    // only a poor terminal gives a warning.
    void checkConsole() {
        if (stdio_) {
            ok("console: none, the caller has standard input and output");
            return;
        }
        if (!context_.envValue("LANTRA_HEADLESS").empty()) {
            ok("console: none, LANTRA_HEADLESS is set");
            return;
        }
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
            ok("console: none, standard input and output are no terminal");
            return;
        }
        const char* tty = ::ttyname(STDOUT_FILENO);
        const std::string termName = context_.envValue("TERM");
        // ttyname can return null even for a terminal, hence the general wording as a substitute.
        std::string text = std::string("console: ") + (tty ? tty : "a terminal") + ", TERM=" +
                           (termName.empty() ? std::string("(not set)") : termName);
        if (!platform::terminfoKnown(termName)) {
            warn(text + " is not in the terminal database here: the console is drawn as xterm or ANSI");
            return;
        }
        winsize size{};
        // A column count of 0 means the terminal does not know its size; the comparison is then
        // skipped and the console passes without one. Otherwise both dimensions must do: 80x25
        // passes, 132x24 gives a warning.
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
            text += ", " + intToStr(size.ws_col) + "x" + intToStr(size.ws_row);
            if (size.ws_col < 80 || size.ws_row < 25) {
                warn(text + ": smaller than the 80x25 local screen");
                return;
            }
        }
        ok(text);
    }

    // The socket every door serves its local screen on, in the directory it
    // starts in: the sysop's way in when the door has no terminal.
    void checkConsoleSocket() {
        // Joined without a separator, so currentDir has to end with a slash.
        const std::string socket = context_.currentDir + platform::console_link::kSocketName;
        std::string note;
        switch (platform::probeConsoleSocket(socket)) {
        case platform::ConsoleSocket::Live:
            warn("console socket: " + socket + " is served by a door already running in this directory");
            return;
        case platform::ConsoleSocket::NotASocket:
            warn("console socket: " + socket + " is in the way and no socket: no attachable console");
            return;
        // Unlike the two cases above, a stale socket does not end the check: the directory must
        // still be writable for the door to replace it, and the note is added to the ok line.
        case platform::ConsoleSocket::Stale:
            note = ", left by a door that died (replaced at the start)";
            break;
        case platform::ConsoleSocket::Absent:
            break;
        }
        // Creating or replacing an entry in a directory needs both write and search permission on
        // it.
        if (::access(context_.currentDir.c_str(), W_OK | X_OK) != 0) {
            warn("console socket: " + context_.currentDir + " is not writable: no attachable console");
            return;
        }
        ok("console socket: " + socket + note + "; lantra-console " + context_.currentDir +
           " shows the door's screen");
    }

    // The programs installed beside the door.
    void checkPrograms() {
        const std::string& dir = board_.programDir();
        if (isProgram(dir + "lantra-console")) {
            ok("console program: " + dir + "lantra-console");
        } else {
            warn("console program: no lantra-console in " + dir);
        }
        // The command lines of other nodes' sysops name HERON.EXE in the
        // program's directory; the installed utility is heron.
        std::string utility;
        for (const char* name : {"heron", "HERON.EXE", "heron.exe"}) {
            // The first match wins: once utility is set, the remaining spellings are passed over,
            // so heron is preferred to HERON.EXE.
            if (utility.empty() && isProgram(dir + name)) utility = dir + name;
        }
        if (!utility.empty()) {
            ok("node-action utility: " + utility);
        } else {
            warn("node-action utility: no heron in " + dir +
                 ": lock-outs, security levels, comments and time sent by sysops on other nodes do nothing here");
        }
    }

    const door::ProcessContext& context_;
    std::FILE* out_;
    platform::DosFiles files_;
    door::BoardFiles board_;
    ConfigImage config_;
    bool semaphoreOk_ = false;
    // Set once the session record could be opened, even if it was short. It tells a real speed of
    // 0 from one that was never read.
    bool haveSession_ = false;
    bool stdio_ = false;
    uint16_t lineSpeed_ = 0;
    // Stays 1 until checkSession has looked the caller up.
    uint8_t node_ = 1;
    std::string firstFailure_;
    int failures_ = 0;
};

}  // namespace

// The Check object lives only for this call, so its reference to context cannot dangle.
int runInstallCheck(const door::ProcessContext& context, std::FILE* out) { return Check(context, out).run(); }

}  // namespace lantra::app
