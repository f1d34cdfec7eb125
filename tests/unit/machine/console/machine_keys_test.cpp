// The keyboard decoder: terminal bytes to BIOS keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/console/keydecode.h"

namespace {

// Feeds terminal byte strings to KeyDecoder and ReplyFilter and compares the BIOS key words, shift
// flags, terminal answers, mouse reports and passed-on bytes that come out. The table tests go
// through decode(), which builds a new decoder for each call, feeds it the whole string at once
// and then calls timeout(), so that an Esc or cut-off sequence still pending is settled into keys.
// The other tests drive a decoder or filter by hand, because what they check lies between feeds:
// what is held, what is already out, and which answers have been seen. The output vector is
// appended to, so its size counts keys over all feeds so far.
std::vector<uint16_t> decode(const std::string& bytes, bool linux_console = false) {
    KeyDecoder d;
    d.set_linux_console(linux_console);
    std::vector<DecodedKey> out;
    d.feed(bytes.data(), bytes.size(), out);
    d.timeout(out);
    std::vector<uint16_t> keys;
    for (auto& k : out)
        keys.push_back(k.key);
    return keys;
}

// The bytes are a std::string and not a char pointer because one row starts with a NUL, which
// needs the explicit length. An empty key list means that the bytes must give no key at all.
struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint16_t> keys;
};

