// The door output device: every write goes to the caller's terminal and to
// the local screen at once. It expands the backtick colour codes, hands BBS
// control codes to the control expander, passes AVATAR commands and ANSI
// sequences through the local emulation, sends cursor moves, clears and
// colours as the caller's terminal encoder has them, and offers output
// interruption by stop keys and save/restore of local screen areas.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"
#include "term/byte_stops.h"
#include "term/control_expander.h"
#include "term/emulation.h"
#include "term/encoder.h"
#include "term/fossil.h"
#include "term/input.h"
#include "term/screen_delta.h"
#include "term/session_events.h"
#include "term/state.h"

namespace lantra::term {

// A saved rectangle of the local screen.
struct SavedScreen {
    uint8_t left = 1, top = 1, col = 1, row = 1, width = 0, height = 0, attr = 7, statusMode = 0;
    std::vector<platform::Cell> cells;
};

// The text as it reads on the screen: backtick colour codes taken out (a
// backtick, the code letters and argument characters after it, and one
// colon).
std::string visibleText(std::string_view text);
// The colour codes at the front of a text (a coloured prompt starts so).
std::string colourPrefix(std::string_view text);
// Text from outside (other nodes' files, user records, what a caller typed)
// as it is to be shown: a backtick doubled so the colour-code collector
// prints it instead of acting on it, and control characters as blanks, so
// nothing in it can act as a colour code, a BBS control code or a terminal
// command on either screen. Blanks keep the caller's columns in step with
// the sysop's where a terminal would drop a NUL.
std::string literalText(std::string_view text);

class DoorOutput final : private AvatarStage::Sink, private HeldOutput {
public:
    DoorOutput(TermState& state, Fossil& fossil, Input& input, platform::CellScreen& screen,
               const SessionLink& session);
    ~DoorOutput() override;
    DoorOutput(const DoorOutput&) = delete;
    DoorOutput& operator=(const DoorOutput&) = delete;

    // One write statement: processed at once, then one keyWaiting(). Since
    // that poll runs the session's checks, any write (and any clear or
    // move) may end the program: halt unwinds from inside it.
    void write(std::string_view text);
    void writeLn(std::string_view text = {});

    void gotoXY(int col, int row);
    void clrScr();
    void clrEol();
    void setForeground(uint8_t colour);
    void setBackground(uint8_t colour);
    void setHighIntensity();
    void setLowIntensity();
    void sendAttribute();
    // Puts the caller's terminal back in its own colours before the line
    // goes to someone else (the BBS, a program the door runs).
    void handBackColours();
    void repeatChar(uint8_t ch, uint8_t count);

    int whereX() const { return screen_.cursorCol(); }
    int whereY() const { return screen_.cursorRow(); }
    uint8_t currentAttr() const { return screen_.attr(); }
    void setCurrentAttr(uint8_t attr) { screen_.setAttr(attr); }

    // Writes on the local screen only, bypassing codes and the remote
    // (the plain local screen output).
    void writeLocal(std::string_view text);

    SavedScreen saveScreen(int left, int top, int width, int height) const;
    void restoreScreen(const SavedScreen& saved);

    void setStopKeys(std::string keys);
    bool stopKeyPressed();
    uint8_t waitStopKey();
    // With stop keys set, the caller's keys are looked at once every so
    // many bytes written (and before the first): a stop key cuts the output
    // within one block, and a long display costs no poll per byte.
    static constexpr size_t kStopKeyBlock = 4096;

    // A frame: what is drawn between beginFrame() and endFrame() shows on
    // the local screen at once, while the caller is sent, at the end, only
    // the cells that changed (or everything that was held back, when that
    // is shorter or cells alone cannot stand for it). For timed redraws and
    // animation frames; nested frames join the outer one.
    void beginFrame();
    void endFrame();
    // The frame's held bytes go out as they were (the frame is cut short).
    void abandonFrame();
    // Work that is no part of the frame it interrupts (a hot key's screen,
    // which may also change the caller's terminal): the frame so far goes
    // out as if it ended and what follows is sent as written, until
    // resumeFrame opens it again, with the depth suspendFrame returned,
    // from the screen as it is then.
    int suspendFrame();
    void resumeFrame(int depth);
    // Frames are idle output: one that ends while the line has no room for
    // idle output (Fossil::idleRoom) is not sent. The caller gets the sum of
    // such frames when there is room again, in pieces of whole rows (from the
    // top, Fossil::idlePiece at a time) as the waits for keys find room. Any
    // other output goes ahead of what is left of them when that is more than
    // a piece (after it, else), and the rows they changed are drawn anew as
    // the waits find room; a clear of the whole screen makes them moot.
    uint64_t framesHeldBack() const { return framesHeldBack_; }

