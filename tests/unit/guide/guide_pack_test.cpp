// The guide's help packer: every text of the shipped help unpacks to its source, no
// record starts at a screen offset that reads as the end mark, and the tables keep
// their limits.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "guide/helpfmt.h"
#include "guide/pack/helppack.h"

namespace {

PkHelp g_help;

std::string readfile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void pack(const std::string& src) {
    char err[200] = {};
    ASSERT_EQ(pk_parse(src.data(), src.size(), &g_help, err, sizeof err), 0) << err;
    ASSERT_EQ(pk_pack(&g_help, err, sizeof err), 0) << err;
}

// Walk the image: each entry's chunks and their records against the parsed lines.
void roundtrip(const PkHelp& h) {
    const uint8_t* img = h.image;
    for (int e = 0; e < h.nentries; ++e) {
        const PkEntry& en = h.entries[e];
        const uint8_t* s = img + help_word(img + h.indexoff + 2 + 2 * e);
        ASSERT_EQ(std::memcmp(s, en.syntax, static_cast<size_t>(en.len)), 0) << "entry " << e;
        ASSERT_EQ(s[en.len], HELP_END);
        const uint8_t* g = s + en.len + 1;
        for (int c = 0; c < en.nchunks; ++c, g += 3) {
            ASSERT_EQ(g[0], en.chunks[c].pos);
            const uint8_t* p = img + help_word(g + 1);
            for (int l = 0; l < en.chunks[c].nlines; ++l) {
                const PkLine& ln = en.chunks[c].lines[l];
                unsigned word = help_word(p);
                EXPECT_NE(p[0], HELP_END) << "entry " << e << " chunk " << c << " line " << l;
                EXPECT_EQ(static_cast<int>(word & 0x0FFF), ln.row * 160 + ln.col * 2);
                EXPECT_EQ(static_cast<int>(word >> 13), ln.label);
                uint8_t chars[256];
                int n;
                p += help_unpack(img, p, chars, &n);
                EXPECT_EQ(std::string(reinterpret_cast<char*>(chars), static_cast<size_t>(n)),
                          std::string(ln.text, static_cast<size_t>(ln.n)));
            }
            ASSERT_EQ(*p, HELP_END) << "entry " << e << " chunk " << c;
        }
        ASSERT_EQ(*g, 0) << "entry " << e;
    }
}

TEST(Pack, ShippedHelpRoundTrips) {
    pack(readfile(SOURCE_DIR "/data/kelda-help.txt"));
    EXPECT_EQ(g_help.nentries, 15);
    EXPECT_LE(g_help.npairs, HELP_MAXPAIRS);
    EXPECT_GT(g_help.npairs, 0);
    // Each pair code's codetab value points into pairtab; the others are themselves.
    for (int c = 0; c < 128; ++c) {
        uint8_t v = g_help.image[c];
        if (v >= 0x80)
            EXPECT_LT(v, HELP_PAIRTAB + 2 * g_help.npairs);
        else
            EXPECT_EQ(v, c);
    }
    roundtrip(g_help);
    // Pages: F1 the help page, F8 the index marker, F9 and F10 the placeholder.
    EXPECT_EQ(g_help.pages[g_help.slots[0]].rows, 9);
    EXPECT_EQ(g_help.pages[g_help.slots[0]].width, 26);
    EXPECT_EQ(std::string(g_help.pages[g_help.slots[7]].name, 5), "index");
    EXPECT_EQ(g_help.slots[8], 0);
    EXPECT_EQ(g_help.slots[9], 0);
}

TEST(Pack, RecordNeverStartsAtAnEndMarkOffset) {
    // Row 11, column 34 is screen offset 06E4h: its low byte reads as '$'.
    std::string src =
        "[entry]\n"
        "syntax: {X} y\n"
        "[chunk]\n"
        "Purpose: aaa\n"
        "Remarks: bbb\n"
        "\n"
        "                        indented on row eleven\n"
        "[chunk y]\n"
        "Options: the letters the letters the letters the letters\n";
    pack(src);
    const PkLine& ln = g_help.entries[0].chunks[0].lines[2];
    EXPECT_EQ(ln.row, 11);
    EXPECT_EQ(ln.col, 33);   // one column earlier, with a blank
    EXPECT_EQ(std::string(ln.text), " indented on row eleven");
    roundtrip(g_help);
    // A frequent pair became one code.
    EXPECT_GT(g_help.npairs, 0);
}

TEST(Pack, SourceFaultsAreReported) {
    const char* bad[] = {
        "[entry]\nsyntax: {B} x\n[chunk]\nPurpose: b\n[entry]\nsyntax: {A} x\n[chunk]\nPurpose: a\n",
        "[entry]\nsyntax: {A} x\n[chunk]\n[chunk q]\nPurpose: a\n",
        "[page p 20 5]\n|abc|\n|abcd|\n[entry]\nsyntax: A\n[chunk]\nPurpose: a\n",
        "Purpose: a\n",
    };
    for (const char* s : bad) {
        char err[200] = {};
        EXPECT_NE(pk_parse(s, std::strlen(s), &g_help, err, sizeof err), 0) << s;
        EXPECT_NE(err[0], 0);
    }
}

}  // namespace
