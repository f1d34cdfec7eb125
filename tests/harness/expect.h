// Cell-by-cell expectations for the end-to-end tests, as GoogleTest assertion results
// that carry the screen dump when they fail:
//
//   EXPECT_TRUE(e2e::textAt(t, 0, 0, "╔══"));
//   EXPECT_TRUE(e2e::cellIs(t, 2, 3, e2e::Want().fg(1).bg(0)));
//   EXPECT_TRUE(e2e::isRestored(t));
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "tests/harness/harness.h"

namespace e2e {

// What a cell should be; unset parts are not checked. Colours are PC colours 0-15.
struct Want {
    // An empty optional means "do not look", which differs from asking for false: bold(false)
    // demands a cell without bold. The setters return the object itself, so requirements can be
    // chained in one expression.
    std::optional<uint32_t> ch_;
    std::optional<int> fg_, bg_;
    std::optional<bool> bold_, underline_, blink_, reverse_, visible_;
    Want& ch(uint32_t c) { ch_ = c; return *this; }
    Want& cp437(uint8_t c) { ch_ = e2e::cp437(c); return *this; }
    Want& fg(int pc) { fg_ = pc; return *this; }
    Want& bg(int pc) { bg_ = pc; return *this; }
    Want& bold(bool b = true) { bold_ = b; return *this; }
    Want& underline(bool b = true) { underline_ = b; return *this; }
    Want& blink(bool b = true) { blink_ = b; return *this; }
    Want& reverse(bool b = true) { reverse_ = b; return *this; }
    Want& visible(bool b = true) { visible_ = b; return *this; }
};

// The code points of a UTF-8 text.
inline std::u32string codepoints(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        uint32_t cp;
        int n;
        // The lead byte gives the length and the first bits, and each further byte adds six. "╔"
        // is E2 95 94: E2 gives 2 and n = 3, then 0x95, then 0x2554. A text that ends inside a
        // character keeps the bits gathered so far.
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else { cp = c & 0x07; n = 4; }
        for (int k = 1; k < n && i + (size_t)k < s.size(); ++k)
            cp = (cp << 6) | ((unsigned char)s[i + (size_t)k] & 0x3F);
        out += (char32_t)cp;
        i += (size_t)n;
    }
    return out;
}

// Blanks compare equal to each other (a never-written cell, U+0020, U+00A0).
inline bool sameGlyph(uint32_t got, uint32_t want) {
    auto blank = [](uint32_t c) { return c == 0 || c == 0x20 || c == 0xA0; };
    return got == want || (blank(got) && blank(want));
}

// Returns an empty string when the cell meets every part that was set, otherwise all the
// differences joined by commas, so one failure shows everything wrong with the cell.
inline std::string mismatch(const Cell& c, const Want& w) {
    std::string why;
    auto add = [&](const std::string& s) { why += (why.empty() ? "" : ", ") + s; };
    if (w.ch_ && !sameGlyph(c.ch, *w.ch_)) add("glyph " + e2e::utf8(*w.ch_) + " wanted");
    // pc() gives -1 for the terminal's default colour, so fg(-1) asks for exactly that. An RGB
    // colour compares by its nearest PC colour, not by exact value.
    if (w.fg_ && c.fg.pc() != *w.fg_) add("foreground PC " + std::to_string(*w.fg_) + " wanted");
    if (w.bg_ && c.bg.pc() != *w.bg_) add("background PC " + std::to_string(*w.bg_) + " wanted");
    if (w.bold_ && c.bold != *w.bold_) add(*w.bold_ ? "bold wanted" : "no bold wanted");
    if (w.underline_ && c.underline != *w.underline_)
        add(*w.underline_ ? "underline wanted" : "no underline wanted");
    if (w.blink_ && c.blink != *w.blink_) add(*w.blink_ ? "blink wanted" : "no blink wanted");
    if (w.reverse_) {
        // Reverse video is the reverse attribute, or the colours swapped outright.
        auto luma = [](const Colour& k) { return 299 * k.r + 587 * k.g + 114 * k.b; };
        // The weights add up to 1000, so grey AA text on black compares 0 with 170000 and is not
        // reverse, while black on grey is. Equal brightness does not count as reverse.
        bool rev = c.reverse || luma(c.shownBg()) > luma(c.shownFg());
        if (rev != *w.reverse_) add(*w.reverse_ ? "reverse wanted" : "no reverse wanted");
    }
    if (w.visible_ && c.visible() != *w.visible_)
        add(*w.visible_ ? "a visible glyph wanted" : "nothing visible wanted");
    return why;
}

// A position outside the screen yields a default Cell instead of an error, so a wrong row or
// column shows up as a mismatch in the message.
inline ::testing::AssertionResult cellIs(const Term& t, int row, int col, const Want& w) {
    Cell c = t.cell(row, col);
    std::string why = mismatch(c, w);
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cell " << row << "," << col << ": " << why
                                         << "\n  got " << c.describe() << "\n" << t.dump();
}

// Checks consecutive columns, ws[0] at col, and goes on after a mismatch so that the failure lists
// all the bad cells above a single screen dump.
inline ::testing::AssertionResult cellsAt(const Term& t, int row, int col,
                                          const std::vector<Want>& ws) {
    std::string all;
    for (size_t i = 0; i < ws.size(); ++i) {
        Cell c = t.cell(row, col + (int)i);
        std::string why = mismatch(c, ws[i]);
        if (!why.empty())
            all += "  cell " + std::to_string(row) + "," + std::to_string(col + (int)i) + ": " + why +
                   "; got " + c.describe() + "\n";
    }
    if (all.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n" << all << t.dump();
}

// The glyphs from (row, col) on are the UTF-8 text (blanks match blanks).
inline ::testing::AssertionResult textAt(const Term& t, int row, int col, std::string_view s) {
    // Each code point is compared with one column. A double-width character takes two, so text
    // after it would have to allow for the extra cell.
    std::u32string want = codepoints(s);
    std::string all;
    for (size_t i = 0; i < want.size(); ++i) {
        Cell c = t.cell(row, col + (int)i);
        if (!sameGlyph(c.ch, (uint32_t)want[i]))
            all += "  cell " + std::to_string(row) + "," + std::to_string(col + (int)i) + ": " +
                   e2e::utf8((uint32_t)want[i]) + " wanted, got " + c.utf8() + "\n";
    }
    if (all.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n" << all << t.dump();
}

// Takes the Term without const because restored() asks the emulator for its key modes, which
// passes through the Term's own probe buffer.
inline ::testing::AssertionResult isRestored(Term& t) {
    Restore r = t.restored();
    if (r.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "terminal not restored: " << r.describe() << "\n"
                                         << t.dump();
}

}  // namespace e2e
