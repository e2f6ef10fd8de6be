/*
 * Turns a configured command line into a child process and waits for it. expandProgramCodes splits
 * the raw line with programArguments and replaces the codes through expandInto, which also builds
 * the unsplit text. findProgram maps a DOS-style name to an executable host file, and
 * runProgramProcess forks, execs and blocks until the child ends. These steps share no state;
 * results pass between them only through the caller.
 */
#include "door/run_program.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cerrno>

namespace lantra::door {

namespace {

std::string firstName(const std::string& name) {
    const size_t space = name.find(' ');
    return space == std::string::npos ? name : name.substr(0, space);
}

// Everything after the first space, so "One Two Three" gives "Two Three". A name of one word is
// returned whole, here and by firstName.
std::string lastName(const std::string& name) {
    const size_t space = name.find(' ');
    return space == std::string::npos ? name : name.substr(space + 1);
}

// The regular-file test matters because directories usually pass the X_OK check too.
bool runnable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The name and, for a DOS program file, the name without its extension.
std::vector<std::string> programNames(const std::string& program) {
    std::vector<std::string> names{program};
    const size_t dot = program.find_last_of('.');
    const size_t slash = program.find_last_of("/\\");
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // A dot counts only after the first character of the file name: in "C:\V1.0\RUN" the dot is at
    // 5 and the name starts at 8, so there is no extension.
    if (dot != std::string::npos && dot > base) {
        std::string ext = program.substr(dot + 1);
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (ext == "EXE" || ext == "COM") names.push_back(program.substr(0, dot));
    }
    return names;
}

}  // namespace

std::string findProgram(const platform::DosFiles& files, const std::string& program, const std::string& dir,
                        std::string_view searchPath) {
    const bool bare = program.find_first_of("/\\:") == std::string::npos;
    // The name as given is tried in every directory before the shortened one is tried in any.
    for (const std::string& name : programNames(program)) {
        if (!bare) {
            const std::string host = files.hostPath(name);
            if (runnable(host)) return host;
            continue;
        }
        std::vector<std::string> dirs{dir};
        for (size_t at = 0; at <= searchPath.size();) {
            // Without a further colon, end becomes the text's size and the next at passes it,
            // ending the loop. "/a::/b" yields "/a" and "/b"; the empty entry is skipped.
            const size_t end = std::min(searchPath.find(':', at), searchPath.size());
            if (end > at) dirs.emplace_back(searchPath.substr(at, end - at));
            at = end + 1;
        }
        for (std::string d : dirs) {
            if (d.empty()) continue;
            if (d.back() != '/') d += '/';
            const std::string host = files.hostPath(d + name);
            if (runnable(host)) return host;
        }
    }
    return program;
}

namespace {

void expandInto(std::string_view commandLine, const ProgramCallValues& v, ProgramCall& call, std::string& out) {
    for (size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        // A "*" as the last character has no code after it and is copied.
        if (c != '*' || i + 1 >= commandLine.size()) {
            out += c;
            continue;
        }
        std::string text;
        switch (std::toupper(static_cast<unsigned char>(commandLine[i + 1]))) {
        case 'B': text = std::to_string(v.lineSpeed); break;
        case 'C': text = v.comspec; break;
        case 'F': text = firstName(v.name); break;
        case 'L': text = lastName(v.name); break;
        case 'G': text.assign(1, v.ansi ? '1' : '0'); break;
        case 'N': text = std::to_string(v.node); break;
        case 'P': text = std::to_string(v.comPort); break;
        case 'R': text = std::to_string(v.userRecordNumber); break;
        case 'T': text = std::to_string(v.timeLeft); break;
        case 'H': call.keepLine = true; break;
        case '#': call.clearWantsChat = true; break;
        // These codes are consumed but add no text and set no flag.
        case 'M':
        case '!':
        case '0':
        case '1':
        case 'A':
        case 'D': break;
        // Only the "*" is copied; skipping the extra ++i lets the next character be scanned
        // afresh, so "**N" on node 3 gives "*3".
        default: out += c; continue;
        }
        // Each replacement is cut to 40 characters, long interpreter paths included.
        out += text.substr(0, 40);
        ++i;
    }
}

}  // namespace

ProgramCall expandProgramCodes(std::string_view commandLine, const ProgramCallValues& v) {
    ProgramCall call;
    expandInto(commandLine, v, call, call.commandLine);
    // This second pass meets the same flag codes again, which is harmless because flags are only
    // ever set to true.
    for (const std::string& word : programArguments(commandLine)) {
        std::string expanded;
        expandInto(word, v, call, expanded);
        if (!expanded.empty()) call.argv.push_back(std::move(expanded));
    }
    return call;
}

std::vector<std::string> programArguments(std::string_view commandLine) {
    std::vector<std::string> argv;
    size_t i = 0;
    while (i < commandLine.size() && commandLine[i] == ' ') ++i;
    // Only a space ends the program word, while the parameters also split at tabs.
    const size_t end = commandLine.find(' ', i);
    const std::string_view program = commandLine.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (program.empty()) return argv;
    argv.emplace_back(program);
    if (end == std::string_view::npos) return argv;
    std::string word;
    // Runs one step past the end, where a made-up blank flushes the last word.
    for (size_t k = end + 1; k <= commandLine.size(); ++k) {
        const char c = k < commandLine.size() ? commandLine[k] : ' ';
        if (c == ' ' || c == '\t') {
            if (!word.empty()) argv.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    return argv;
}

std::string commandInterpreter(std::string_view comspec, std::string_view shell) {
    if (!comspec.empty()) return std::string(comspec);
    if (!shell.empty()) return std::string(shell);
    return "/bin/sh";
}

void runProgramProcess(const std::vector<std::string>& argv, const std::string& dir) {
    if (argv.empty()) return;
    std::vector<char*> args;
    // The pointers refer to argv's own strings, which must stay unchanged until the exec.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        // The door ignores SIGPIPE; the program gets the usual default.
        ::signal(SIGPIPE, SIG_DFL);
        // _exit keeps the child from running the parent's exit handlers or flushing its copied
        // stdio buffers.
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
        // As on DOS, a bare program name is looked for in the directory first.
        const std::string here = "./" + argv[0];
        // Checked after chdir, so "./" means dir. If execv fails, control falls through to the
        // PATH lookup.
        if (argv[0].find('/') == std::string::npos && ::access(here.c_str(), X_OK) == 0) {
            ::execv(here.c_str(), args.data());
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait; retrying keeps the caller blocked until the child is
    // reaped. The exit status is not passed on.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace lantra::door