// A key word has the scan code in the high byte and the character in the low byte: 0x1E61 is scan
// 1Eh with 'a' (61h), while 0x4800, an arrow, has no character. Characters that came as multi-byte
// UTF-8 have scan 0, as in 0x0082. Literals such as "\x1b" "A" are split because a hex escape
// takes in all hex digits after it. Modifier parameters are one more than a bit mask: 69 is 1 + 64
// (Caps Lock) + 4 (Ctrl), and with the lock bit ignored the key is plain Ctrl+A, 0x1E01.
const Case kCases[] = {
    // Characters and controls.
    {"letters and digits", "aZ5", {0x1E61, 0x2C5A, 0x0635}},
    {"punctuation with its key's scan", "-=[;'`\\,./", {0x0C2D, 0x0D3D, 0x1A5B, 0x273B, 0x2827, 0x2960, 0x2B5C, 0x332C, 0x342E, 0x352F}},
    {"shifted punctuation", "!@_+{:\"~|<>?", {0x0221, 0x0340, 0x0C5F, 0x0D2B, 0x1A7B, 0x273A, 0x2822, 0x297E, 0x2B7C, 0x333C, 0x343E, 0x353F}},
    {"space", " ", {0x3920}},
    {"Enter is CR", "\r", {0x1C0D}},
    {"LF is Ctrl+Enter", "\n", {0x1C0A}},
    {"Tab", "\t", {0x0F09}},
    {"Backspace as DEL and as BS", "\x7f\x08", {0x0E08, 0x0E08}},
    {"Ctrl+letters with the letter's scan", "\x01\x03\x1a", {0x1E01, 0x2E03, 0x2C1A}},
    {"Ctrl+@ \\ ] ^ _", std::string("\0\x1c\x1d\x1e\x1f", 5), {0x0300, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F}},
    // Esc and Alt.
    {"lone Esc after the wait", "\x1b", {0x011B}},
    {"Alt+letters", "\x1bq\x1bm\x1b" "A", {0x1000, 0x3200, 0x1E00}},
    {"Alt+digits", "\x1b" "1\x1b" "9\x1b" "0", {0x7800, 0x8000, 0x8100}},
    {"Alt+= and Alt+- stand for grey + and -", "\x1b=\x1b-\x1b+\x1b_", {0x4E2B, 0x4A2D, 0x4E2B, 0x4A2D}},
    {"Alt+Enter", "\x1b\r", {0x1C00}},
    {"Alt+Esc", "\x1b\x1b", {0x0100}},
    {"Alt+Backspace, Alt+Tab", "\x1b\x7f\x1b\t", {0x0E00, 0xA500}},
    {"Alt+[ and Alt+O settled by the wait", "\x1b[", {0x1A00}},
    {"Ctrl+Alt+letter as Alt+letter", "\x1b\x01", {0x1E00}},
    // xterm and VTE.
    {"arrows CSI and SS3", "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD", {0x4800, 0x5000, 0x4D00, 0x4B00, 0x4800, 0x4B00}},
    {"Home End CSI H F and SS3", "\x1b[H\x1b[F\x1bOH\x1bOF", {0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
    {"Shift+F1, Shift+F10", "\x1b[1;2P\x1b[21;2~", {0x5400, 0x5D00}},
    {"Ctrl+F1, Ctrl+F10", "\x1b[1;5P\x1b[21;5~", {0x5E00, 0x6700}},
    {"Alt+F1, Alt+F10", "\x1b[1;3P\x1b[21;3~", {0x6800, 0x7100}},
    {"Ctrl+arrows, Ctrl+Home/End", "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F", {0x7300, 0x7400, 0x7700, 0x7500}},
    {"Ctrl+PgUp/PgDn", "\x1b[5;5~\x1b[6;5~", {0x8400, 0x7600}},
    {"Shift+Up is Up", "\x1b[1;2A", {0x4800}},
    {"Shift+Tab", "\x1b[Z", {0x0F00}},
    {"Meta-prefixed sequence is Alt", "\x1b\x1b[A", {0x9800}},
    // Application keypad.
    {"keypad + - * / Enter", "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOM", {0x4E2B, 0x4A2D, 0x372A, 0x352F, 0x1C0D}},
    {"keypad digits and point", "\x1bOp\x1bOy\x1bOn", {0x5230, 0x4939, 0x532E}},
    // tmux, screen, rxvt.
    {"CSI 1~ 4~ Home End", "\x1b[1~\x1b[4~", {0x4700, 0x4F00}},
    {"rxvt 7~ 8~ Home End", "\x1b[7~\x1b[8~", {0x4700, 0x4F00}},
    {"F1-F4 as CSI 11~-14~", "\x1b[11~\x1b[14~", {0x3B00, 0x3E00}},
    {"rxvt Shift+F3 / Shift+F10 as F13 / F20", "\x1b[25~\x1b[34~", {0x5600, 0x5D00}},
    {"rxvt Ctrl+F1 with ^", "\x1b[11^", {0x5E00}},
    {"rxvt Ctrl+arrows SS3 c d", "\x1bOd\x1bOc", {0x7300, 0x7400}},
    // Linux console.
    {"Linux console F1-F5", "\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
    // kitty keyboard protocol.
    {"kitty Esc, Enter, Tab, Backspace", "\x1b[27u\x1b[13u\x1b[9u\x1b[127u", {0x011B, 0x1C0D, 0x0F09, 0x0E08}},
    {"kitty Ctrl+letter, Alt+letter", "\x1b[97;5u\x1b[109;3u", {0x1E01, 0x3200}},
    {"kitty Alt+Enter, Shift+Tab, Alt+Esc", "\x1b[13;3u\x1b[9;2u\x1b[27;3u", {0x1C00, 0x0F00, 0x0100}},
    {"kitty keypad + - * Enter", "\x1b[57413u\x1b[57412u\x1b[57411u\x1b[57414u", {0x4E2B, 0x4A2D, 0x372A, 0x1C0D}},
    {"kitty event and lock bits ignored", "\x1b[97;69:1u\x1b[57413;129u", {0x1E01, 0x4E2B}},
    {"kitty modifier keys dropped", "\x1b[57441;2u", {}},
    {"modifyOtherKeys Ctrl+Tab", "\x1b[27;5;9~", {0x9400}},
    // UTF-8.
    {"UTF-8 to code page 437", "\xc3\xa9\xc3\x9f\xe2\x82\xac", {0x0082, 0x00E1, 0x0045}},
    {"unmappable UTF-8 dropped", "\xe4\xb8\xad" "a", {0x1E61}},
    {"malformed UTF-8 dropped", "\xff\x80" "a", {0x1E61}},
    // Dropped keys and answers.
    {"keypad 5 and unknown CSI dropped", "\x1b[E\x1b[G\x1b[99~\x1b[1;5Xq", {0x1071}},
    {"terminal answers swallowed", "\x1b[?1u\x1b[?62;22c" "a", {0x1E61}},
    {"sequence broken by a control byte", "\x1b[1\r", {0x1C0D}},
};

TEST(MachineKeys, Table) {
    for (const Case& c : kCases) {
        std::vector<uint16_t> got = decode(c.bytes);
        // The whole vectors are compared, so a missing, extra or misplaced key fails the row;
        // EXPECT lets the remaining rows run.
        EXPECT_EQ(got, c.keys) << c.what;
    }
}

// The same bytes are decoded twice with only the flag changed. ESC [ 23 ~ is Shift+F1 (0x5400)
// with it and F11 (0x8500) without; ESC O S is the grey minus with it and F4 without. ESC O M is
// Enter both ways.
TEST(MachineKeys, LinuxConsoleMeanings) {
    const std::string bytes = "\x1b[23~\x1b[24~\x1bOl\x1bOS\x1bOR\x1bOQ\x1bOM\x1b\t";
    // The parentheses around the vector are needed: the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(decode(bytes, true), (std::vector<uint16_t>{0x5400, 0x5500, 0x4E2B, 0x4A2D, 0x372A,
                                                          0x352F, 0x1C0D, 0x0F00}));
    EXPECT_EQ(decode(bytes, false), (std::vector<uint16_t>{0x8500, 0x8600, 0x332C, 0x3E00, 0x3D00,
                                                           0x3C00, 0x1C0D, 0xA500}));
}

