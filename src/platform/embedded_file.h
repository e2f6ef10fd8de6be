// A file carried inside a program (cmake/embed_files.cmake makes the table).
#pragma once

#include <string_view>

namespace lantra::platform {

struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};

}  // namespace lantra::platform
