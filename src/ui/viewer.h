// Scrolling viewers: ListViewer shows a list one item a row with a status
// line (position, more above, more below) and leaves drawing and keys to
// descendants; HelpViewer loads a help text, turns its colour controls into
// colour codes and scrolls through it until Escape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/terminal.h"

namespace lantra::ui {

class ListViewer {
public:
    ListViewer(term::Terminal& terminal, int maxLines, uint16_t itemSize, uint8_t pageRows, uint8_t firstRow,
               int pageStep);
    virtual ~ListViewer() = default;

    // Appends a copy (itemSize bytes, or the whole data when 0); dropped
    // once the list is full.
    void addLine(std::string_view data);
    virtual void run();

    void drawPage();
    void drawStatus(bool full);
    void lineUp();
    void lineDown();
    void keepCurrentInList();

    // The overridable steps.
    virtual void showItem(int index);
    virtual void showLine(int index);
    virtual void showCurrent(int index);
    virtual bool readViewerKey(uint8_t& key);
    virtual bool enterPressed();
    virtual bool keyPressed(uint8_t key);
    virtual bool extKeyPressed(uint8_t key);
    virtual void leave();

    const std::vector<std::string>& lines() const { return lines_; }
    int maxLines() const { return maxLines_; }
    int lastIndex() const { return static_cast<int>(lines_.size()) - 1; }
    int currentItem = -1;
    int top = 0;
    uint8_t pageLines;
    uint8_t firstRow;
    int pageStep;
    uint8_t normalAttr = 15;
    uint8_t currentItemAttr = 112;
    bool highlight = true;
    std::string statusMessage = "Press ESC to return";
    uint8_t statusAttr = 31;
    bool showStatus = true;
    int statusRow = 25;  // the caller's screen length

protected:
    void clear() { lines_.clear(); }
    void showCurrentRow();
    term::Terminal& term_;

private:
    int maxLines_;
    uint16_t itemSize_;
    std::vector<std::string> lines_;
    int savedCol_ = 1, savedRow_ = 1;
};

class HelpViewer : public ListViewer {
public:
    static constexpr int kMaxLines = 1024;

    // Loads the file (host path); loaded() tells whether it could be read.
    HelpViewer(term::Terminal& terminal, const std::string& hostPath, uint8_t firstRow, uint8_t pageRows);

    void run() override;
    void showLine(int index) override;
    void showCurrent(int index) override;
    bool keyPressed(uint8_t key) override;

    bool loaded() const { return loaded_; }
    char exitKey = 0;

private:
    void load(const std::string& hostPath);
    bool loaded_ = false;
};

// A help file line with its colour controls as colour codes: 0Bh "[" and
// two hexadecimal digits set an attribute, 0Bh "/" clears to the line end.
std::string convertHelpControls(std::string_view line);
// The text without its colour codes.
std::string stripColourCodes(std::string_view text);

}  // namespace lantra::ui
