// The page's style sheet and script (src/web/assets/), carried inside the
// program so it serves them wherever it runs.
#pragma once

#include <span>

#include "platform/embedded_file.h"

namespace lantra::web {

using EmbeddedFile = platform::EmbeddedFile;

std::span<const EmbeddedFile> pageAssets();

}  // namespace lantra::web
