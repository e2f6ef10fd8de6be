#include "ticker/ticker.h"

#include <algorithm>

#include "ticker/joe_file.h"

namespace lantra::ticker {

namespace {

constexpr char kSmallDot = '\xFA';
constexpr char kLargeDot = '\xF9';
constexpr int kSelf = -1;  // a fade stage that shows the character itself
constexpr size_t kMaxText = 255;
constexpr size_t kMaxColour = 10;
constexpr size_t kShownWidth = 79;  // column 80 would wrap onto the next row

bool hasVisible(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '`') return true;
        i += codeLength(text, i);
    }
    return false;
}

void capText(std::string& text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
}

}  // namespace

Ticker::Ticker(term::Terminal& terminal, const platform::DosFiles& files, int row, uint32_t seed)
    : term_(terminal), files_(files), row_(std::clamp(row, 1, platform::CellScreen::kRows)), random_(seed) {}

void Ticker::setRow(int row) { row_ = std::clamp(row, 1, platform::CellScreen::kRows); }

// ---------------------------------------------------------------- file

void Ticker::open(std::string_view dir, std::string_view colour) {
    close();
    path_ = joeFileFor(files_, term_.clock.dosNow(), dir);
    if (path_.empty()) return;
    reader_ = BufferedReader::init(files_, path_, kBufferSize, term_.out, allocate_);
    active_ = reader_ != nullptr;
    needLine_ = true;
    work_.clear();
    text_.clear();
    value_ = 0;
    effect_ = kPause;
    stepCount_ = 0;
    colour_ = std::string(colour.substr(0, kMaxColour));
    partial_.clear();
    midLine_ = false;
    takenThisPass_ = passTookTime_ = false;
    idle_ = false;
    arm(frameTimer_, 1);
}

void Ticker::close() {
    if (active_ && reader_) reader_->done();
    reader_.reset();
    active_ = false;
}

bool Ticker::collectLine(size_t& budget) {
    while (reader_->more()) {
        if (budget == 0) return false;
        --budget;
        const uint8_t b = reader_->readByte();
        if (b == 13 || b == 10) return true;
        if (partial_.size() < kMaxText) partial_.push_back(static_cast<char>(b));
    }
    return true;  // the end of the file ends the line
}

bool Ticker::readLine(std::string& line) {
    line.clear();
    if (!reader_) return false;
    size_t unlimited = SIZE_MAX;
    collectLine(unlimited);
    line.swap(partial_);
    partial_.clear();
    midLine_ = false;
    return reader_->more();
}

Ticker::Fetch Ticker::nextScriptLine() {
    size_t budget = kScanBudget;
    if (idle_) {
        // Another look at a script that had nothing to play: it may have
        // been replaced since.
        idle_ = false;
        reader_->rewind();
        takenThisPass_ = passTookTime_ = false;
    }
    for (;;) {
        if (!midLine_ && !reader_->more()) {
            // The end of a pass: a script with nothing to play, or one that
            // plays in no time at all, must not keep the step busy.
            if (!takenThisPass_) {
                idle_ = true;
                return Fetch::None;
            }
            const bool timed = passTookTime_;
            takenThisPass_ = passTookTime_ = false;
            reader_->rewind();
            if (!timed) return Fetch::Later;
        }
        if (budget == 0) return Fetch::Later;
        midLine_ = true;
        if (!collectLine(budget)) return Fetch::Later;
        midLine_ = false;
        std::string line;
        line.swap(partial_);
        const std::optional<ScriptLine> parsed = parseScriptLine(line);
        if (!parsed) continue;

        value_ = parsed->value;
        if (!parsed->text.empty()) text_ = parsed->text;
        stepCount_ = 0;
        // A code that is only part of the list keeps the effect there was.
        if (parsed->effect) effect_ = *parsed->effect;
        if (effect_ == kClearText) {
            text_.clear();
            work_.clear();
        }
        takenThisPass_ = true;
        const bool instant =
            effect_ == kPutText || effect_ == kClearText || effect_ == kSetColour || effect_ == kPause;
        if (!instant || value_ > 0) passTookTime_ = true;
        return Fetch::Taken;
    }
}

// ---------------------------------------------------------------- timing

// A tick timer runs out once the clock is past the tenth of its deadline;
// the ticker's delays count from the tenth a timer was armed in, so a frame
// armed for five tenths comes five tenths later and a pause of 0 is over at
// once.
void Ticker::arm(term::Timer& timer, int32_t tenths) { term::startTimer(term_.clock, tenths - 1, timer); }

bool Ticker::expired(const term::Timer& timer) const {
    // A clock put back must not freeze the ticker until it catches up.
    return term::timerExpired(term_.clock, timer) || term_.clock.nowMs() < timer.startMs;
}

