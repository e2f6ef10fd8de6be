// Program calls: the codes a command line may carry ("*N" for the node
// number and so on), splitting it into a program and its parameters, and
// starting a program with fork and exec.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/program_terminal.h"

namespace lantra::door {

// What the codes stand for.
struct ProgramCallValues {
    uint16_t lineSpeed = 0;
    std::string comspec;  // *C
    std::string name;     // the caller's name, for *F and *L
    bool ansi = false;
    uint8_t node = 1;
    uint8_t comPort = 0;
    int16_t userRecordNumber = 0;
    uint16_t timeLeft = 0;
};

struct ProgramCall {
    std::string commandLine;     // codes replaced
    // The program and its parameters: the command line split into words
    // first, then the codes replaced inside each word, so that a value with
    // blanks in it (a caller's name) stays within the word it was written
    // in and can never add parameters. Words left empty are dropped.
    std::vector<std::string> argv;
    bool keepLine = false;       // *H: the caller's line stays with the door
    bool clearWantsChat = false; // *#
};

// Replaces the codes, scanning once from the start; replacement texts are
// not scanned again. A "*" before any other character, or at the end, stays.
ProgramCall expandProgramCodes(std::string_view commandLine, const ProgramCallValues& values);

// Leading spaces dropped; the program runs to the first space, and the
// parameters after it are split into words. Empty when there is no program.
std::vector<std::string> programArguments(std::string_view commandLine);

// The command interpreter: COMSPEC, else the user's shell, else /bin/sh.
std::string commandInterpreter(std::string_view comspec, std::string_view shell);

// The file to run for a program named as on DOS: its name mapped to the
// host (drive letters, backslashes, any case), looked for in dir first when
// it has no directory, then along searchPath (":"-separated). A name with
// the .EXE or .COM extension that no file has finds the program of the
// same name without it (HERON.EXE runs heron). Nothing found: the name as
// given.
std::string findProgram(const platform::DosFiles& files, const std::string& program, const std::string& dir,
                        std::string_view searchPath);

// Forks, changes to dir and execs argv (looked up on PATH when it has no
// slash), then waits for it to end. Failures to start are ignored.
void runProgramProcess(const std::vector<std::string>& argv, const std::string& dir);

// Starts a program (argv[0] is the program) in dir and waits for it.
class ProgramRunner {
public:
    virtual ~ProgramRunner() = default;
    virtual void runProgram(const std::vector<std::string>& argv, const std::string& dir) = 0;
};

// The real one: runProgramProcess.
class ProcessRunner final : public ProgramRunner {
public:
    void runProgram(const std::vector<std::string>& argv, const std::string& dir) override {
        runProgramProcess(argv, dir);
    }
};

// Who starts the door's programs and the sysop's terminal they are handed:
// a fork and exec and the null terminal, until the program sets its own.
class ProgramHandOver {
public:
    // The runner to use from now on; null: the fork and exec again.
    void setRunner(ProgramRunner* runner) { runner_ = runner ? runner : &process_; }
    void setTerminal(platform::ProgramTerminal& terminal) { terminal_ = &terminal; }
    platform::ProgramTerminal& terminal() { return *terminal_; }
    // Lets the sysop's terminal go, runs the program and takes it back.
    void run(const std::vector<std::string>& argv, const std::string& dir) {
        terminal_->release();
        runner_->runProgram(argv, dir);
        terminal_->reclaim();
    }

private:
    ProcessRunner process_;
    ProgramRunner* runner_ = &process_;
    platform::ProgramTerminal nullTerminal_;
    platform::ProgramTerminal* terminal_ = &nullTerminal_;
};

}  // namespace lantra::door
