// The guide's resident part on a headless machine: the index lookup and the page
// exchange with the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guide/helpdata.h"
#include "guide/helpfmt.h"
#include "guide/install.h"
#include "guide/popup.h"
#include "guide/resdata.h"
#include "machine/console/console.h"

namespace {

uint8_t g_ds[0x8000];

class Popup : public ::testing::Test {
protected:
    void SetUp() override {
        mach_start(MACH_HEADLESS);
        const uint8_t pat[2] = {0, '>'};
        kelda_layout(g_ds, pat, 2);
    }
    // The entry (its cmdindex word) whose name is given.
    unsigned entry(const char* name) {
        for (unsigned i = 0; i < help_entries; ++i) {
            unsigned e = help_indexoff + 2 + 2 * i;
            char n[9];
            kelda_name(e, n, 8);
            if (std::strcmp(n, name) == 0)
                return e;
        }
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }
};

struct LookCase {
    const char* typed;
    const char* want;   // the entry's name (as the index shows it); "before": kept
    int exact;
};

TEST_F(Popup, LookupExactNearestAndEmpty) {
    const LookCase cases[] = {
        {"sort /r", "SORT", 1},
        {"SORT", "SORT", 1},
        {"sortx", "SORT", 1},       // the name ends after SORT: exact
        {"Date 1-1-88", "DATE", 1},
        {"attrib +r a.txt", "ATTRIB", 1},
        {"mode com1:96", "MODE COM", 0},  // the name is MODE COMn: nearest
        {"mode comn", "MODE COM", 1},
        {"mode lpt1", "MODE LPT", 0},     // past MODE's space the names differ
        {"MODE LPT#", "MODE LPT", 1},
        {"mode", "MODE COM", 0},
        {"more < a", "MORE", 1},
        {"files=20", "FILES", 1},
        {"SHAREXYZ", "SHARE", 1},  // 8 characters typed
        {"s e t", "SET", 1},       // blanks in the typed text are skipped
        {"dir", "DEBUG", 0},
        {"e", "DEBUG", 0},
        {"c", "CTTY", 0},
        {"b", "BACKUP", 0},
        {"aaa", "ASSIGN", 0},
        {"file", "FILE", 1},
        {"file: a.txt", "FILE", 1},
        {"zzz", "SORT", 0},        // past the end: the last entry
        {"x", "SORT", 0},
        {"", "before", 0},
        {"   ", "before", 0},
    };
    unsigned before = entry("CTTY");
    for (const LookCase& c : cases) {
        int exact = -1;
        unsigned got = kelda_lookup(reinterpret_cast<const uint8_t*>(c.typed),
                                    static_cast<int>(std::strlen(c.typed)), before, &exact);
        char name[9];
        kelda_name(got, name, 8);
        unsigned want = std::strcmp(c.want, "before") == 0 ? before : entry(c.want);
        EXPECT_EQ(got, want) << "typed '" << c.typed << "' gave " << name;
        EXPECT_EQ(exact, c.exact) << "typed '" << c.typed << "'";
    }
}

TEST_F(Popup, PageExchangedTwiceGivesTheScreenBack) {
    uint8_t* v = vram();
    for (int i = 0; i < VID_BYTES; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> screen(v, v + VID_BYTES);
    KVars* k = kv();
    std::vector<uint8_t> rec(g_ds + k->pagetab[1], g_ds + k->pagetab[1] + PAGE_HEAD + 5 * 35);

    kelda_page(1);   // F2: terms, 5 x 35 at row 6, column 5
    auto at = [&](int r, int c) { return 2 * (r * 80 + c); };
    EXPECT_EQ(v[at(6, 5)], 0xDD);
    EXPECT_EQ(v[at(6, 39)], 0xDE);
    std::string row;
    for (int c = 6; c < 39; ++c)
        row += static_cast<char>(v[at(6, c)]);
    EXPECT_EQ(row, "Command parameter [parameter]    ");
    EXPECT_EQ(v[at(6, 5) + 1], screen[at(6, 5) + 1] ^ 0x77);
    EXPECT_EQ(v[at(11, 5) + 1], screen[at(11, 5) + 1]);   // below the page: untouched
    for (int c = 10; c < 16; ++c)
        EXPECT_EQ(v[at(24, c) + 1], screen[at(24, c) + 1] ^ 0x80) << "F2 name cell " << c;
    EXPECT_EQ(v[at(24, 16) + 1], screen[at(24, 16) + 1]);
    // The record holds what the page covered.
    EXPECT_EQ(g_ds[k->pagetab[1] + PAGE_HEAD], screen[at(6, 5)]);

    kelda_page(1);
    EXPECT_TRUE(std::vector<uint8_t>(v, v + VID_BYTES) == screen);
    EXPECT_TRUE(std::vector<uint8_t>(g_ds + k->pagetab[1], g_ds + k->pagetab[1] + rec.size()) == rec);
}

// The pop-up on a monochrome screen with the cursor at column 0: no command line is
// captured, the bars are 70h, the highlight 0Fh, and Esc gives every cell back.
std::vector<uint8_t> g_seen;
int g_step = 0;

void popupkeys() {
    uint8_t* v = vram();
    if (g_step++ == 0) {
        g_seen.assign(v, v + VID_BYTES);
        mach_pushkey(0x011B);  // Esc
    }
}

TEST_F(Popup, MonochromeWithoutCommandLineAndEscRestores) {
    bios_setmode(7);
    const char* line = "C>dir";
    for (int i = 0; line[i]; ++i)
        vram()[2 * (10 * 80 + i)] = static_cast<uint8_t>(line[i]);
    bios_setcursorpos(11, 0);
    std::vector<uint8_t> before(vram(), vram() + VID_BYTES);
    mach_addresident(kelda_key);
    idle_hook old = mach_setidlehook(popupkeys);
    g_step = 0;
    mach_pushkey(0x1C00);  // Alt+Enter: the handler keeps it and runs the pop-up
    mach_setidlehook(old);
    EXPECT_EQ(mach_pendingkeys(), 0);
    ASSERT_EQ(g_step, 1);
    auto at = [&](int r, int c) { return 2 * (r * 80 + c); };
    EXPECT_EQ(g_seen[at(0, 0)], ' ');          // no command line on row 0
    EXPECT_EQ(g_seen[at(0, 0) + 1], 0x70);     // the bar
    EXPECT_EQ(g_seen[at(0, 34)], ' ');
    EXPECT_EQ(g_seen[at(0, 35)], 'K');
    EXPECT_EQ(g_seen[at(1, 0)], 0xDD);
    EXPECT_EQ(g_seen[at(1, 0) + 1], 0x07);     // the window
    // The entry selected before (the first) with its mark: 0Fh XOR B3h on its first letter.
    EXPECT_EQ(g_seen[at(4, 7)], 'A');
    EXPECT_EQ(g_seen[at(4, 7) + 1], 0x0F ^ 0xB3);
    EXPECT_EQ(g_seen[at(4, 8) + 1], 0x0F);
    EXPECT_TRUE(std::vector<uint8_t>(vram(), vram() + VID_BYTES) == before);
    int row, col;
    bios_getcursor(&row, &col, nullptr, nullptr);
    EXPECT_EQ(row, 11);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(kv()->kstate, 0);
}

}  // namespace
