#include "door/process_host.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "door/switches.h"
#include "platform/console_link.h"
#include "platform/cp437.h"
#include "platform/telnet_line.h"

extern char** environ;

namespace lantra::door {

namespace {

std::string programPath(const char* argv0) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0 ? argv0 : "door";
}

std::string currentDir() {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return "./";
    std::string dir = buf;
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

ProcessContext processContext(int argc, char** argv) {
    ProcessContext context;
    for (int i = 1; i < argc; ++i) context.args.emplace_back(argv[i]);
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) context.env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    context.programPath = programPath(argc > 0 ? argv[0] : nullptr);
    context.currentDir = currentDir();
    return context;
}

StartLine startLine(const ProcessContext& context, bool door32Only) {
    StartLine out;
    const std::string commValue = paramValue(context.args, "COMM:");
    if (!commValue.empty() && !platform::parseLineSpec(commValue, out.spec)) {
        out.error = "unknown connection /COMM:" + commValue + " (use FD=n, STDIO, TTY=device or NONE)";
        out.exitCode = kExitUsage;
        return out;
    }
    // A program that reads RemoteAccess's files takes only the line from a
    // DOOR32.SYS, and the switch has named it.
    if (door32Only && !commValue.empty()) return out;
    const DropLocation where = findDropFile(context.args, context.currentDir, context.nodeSwitch);
    const bool wanted = !where.path.empty() && (!door32Only || dropKindOf(where.path) == DropKind::Door32);
    if (!where.error.empty() && !door32Only) {
        out.error = where.error;
    } else if (wanted) {
        DropRead read = readDropFile(where.path);
        out.error = read.error;
        out.drop = std::move(read.session);
    }
    // The switch names the line whatever the drop file says.
    if (out.drop && commValue.empty()) {
        const DropConnection connection = dropConnection(*out.drop);
        if (!connection.error.empty()) out.error = "drop file " + where.path + ": " + connection.error;
        out.spec = connection.spec;
    }
    if (!out.error.empty()) {
        out.drop.reset();
        out.exitCode = static_cast<int>(StartFailure::NoSessionRecord);
    }
    return out;
}

ProcessHost::ProcessHost(ProcessContext context, const platform::LineSpec& spec) : spec_(spec) {
    waiter_.add(&signals_);
    line_ = platform::makeLine(spec_, clock_);
    // The caller's connection speaks telnet (/TELNET): a layer on the line.
    if (line_ && paramPresent(context.args, "TELNET")) line_ = std::make_unique<platform::TelnetLine>(std::move(line_));
    if (line_) waiter_.add(line_.get());

    // The sysop's terminal is the local console unless the caller is on our
    // own standard input and output, or there is no terminal at all; the
    // console socket in the start directory serves the screen either way.
    const bool wantConsole = spec_.kind != platform::LineSpec::Kind::Stdio && ::isatty(STDIN_FILENO) &&
                             ::isatty(STDOUT_FILENO) && context.env.count("LANTRA_HEADLESS") == 0;
    sysop_.start(wantConsole, context.currentDir + platform::console_link::kSocketName);

    if (const std::string drives = context.envValue("LANTRA_DRIVES"); !drives.empty())
        files_ = platform::DosFiles::fromSetting(drives);
    // The page tune is silent unless the sysop asks for the terminal's bell.
    if (sysop_.hasTerminal() && paramPresent(context.args, "BELL")) bell_ = std::make_unique<platform::ConsoleBell>(sysop_);
    platform::Speaker& speaker = bell_ ? static_cast<platform::Speaker&>(*bell_) : silent_;
    terminal_ = std::make_unique<term::Terminal>(clock_, waiter_, screen_, sysop_.keyboard(), line_.get());
    // The caller's terminal speaks UTF-8 (/UTF8), whatever its kind.
    terminal_->setUtf8(paramPresent(context.args, "UTF8"));
    kit_ = std::make_unique<DoorKit>(*terminal_, files_, speaker, exitChain_, std::move(context));
    kit_->setSignals(signals_);
    kit_->setProgramTerminal(sysop_);
}

ProcessHost::~ProcessHost() = default;

void ProcessHost::finish(const std::string& program, const std::string& failure) {
    const bool screenPrinted = !sysop_.end() && spec_.kind != platform::LineSpec::Kind::Stdio;
    if (screenPrinted) printScreen(screen_);
    if (!sysop_.notes().empty()) std::fputs(sysop_.notes().c_str(), stderr);
    // A start that failed, or a record that was not handed back, says why
    // where the BBS's own log of the run ends up, with the path and cause
    // the screen has no room for.
    if (!kit_->startFailure().empty())
        std::fprintf(stderr, "%s: %s\n", program.c_str(), platform::cp437StringToUtf8(kit_->startFailure()).c_str());
    if (!kit_->writeBackFailure().empty())
        std::fprintf(stderr, "%s: %s\n", program.c_str(), platform::cp437StringToUtf8(kit_->writeBackFailure()).c_str());
    if (!failure.empty()) std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.c_str());
}

// What the door said before it could start (a missing BBS, a missing
// session record) must reach the sysop somehow.
void printScreen(const platform::CellScreen& screen) {
    int lastRow = 0;
    for (int y = 1; y <= platform::CellScreen::kRows; ++y) {
        for (int x = 1; x <= platform::CellScreen::kCols; ++x) {
            const auto ch = screen.cell(x, y).ch;
            if (ch != ' ' && ch != 0) lastRow = y;
        }
    }
    for (int y = 1; y <= lastRow; ++y) {
        std::string row;
        for (int x = 1; x <= platform::CellScreen::kCols; ++x) {
            const auto ch = screen.cell(x, y).ch;
            row += static_cast<char>(ch == 0 ? ' ' : ch);
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        std::fputs(platform::cp437StringToUtf8(row).c_str(), stderr);
        std::fputc('\n', stderr);
    }
}

}  // namespace lantra::door