    // The BBS control codes in everything written; without them (null)
    // every character stands for itself.
    void setControlExpander(ControlExpander* expander) { control_ = expander; }

    platform::CellScreen& screen() { return screen_; }
    AvatarStage& avatar() { return avatar_; }
    // The encoder for the caller's terminal as it is now.
    const TerminalEncoder& encoder() const { return encoderFor(state_); }
    LocalAnsi& localAnsi() { return ansi_; }

private:
    void sendRemote(std::string_view bytes) override { toCaller(bytes); }
    // Every byte for the caller passes here: held while a frame is open.
    void toCaller(std::string_view bytes);
    // Bytes on their way to the line, written in place: what one run of
    // text sends (its pieces, the moves and colours between them, its
    // characters encoded for the caller's terminal) goes down in one send.
    class SendBuffer {
    public:
        // Room for n more bytes, to be taken with commit.
        char* room(size_t n) {
            if (used_ + n > bytes_.size()) bytes_.resize(std::max(2 * bytes_.size(), used_ + n));
            return bytes_.data() + used_;
        }
        void commit(size_t n) { used_ += n; }
        void append(std::string_view bytes);
        std::string_view bytes() const { return {bytes_.data(), used_}; }
        size_t size() const { return used_; }
        bool empty() const { return used_ == 0; }
        void clear() { used_ = 0; }
        void swap(SendBuffer& other) noexcept {
            bytes_.swap(other.bytes_);
            std::swap(used_, other.used_);
        }

    private:
        std::vector<char> bytes_;  // never shrinks: grown once, not filled again
        size_t used_ = 0;
    };
    // Every byte for the line passes here, after the frame and held-frame
    // rules of toCaller: collected while a run is being written, else sent.
    void toLine(std::string_view bytes);
    // Printed text encoded straight into the bytes for the line.
    void encodeToLine(const TerminalEncoder& enc, std::string_view printed);
    void sentToLine();
    void flushToLine();
    // A run of text under way (see emit): its bytes go to the line at its
    // end, or once Fossil::kSendPiece are collected.
    // Left by an unwinding halt, what was collected stays for the next send.
    class Collecting {
    public:
        explicit Collecting(DoorOutput& out) : out_(out) { ++out_.collecting_; }
        ~Collecting() {
            if (open_) --out_.collecting_;
        }
        Collecting(const Collecting&) = delete;
        Collecting& operator=(const Collecting&) = delete;
        void end() {
            open_ = false;
            if (--out_.collecting_ == 0) out_.flushToLine();
        }

    private:
        DoorOutput& out_;
        bool open_ = true;
    };
    SendBuffer outgoing_;
    SendBuffer sending_;  // what the line is being handed
    int collecting_ = 0;
    bool flushing_ = false;
    int lastCallerRow() const;
    void writeThroughOutput(std::string_view text) override { write(text); }
    void processChar(uint8_t ch);
    // No stage is collecting anything: a byte that no stage acts on (see
    // actsOn) is written as it is, with the ones around it.
    bool stagesIdle() const;
    // The bytes some stage acts on while they are idle, for the settings
    // now (the table is made again when they change).
    const ByteStops& actsOn();
    // Takes in every key waiting; a stop key triggers the list.
    void checkStopKey();
    size_t untilStopCheck_ = 0;  // bytes to write before the next look
    // Code stage for one character, its result sent on to both sides.
    void codeStage(uint8_t ch);
    std::string expandCode(uint8_t ch);
    void runColourCode(const std::string& code);
    void centre(std::string_view text);
    void emit(std::string_view expanded);
    // A control sequence from the encoder, straight to the caller.
    void sendCommand(std::string_view bytes);
    // Printed text (and the sequences written with it), in the caller's
    // character set.
    void sendPrinted(std::string_view bytes);
    void emitChar(uint8_t ch);
    // What the caller's terminal does not show alike on every ANSI
    // terminal is evened out on the way (see emit and sendToCaller).
    bool ansiCaller() const;
    void sendToCaller(std::string_view bytes);
    // Feeds the local screen; true when ch wrapped its line.
    bool feedLocal(uint8_t ch);
    void settleWrap();
    // Sends the local cursor's place as an absolute position.
    void placeCallerCursor();
    // After a reset passed through to an ANSI caller: the current colours, whole.
    void followReset();
    // Where text needs the caller's terminal settled before more goes out:
    // right after a glyph not every terminal draws, or after a colour
    // sequence that reset the terminal to its own colours; found by the
    // local interpreter, so the same points however the text is cut into
    // writes. Made again when the encoder changes.
    const FeedStops& settleStops();
    const TerminalEncoder* settleStopsFor_ = nullptr;
    ByteStops glyphs_, runEnds_;
    FeedStops settleStops_;
    // At such a point: the cursor placed (after a glyph a wrap did not
    // settle), the colours sent whole after a reset.
    void settle(bool place);
    static constexpr std::string_view kClearScreen = "\x1B[2J";
    static constexpr std::string_view kHome = "\x1B[H";
    size_t clearMatched_ = 0;  // bytes of kClearScreen just sent
    // Reads a key for the stop-key check; pushes it back and returns true
    // when it is one of the stop keys.
    bool takeStopKey();

