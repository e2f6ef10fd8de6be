// The door's home template (the help files, the ticker script, the
// settings and the semaphore descriptions of home/), carried inside the
// programs that write boards, so a board they make is complete wherever
// they run.
#pragma once

#include <span>

#include "platform/embedded_file.h"

namespace lantra::tools {

using EmbeddedFile = platform::EmbeddedFile;

std::span<const EmbeddedFile> homeTemplate();

}  // namespace lantra::tools
