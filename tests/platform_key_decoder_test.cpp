#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "term/remote_keys.h"

using namespace lantra::platform;

namespace {

// What the decoder makes of bytes that curses passed on as characters,
// with the input going idle at the end.
std::vector<PcKey> decode(std::string_view bytes) {
    KeyDecoder d;
    for (unsigned char c : bytes) d.character(c);
    d.idle();
    std::vector<PcKey> out;
    while (d.ready()) out.push_back(d.take());
    return out;
}

PcKey ext(uint8_t s) { return {0, s}; }
PcKey chr(char c) { return {static_cast<uint8_t>(c), 0}; }

}  // namespace

namespace lantra::platform {
void PrintTo(const PcKey& k, std::ostream* os) { *os << "{" << int{k.ch} << "," << int{k.scan} << "}"; }
}  // namespace lantra::platform

TEST(KeyDecoder, FixedFormsOfTheCommonTerminals) {
    const struct {
        const char* bytes;
        std::vector<PcKey> keys;
    } cases[] = {
        // xterm and VT220
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {ext(scan::Up), ext(scan::Down), ext(scan::Right), ext(scan::Left)}},
        {"\x1bOA\x1bOH\x1bOF", {ext(scan::Up), ext(scan::Home), ext(scan::End)}},
        {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {ext(scan::Home), ext(scan::End), ext(scan::Home), ext(scan::End)}},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {ext(scan::Ins), ext(scan::Del), ext(scan::PgUp), ext(scan::PgDn)}},
        {"\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[24~", {ext(scan::F1), ext(0x3E), ext(0x3F), ext(scan::F10), ext(0x86)}},
        // modifiers: Ctrl-PgUp and Ctrl-PgDn, Alt-F1, Alt-F10, Ctrl-Left, Shift-F1
        {"\x1b[5;5~\x1b[6;5~", {ext(scan::CtrlPgUp), ext(scan::CtrlPgDn)}},
        {"\x1b[1;3P\x1b[21;3~\x1b[1;5D\x1b[1;2P", {ext(scan::AltF1), ext(scan::AltF10), ext(scan::CtrlLeft), ext(0x54)}},
        // rxvt
        {"\x1b[7~\x1b[8~\x1b[5^\x1b[6^\x1b[11~", {ext(scan::Home), ext(scan::End), ext(scan::CtrlPgUp), ext(scan::CtrlPgDn), ext(scan::F1)}},
        {"\x1bOd\x1b[2$", {ext(scan::CtrlLeft), ext(scan::Ins)}},
        // the Linux console
        {"\x1b[[A\x1b[[E", {ext(scan::F1), ext(0x3F)}},
        // ANSI-BBS
        {"\x1b[K\x1b[V\x1b[U\x1b[@", {ext(scan::End), ext(scan::PgUp), ext(scan::PgDn), ext(scan::Ins)}},
        {"\x1b[Z", {ext(scan::ShiftTab)}},
        // Alt as an Escape prefix; Escape alone; Escape Escape
        {"\x1bq\x1bJ\x1b" "5", {ext(scan::AltQ), ext(scan::AltJ), ext(0x7C)}},
        {"\x1b", {chr(27)}},
        {"\x1b\x1b", {chr(27), chr(27)}},
        {"\x1bO", {ext(scan::AltO)}},
        // unknown sequences are dropped whole, never taken as Escape
        {"\x1b[99~x", {chr('x')}},
        {"\x1b[1;5Xy", {chr('y')}},
        {"\x1b[123456789012345678901234~z", {chr('z')}},
        {"\x1b[1", {}},
        // a control character breaks a sequence off and stands for itself
        {"\x1b[1\r", {chr('\r')}},
        // plain text
        {"ab\x7f", {chr('a'), chr('b'), chr(8)}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, EscapeBeforeADecodedKeyIsAlt) {
    KeyDecoder d;
    d.character(0x1b);
    d.decodedKey(PcKey{0, scan::F1});
    d.decodedKey(PcKey{0, scan::Up});
    d.decodedKey(std::nullopt);
    ASSERT_TRUE(d.ready());
    EXPECT_EQ(d.take(), ext(scan::AltF1));
    EXPECT_EQ(d.take(), ext(scan::Up));
    EXPECT_FALSE(d.ready());
    EXPECT_EQ(withAlt(ext(scan::PgDn)), ext(0xA1));
    EXPECT_EQ(withAlt(chr('a')), chr('a'));
}