// A sequence split across reads is held, not taken for Esc, until it completes.
TEST(MachineKeys, SplitSequenceWaitsForTheRest) {
    // timeout() is not called in this test, since it would settle the first lone ESC as the Esc
    // key.
    KeyDecoder d;
    std::vector<DecodedKey> out;
    d.feed("\x1b", 1, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.pending());
    d.feed("[1;", 3, out);
    EXPECT_TRUE(out.empty());
    // The three feeds together make ESC [ 1 ; 5 C. Parameter 5 is 1 + 4, Ctrl, so the key is
    // Ctrl+Right, 0x7400.
    d.feed("5C", 2, out);
    // ASSERT, not EXPECT, because the next line indexes the vector.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 0x7400);
    EXPECT_FALSE(d.pending());
    // A half UTF-8 character likewise.
    d.feed("\xc3", 1, out);
    EXPECT_EQ(out.size(), 1u);
    d.feed("\xa4", 1, out);
    ASSERT_EQ(out.size(), 2u);
    // C3 A4 is U+00E4, byte 84h in code page 437; the scan code is 0.
    EXPECT_EQ(out[1].key, 0x0084);
}

TEST(MachineKeys, ShiftFlagsGoWithTheKey) {
    KeyDecoder d;
    std::vector<DecodedKey> out;
    // The length is counted by hand and must follow any change to the string: 2 + 6 + 6 + 1 = 15
    // bytes.
    d.feed("\x1b\r\x1b[1;5C\x1b[1;2A" "A", 15, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].shift, KF_ALT);
    EXPECT_EQ(out[1].shift, KF_CTRL);
    EXPECT_EQ(out[2].shift, KF_LSHIFT);
    // A plain capital letter carries Shift too, though the terminal sent no modifier for it.
    EXPECT_EQ(out[3].shift, KF_LSHIFT);
    // Here the flags are worked out from the key word alone. Alt+Enter and Enter share scan 1Ch,
    // and only the low byte, 00h against 0Dh, tells them apart.
    EXPECT_EQ(key_implied_shift(0x1C00), KF_ALT);
    EXPECT_EQ(key_implied_shift(0x0100), KF_ALT);
    EXPECT_EQ(key_implied_shift(0x1C0D), 0);
    EXPECT_EQ(key_implied_shift(0x7400), KF_CTRL);
}

TEST(MachineKeys, KittyAnswerIsReported) {
    KeyDecoder d;
    std::vector<DecodedKey> out;
    // -1 means that no answer has come yet; it must stay distinct from 0, which is an answer with
    // no flags set.
    EXPECT_EQ(d.kitty_flags(), -1);
    d.feed("\x1b[?0u\x1b[?62c", 11, out);
    EXPECT_EQ(d.kitty_flags(), 0);
    EXPECT_TRUE(d.device_attributes_seen());
    EXPECT_TRUE(out.empty());
}

}  // namespace

