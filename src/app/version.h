// The program's name and version, as the screens, the log and --version
// show them.
#pragma once

namespace lantra::app {

inline constexpr const char* kProduct = "Lantra/Pro 1.0G1";

}  // namespace lantra::app
