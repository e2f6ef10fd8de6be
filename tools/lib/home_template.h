// The door's home template (the help files, the ticker script, the
// settings and the semaphore descriptions of home/), carried inside the
// programs that write boards, so a board they make is complete wherever
// they run.
#pragma once

#include <span>
#include <string_view>

namespace lantra::tools {

struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};

std::span<const EmbeddedFile> homeTemplate();

}  // namespace lantra::tools
