// The viewer's reading: text lines (line ends, tabs, long lines, control characters,
// lines across the read buffer's end), the hex dump line and the choice of mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/headless.h"
#include "view/fileview.h"

namespace {

// The initialiser's call is what matters: it registers the machine before main runs the tests.
// GoogleTest takes ownership of the environment and deletes it, so nothing here may free it.
const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);

// Every text line of the bytes, as the viewer reads them.
std::vector<std::string> lines(const std::string& bytes) {
    // fmemopen takes a non-const pointer; mode "rb" only reads, so the cast never leads to a write
    // into the caller's string.
    FILE* fp = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    // Some C libraries refuse a zero-size fmemopen, so the empty file is played by /dev/null,
    // which ends at the first read.
    if (bytes.empty())
        fp = fopen("/dev/null", "rb");
    std::vector<uint8_t> buf(VIEWBUF);
    VIEWIN in;
    vinit(&in, fp, buf.data());
    std::vector<std::string> out;
    char line[VIEWLINE + 1];
    int n;
    // 0 is an empty line and must be kept; only a negative result ends the file.
    while ((n = textline(&in, line)) >= 0) {
        EXPECT_EQ(static_cast<size_t>(n), std::string(line, n).size());
        // The length comes from n, not from a terminator, because a line may hold zero bytes.
        out.emplace_back(line, n);
    }
    fclose(fp);
    return out;
}

using L = std::vector<std::string>;

