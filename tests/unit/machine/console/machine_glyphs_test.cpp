// The stand-ins for code page 437 on a terminal without UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/console/cp437.h"
#include "machine/console/render.h"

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

// A screen with a double frame, an accented letter and colours, rendered by each way of
// sending glyphs: never a byte outside ASCII without UTF-8, and the line-drawing set is
// shifted out again at the end of every update (the terminal is left in its own set).
TEST(Standins, RendererSendsNoStrayBytes) {
    uint8_t vram[4000];
    for (int i = 0; i < 2000; ++i) {
        vram[2 * i] = ' ';
        vram[2 * i + 1] = 0x1F;
    }
    const uint8_t frame[] = {0xC9, 0xCD, 0xCD, 0xBB, 0x82, 'A', 0xBA, 0xB1};
    for (size_t i = 0; i < sizeof frame; ++i)
        vram[2 * i] = frame[i];
    RenderInput in{vram, 0, 0, 6, 7, true, 3};
    const struct {
        int how;
        bool shifts;
    } cases[] = {{RENDER_LINES, true}, {RENDER_ASCII, false}};
    for (const auto& c : cases) {
        Renderer r;
        r.set_glyphs(c.how);
        std::string out;
        r.render(in, out);
        vram[2 * 20] = 0xC4;   // a second update with one more line
        r.render(in, out);
        vram[2 * 20] = ' ';
        size_t so = 0, si = 0, high = 0;
        char last = 0;
        for (char ch : out) {
            high += static_cast<unsigned char>(ch) >= 0x80;
            if (ch == '\x0e' || ch == '\x0f')
                last = ch;
            so += ch == '\x0e';
            si += ch == '\x0f';
        }
        EXPECT_EQ(high, 0u) << c.how;
        EXPECT_EQ(so > 0, c.shifts) << c.how;
        if (c.shifts) {
            EXPECT_NE(out.find("\x1b)0"), std::string::npos);
            EXPECT_EQ(last, '\x0f');
            EXPECT_NE(out.find("lqqk"), std::string::npos) << "the frame as line-drawing letters";
        } else {
            EXPECT_NE(out.find("+==+eA|#"), std::string::npos) << out;
        }
    }
}

// NO_COLOR: no colour is sent; dark on light shows reversed, a bright foreground bold.
TEST(Standins, MonoSendsNoColour) {
    uint8_t vram[4000];
    for (int i = 0; i < 2000; ++i) {
        vram[2 * i] = 'x';
        // Bright white and yellow on blue side by side: both only bold without colour.
        vram[2 * i + 1] = i < 80 ? 0x30 : (i % 2 ? 0x1E : 0x1F);
    }
    RenderInput in{vram, 0, 0, 6, 7, true, 3};
    Renderer r;
    r.set_mono(true);
    std::string out;
    r.render(in, out);
    // Every SGR parameter is an attribute, none a colour (30-49, 90-107).
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        size_t end = out.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || out[end] != 'm')
            continue;
        std::string params = out.substr(at + 2, end - at - 2);
        for (size_t p = 0; p <= params.size();) {
            size_t q = params.find(';', p);
            if (q == std::string::npos)
                q = params.size();
            int v = q > p ? std::stoi(params.substr(p, q - p)) : 0;
            EXPECT_FALSE((v >= 30 && v <= 49) || (v >= 90 && v <= 107)) << params;
            p = q + 1;
        }
    }
    EXPECT_NE(out.find("\x1b[0;7m"), std::string::npos) << "black on cyan reversed";
    EXPECT_NE(out.find("\x1b[0;1m"), std::string::npos) << "white on blue bold";
    // A change of colour alone sends nothing, never an empty SGR that would reset bold.
    EXPECT_EQ(out.find("\x1b[m"), std::string::npos);
}

}  // namespace
