// What a caller with sysop rights does to the users of other nodes (the
// SysOp menu): lock out, change the level, attach a comment and give time
// through a command line in the node's message file, which runs the
// node-action utility there; kick off through the node's exit semaphore.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lantra::app {

class Lantra;

// The menu codes of the SysOp branch.
namespace sysop_code {
inline constexpr uint16_t kLockOut = 3001;
inline constexpr uint16_t kKickOff = 3002;
inline constexpr uint16_t kSecurity = 3003;
inline constexpr uint16_t kComment = 3004;
inline constexpr uint16_t kGiveTime = 3005;
inline constexpr uint16_t kHelp = 3006;
}  // namespace sysop_code

class SysopActions {
public:
    explicit SysopActions(Lantra& program) : program_(program) {}

    // The action of a SysOp menu code; other codes do nothing.
    void run(uint16_t code);

    // The line that makes the node showing it run the utility with
    // command: ^X, the program directory, "HERON.EXE ", command, "|".
    static std::string commandLine(std::string_view programDir, std::string_view command);
    // The comment as one word of a command line: spaces become "_".
    static std::string commentWord(std::string comment);

    // Characters the comment field takes: "|" would end the command line
    // early and "*" may start a program-call code of the node running it.
    static bool commentCharAllowed(uint8_t c);

    // Levels and minutes are kept as signed 16-bit numbers.
    static constexpr int kMaxValue = 32767;
    static constexpr uint8_t kMaxComment = 68;
    static constexpr int kKickOffAttempts = 4;

private:
    // Serves every node typed at one prompt; a 0 (Escape, no number) ends.
    template <class Act>
    void forEachNode(const std::string& prompt, Act act);
    // The level or the minutes, asked until one in range (Escape counts 0).
    uint16_t askValue(const std::string& prompt);
    void sendCommand(const std::string& prompt, const std::string& command);
    bool kickOff(int node);
    void comment();
    void help();

    Lantra& program_;
};

}  // namespace lantra::app