    TermState& state_;
    Fossil& fossil_;
    Input& input_;
    platform::CellScreen& screen_;
    const SessionLink& session_;
    ControlExpander* control_ = nullptr;
    AvatarStage avatar_;
    LocalAnsi ansi_;
    std::string code_;  // colour code being collected
    ByteStops actsOn_;
    struct ActsOnKey {
        const ControlExpander* control = nullptr;
        bool colourCodes = false;
        bool literal = false;
        bool made = false;
        bool operator==(const ActsOnKey&) const = default;
    } actsOnKey_;
    bool literalRun_ = false;  // output of a repeat: no colour or control codes
    int frameDepth_ = 0;
    CallerPicture frameStart_;  // the caller's screen when the frame began
    std::string held_;           // what the frame's drawing would have sent
    // Frames held back on a backed-up line: the caller still has
    // callerPicture_, the local screen was shownPicture_ after the last one.
    bool callerBehind_ = false;
    CallerPicture callerPicture_;
    CallerPicture shownPicture_;
    uint64_t framesHeldBack_ = 0;
    // What held back frames drew cannot go cell by cell: it waits for the
    // next frame.
    bool heldStuck_ = false;
    // Sends the caller what held-back frames drew.
    void catchUp();
    // Output other than a frame while held frames wait: what they drew goes
    // first when it is no more than a piece of idle output; else the output
    // goes first, from the cursor and colour the door has, and the rows the
    // frames changed are drawn anew afterwards as idle output.
    void answerGoesFirst();
    // Rows the caller is not known to have as the door does: output went
    // out over them before held frames reached them. unsureScrolls_ is the
    // local screen's scroll count they were found at (a scroll since moves
    // rows, and then no row is known).
    RowSet unsureRows_;
    uint64_t unsureScrolls_ = 0;
    uint64_t shownScrolls_ = 0;  // the scroll count of shownPicture_
    // Makes the unsure rows held-back frames' work: the caller has the
    // local screen but for them.
    void holdUnsureRows();
    void heldBack(const CallerPicture& now);
    // bytes begin with a clear of the caller's whole screen.
    bool clearsScreen(std::string_view bytes) const;
    // A clear of the whole screen is on its way: the caller is given only the
    // colour it clears in, and no row is unsure any more.
    void dropHeldFrames();
    // The next piece of what held-back frames drew, as idle output.
    void sendHeldPiece();
    // Held-back frames wait for the line.
    bool holding() const;
    platform::TimeMs heldDue() override;
    void sendHeld() override;
};

// A frame suspended for a scope (see suspendFrame).
class FrameSuspension {
public:
    explicit FrameSuspension(DoorOutput& out) : out_(out), depth_(out.suspendFrame()) {}
    ~FrameSuspension() { out_.resumeFrame(depth_); }
    FrameSuspension(const FrameSuspension&) = delete;
    FrameSuspension& operator=(const FrameSuspension&) = delete;

private:
    DoorOutput& out_;
    int depth_;
};

// An open frame for a scope; if the scope is left by an unwinding halt, the
// held bytes go out as they were.
class OutputFrame {
public:
    explicit OutputFrame(DoorOutput& out) : out_(out) { out_.beginFrame(); }
    ~OutputFrame();
    OutputFrame(const OutputFrame&) = delete;
    OutputFrame& operator=(const OutputFrame&) = delete;
    void finish();

private:
    DoorOutput& out_;
    bool open_ = true;
};

}  // namespace lantra::term