namespace {

// The keys one side reads from bytes; the input pauses after them for
// longer than any wait but an unfinished sequence's.
std::vector<PcKey> decodeWith(std::string_view bytes, const KeyConventions& conventions,
                              std::optional<CursorReport>* report = nullptr) {
    KeyDecoder d(conventions);
    for (unsigned char c : bytes) d.feed(c, 0);
    d.timeOut(1000);
    std::vector<PcKey> out;
    while (d.ready()) out.push_back(d.take());
    if (report != nullptr) *report = d.takeCursorReport();
    return out;
}

constexpr const KeyConventions& kCaller = lantra::term::kCallerKeys;

}  // namespace

// Every row of the key table, and the rules' forms of them, as the sysop's
// terminal and as a caller's line read them. A row added to the table must
// get its line here.
TEST(KeyDecoder, EveryRowOnBothSides) {
    using Keys = std::vector<PcKey>;
    const PcKey esc = chr(0x1B);
    const struct {
        std::string bytes;
        Keys console, caller;
    } cases[] = {
        // the table's rows
        {"\x1b[A", {ext(0x48)}, {ext(0x48)}},
        {"\x1b[B", {ext(0x50)}, {ext(0x50)}},
        {"\x1b[C", {ext(0x4D)}, {ext(0x4D)}},
        {"\x1b[D", {ext(0x4B)}, {ext(0x4B)}},
        {"\x1b[H", {ext(0x47)}, {ext(0x47)}},
        {"\x1b[K", {ext(0x4F)}, {ext(0x4F)}},
        {"\x1b[V", {ext(0x49)}, {ext(0x49)}},
        {"\x1b[U", {ext(0x51)}, {ext(0x51)}},
        {"\x1b[@", {ext(0x52)}, {ext(0x52)}},
        {"\x1b[1~", {ext(0x47)}, {ext(0x47)}},
        {"\x1b[2~", {ext(0x52)}, {ext(0x52)}},
        {"\x1b[3~", {ext(0x53)}, {ext(0x53)}},
        {"\x1b[4~", {ext(0x4F)}, {ext(0x4F)}},
        {"\x1b[5~", {ext(0x49)}, {ext(0x49)}},
        {"\x1b[6~", {ext(0x51)}, {ext(0x51)}},
        {"\x1b[7~", {ext(0x47)}, {ext(0x47)}},
        {"\x1b[8~", {ext(0x4F)}, {ext(0x4F)}},
        {"\x1b[F", {ext(0x4F)}, {ext(0x4F)}},
        {"\x1b[E", {ext(0x4C)}, {ext(0x4C)}},
        {"\x1b[Z", {ext(0x0F)}, {ext(0x0F)}},
        {"\x1bOA", {ext(0x48)}, {ext(0x48)}},
        {"\x1bOB", {ext(0x50)}, {ext(0x50)}},
        {"\x1bOC", {ext(0x4D)}, {ext(0x4D)}},
        {"\x1bOD", {ext(0x4B)}, {ext(0x4B)}},
        {"\x1bOE", {ext(0x4C)}, {ext(0x4C)}},
        {"\x1bOH", {ext(0x47)}, {ext(0x47)}},
        {"\x1bOF", {ext(0x4F)}, {ext(0x4F)}},
        {"\x1bOP", {ext(0x3B)}, {ext(0x3B)}},
        {"\x1bOQ", {ext(0x3C)}, {ext(0x3C)}},
        {"\x1bOR", {ext(0x3D)}, {ext(0x3D)}},
        {"\x1bOS", {ext(0x3E)}, {ext(0x3E)}},
        {"\x1b[11~", {ext(0x3B)}, {ext(0x3B)}},
        {"\x1b[12~", {ext(0x3C)}, {ext(0x3C)}},
        {"\x1b[13~", {ext(0x3D)}, {ext(0x3D)}},
        {"\x1b[14~", {ext(0x3E)}, {ext(0x3E)}},
        {"\x1b[15~", {ext(0x3F)}, {ext(0x3F)}},
        {"\x1b[17~", {ext(0x40)}, {ext(0x40)}},
        {"\x1b[18~", {ext(0x41)}, {ext(0x41)}},
        {"\x1b[19~", {ext(0x42)}, {ext(0x42)}},
        {"\x1b[20~", {ext(0x43)}, {ext(0x43)}},
        {"\x1b[21~", {ext(0x44)}, {ext(0x44)}},
        {"\x1b[23~", {ext(0x85)}, {ext(0x85)}},
        {"\x1b[24~", {ext(0x86)}, {ext(0x86)}},
        // rxvt's Ctrl and Shift cursor keys: a caller's Ctrl-Up is Up
        {"\x1bOa", {ext(0x8D)}, {ext(0x48)}},
        {"\x1bOb", {ext(0x91)}, {ext(0x50)}},
        {"\x1bOc", {ext(0x74)}, {ext(0x74)}},
        {"\x1bOd", {ext(0x73)}, {ext(0x73)}},
        {"\x1b[a", {ext(0x48)}, {ext(0x48)}},
        {"\x1b[b", {ext(0x50)}, {ext(0x50)}},
        {"\x1b[c", {ext(0x4D)}, {ext(0x4D)}},
        {"\x1b[d", {ext(0x4B)}, {ext(0x4B)}},
        {"\x1bOp", {chr('0')}, {chr('0')}},
        {"\x1bOq", {chr('1')}, {chr('1')}},
        {"\x1bOr", {chr('2')}, {chr('2')}},
        {"\x1bOs", {chr('3')}, {chr('3')}},
        {"\x1bOt", {chr('4')}, {chr('4')}},
        {"\x1bOu", {chr('5')}, {chr('5')}},
        {"\x1bOv", {chr('6')}, {chr('6')}},
        {"\x1bOw", {chr('7')}, {chr('7')}},
        {"\x1bOx", {chr('8')}, {chr('8')}},
        {"\x1bOy", {chr('9')}, {chr('9')}},
        {"\x1bOj", {chr('*')}, {chr('*')}},
        {"\x1bOk", {chr('+')}, {chr('+')}},
        {"\x1bOm", {chr('-')}, {chr('-')}},
        {"\x1bOn", {chr('.')}, {chr('.')}},
        {"\x1bOo", {chr('/')}, {chr('/')}},
        {"\x1bOM", {chr('\r')}, {chr('\r')}},
        {"\x1b[[A", {ext(0x3B)}, {ext(0x3B)}},
        {"\x1b[[B", {ext(0x3C)}, {ext(0x3C)}},
        {"\x1b[[C", {ext(0x3D)}, {ext(0x3D)}},
        {"\x1b[[D", {ext(0x3E)}, {ext(0x3E)}},
        {"\x1b[[E", {ext(0x3F)}, {ext(0x3F)}},
        // control keys: moves for a caller only; DEL is Backspace on both
        {"\x01", {chr(0x01)}, {ext(0x73)}},
        {"\x03", {chr(0x03)}, {ext(0x51)}},
        {"\x06", {chr(0x06)}, {ext(0x74)}},
        {"\x07", {chr(0x07)}, {ext(0x53)}},
        {"\x12", {chr(0x12)}, {ext(0x49)}},
        {"\x16", {chr(0x16)}, {ext(0x52)}},
        {"\x7f", {chr(0x08)}, {chr(0x08)}},
        // xterm's modifiers: the PC's codes for the sysop, Ctrl with the
        // moving keys for a caller
        {"\x1b[1;5C", {ext(0x74)}, {ext(0x74)}},
        {"\x1b[1;5A", {ext(0x8D)}, {ext(0x48)}},
        {"\x1b[1;5H", {ext(0x77)}, {ext(0x77)}},
        {"\x1b[1;2P", {ext(0x54)}, {ext(0x3B)}},
        {"\x1b[1;3P", {ext(0x68)}, {ext(0x3B)}},
        {"\x1b[3;5~", {ext(0x93)}, {ext(0x53)}},
        {"\x1b[5;5~", {ext(0x84)}, {ext(0x84)}},
        {"\x1b[21;3~", {ext(0x71)}, {ext(0x44)}},
        {"\x1b[24;2~", {ext(0x88)}, {ext(0x86)}},
        {"\x1b[1;9D", {ext(0x9B)}, {ext(0x4B)}},  // Meta counts as Alt
        {"\x1bO5P", {ext(0x5E)}, {ext(0x3B)}},
        // rxvt's suffixes: ^ Ctrl, $ Shift, @ Ctrl-Shift
        {"\x1b[7^", {ext(0x77)}, {ext(0x77)}},
        {"\x1b[2^", {ext(0x92)}, {ext(0x52)}},
        {"\x1b[2$x", {ext(0x52), chr('x')}, {ext(0x52), chr('x')}},
        {"\x1b[5@", {ext(0x84)}, {ext(0x84)}},
        // Escape with a character; alone; 00h and a scan code
        {"\x1bx", {ext(0x2D)}, {ext(0x2D)}},
        {"\x1bQ", {ext(0x10)}, {ext(0x10)}},
        {"\x1b" "5", {ext(0x7C)}, {esc, chr('5')}},
        {"\x1b-", {ext(0x82)}, {esc, chr('-')}},
        {"\x1bO", {ext(0x18)}, {ext(0x18)}},
        {"\x1b", {esc}, {esc}},
        {"\x1b\x7f", {esc, chr(0x08)}, {esc, chr(0x08)}},
        {std::string("\0;", 2), {chr(0), chr(';')}, {ext(0x3B)}},
        // no keys: unknown, a terminal's answer, unfinished
        {"\x1b[G", {}, {}},
        {"\x1b[?1;2c", {}, {}},
        {"\x1b[1;1A", {}, {}},
        {"\x1b[24;80R", {}, {}},
        {"\x1b[1", {}, {}},
    };
    for (const KeyRow& row : keyTable()) {
        const bool listed = std::any_of(std::begin(cases), std::end(cases), [&](const auto& c) { return c.bytes == row.bytes; });
        EXPECT_TRUE(listed) << "no case for the row " << testing::PrintToString(std::string(row.bytes));
    }
    for (const auto& c : cases) {
        const std::string shown = testing::PrintToString(c.bytes);
        EXPECT_EQ(decodeWith(c.bytes, KeyConventions{}), c.console) << "sysop's terminal: " << shown;
        EXPECT_EQ(decodeWith(c.bytes, kCaller), c.caller) << "caller: " << shown;
    }
    // The position report is the caller's only.
    std::optional<CursorReport> report;
    decodeWith("\x1b[24;80R", kCaller, &report);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->row, 24);
    EXPECT_EQ(report->col, 80);
    decodeWith("\x1b[24;80R", KeyConventions{}, &report);
    EXPECT_FALSE(report.has_value());
}

