// The Disk/Mem and Config screens with the machine's figures, and memfreek.
#include "tests/unit/dir/dir_fixture.h"

#include "dir/sysinfo.h"

using namespace dirtest;

namespace {

const uint16_t ESC = 0x011B;

// The lines of the information window in a screen shot, trailing blanks cut, without
// the closing "Press any key" line and the blank row above it.
std::vector<std::string> windowlines(const std::vector<uint8_t>& v) {
    std::vector<std::string> out;
    std::string all = shottext(v);
    size_t from = 0;
    for (int r = 0; r < 25; ++r) {
        std::string row = all.substr(from, 80);
        from += 81;
        size_t a = row.find('\xBA'), b = row.rfind('\xBA');   // the window's sides
        if (a == std::string::npos || b == a)
            continue;
        std::string inside = row.substr(a + 1, b - a - 1);
        if (inside.find("Press any key to continue") != std::string::npos)
            continue;   // the window's own last line
        while (!inside.empty() && inside.back() == ' ')
            inside.pop_back();
        out.push_back(inside.size() > 1 ? inside.substr(1) : "");
    }
    if (!out.empty() && out.back().empty())
        out.pop_back();   // the blank row above it
    return out;
}

}  // namespace

class Info : public DirTest {};

TEST_F(Info, DiskAndMemory) {
    long freeb = 0, total = 0, cluster = 0;
    ASSERT_EQ(dosdiskfree('C', &freeb, &total, &cluster), 0);
    long largest = 0;
    long mem = dosmem(&largest);
    shellstate.hosted = 0;
    script({'x'});
    SCdiskinfo('C');
    ASSERT_EQ(g_shots.size(), 1u);
    char l3[41], l4[41], l5[41], l7[41], l8[41];
    std::snprintf(l3, sizeof l3, "%9ld bytes total disk space", total);
    std::snprintf(l4, sizeof l4, "%9ld bytes available on disk", freeb);
    std::snprintf(l5, sizeof l5, "%9ld bytes per cluster", cluster);
    std::snprintf(l7, sizeof l7, "%9ld bytes total memory", mem);
    std::snprintf(l8, sizeof l8, "%8dK bytes free (resident)", static_cast<int>(largest / 1024));
    std::vector<std::string> want = {"Volume in drive C is (No label)", "", l3, l4, l5, "", l7, l8};
    EXPECT_EQ(windowlines(g_shots[0]), want);
    EXPECT_EQ(memfreek(), static_cast<int>(largest / 1024));

    // With a host that can run programs overlaid, its figure as well.
    shellstate.hosted = 1;
    shellstate.overlaidfree = 600;
    script({'x'});
    SCdiskinfo('R');
    ASSERT_EQ(g_shots.size(), 1u);
    auto lines = windowlines(g_shots[0]);
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Volume in drive R is (No label)");
    EXPECT_EQ(lines[4], "      512 bytes per cluster");
    EXPECT_EQ(lines[8], "     600K bytes free (overlaid)");
    shellstate.hosted = 0;
}

TEST_F(Info, InvalidDriveAndCancelledDiskette) {
    script({'x'});
    SCdiskinfo('Q');
    ASSERT_EQ(g_shots.size(), 1u);
    std::vector<std::string> want = {"Volume in drive Q is (No label)", "", "Invalid drive specification"};
    EXPECT_EQ(windowlines(g_shots[0]), want);

    // No diskette in A: and CANCEL: no window at all after the dialog.
    script({ESC, ESC, 'x'});
    SCdiskinfo('A');
    size_t dialogs = g_shots.size();
    EXPECT_GE(dialogs, 1u);
    for (auto& shot : g_shots)
        EXPECT_EQ(shottext(shot).find("bytes"), std::string::npos);
}

TEST_F(Info, Config) {
    script({'x'});
    SCconfig();
    ASSERT_EQ(g_shots.size(), 1u);
    std::vector<std::string> want = {"0 printers", "0 serial ports", "1 floppies", "color display",
                                     "655360 bytes total memory"};
    EXPECT_EQ(windowlines(g_shots[0]), want);
}
