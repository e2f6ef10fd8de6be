// A generated board with an in-process session on node 1, for the door
// kit's tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "lib/board.h"
#include "support/session.h"

namespace lantra::doortest {

namespace fs = std::filesystem;

// The same moment as the date the BoardFixture constructor hands to makeBoard. Change both
// together, or the board's records and the session's clock will disagree.
inline platform::TimeMs kStart = platform::localToMs(2026, 12, 23, 14, 0, 0);

// A file that cannot be opened gives an empty string, so a missing log reads like an empty one.
inline std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The bytes sent to the caller without ANSI sequences.
inline std::string plainText(const std::string& sent) {
    std::string out;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\x1B' && i + 1 < sent.size() && sent[i + 1] == '[') {
            // Skips "ESC [" and then stops on the letter that ends the sequence, which the outer
            // loop steps over: "\x1B[1;31mRed" leaves "Red". A sequence cut off by the end of the
            // text is dropped.
            i += 2;
            while (i < sent.size() && !std::isalpha(static_cast<unsigned char>(sent[i]))) ++i;
            continue;
        }
        out += sent[i];
    }
    return out;
}

struct BoardFixture {
    fs::path dir;
    tools::Board board;
    std::unique_ptr<testing::Session> session;

    explicit BoardFixture(const std::string& description = "1 busy name=\"Tess Tester\" city=Lund speed=38400") {
        static int counter = 0;
        // The process number separates parallel test programs, the counter separates fixtures
        // within one.
        dir = fs::temp_directory_path() / ("door_kit_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(dir);
        tools::MakeOptions options;
        options.thisNode = 1;
        platform::DosDateTime now;
        now.year = 2026, now.month = 12, now.day = 23, now.hour = 14;
        options.now = now;
        board = tools::makeBoard(dir, description, options);
    }
    ~BoardFixture() { fs::remove_all(dir); }

    fs::path nodeDir() const { return board.nodeDir(1); }
    fs::path exitInfoFile() const { return nodeDir() / "EXITINFO.BBS"; }
    std::string log() const { return readBytes(board.raDir / "RA1.LOG"); }

    // The reference is good until the next call, which replaces the session, or until the fixture
    // ends.
    testing::Session& makeSession(bool remote = true) {
        testing::SessionOptions o;
        o.nodeDir = nodeDir().string();
        o.raDir = board.raDir.string();
        o.homeDir = board.lantraDir.string();
        o.remote = remote;
        o.start = kStart;
        session = std::make_unique<testing::Session>(o);
        return *session;
    }

    // Needs a session from makeSession. Rows and columns count from 1, and each row ends with a
    // line feed.
    std::string screenText() const {
        std::string out;
        for (int y = 1; y <= platform::CellScreen::kRows; ++y) {
            for (int x = 1; x <= platform::CellScreen::kCols; ++x) out += static_cast<char>(session->screen.cell(x, y).ch);
            out += '\n';
        }
        return out;
    }
};

}  // namespace lantra::doortest
