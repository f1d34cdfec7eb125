// The guide's installer: the prompt pattern from PROMPT, and the resident data it lays
// out (the page records behind the pattern, one placeholder for the keys with no page).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guide/helpdata.h"
#include "guide/helpfmt.h"
#include "guide/install.h"
#include "guide/resdata.h"

namespace {

// Checks how a DOS prompt string becomes a pattern of bytes, and how that pattern and the page
// records are laid out in the resident data. In a pattern, 0 stands for a character that varies,
// such as the drive letter or a digit, and other bytes stand for themselves. The table feeds
// kelda_promptpat through PromptPat, while the layout test passes a ready pattern to kelda_layout
// and walks the records behind it.
struct PatCase {
    const char* prompt;   // null: no PROMPT
    int result;
    std::vector<uint8_t> pattern;
};

// Leaves out the terminating null, which would count as a varying character in a pattern.
std::vector<uint8_t> bytes(const char* s) {
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<uint8_t> kTime = {0, 0, ':', 0, 0, ':', 0, 0, '.', 0, 0};
const std::vector<uint8_t> kDate = {0, 0, 0, 0, 0, 0, '-', 0, 0, '-', 0, 0, 0, 0};

class PromptPat : public ::testing::TestWithParam<PatCase> {};

TEST_P(PromptPat, Translates) {
    const PatCase& c = GetParam();
    uint8_t out[PAT_MAX];
    int len = -1;
    // Stops on a wrong result, since out and len are read only after a success.
    ASSERT_EQ(kelda_promptpat(c.prompt, out, &len), c.result) << (c.prompt ? c.prompt : "(none)");
    if (c.result == 0) {
        EXPECT_EQ(std::vector<uint8_t>(out, out + len), c.pattern) << (c.prompt ? c.prompt : "(none)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PromptPat,
    ::testing::Values(
        PatCase{nullptr, 0, {0, '>'}},
        PatCase{"$p$_$n$g", 0, {0, '>'}},
        PatCase{"$p$g", -1, {}},
        PatCase{"$n$g$h$h$q", 0, {'='}},
        PatCase{"$t$g", 0, cat(kTime, {'>'})},
        PatCase{"$p$_", 0, {0, '>'}},
        PatCase{"$e[1m$_C$g", 0, {'C', '>'}},
        PatCase{"$P$_x", 0, {'x'}},
        PatCase{"$E", -1, {}},
        PatCase{"$$$L$B$Q$G", 0, {'$', '<', '|', '=', '>'}},
        PatCase{"a$lb$Gc", 0, {'a', '<', 'b', '>', 'c'}},
        PatCase{"$d $n", 0, cat(kDate, {' ', 0})},
        PatCase{"$v$g", 0, cat(cat(bytes("DOS Version "), {0, 0, '.', 0, 0}), {' ', '>'})},
        PatCase{"$h$hab$h", 0, {'a'}},
        PatCase{"x$z$", 0, {'x'}},
        PatCase{"$$_C>", 0, {'$', '_', 'C', '>'}},
        PatCase{"", 0, {0, '>'}}));

TEST(Layout, PageRecordsBehindThePatternOnePlaceholder) {
    static uint8_t ds[0x8000];
    const uint8_t pat[3] = {'C', 0, '>'};
    unsigned end = kelda_layout(ds, pat, 3);
    KVars* k = kv();
    EXPECT_EQ(k->patlen, 3);
    EXPECT_EQ(std::memcmp(ds + res.pattern, pat, 3), 0);
    EXPECT_EQ(std::memcmp(ds, help_image, help_imagesize), 0);
    unsigned placeholder = res.pattern + 3;
    EXPECT_EQ(k->pagetab[8], placeholder);
    EXPECT_EQ(k->pagetab[9], placeholder);
    // The pages follow one another in key order; F1 is the help page at 14, 5.
    unsigned at = placeholder + PAGE_HEAD + 7;
    // Each start follows from the record before it: the head plus one byte per cell, so F1 takes
    // PAGE_HEAD + 9 * 26 = PAGE_HEAD + 234 bytes. The assertion stops the walk before sizes are
    // read from a wrong offset.
    for (int s = 0; s < 8; ++s) {
        ASSERT_EQ(k->pagetab[s], at) << "slot " << s;
        const uint8_t* r = ds + at;
        at += PAGE_HEAD + r[9] * r[10];
    }
    EXPECT_EQ(at, end);
    EXPECT_EQ(k->resend, end);
    const uint8_t* f1 = ds + k->pagetab[0];
    // The name field is padded with blanks and has no terminator, so the length is given.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f1), 7), "help   ");
    EXPECT_EQ(f1[7], 14);
    EXPECT_EQ(f1[8], 5);
    EXPECT_EQ(f1[9], 9);
    EXPECT_EQ(f1[10], 26);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ds + k->pagetab[7]), 5), "index");
}

}  // namespace
