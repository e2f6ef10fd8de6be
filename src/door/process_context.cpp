/*
 * Gathers the parameters, environment, program path and current directory of the running process
 * into one ProcessContext.
 */
#include <limits.h>
#include <unistd.h>

#include "door/kit.h"

extern char** environ;

namespace lantra::door {

ProcessContext ProcessContext::ofThisProcess(int argc, char** argv) {
    ProcessContext context;
    for (int i = 1; i < argc; ++i) context.args.emplace_back(argv[i]);
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        // Split at the first '=', so A=b=c gives A the value b=c.
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) context.env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    context.programPath = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argc > 0 ? argv[0] : "");
    context.currentDir = ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
    // The fallback "." becomes "./", so a file name can be appended directly.
    if (context.currentDir.back() != '/') context.currentDir += '/';
    return context;
}

}  // namespace lantra::door
