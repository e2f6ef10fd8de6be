/*
 * Picks from the platform's key table the escape sequences that give an extended key under
 * kCallerKeys, once, on the first call.
 */
#include "term/remote_keys.h"

#include <vector>

namespace lantra::term {

std::span<const RemoteKeyRow> remoteKeyTable() {
    static const std::vector<RemoteKeyRow> rows = [] {
        std::vector<RemoteKeyRow> out;
        for (const platform::KeyRow& row : platform::keyTable()) {
            // At least one byte must follow ESC, so no stored sequence is empty.
            if (row.bytes.size() < 2 || row.bytes[0] != '\x1B' || !platform::applies(row, kCallerKeys)) continue;
            const platform::PcKey key = platform::withModifiers(row.key, row.modifiers, kCallerKeys);
            if (key.ch == 0) out.push_back({row.bytes.substr(1), key});
        }
        return out;
    }();
    return rows;
}

}  // namespace lantra::term