const term::Timer& Ticker::pendingTimer() const {
    if (!needLine_ && effect_ == kPause && stepCount_ == 1) return pauseTimer_;
    return frameTimer_;
}

platform::TimeMs Ticker::nextFrameDue() const {
    if (!active_) return platform::kNever;
    const term::Timer& timer = pendingTimer();
    if (expired(timer)) return term_.clock.nowMs();
    return term::timerDueMs(timer);
}

void Ticker::step() {
    if (!active_ || stepping_) return;
    if (!expired(pendingTimer())) return;
    // Output runs the door's key checks, and a sysop key may lead back here.
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(stepping_);

    if (!needLine_ && effect_ == kPause) {
        if (stepCount_ == 0) {
            arm(pauseTimer_, value_);
            stepCount_ = 1;
        }
        if (!expired(pauseTimer_)) return;
        needLine_ = true;
    }
    if (needLine_) {
        switch (nextScriptLine()) {
        case Fetch::Taken: break;
        case Fetch::Later: arm(frameTimer_, 1); return;
        case Fetch::None: arm(frameTimer_, kRetryTenths); return;
        }
        needLine_ = false;
        if (effect_ == kPause) {
            // A pause line draws nothing; its time starts now.
            arm(pauseTimer_, value_);
            stepCount_ = 1;
            return;
        }
    }
    drawFrame();
}

void Ticker::switchToPause() {
    effect_ = kPause;
    stepCount_ = 0;
}

int Ticker::drawRandom() {
    if (draw_) return std::clamp(draw_(), 0, 4);
    return static_cast<int>(random_() % 5);
}

// ---------------------------------------------------------------- drawing

bool Ticker::canDraw() const {
    // A plain terminal cannot move the cursor back up: the ticker would
    // leave its line. Nor may it draw under the sysop status line, where
    // the cursor cannot go.
    const term::TermState& s = term_.state;
    if (s.statusLineShown && row_ > platform::CellScreen::kRows - 2) return false;
    return !s.doorActive || s.localOnly || term::encoderFor(s).positionsCursor();
}

void Ticker::writeCodes(std::string_view codes) {
    if (canDraw() && !codes.empty()) term_.out.write(codes);
}

void Ticker::gotoXY(int col, int row) {
    if (canDraw()) term_.out.gotoXY(col, row);
}

void Ticker::show(std::string_view text, std::string_view tail) {
    if (!canDraw()) return;
    term_.out.gotoXY(1, row_);
    const std::string shown = fitToLine(text, static_cast<int>(kShownWidth), true) + std::string(tail);
    if (!shown.empty()) term_.out.write(shown);
    term_.out.clrEol();
}

void Ticker::drawFrame() {
    term::DoorOutput& out = term_.out;
    const int col = out.whereX(), row = out.whereY();
    const uint8_t attr = out.currentAttr();
    // The ticker's own output is never cut short by the stop keys of
    // whatever was shown before.
    const term::StopKeysPaused stopKeys = term_.pauseStopKeys();
    // The caller is sent only the cells the frame changed.
    term::OutputFrame frame(out);

    writeCodes(fitToLine(colour_, 0, false));
    runEffect();
    writeCodes("`A" + std::to_string(attr) + ":");
    // Without ANSI or AVATAR the A code changes nothing, not even locally.
    if (out.currentAttr() != attr) out.setCurrentAttr(attr);
    gotoXY(col, row);
    frame.finish();
}

void Ticker::runEffect() {
    switch (effect_) {
    case kFadeIn: {
        static constexpr int stages[] = {kSmallDot, kLargeDot, '+', '*', kSelf};
        fade(stages, 5);
        break;
    }
    case kFadeOut: {
        static constexpr int stages[] = {kSelf, '*', '+', kLargeDot, kSmallDot, ' '};
        fade(stages, 6);
        break;
    }
    case kPutText:
        // What is shown is the current line, for a colour change after it.
        work_ = text_;
        show(text_);
        switchToPause();
        break;
    case kClearText:
        show(text_);
        switchToPause();
        break;
    case kScatterOut: scatterOut(); break;
    case kScatterIn: scatterIn(); break;
    case kGoLeft: goLeft(); break;
    case kGoRight: goRight(); break;
    case kGoMiddle: goMiddle(); break;
    case kEnterLeft: enterLeft(); break;
    case kEnterRight: enterRight(); break;
    case kSetColour:
        colour_ = text_.substr(0, kMaxColour);
        writeCodes(fitToLine(colour_, 0, false));
        show(work_);
        switchToPause();
        break;
    default: break;
    }
}

