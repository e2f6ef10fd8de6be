// A real terminal for end-to-end tests: tmux, on a server of the test's own
// (its own socket name, no configuration but its own), running one program
// in a window of a given size with a given TERM. What the window shows is
// read back cell by cell with the colours and attributes tmux keeps for it,
// as it would reach the sysop's terminal; keys are typed as bytes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace lantra::testing {

// One cell as tmux keeps it. Colours: -1 the terminal's default, 0-7 the
// eight, 8-15 the bright ones (as 90-97 or 38;5;n set them), more for 256.
// A blank that tmux leaves out of its capture (the end of a row after its
// last character, which it keeps as cleared) is not known: its glyph is a
// blank, its colours cannot be read.
struct TmuxCell {
    char32_t ch = U' ';
    int fg = -1, bg = -1;
    bool bold = false, blink = false, reverse = false;
    bool known = false;
};

class TmuxTerminal {
public:
    // Whether tmux is installed (tests that need it skip without).
    static bool available();

    // Runs argv (exec'd directly, environment exactly env) in dir.
    TmuxTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& dir, int cols, int rows);
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    int cols() const { return cols_; }
    int rows() const { return rows_; }

    // The window as it is now: rows() rows of cols() cells.
    std::vector<std::vector<TmuxCell>> cells() const;
    // Row r (1-based) as UTF-8 text, cols() characters wide.
    std::string row(int r) const;
    std::vector<std::string> allRows() const;

    // Polls until check() holds; false after the patience.
    bool waitFor(const std::function<bool()>& check, std::chrono::milliseconds patience = std::chrono::seconds(15)) const;
    bool shows(int r, const std::string& text) const;

    // Bytes as the terminal's keyboard sends them.
    void type(std::string_view bytes) const;
    void resize(int cols, int rows);

    // The program's exit code once it has ended (-1 while it runs).
    int exitCode() const;
    bool waitExit(int& code) const;

    // Decodes tmux's capture of a window (text with SGR sequences, the
    // attributes carried across rows) into cells. Public for its own test.
    static std::vector<std::vector<TmuxCell>> decodeCapture(const std::string& capture, int cols, int rows);

private:
    std::string tmux(const std::vector<std::string>& args, int* status = nullptr) const;
    std::filesystem::path statusFile() const { return dir_.path() / "exit-status"; }
    TempDir dir_{"lantra-tmux"};
    std::string socket_;
    int cols_, rows_;
};

}  // namespace lantra::testing
