/*
 * Turns DOS and host style directory names into full ones and looks files up by them. The central
 * step splits a path into components, resolves the dots and joins the rest again with one chosen
 * separator, so results from it end in a separator. A relative path is first set against a host
 * directory, which is rewritten as a drive path when a mapped drive holds it. Nothing is cached:
 * the drive table and the process's directory are read afresh when needed.
 */
#include "platform/paths.h"

#include <cerrno>
#include <optional>
#include <unistd.h>
#include <vector>

#include "platform/text.h"

namespace lantra::platform {

namespace {

bool isSlash(char c) { return c == '\\' || c == '/'; }

bool hasDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The components of a path with "." dropped and ".." taken back, never
// above the root.
std::vector<std::string> normalise(std::string_view path) {
    // Either slash separates and runs of them collapse, so "/a//b\..\c" gives a, c. A ".." with
    // nothing left to take back is dropped. A drive prefix would count as an ordinary component,
    // so callers strip it first.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && isSlash(path[i])) ++i;
        size_t j = i;
        while (j < path.size() && !isSlash(path[j])) ++j;
        if (j > i) {
            const std::string_view part = path.substr(i, j - i);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (part != ".") {
                parts.emplace_back(part);
            }
        }
        i = j;
    }
    return parts;
}

std::string joinDir(std::string_view prefix, const std::vector<std::string>& parts, char sep) {
    std::string out(prefix);
    out += sep;
    for (const auto& part : parts) {
        out += part;
        out += sep;
    }
    return out;
}

std::string currentHostDir() {
    std::vector<char> buf(4096);
    // Only ERANGE means the buffer was too small; on other errors, such as a deleted current
    // directory, growing it would never help, so the root stands in.
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

// The mapped drive whose directory holds hostDir (absolute, with a trailing
// slash) most closely, as "X:\rest".
std::optional<std::string> asDosPath(const DosFiles& files, std::string_view hostDir) {
    std::optional<std::string> best;
    size_t bestLen = 0;
    for (const auto& [letter, mapped] : files.drives()) {
        if (mapped.empty() || mapped[0] != '/') continue;
        const auto parts = normalise(mapped);
        const std::string root = parts.empty() ? "/" : joinDir("", parts, '/');
        // Both sides end in a slash, so a drive on "/srv/c/" does not claim "/srv/cd/". The
        // longest root wins; between equal roots the first one listed stays.
        if (hostDir.substr(0, root.size()) != root || (best && root.size() <= bestLen)) continue;
        // Starting at the root's own final slash keeps the separator after the colon:
        // "/srv/c/node1/" under "/srv/c/" leaves "/node1/", hence "C:\node1\".
        std::string rest(hostDir.substr(root.size() - 1));
        for (char& c : rest)
            if (c == '/') c = '\\';
        best = std::string(1, asciiUpCaseChar(letter)) + ":" + rest;
        bestLen = root.size();
    }
    return best;
}

}  // namespace

// ---- Paths ---------------------------------------------------------------

std::string addBackslash(std::string_view path) {
    std::string s = trim(path);
    if (s.empty()) return s;
    const char last = s.back();
    if (last == '\\' || last == '/' || last == ':') return s;
    const size_t sep = s.find_last_of("\\/");
    s += sep != std::string::npos && s[sep] == '/' ? '/' : '\\';
    return s;
}

std::string justFileName(std::string_view path) {
    // The colon counts too, so "C:A.TXT" gives "A.TXT"; a path ending in a separator gives an
    // empty name.
    const size_t sep = path.find_last_of("\\/:");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string fullDir(const DosFiles& files, std::string_view path, std::string_view currentDir) {
    const std::string p = trim(path);
    if (hasDrive(p)) {
        const std::string drive{asciiUpCaseChar(p[0]), ':'};
        return joinDir(drive, normalise(std::string_view(p).substr(2)), '\\');
    }
    if (!p.empty() && isSlash(p[0])) {
        // One backslash anywhere turns all separators into backslashes.
        const char sep = p.find('\\') != std::string::npos ? '\\' : '/';
        const auto parts = normalise(p);
        return parts.empty() ? std::string(1, sep) : joinDir("", parts, sep);
    }
    std::string base(currentDir);
    if (base.empty() || base[0] != '/') base = "/" + base;
    if (const auto dos = asDosPath(files, joinDir("", normalise(base), '/'))) {
        // In DOS form: the drive, then the directories under its root.
        std::string combined = dos->substr(2) + "\\" + p;
        // Resolving after the join stops ".." at the drive's root, even where the host directory
        // has parents: "C:\node1\" with "..\..\sema" gives "C:\sema\".
        return joinDir(dos->substr(0, 2), normalise(combined), '\\');
    }
    const auto parts = normalise(base + "/" + p);
    return parts.empty() ? "/" : joinDir("", parts, '/');
}

std::string fullDir(const DosFiles& files, std::string_view path) {
    return fullDir(files, path, currentHostDir());
}

std::string envDir(const DosFiles& files, std::string_view value, std::string_view programDir,
                   std::string_view currentDir) {
    const std::string v = trim(value);
    // The view points into v, which therefore has to outlive the call.
    return fullDir(files, v.empty() ? programDir : std::string_view(v), currentDir);
}

std::string envDir(const DosFiles& files, std::string_view value, std::string_view programDir) {
    return envDir(files, value, programDir, currentHostDir());
}

bool fileExists(const DosFiles& files, std::string_view name) {
    return !name.empty() && files.exists(name);
}

bool fileInEnvDir(const DosFiles& files, std::string_view name, std::string_view dirValue) {
    if (fileExists(files, name)) return true;
    // An empty value stays empty here, which ends the search instead of trying the bare name
    // again.
    const std::string dir = addBackslash(dirValue);
    return !dir.empty() && fileExists(files, dir + std::string(name));
}

}  // namespace lantra::platform