// A CR and an LF next to each other, in either order, make one line end; the same character twice
// makes two. So CR LF CR is one pair and a lone CR: "a", "", "b". The control character literals
// are split because a following b or c would be read as another hex digit.
TEST(ViewText, LineEndsTabsAndPartLines) {
    struct Case {
        const char* what;
        std::string bytes;
        L want;
    } cases[] = {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF", "one\ntwo\n", {"one", "two"}},
        {"LF CR", "one\n\rtwo\n\r", {"one", "two"}},
        {"CR alone", "one\rtwo", {"one", "two"}},
        {"CR CR is two ends", "a\r\rb", {"a", "", "b"}},
        {"LF LF is two ends", "a\n\nb", {"a", "", "b"}},
        {"CR LF CR", "a\r\n\rb", {"a", "", "b"}},
        {"only CRs", "\r\r\r", {"", "", ""}},
        {"partial last line", "a\nlast", {"a", "last"}},
        {"empty file", "", {}},
        {"tab stops of 4", "\tx\nab\tc\nabcd\te", {"    x", "ab  c", "abcd    e"}},
        {"control characters kept", std::string("a\x0c" "b\x00" "c", 5), {std::string("a\x0c" "b\x00" "c", 5)}},
        {"SUB kept", "x\x1ay", {"x\x1ay"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(c.bytes), c.want) << c.what;
}

// The cycling alphabet shows which characters were kept: a line of one repeated letter would look
// the same if the wrong 255 survived.
TEST(ViewText, LongLinesKeep255Characters) {
    std::string l300(300, 'x');
    for (int i = 0; i < 300; i++)
        l300[i] = static_cast<char>('a' + i % 26);
    L got = lines(l300 + "\nnext\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], l300.substr(0, 255));
    EXPECT_EQ(got[1], "next");
    // Tabs expand within the 255 characters.
    got = lines(std::string(100, '\t') + "\n");
    ASSERT_EQ(got.size(), 1u);
    // 100 tabs would expand to 400 blanks; the line stops at 255, in the middle of a tab.
    EXPECT_EQ(got[0], std::string(255, ' '));
    // One line of 10 MB: one shown line, and the next line after it.
    got = lines(std::string(10 << 20, 'z') + "\r\nend");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::string(255, 'z'));
    EXPECT_EQ(got[1], "end");
}

// With VIEWBUF - 1 letters in front, the CR lands at offset VIEWBUF - 1. The reader must remember
// it across the refill, yet drop the next byte only if it is an LF: the "c" below has to survive.
TEST(ViewText, LineEndAcrossTheReadBuffer) {
    // A CR as the last byte of one read and its LF as the first of the next.
    std::string first(VIEWBUF - 1, 'a');
    L got = lines(first + "\r\nb\r");
    // The CR that ends the file closes "b" and adds no empty third line.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "b");
    got = lines(first + "\r" + "c");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "c");
}

TEST(ViewText, SeekBackWithinAndBeyondTheBuffer) {
    std::string bytes;
    for (int i = 0; i < 20000; i++)
        bytes += "line " + std::to_string(i) + "\n";
    FILE* fp = fmemopen(bytes.data(), bytes.size(), "rb");
    std::vector<uint8_t> buf(VIEWBUF);
    VIEWIN in;
    vinit(&in, fp, buf.data());
    char line[VIEWLINE + 1];
    for (int i = 0; i < 19000; i++)
        ASSERT_GE(textline(&in, line), 0);
    int64_t at = vtell(&in);
    // The position is that of the next unread line, not of the stream, which has read ahead by a
    // buffer. Here it is 70 + 720 + 8100 + 90000 + 99000 = 197890.
    EXPECT_EQ(at, static_cast<int64_t>(bytes.find("line 19000\n")));
    ASSERT_EQ(vseek(&in, 0), 0);
    textline(&in, line);
    EXPECT_STREQ(line, "line 0");
    ASSERT_EQ(vseek(&in, at), 0);
    textline(&in, line);
    EXPECT_STREQ(line, "line 19000");
    ASSERT_EQ(vseek(&in, at), 0);   // inside the buffer just read
    textline(&in, line);
    EXPECT_STREQ(line, "line 19000");
    // Back within the buffer, past line ends already found.
    for (int i = 0; i < 5; i++)
        textline(&in, line);
    ASSERT_EQ(vseek(&in, at), 0);
    textline(&in, line);
    EXPECT_STREQ(line, "line 19000");
    fclose(fp);
}

TEST(ViewHex, LineLayout) {
    uint8_t b[16];
    for (int i = 0; i < 16; i++)
        b[i] = static_cast<uint8_t>(i == 0 ? 'A' : i == 1 ? 0x7F : i == 2 ? ' ' : 0xE0 + i);
    char out[VIEWHEX + 1];
    hexformat(0x1000, b, 16, out);
    std::string s = out;
    // 10 for the address, 24 for the first eight bytes, 1 for the gap, 23 for the other eight, 3
    // blanks and 16 characters of text.
    ASSERT_EQ(s.size(), 77u);
    EXPECT_EQ(s.substr(0, 10), "   1000   ");
    EXPECT_EQ(s.substr(10, 24), "41 7F 20 E3 E4 E5 E6 E7 ");
    EXPECT_EQ(s[34], ' ');   // the gap before byte 8
    EXPECT_EQ(s.substr(35, 23), "E8 E9 EA EB EC ED EE EF");
    EXPECT_EQ(s.substr(58, 3), "   ");
    EXPECT_EQ(s.substr(61), "A\xFA \xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA");
    // A short last line keeps the layout; the rest stays blank.
    hexformat(0x10, b, 3, out);
    s = out;
    // 18 characters are used up to the third byte, so 43 blanks bring the text to column 61, as in
    // a full line.
    EXPECT_EQ(s, std::string("     10   41 7F 20") + std::string(43, ' ') + "A\xFA " + std::string(13, ' '));
}

TEST(ViewHex, SixteenBytesThenTheEnd) {
    std::string bytes = "0123456789abcdef";
    FILE* fp = fmemopen(bytes.data(), bytes.size(), "rb");
    std::vector<uint8_t> buf(VIEWBUF);
    VIEWIN in;
    vinit(&in, fp, buf.data());
    char out[VIEWHEX + 1];
    EXPECT_EQ(hexline(&in, out), VIEWHEX);
    EXPECT_EQ(std::string(out).substr(61), "0123456789abcdef");
    // A file of exactly 16 bytes gives no empty second line.
    EXPECT_EQ(hexline(&in, out), -1);
    fclose(fp);
}

// NUL, BEL and ESC choose the hex dump; tab, line ends, form feed and 0x1A do not. Bytes from 0x7F
// up stay text even when they are not valid UTF-8, such as C3 28.
TEST(ViewMode, FirstBytesDecide) {
    struct Case {
        std::string bytes;
        int want;
    } cases[] = {
        {"plain text\r\n\tand\x0c\x1a", 'T'},
        {"", 'T'},
        {std::string("a\0b", 3), 'H'},
        {"esc \x1b[m", 'H'},
        {"\x7f\x80\xff utf-8 \xc3\x28", 'T'},
        {"bell\x07", 'H'},
    };
    // The size is passed along because the bytes may hold a NUL.
    for (const auto& c : cases)
        EXPECT_EQ(viewmode(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int>(c.bytes.size())),
                  c.want)
            << c.bytes;
}

}  // namespace
