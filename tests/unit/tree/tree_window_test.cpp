// The tree window on the headless console with a tall tree: 20,000 directories take
// more rows than one block of the allocator can point to, and the window still shows,
// opens scrolled to the current directory and reaches the last line.
#include "tests/unit/dir/dir_fixture.h"

#include <algorithm>

#include "screen/keyboard.h"
#include "screen/window.h"
#include "tree/tree.h"
#include "tree/treewin.h"

using namespace dirtest;

namespace {

class TreeWindow : public DirTest {
protected:
    void SetUp() override {
        DirTest::SetUp();
        curpalette = palettes[PAL_COLOR];
    }
    void TearDown() override {
        treefree();
        curpalette = palettes[PAL_GREY];
        DirTest::TearDown();
    }
    // A row of the tree's virtual screen as text, from column from on.
    static std::string vrow(int row, int from, int n) {
        CELL* cells = Vrow(treevscreen(), row);
        std::string s;
        for (int i = 0; cells && i < n; i++)
            s += static_cast<char>(cells[from + i].ch);
        return s;
    }
};

TEST_F(TreeWindow, TwentyThousandDirectories) {
    enum { N = 20000 };
    std::vector<std::string> names;
    for (int i = 0; i < N; i++) {
        names.push_back("D" + std::to_string(i));
        ::mkdir((c / names.back()).c_str(), 0777);
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(setcwd("\\D15000"), 1);
    treeopen('C');
    ASSERT_TRUE(treewinshown());
    int rows = 0, cols = 0;
    Vsize(treevscreen(), &rows, &cols);
    EXPECT_EQ(rows, 2 + N + 1);   // C: is the third drive line; the root and N nodes
    // The current directory is selected and scrolled to the middle of the 18 rows.
    int line = static_cast<int>(std::find(names.begin(), names.end(), "D15000") - names.begin()) + 1;
    ASSERT_NE(treesel, nullptr);
    EXPECT_STREQ(treesel->name, "D15000");
    EXPECT_EQ(treesel->line, line);
    int orow = 0, ocol = 0;
    Vorigin(treevscreen(), &orow, &ocol);
    EXPECT_EQ(orow, 2 + line - 9);
    EXPECT_EQ(vrow(2 + line, 15, 9), "\xC3\xC4\x10" "D15000");
    // Shown on the screen: the window's client area starts at row 2, column 1.
    EXPECT_EQ(text(2 + 9, 1 + 15, 9), "\xC3\xC4\x10" "D15000");
    // End: the last node, on the last row of the array.
    treekey(K_END);
    EXPECT_STREQ(treesel->name, names.back().c_str());
    int len = 3 + static_cast<int>(names.back().size());
    EXPECT_EQ(vrow(2 + N, 15, len), "\xC0\xC4\x10" + names.back());
    Vorigin(treevscreen(), &orow, &ocol);
    EXPECT_LE(orow, 2 + N);
    EXPECT_GE(orow + 17, 2 + N);
    EXPECT_EQ(text(2 + (2 + N - orow), 16, len), "\xC0\xC4\x10" + names.back());
    treekey(K_HOME);
    EXPECT_EQ(treesel, treedrives[drivenum('C')].root);
    treeclose();
    EXPECT_FALSE(treewinshown());
    EXPECT_EQ(shellstate.screenflags & SF_TREE, 0);
}

// More directories than a virtual screen has rows: the window holds a band of the
// tree's lines, and wherever the pointer goes the screen shows the lines that belong
// there, with their connectors.
TEST_F(TreeWindow, MoreDirectoriesThanScreenRowsInABand) {
    enum { N = 33000 };
    std::vector<std::string> names;
    for (int i = 0; i < N; i++) {
        names.push_back("D" + std::to_string(i));
        ::mkdir((c / names.back()).c_str(), 0777);
    }
    ::mkdir((c / "D32999" / "IN").c_str(), 0777);
    std::sort(names.begin(), names.end());
    std::vector<std::string> order;   // the tree's lines below the root
    for (const std::string& n : names) {
        order.push_back(n);
        if (n == "D32999")
            order.push_back("IN");
    }
    ASSERT_EQ(setcwd("\\D30000"), 1);
    treeopen('C');
    ASSERT_TRUE(treewinshown());
    EXPECT_EQ(treedrives[drivenum('C')].count, N + 2);
    // The screen's row of a node's line, and what it shows at the node's column.
    auto check = [&](const char* where) {
        ASSERT_NE(treesel, nullptr) << where;
        int orow = 0, ocol = 0;
        Vorigin(treevscreen(), &orow, &ocol);
        std::string want = std::string(treesel->next ? "\xC3" : "\xC0") + "\xC4\x10" + treesel->name;
        bool seen = false;
        for (int r = 2; r <= 19 && !seen; r++)
            seen = text(r, 1 + 15 - 3 + 3 * treesel->depth, static_cast<int>(want.size())) == want;
        EXPECT_TRUE(seen) << where << ": " << treesel->name;
    };
    EXPECT_STREQ(treesel->name, "D30000");
    check("opened on the current directory");
    treekey(K_END);
    EXPECT_STREQ(treesel->name, order.back().c_str());
    check("end");
    treekey(K_HOME);
    EXPECT_EQ(treesel, treedrives[drivenum('C')].root);
    for (int i = 0; i < 9000; i++)
        treekey(K_DOWN);
    EXPECT_STREQ(treesel->name, order[8999].c_str());
    check("down across the band");
    for (int i = 0; i < 5000; i++)
        treekey(K_UP);
    check("up across the band");
    EXPECT_STREQ(treesel->name, order[3999].c_str());
    int at = static_cast<int>(std::find(order.begin(), order.end(), "IN") - order.begin());
    treeselect(treelookup(treedrives[drivenum('C')].root, "\\D32999\\IN", nullptr));
    EXPECT_EQ(treesel->line, at + 1);
    EXPECT_STREQ(treesel->name, "IN");
    check("a folder's own folder");
}

// A drive whose line lies below the window's rows (T: is the twentieth line): the tree
// opens with that drive's line and its root in sight, whether the drive is the current
// one or not, and Home on a node brings them back.
TEST_F(TreeWindow, ADriveBelowTheWindowShowsItsRoot) {
    fs::path t = base / "t";
    fs::create_directories(t / "SUB");
    std::string dtab = "C=" + c.string() + ";T=" + t.string() + ";Z=";
    ::setenv("DOSDRIVES", dtab.c_str(), 1);
    dos_reset();
    drvinit();
    for (bool current : {false, true}) {
        SCOPED_TRACE(current ? "current drive" : "another drive");
        if (current) {
            ASSERT_EQ(setdrive('T'), 1);
        }
        treeopen('T');
        ASSERT_TRUE(treewinshown());
        ASSERT_EQ(treesel, treedrives[drivenum('T')].root);
        const int row = drivenum('T');
        ASSERT_GE(row, 18);
        int orow = 0, ocol = 0;
        Vorigin(treevscreen(), &orow, &ocol);
        ASSERT_LE(orow, row);
        ASSERT_GT(orow + 18, row);
        // On the screen (the client area starts at row 2, column 1): "T:", the line to
        // the root, the pointer and "\\".
        EXPECT_EQ(text(2 + row - orow, 1 + 11, 5), "T:\xC4\x10\\");
        treekey(K_END);
        treekey(K_HOME);
        Vorigin(treevscreen(), &orow, &ocol);
        EXPECT_LE(orow, row);
        EXPECT_GT(orow + 18, row);
        treeclose();
    }
}

}  // namespace
