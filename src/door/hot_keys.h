// The sysop's hot keys: the kit's default table (quit, hang-up, lock-out,
// sysop next, paging, security, the minute keys, line noise, the shell and
// the ten configured sysop commands) and their handlers. Keys are taken from
// the local keyboard only; others bind their own keys with bind().
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "term/input.h"

namespace lantra::door {

class DoorKit;

class HotKeys {
public:
    static constexpr int kSysopCommands = 10;
    static constexpr int kNoiseLength = 51;

    explicit HotKeys(DoorKit& kit);

    // Empties the table and puts the kit's keys in it.
    void installDefaults();
    void bind(uint8_t scan, term::HotKeyHandler handler);
    // Moves a key's handler to another key, leaving the first one empty.
    void move(uint8_t from, uint8_t to);

    void quit();
    void hangUp();
    void lockOut();
    void toggleSysopNext();
    void pagingOptions();
    void changeSecurity();
    void minuteMore();
    void minuteLess();
    void lineNoise();
    void dosShell();
    void sysopCommand(int n);

    // The noise drawn by Alt-G: control characters and spaces are frequent,
    // characters the output would take as codes never come.
    std::string noise();

private:
    term::HotKeyHandler* table();
    // Row 24 and 25 of the local screen: a prompt and a blank line, in the
    // status colour.
    void promptRows(const std::string& prompt, bool blankSecond);

    DoorKit& kit_;
    std::mt19937 random_;
};

}  // namespace lantra::door
