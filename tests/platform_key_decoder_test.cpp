#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.h"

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
