// The ticker line: plays the day's ticker script, one effect a line, on one
// screen row while the program waits for keys. Each step draws at most one
// frame and leaves the cursor and the colour as it found them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "term/terminal.h"
#include "term/timer.h"
#include "ticker/buffered_reader.h"
#include "ticker/script.h"

namespace lantra::ticker {

class Ticker {
public:
    static constexpr uint16_t kBufferSize = 512;
    // Colour written before every frame when the program opens the ticker.
    static constexpr std::string_view kDefaultColour = "`A13:";
    // A script with no line to play is looked at again after this long.
    static constexpr int32_t kRetryTenths = 50;
    // Script bytes one step may read looking for a line to play.
    static constexpr size_t kScanBudget = 16384;

    // row: the screen row the ticker draws on (the caller's screen length
    // less one). seed: start of the random source of the scatter effects.
    Ticker(term::Terminal& terminal, const platform::DosFiles& files, int row, uint32_t seed);
    ~Ticker() { close(); }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // Chooses today's script in dir (a DOS or host directory with its
    // trailing separator) and starts it; the ticker stays off when there is
    // none or no memory for its buffer.
    void open(std::string_view dir, std::string_view colour = kDefaultColour);
    void close();
    bool active() const { return active_; }

    // Draws the frame that is due; returns at once when none is.
    void step();
    // When step() next has something to do (kNever when off).
    platform::TimeMs nextFrameDue() const;

    // The next line of the script (line end not stored, at most 255
    // characters); returns whether bytes are left after it.
    bool readLine(std::string& line);

    void setRow(int row);
    int row() const { return row_; }
    // Replaces the random source of the scatter effects: each call gives a
    // number from 0 to 4.
    void setRandomSource(std::function<int()> draw) { draw_ = std::move(draw); }
    // Where the buffer comes from (tests make it fail).
    void setAllocator(BufferAllocator allocate) { allocate_ = std::move(allocate); }

    // Read-only view for tests and the program.
    const std::string& path() const { return path_; }
    uint8_t effect() const { return effect_; }
    uint8_t stepCount() const { return stepCount_; }
    uint16_t value() const { return value_; }
    const std::string& text() const { return text_; }
    const std::string& work() const { return work_; }
    const std::string& colour() const { return colour_; }
    const BufferedReader* reader() const { return reader_.get(); }

private:
    enum class Fetch { Taken, Later, None };
    Fetch nextScriptLine();
    bool collectLine(size_t& budget);
    const term::Timer& pendingTimer() const;
    void arm(term::Timer& timer, int32_t tenths);
    bool expired(const term::Timer& timer) const;

    void drawFrame();
    void runEffect();
    void switchToPause();
    int drawRandom();
    void fade(const int* stages, uint8_t frames);
    void scatterOut();
    void scatterIn();
    void goLeft();
    void goRight();
    void goMiddle();
    void enterLeft();
    void enterRight();

    // Output on the ticker line.
    bool canDraw() const;
    void show(std::string_view text, std::string_view tail = {});
    void gotoXY(int col, int row);
    void writeCodes(std::string_view codes);

    term::Terminal& term_;
    const platform::DosFiles& files_;
    int row_;
    std::minstd_rand random_;
    std::function<int()> draw_;
    BufferAllocator allocate_ = allocateBuffer;

    bool needLine_ = true;
    std::unique_ptr<BufferedReader> reader_;
    bool active_ = false;
    uint8_t effect_ = kPause;
    uint8_t stepCount_ = 0;
    std::string text_;
    std::string work_;
    uint16_t value_ = 0;
    term::Timer pauseTimer_;
    term::Timer frameTimer_;
    std::string colour_;
    std::string path_;

    // Scanning state between steps.
    std::string partial_;       // the line being read
    bool midLine_ = false;
    bool takenThisPass_ = false;  // since the script last started from the top
    bool passTookTime_ = false;
    bool idle_ = false;           // the last pass had nothing to play
    bool stepping_ = false;
};

}  // namespace lantra::ticker
