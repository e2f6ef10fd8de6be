// The program's settings file: a sectioned text file QX-CFG.<ext> in the
// home directory, read by a small reusable reader, and the two directories
// the program takes from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace lantra::app {

class SettingsFile {
public:
    enum Kind : uint8_t { Text = 0, Integer = 1, Boolean = 2 };

    // Opens the file for reading through a buffer of bufferSize bytes (the
    // file may be longer; it is read whole). False when it cannot be opened.
    bool open(uint16_t bufferSize, const std::string& hostPath);
    // Finds key: from the start of section when one is named, else on from
    // where the last search stopped, and on through later sections.
    bool getKey(std::string_view key, Kind kind, std::string_view section);
    void close();

    std::string sectionHeader;  // up to 40
    std::string keyName;        // up to 40
    bool boolValue = false;
    int32_t intValue = 0;
    std::string valueText;      // up to 255

private:
    void rewind();
    // One line as a text line of up to 255 characters (the rest of a longer
    // line is passed over); false at the end of the file.
    bool readLine(std::string& line);
    bool fillBuffer();

    platform::File file_;
    std::unique_ptr<char[]> buffer_;
    uint16_t bufferSize_ = 0;
    uint16_t bufferPos_ = 0, bufferEnd_ = 0;
    uint64_t filePos_ = 0;
    bool atEnd_ = true;
};

// Splits a key line: leading "=" skipped, the name up to the first "="
// upper-cased without its trailing blanks, blanks after the "=" skipped,
// the value the rest as written. False when the line holds no "=".
bool splitKeyLine(std::string_view line, std::string& name, std::string& value);

struct ProgramPaths {
    std::string joePath;
    std::string helpPath;
};

// The ticker and help directories from QX-CFG.<first three letters of the
// language file's name>, else QX-CFG.ALL, in homeDir; "+" at the start of
// a value stands for homeDir. currentDir (host form) resolves relative
// values.
ProgramPaths loadSettings(const platform::DosFiles& files, const std::string& homeDir,
                          const std::string& languageFile, const std::string& currentDir);

}  // namespace lantra::app
