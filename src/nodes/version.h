// The product's name and version, as the door's screens, its log and
// --version show them, and the web page beside it.
#pragma once

namespace lantra::nodes {

inline constexpr const char* kProduct = "Lantra/Pro 1.0G1";

}  // namespace lantra::nodes