// The conventions neither side takes today: DEL as the Delete key, Escape
// and a letter as two keys.
TEST(KeyDecoder, DelAsDeleteAndEscapeAsAKeyOfItsOwn) {
    KeyConventions c;
    c.del = KeyConventions::Del::Delete;
    c.escapeThen = KeyConventions::EscapeThen::TwoKeys;
    EXPECT_EQ(decodeWith("a\x7f", c), (std::vector<PcKey>{chr('a'), ext(scan::Del)}));
    EXPECT_EQ(decodeWith("\x1bx\x1b" "5", c), (std::vector<PcKey>{chr(27), chr('x'), chr(27), chr('5')}));
    EXPECT_EQ(decodeWith("\x1bO", c), (std::vector<PcKey>{chr(27), chr('O')}));
    EXPECT_EQ(decodeWith("\x1b[3~\x1bOA", c), (std::vector<PcKey>{ext(scan::Del), ext(scan::Up)}));
}

// Curses' own key codes by name, beside the byte forms of the same keys.
TEST(KeyDecoder, CursesKeysByName) {
    const struct {
        const char* name;
        std::optional<PcKey> key;
    } cases[] = {
        {"KEY_UP", ext(scan::Up)},        {"KEY_SR", ext(scan::Up)},        {"KEY_B2", ext(0x4C)},
        {"KEY_A1", ext(scan::Home)},      {"KEY_C3", ext(scan::PgDn)},      {"KEY_SDC", ext(scan::Del)},
        {"KEY_BTAB", ext(scan::ShiftTab)}, {"KEY_BACKSPACE", chr(8)},        {"KEY_ENTER", chr('\r')},
        {"KEY_F(1)", ext(scan::F1)},      {"KEY_F(12)", ext(0x86)},         {"KEY_F(13)", ext(0x54)},
        {"KEY_F(24)", ext(0x88)},         {"KEY_F(25)", ext(0x5E)},         {"KEY_F(36)", ext(0x8A)},
        {"KEY_F(49)", ext(scan::AltF1)},  {"KEY_F(60)", ext(0x8C)},         {"KEY_F(61)", std::nullopt},
        {"KEY_F(0)", std::nullopt},       {"kLFT5", ext(scan::CtrlLeft)},   {"kHOM5", ext(0x77)},
        {"kUP3", ext(0x98)},              {"kDC3", ext(0xA3)},              {"kNXT5", ext(scan::CtrlPgDn)},
        {"kLFT", std::nullopt},           {"kLFT9", std::nullopt},          {"KEY_MOUSE", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cursesKey(c.name), c.key) << c.name;
}
