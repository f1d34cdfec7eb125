// The stand-ins for code page 437 on a terminal without UTF-8.
#include <gtest/gtest.h>

#include "machine/console/cp437.h"

namespace {

TEST(Standins, EveryByteHasOnePrintableCharacter) {
    for (bool lines : {false, true}) {
        for (int ch = 0; ch < 256; ++ch) {
            bool acs = true;
            char c = cp437_standin(static_cast<uint8_t>(ch), lines, &acs);
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << std::hex << ch << " lines " << lines;
            if (!lines) {
                EXPECT_FALSE(acs) << std::hex << ch;
            }
        }
    }
}

TEST(Standins, FramesAndLetters) {
    const struct {
        uint8_t ch;
        char ascii;   // without the line-drawing set
        char line;    // with it (0: the ASCII one)
    } cases[] = {
        {0xC9, '+', 'l'}, {0xBB, '+', 'k'}, {0xC8, '+', 'm'}, {0xBC, '+', 'j'},
        {0xCD, '=', 'q'}, {0xBA, '|', 'x'}, {0xC4, '-', 'q'}, {0xB3, '|', 'x'},
        {0xC5, '+', 'n'}, {0xB1, '#', 'a'}, {0xDB, '#', 'a'}, {0xDC, '#', 0},
        {0x82, 'e', 0},   {0x9A, 'U', 0},   {0x10, '>', 0},   {0x1A, '>', 0},
        {0x41, 'A', 0},   {0x00, ' ', 0},   {0xFF, ' ', 0},   {0xF8, 'o', 'f'},
    };
    for (const auto& c : cases) {
        bool acs;
        EXPECT_EQ(cp437_standin(c.ch, false, &acs), c.ascii) << std::hex << int(c.ch);
        char l = cp437_standin(c.ch, true, &acs);
        EXPECT_EQ(l, c.line ? c.line : c.ascii) << std::hex << int(c.ch);
        EXPECT_EQ(acs, c.line != 0) << std::hex << int(c.ch);
    }
}

}  // namespace