void Ticker::fade(const int* stages, uint8_t frames) {
    work_ = text_;
    const int stage = stages[stepCount_];
    for (size_t i = 0; i < work_.size();) {
        if (work_[i] == '`') {
            i += codeLength(work_, i);
            continue;
        }
        if (work_[i] != ' ' && stage != kSelf) work_[i] = static_cast<char>(stage);
        ++i;
    }
    ++stepCount_;
    arm(frameTimer_, 5);
    if (stepCount_ >= frames) switchToPause();
    show(work_);
}

void Ticker::scatterOut() {
    if (stepCount_ == 0) work_ = text_;
    for (size_t i = 0; i < work_.size();) {
        if (work_[i] == '`') {
            i += codeLength(work_, i);
            continue;
        }
        char& c = work_[i++];
        if (drawRandom() < 3 || c == ' ') continue;
        if (c == '*')
            c = kLargeDot;
        else if (c == kLargeDot)
            c = kSmallDot;
        else if (c == kSmallDot)
            c = ' ';
        else
            c = '*';
    }
    ++stepCount_;
    arm(frameTimer_, 3);
    if (stepCount_ == 20) {
        work_.clear();
        switchToPause();
    }
    show(work_);
}

void Ticker::scatterIn() {
    if (stepCount_ == 0 || work_.size() != text_.size()) work_.assign(text_.size(), ' ');
    for (size_t i = 0; i < text_.size();) {
        if (text_[i] == '`') {
            // Colour codes arrive whole, so their colours hold at once.
            const size_t n = codeLength(text_, i);
            work_.replace(i, n, text_, i, n);
            i += n;
            continue;
        }
        const char t = text_[i];
        char& w = work_[i++];
        if (drawRandom() < 3) continue;
        if (t != ' ' && w == ' ')
            w = kSmallDot;
        else if (w == kSmallDot)
            w = kLargeDot;
        else if (w == kLargeDot)
            w = '*';
        else if (w == '*')
            w = t;
    }
    ++stepCount_;
    arm(frameTimer_, 3);
    if (stepCount_ == 20) {
        work_ = text_;
        switchToPause();
    }
    show(work_);
}

void Ticker::goLeft() {
    if (stepCount_ == 0) work_ = text_;
    size_t i = 0;
    while (i < work_.size() && work_[i] == '`') {
        const size_t n = codeLength(work_, i);
        if (i + n < work_.size() && work_[i + n] == '`')
            work_.erase(i, n);  // only the last code before the text matters
        else
            i += n;
    }
    if (i < work_.size()) work_.erase(i, 1);
    // Codes with no character left to colour show nothing: the run is over.
    if (!hasVisible(work_)) work_.clear();
    ++stepCount_;
    if (work_.empty()) switchToPause();
    show(work_);
    if (canDraw()) term_.out.write("\r");
    gotoXY(1, row_);
    arm(frameTimer_, 1);
}

void Ticker::goRight() {
    if (stepCount_ == 0) work_ = text_;
    work_.insert(0, 1, ' ');
    capText(work_);
    ++stepCount_;
    // Eighty spaces in front, the text is off the line; a text too long to
    // grow by eighty within its 255 characters ends there as well.
    if (stepCount_ >= 80) switchToPause();
    show(std::string_view(work_).substr(0, kShownWidth));
    gotoXY(80, row_);
    arm(frameTimer_, 1);
}

void Ticker::goMiddle() {
    if (stepCount_ == 0) work_ = text_;
    if (work_.size() >= 39) work_.erase(38, 2);
    work_.insert(0, 1, ' ');
    capText(work_);
    if (work_.size() < 39 || stepCount_ >= 40)
        switchToPause();
    else
        ++stepCount_;
    show(std::string_view(work_).substr(0, kShownWidth), "`A0:");
    gotoXY(80, row_);
    arm(frameTimer_, 1);
}

void Ticker::enterLeft() {
    const size_t length = text_.size();
    if (length == 0) {
        // Nothing to bring in: one empty frame, then the pause.
        work_.clear();
        switchToPause();
    } else {
        if (stepCount_ == 0 || stepCount_ >= length)
            work_ = text_.substr(length - 1);
        else
            work_.insert(0, 1, text_[length - 1 - stepCount_]);
        ++stepCount_;
        if (stepCount_ >= length) switchToPause();
    }
    show(work_);
    gotoXY(1, row_);
    arm(frameTimer_, 1);
}

void Ticker::enterRight() {
    if (stepCount_ == 0) {
        work_ = std::string(80, ' ') + text_;
        capText(work_);
    }
    if (!work_.empty()) work_.erase(0, 1);
    ++stepCount_;
    if (stepCount_ >= 80) switchToPause();
    show(std::string_view(work_).substr(0, kShownWidth), "`A0:");
    gotoXY(80, row_);
    arm(frameTimer_, 1);
}

}  // namespace lantra::ticker
