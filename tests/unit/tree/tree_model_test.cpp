// The tree model on small fixture drives: entry counts and totals, name order and
// pre-order numbering, finding paths, updates after make and remove directory with
// their messages, rescanning a floppy but not a fixed disk, Esc, the node limit, walks
// that end in spite of symbolic links, directories too deep for DOS, and the search's
// walk.
#include "tests/unit/dir/dir_fixture.h"

#include "screen/keyboard.h"
#include "tree/search.h"
#include "tree/tree.h"
#include "tree/treewin.h"

using namespace dirtest;

namespace {

const uint16_t ESC = 0x011B;

class Tree : public DirTest {
protected:
    void SetUp() override {
        DirTest::SetUp();
        curpalette = palettes[PAL_COLOR];
        ASSERT_EQ(treeinit(), 1);
    }
    void TearDown() override {
        treefree();
        Kflush();
        curpalette = palettes[PAL_GREY];
        DirTest::TearDown();
    }
    // Scan drive letter as the tree window would show it.
    int scan(int letter) {
        treeshown = drivenum(letter);
        return treescan();
    }
    static DRIVEREC& drive(int letter) { return treedrives[drivenum(letter)]; }
    // Every node of a tree in line order, as "depth:name".
    static void walk(const TNODE* n, std::vector<std::string>* out) {
        for (; n; n = n->next) {
            EXPECT_EQ(n->line, static_cast<int>(out->size())) << n->name;
            out->push_back(std::to_string(n->depth) + ":" + n->name);
            walk(n->child, out);
        }
    }
    static std::vector<std::string> lines(int letter) {
        std::vector<std::string> v;
        walk(drive(letter).root, &v);
        return v;
    }
    // Whether a message window showed the text while the program waited for a key.
    static bool shown(const std::string& text) {
        for (const auto& s : g_shots)
            if (shottext(s).find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(Tree, EntryCountsAndTotals) {
    file(c / "A", 1000);
    file(c / "B", 600);
    file(c / "X" / "F", 1536);
    dir(c / "Y");
    ASSERT_EQ(scan('C'), 1);
    const TNODE* root = drive('C').root;
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "\\");
    EXPECT_EQ(root->entries, 4u);     // A, B, X, Y: no "." or ".." in the root
    EXPECT_EQ(root->bytes, 1600u);
    ASSERT_NE(root->child, nullptr);
    EXPECT_STREQ(root->child->name, "X");
    EXPECT_EQ(root->child->entries, 3u);   // ".", ".." and F
    EXPECT_EQ(root->child->bytes, 1536u);
    EXPECT_STREQ(root->child->next->name, "Y");
    EXPECT_EQ(root->child->next->entries, 2u);
    EXPECT_EQ(root->child->next->next, nullptr);
    EXPECT_EQ(root->child->next->prev, root->child);
    EXPECT_EQ(root->child->parent, root);
    EXPECT_EQ(drive('C').count, 3);
    EXPECT_EQ(drive('C').maxdepth, 1);
    // The scan leaves the current drive and directory as they were.
    EXPECT_EQ(dosgetdrive(), 'C');
    EXPECT_STREQ(dosgetcwd('C'), "\\");
}

TEST_F(Tree, NameOrderAndPreorderLines) {
    dir(c / "ZETA");
    dir(c / "ALPHA" / "INNER" / "DEEP");
    dir(c / "ALPHA" / "AA");
    dir(c / "MID");
    ASSERT_EQ(setcwd("\\MID"), 1);
    ASSERT_EQ(scan('C'), 1);
    EXPECT_EQ(lines('C'), (std::vector<std::string>{"0:\\", "1:ALPHA", "2:AA", "2:INNER", "3:DEEP",
                                                    "1:MID", "1:ZETA"}));
    EXPECT_EQ(drive('C').count, 7);
    EXPECT_EQ(drive('C').maxdepth, 3);
    EXPECT_STREQ(dosgetcwd('C'), "\\MID");
}

TEST_F(Tree, SortingManySiblings) {
    // A directory of thousands of subdirectories is sorted by name, bytewise.
    for (int i = 0; i < 3000; i++)
        dir(c / ("D" + std::to_string((i * 7919) % 3000)));
    ASSERT_EQ(scan('C'), 1);
    const TNODE* prev = nullptr;
    int n = 0;
    for (const TNODE* t = drive('C').root->child; t; t = t->next, n++) {
        if (prev) {
            EXPECT_LT(std::strcmp(prev->name, t->name), 0);
        }
        EXPECT_EQ(t->prev, prev);
        prev = t;
    }
    EXPECT_EQ(n, 3000);
}

TEST_F(Tree, FindAndItsMessage) {
    dir(c / "DOCS" / "OLD");
    ASSERT_EQ(scan('C'), 1);
    EXPECT_EQ(treefind('C', "\\"), drive('C').root);
    const TNODE* old = treefind('C', "\\DOCS\\OLD");
    ASSERT_NE(old, nullptr);
    EXPECT_STREQ(old->name, "OLD");
    script({ESC});
    EXPECT_EQ(treefind('C', "\\DOCS\\NONE\\MORE"), nullptr);
    EXPECT_TRUE(shown("Can't find directory \"NONE\" in tree.")) << (g_shots.empty() ? "" : shottext(g_shots[0]));
}

TEST_F(Tree, PathOfTheSelection) {
    dir(c / "DOCS" / "OLD");
    ASSERT_EQ(scan('C'), 1);
    treesel = treefind('C', "\\DOCS\\OLD");
    EXPECT_STREQ(treepath(), "C:\\DOCS\\OLD");
    treesel = drive('C').root;
    EXPECT_STREQ(treepath(), "C:\\");
    treeondrive = 1;
    treedriveline = drivenum('A');
    EXPECT_STREQ(treepath(), "A:");
    treedriveline = drivenum('B');   // no drive B: nothing
    EXPECT_STREQ(treepath(), "");
    treeondrive = 0;
}

TEST_F(Tree, UpdatesKeepNameOrderAndReportWhatTheyCannotDo) {
    dir(c / "DOCS" / "ALPHA");
    dir(c / "DOCS" / "ZULU");
    ASSERT_EQ(scan('C'), 1);
    ASSERT_EQ(setcwd("\\DOCS"), 1);
    ASSERT_EQ(dosmkdir("NEW"), 0);
    treeupdate("NEW", 1);   // relative to the current directory, without a rescan
    EXPECT_EQ(lines('C'), (std::vector<std::string>{"0:\\", "1:DOCS", "2:ALPHA", "2:NEW", "2:ZULU"}));
    EXPECT_EQ(drive('C').count, 5);
    // The four messages, each leaving the tree as it was.
    struct Case {
        const char* path;
        int add;
        const char* message;
    } cases[] = {
        {"C:\\DOCS\\NEW", 1, "Directory \"C:\\DOCS\\NEW\" already exists."},
        {"\\DOCS\\NONE", 0, "Directory \"\\DOCS\\NONE\" does not exist."},
        {"C:\\", 1, "Invalid path \"C:\\\""},
        {"\\GONE\\X", 1, "Can't find directory \"GONE\" in tree."},
    };
    for (const Case& k : cases) {
        script({ESC});
        treeupdate(k.path, k.add);
        EXPECT_TRUE(shown(k.message)) << k.message;
        EXPECT_EQ(drive('C').count, 5) << k.path;
    }
    treeupdate("\\DOCS\\ALPHA", 0);
    EXPECT_EQ(lines('C'), (std::vector<std::string>{"0:\\", "1:DOCS", "2:NEW", "2:ZULU"}));
    treeupdate("\\DOCS\\ZULU", 0);
    treeupdate("\\DOCS\\NEW", 0);
    EXPECT_EQ(lines('C'), (std::vector<std::string>{"0:\\", "1:DOCS"}));
    EXPECT_EQ(drive('C').maxdepth, 1);
    // A drive without a tree is left alone, quietly.
    script({});
    treeupdate("R:\\SUB", 1);
    EXPECT_TRUE(g_shots.empty());
    EXPECT_EQ(drive('R').root, nullptr);
}

TEST_F(Tree, FloppyScannedAtEveryShowingFixedDiskOnce) {
    fs::create_directories(a / "ONE");
    dir(c / "ONE");
    ASSERT_EQ(scan('A'), 1);
    ASSERT_EQ(scan('C'), 1);
    EXPECT_EQ(drive('A').kind, 'F');
    EXPECT_EQ(drive('C').count, 2);
    fs::create_directories(a / "TWO");
    dir(c / "TWO");
    ASSERT_EQ(scan('A'), 1);
    ASSERT_EQ(scan('C'), 1);
    EXPECT_EQ(drive('A').count, 3) << "the floppy is read again";
    EXPECT_EQ(drive('C').count, 2) << "the fixed disk keeps its tree";
    // Discarding the trees makes the next showing read the disk.
    treefree();
    ASSERT_EQ(scan('C'), 1);
    EXPECT_EQ(drive('C').count, 3);
}

TEST_F(Tree, EscCancelsAndLeavesNoTree) {
    dir(c / "A" / "B" / "C");
    ASSERT_EQ(setcwd("\\A"), 1);
    mach_pushkey('x');   // other keys are read and dropped
    mach_pushkey(ESC);
    EXPECT_EQ(scan('C'), 0);
    EXPECT_EQ(drive('C').root, nullptr);
    EXPECT_EQ(drive('C').count, 0);
    EXPECT_EQ(mach_pendingkeys(), 0);
    EXPECT_STREQ(dosgetcwd('C'), "\\A");
    EXPECT_EQ(dosgetdrive(), 'C');
}

TEST_F(Tree, WalkEndsThroughLinksAndTooDeepDirectoriesStayLeaves) {
    dir(c / "A");
    fs::create_directory_symlink("..", c / "A" / "UP");
    fs::create_directory_symlink(c, c / "A" / "SELF");
    fs::create_directory_symlink("/", c / "ROOT");
    // Eight levels of eight characters: the last lies beyond DOS's 63 characters.
    fs::path deep = c;
    for (int i = 0; i < 8; i++)
        deep /= "LEVEL00" + std::to_string(i);
    fs::create_directories(deep);
    ASSERT_EQ(scan('C'), 1);
    EXPECT_LT(drive('C').count, 30);
    const TNODE* n = drive('C').root;
    int depth = 0;
    for (const TNODE* t = treefind('C', "\\LEVEL000"); t; t = t->child)
        n = t, depth++;
    EXPECT_EQ(depth, 8) << "the deepest directory is in the tree";
    EXPECT_STREQ(n->name, "LEVEL007");
    EXPECT_EQ(n->entries, 0u) << "but it is not read";
    EXPECT_STREQ(dosgetcwd('C'), "\\");
}

TEST_F(Tree, SiblingsAroundOneTooDeepAreEachReadInTheirOwnDirectory) {
    // A parent 52 characters deep: A and C (54) can be entered, BBBBBBBB.BBB (65) not.
    fs::path parent = c;
    for (int i = 0; i < 5; i++)
        parent /= "LEVEL00" + std::to_string(i);
    parent /= "ABCDEF";
    file(parent / "A" / "F", 100);
    file(parent / "BBBBBBBB.BBB" / "F", 200);
    file(parent / "C" / "F", 300);
    file(parent / "C" / "G", 50);
    dir(parent / "D");
    ASSERT_EQ(scan('C'), 1);
    const TNODE* p = treefind('C', "\\LEVEL000\\LEVEL001\\LEVEL002\\LEVEL003\\LEVEL004\\ABCDEF");
    ASSERT_NE(p, nullptr);
    const TNODE* a = p->child;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->next, nullptr);
    ASSERT_NE(a->next->next, nullptr);
    ASSERT_NE(a->next->next->next, nullptr);
    const TNODE *b = a->next, *cc = b->next, *d = cc->next;
    EXPECT_STREQ(a->name, "A");
    EXPECT_EQ(a->entries, 3u);
    EXPECT_EQ(a->bytes, 100u);
    EXPECT_STREQ(b->name, "BBBBBBBB.BBB");
    EXPECT_EQ(b->entries, 0u) << "too deep to be read";
    EXPECT_STREQ(cc->name, "C");
    EXPECT_EQ(cc->entries, 4u);
    EXPECT_EQ(cc->bytes, 350u);
    EXPECT_STREQ(d->name, "D");
    EXPECT_EQ(d->entries, 2u);
    EXPECT_EQ(d->next, nullptr);
    EXPECT_EQ(p->entries, 6u);   // ".", "..", A, BBBBBBBB.BBB, C, D
    EXPECT_STREQ(dosgetcwd('C'), "\\");
}

TEST_F(Tree, MoreDirectoriesThanTheTreeCanNumber) {
    // A drive of more directories than its tree may hold ends the scan with the message,
    // and nothing is left half-built (on a low ceiling, not TREEMAX's million folders).
    treeceiling(40);
    for (int i = 0; i < 40; i++)
        ::mkdir((c / ("D" + std::to_string(i))).c_str(), 0777);
    script({ESC});
    EXPECT_EQ(scan('C'), 0);
    treeceiling(0);
    EXPECT_TRUE(shown("Insufficient memory to build directory tree."));
    EXPECT_EQ(drive('C').root, nullptr);
    EXPECT_EQ(drive('C').count, 0);
    EXPECT_EQ(dosgetdrive(), 'C');
}

TEST_F(Tree, SearchWalkFindsMatchingDirectoriesDepthFirst) {
    file(c / "TOP.TXT");
    file(c / "A" / "B" / "DEEP.TXT");
    file(c / "A" / "B" / "C" / "NOT.DOC");
    file(c / ".HIDDEN" / "IN.TXT");   // a host dot-folder is hidden: never entered
    file(c / "Z" / "LONGNAME.TXT");
    ASSERT_EQ(searchdir("\\", "*.TXT"), 1);
    ASSERT_EQ(searchcount(), 3);
    EXPECT_STREQ(searchresult(0), "\\");
    std::vector<std::string> rest = {searchresult(1), searchresult(2)};
    std::sort(rest.begin(), rest.end());   // subtrees in DOS directory order
    EXPECT_EQ(rest, (std::vector<std::string>{"\\A\\B", "\\Z"}));
    EXPECT_STREQ(dosgetcwd('C'), "\\");
    // A pattern of exactly twelve characters.
    ASSERT_EQ(searchdir("\\", "LONGNAME.TXT"), 1);
    EXPECT_STREQ(searchresult(searchcount() - 1), "\\Z");
    // Esc stops the walk at once.
    mach_pushkey(ESC);
    EXPECT_EQ(searchdir("\\", "*.DOC"), 0);
}

// DOS attributes decide what the search finds and enters, whichever way the pattern is
// matched (a plain one by DOS, any other here against every entry).
TEST_F(Tree, SearchLeavesHiddenAndSystemEntriesOut) {
    file(c / "TOP.TXT");
    file(c / "SEEN.DAT");
    file(c / "SYS" / "IN.TXT");
    file(c / "HID" / "IN.TXT");
    file(c / "OPEN" / "DEEP" / "LAST.TXT");
    dir(c / "OPEN" / "DIR.TXT");   // a directory the pattern matches is a match
    file(c / "OPEN" / "DIR.TXT" / "OTHER.DAT");
    file(c / "OPEN" / "DEEP" / "GONE.TXT");
    ASSERT_EQ(dos_setattr("C:\\TOP.TXT", DOSATTR_HIDDEN | DOSATTR_ARCH), 0);
    ASSERT_EQ(dos_setattr("C:\\SYS", DOSATTR_SYSTEM), 0);
    ASSERT_EQ(dos_setattr("C:\\HID", DOSATTR_HIDDEN), 0);
    ASSERT_EQ(dos_setattr("C:\\OPEN\\DEEP\\LAST.TXT", DOSATTR_SYSTEM), 0);
    struct Case {
        const char* pattern;
        std::vector<std::string> want;
    } cases[] = {
        {"*.TXT", {"\\OPEN", "\\OPEN\\DEEP"}},
        {"L*.TXT", {}},
        {"*.DAT", {"\\", "\\OPEN\\DIR.TXT"}},
        {"IN.TXT", {}},
        {"*.TXT*", {"\\OPEN", "\\OPEN\\DEEP"}},   // not a DOS pattern: matched here
        {"*.*", {"\\", "\\OPEN", "\\OPEN\\DEEP", "\\OPEN\\DIR.TXT"}},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(searchdir("\\", k.pattern), 1) << k.pattern;
        std::vector<std::string> got;
        for (int i = 0; i < searchcount(); i++)
            got.push_back(searchresult(i));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, k.want) << k.pattern;
        searchend();
        EXPECT_STREQ(dosgetcwd('C'), "\\");
    }
}

}  // namespace
