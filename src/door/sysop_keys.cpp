/*
 * Takes handlers off the terminal's input and binds them back on release, emptying its list so
 * that a repeated release does nothing.
 */
#include "door/sysop_keys.h"

namespace lantra::door {

SysopKeys::Suspension::Suspension(term::Input& input, std::initializer_list<uint8_t> scans) : input_(input) {
    for (const uint8_t scan : scans) taken_.emplace_back(scan, input_.takeHotKey(scan));
}

void SysopKeys::Suspension::release() {
    for (auto& [scan, handler] : taken_) input_.bindHotKey(scan, std::move(handler));
    taken_.clear();
}

}  // namespace lantra::door