namespace {

// While the answers are expected, an answer cut off before the Esc wait ran out is kept,
// never settled as Esc and keys; once they have come, the wait settles as before.
TEST(MachineKeys, AnswerCutOffIsHeldPastTheWaitWhileExpected) {
    KeyDecoder d;
    d.set_expect_replies(true);
    std::vector<DecodedKey> out;
    d.feed("\x1b[?1;", 5, out);
    EXPECT_TRUE(d.holding_reply());
    // The wait runs out in the middle of the answer; without the expectation this call would turn
    // the held bytes into keys.
    d.timeout(out);
    EXPECT_TRUE(out.empty());
    // "2c" completes the answer ESC [ ? 1 ; 2 c, and the 'a' behind it must still come through as
    // a key. The arrival of the device attributes also ends the expectation.
    d.feed("2c" "a", 3, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 0x1E61);
    EXPECT_TRUE(d.device_attributes_seen());
    EXPECT_FALSE(d.expecting_replies());
    // Now a cut-off sequence is the keys the wait makes of it, as for any terminal.
    d.feed("\x1b[", 2, out);
    EXPECT_FALSE(d.holding_reply());
    d.timeout(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].key, 0x1A00);  // Alt+[
}

// Bytes for a child program: the terminal's answers taken out wherever they fall, the
// rest unchanged; the start of an answer at the end of a read is held for the rest.
TEST(MachineKeys, ReplyFilterTakesOutOnlyTheAnswers) {
    // The reads of a row go to one filter in order, so a row with several reads checks what is
    // carried from one to the next. kitty is -1 where no such answer came.
    struct {
        const char* what;
        std::vector<std::string> reads;
        std::string passed;
        int kitty;
        bool da;
    } cases[] = {
        {"keys pass as they are", {"ab\x1b[A\x1bOP\x1b"}, "ab\x1b[A\x1bOP\x1b", -1, false},
        {"answers in one read", {"x\x1b[?1u\x1b[?62;22cy"}, "xy", 1, true},
        {"answer cut after ESC [ ?", {"a\x1b[?", "1;2cb"}, "ab", -1, true},
        {"answer cut in its parameters", {"\x1b[?6", "2;", "22c\r"}, "\r", -1, true},
        {"other private sequences pass", {"\x1b[?1h\x1b[?25l"}, "\x1b[?1h\x1b[?25l", -1, false},
        {"far too long to be held passes", {"\x1b[?" + std::string(70, '1'), "c"},
         "\x1b[?" + std::string(70, '1') + "c", -1, false},
    };
    for (const auto& c : cases) {
        ReplyFilter f;
        std::string passed;
        for (const std::string& r : c.reads)
            f.feed(r.data(), r.size(), passed);
        EXPECT_EQ(passed, c.passed) << c.what;
        EXPECT_EQ(f.kitty_flags(), c.kitty) << c.what;
        EXPECT_EQ(f.device_attributes_seen(), c.da) << c.what;
        // Nothing may stay behind after the last read. In the first row that includes the final
        // lone ESC, which is passed on at once and not held.
        EXPECT_EQ(f.take_held(), "") << c.what;
    }
    ReplyFilter f;
    std::string passed;
    f.feed("q\x1b[?1;", 6, passed);
    EXPECT_EQ(passed, "q");
    // An answer that never completes is handed back byte for byte, so a caller can still pass it
    // on.
    EXPECT_EQ(f.take_held(), "\x1b[?1;");
}

}  // namespace

// The terminal's mouse reports (SGR 1006) give no key; each is kept for the mouse with
// its button code, its cell from 0 and whether it is a release. A report between two
// keys leaves both.
TEST(MachineKeys, MouseReportsAreTakenApart) {
    // This local Case hides the table's type of the same name inside the test. Reports count cells
    // from 1, so 21;4 becomes column 20, row 3; a final 'm' in place of 'M' marks a release.
    struct Case {
        const char* bytes;
        int code, col, row;
        bool release;
    } cases[] = {
        {"\x1b[<0;21;4M", 0, 20, 3, false},
        {"\x1b[<2;80;25m", 2, 79, 24, true},
        {"\x1b[<35;1;1M", 35, 0, 0, false},
    };
    for (const Case& k : cases) {
        // The + 1 skips the ESC, so that a failure message prints plain text.
        SCOPED_TRACE(k.bytes + 1);
        KeyDecoder d;
        std::vector<DecodedKey> out;
        std::string in = std::string("a") + k.bytes + "b";
        d.feed(in.data(), in.size(), out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].key & 0xFF, 'a');
        EXPECT_EQ(out[1].key & 0xFF, 'b');
        std::vector<MouseReport> m = d.take_mouse();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].code, k.code);
        EXPECT_EQ(m[0].col, k.col);
        EXPECT_EQ(m[0].row, k.row);
        EXPECT_EQ(m[0].release, k.release);
        // take_mouse() also empties the list, so a report is handed out once.
        EXPECT_TRUE(d.take_mouse().empty());
    }
}
