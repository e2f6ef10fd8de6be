// lantra-web's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "web/server.h"
#include "web/watcher.h"

namespace lantra::web {

struct Options {
    std::string address = "127.0.0.1";
    uint16_t port = 8047;
    ServerOptions server;
    WatchOptions watch;
    bool help = false, version = false;
};

extern const char* const kUsage;

// Options from the arguments after the program name; nullopt with error
// set when they cannot be used.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace lantra::web
