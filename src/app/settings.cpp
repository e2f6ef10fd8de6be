/*
 * Reads keys from a sectioned text file and derives the program's two directories from them.
 * getKey pulls lines through readLine, which takes bytes from a buffer that fillBuffer reloads
 * from filePos_; the place reached is kept between calls, so a search without a section continues
 * there. loadSettings uses this reader once, then expands and completes the paths.
 */
#include "app/settings.h"

#include "platform/paths.h"
#include "platform/text.h"

namespace lantra::app {

namespace {
constexpr size_t kMaxLine = 255;
constexpr size_t kMaxName = 40;
constexpr size_t kMaxPath = 79;
constexpr char kEndOfFile = 0x1A;  // Ctrl-Z ends a DOS text file
}  // namespace

bool SettingsFile::open(uint16_t bufferSize, const std::string& hostPath) {
    close();
    sectionHeader.clear();
    keyName.clear();
    valueText.clear();
    if (bufferSize == 0) bufferSize = 128;
    buffer_ = std::make_unique<char[]>(bufferSize);
    bufferSize_ = bufferSize;
    if (!file_.open(hostPath, platform::File::Mode::Read, platform::Share::DenyNone)) return false;
    rewind();
    return true;
}

void SettingsFile::close() {
    file_.close();
    buffer_.reset();
    bufferSize_ = 0;
    bufferPos_ = bufferEnd_ = 0;
    atEnd_ = true;
}

// Dropping the buffered bytes along with filePos_ forces the next read to start at the top of the
// file; it also lifts an end mark set by Ctrl-Z.
void SettingsFile::rewind() {
    bufferPos_ = bufferEnd_ = 0;
    atEnd_ = !file_.isOpen();
    filePos_ = 0;
}

bool SettingsFile::fillBuffer() {
    if (atEnd_) return false;
    const long n = file_.readAt(static_cast<int64_t>(filePos_), buffer_.get(), bufferSize_);
    // A read error is treated like the end of the file.
    if (n <= 0) {
        atEnd_ = true;
        return false;
    }
    filePos_ += static_cast<uint64_t>(n);
    bufferPos_ = 0;
    bufferEnd_ = static_cast<uint16_t>(n);
    return true;
}

bool SettingsFile::readLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        // A last line without a line end is still returned, since any is then true; the call after
        // it returns false.
        if (bufferPos_ >= bufferEnd_ && !fillBuffer()) return any;
        const char c = buffer_[bufferPos_];
        if (c == kEndOfFile) {
            atEnd_ = true;
            bufferPos_ = bufferEnd_;
            return any;
        }
        ++bufferPos_;
        any = true;
        if (c == '\n') return true;
        if (c == '\r') {
            // CR LF, or a lone CR, ends the line.
            if (bufferPos_ >= bufferEnd_) fillBuffer();
            // The LF may be the first byte of the next buffer, hence the refill just before. Any
            // other byte stays for the next line.
            if (bufferPos_ < bufferEnd_ && buffer_[bufferPos_] == '\n') ++bufferPos_;
            return true;
        }
        if (line.size() < kMaxLine) line += c;
    }
}

// "=HelpPath = +HELP" gives the name "HELPPATH" and the value "+HELP"; "=HelpPath" alone is
// refused, as no "=" follows the name.
bool splitKeyLine(std::string_view line, std::string& name, std::string& value) {
    size_t at = 0;
    while (at < line.size() && line[at] == '=') ++at;
    const size_t eq = line.find('=', at);
    if (eq == std::string_view::npos) return false;
    name = platform::upCaseStr(line.substr(at, eq - at));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    size_t v = eq + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    value = std::string(line.substr(v));
    return true;
}

bool SettingsFile::getKey(std::string_view key, Kind kind, std::string_view section) {
    if (!file_.isOpen()) return false;
    std::string line;
    if (!section.empty()) {
        rewind();
        sectionHeader = ("[" + platform::upCaseStr(section) + "]").substr(0, kMaxName);
        // If the section is missing, this loop runs to the end of the file and the key search
        // below finds nothing.
        while (readLine(line)) {
            if (platform::upCaseStr(line) == sectionHeader) break;
        }
    }
    keyName = platform::upCaseStr(key).substr(0, kMaxName);
    std::string name, value;
    while (readLine(line)) {
        // The result fields change only on a match, so a failed search leaves the earlier value in
        // place.
        if (!splitKeyLine(line, name, value) || name != keyName) continue;
        valueText = value;
        if (kind == Boolean) boolValue = platform::upCaseStr(value) == "TRUE";
        if (kind == Integer) intValue = platform::valOrZero(value);
        return true;
    }
    return false;
}

ProgramPaths loadSettings(const platform::DosFiles& files, const std::string& homeDir,
                          const std::string& languageFile, const std::string& currentDir) {
    ProgramPaths paths{homeDir, homeDir};
    // A language file named ENGLISH.RAL selects QX-CFG.ENG.
    std::string ext = platform::justFileName(languageFile).substr(0, 3);
    if (!platform::fileExists(files, homeDir + "QX-CFG." + ext)) ext = "ALL";
    SettingsFile settings;
    if (settings.open(1024, files.hostPath(homeDir + "QX-CFG." + ext))) {
        if (settings.getKey("JOEPATH", SettingsFile::Text, "LANTRA")) paths.joePath = settings.valueText;
        // Naming the section again rewinds the file, so the two keys may stand in either order.
        if (settings.getKey("HELPPATH", SettingsFile::Text, "LANTRA")) paths.helpPath = settings.valueText;
    }
    settings.close();
    for (std::string* path : {&paths.joePath, &paths.helpPath}) {
        // homeDir is joined without a separator, so it must end in one: "+HELP" becomes homeDir
        // followed by "HELP".
        if (!path->empty() && path->front() == '+') path->replace(0, 1, homeDir);
        *path = platform::fullDir(files, *path, currentDir).substr(0, kMaxPath);
    }
    return paths;
}

}  // namespace lantra::app
