// The sysop's hot keys as the program binds them: a handler on an extended
// key of the local keyboard, a handler moved to another key, and keys taken
// off for a while (the arrows, while they move a cursor). The door kit's
// HotKeys is the one table; tests bind straight onto a terminal's input.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "term/input.h"

namespace lantra::door {

class SysopKeys {
public:
    virtual ~SysopKeys() = default;
    virtual void bind(uint8_t scan, term::HotKeyHandler handler) = 0;
    // Moves a key's handler to another key, leaving the first one empty.
    virtual void move(uint8_t from, uint8_t to) = 0;

    // Keys taken off the table for as long as it lives; their handlers come
    // back however the scope ends, or at release().
    class Suspension {
    public:
        Suspension(term::Input& input, std::initializer_list<uint8_t> scans);
        ~Suspension() { release(); }
        Suspension(const Suspension&) = delete;
        Suspension& operator=(const Suspension&) = delete;
        void release();

    private:
        term::Input& input_;
        std::vector<std::pair<uint8_t, term::HotKeyHandler>> taken_;
    };
    [[nodiscard]] virtual Suspension suspend(std::initializer_list<uint8_t> scans) = 0;
};

}  // namespace lantra::door
