// Tags on the entry table, the wild-card matcher, the tagged names, the expansion of
// typed names and pathjoin.
#include "tests/unit/dir/dir_fixture.h"

#include "dir/tags.h"
#include "dos/syserr.h"
#include "dos/alloc.h"

using namespace dirtest;

namespace {

// Recounts the flags in the table itself, so the tests can hold the result against the separate
// running total in tagcount. Adding up works because a tagged entry holds 1 and an untagged one 0.
int tagged() {
    int n = 0;
    for (int i = 0; i < entcount(); ++i)
        n += entget(i)->tagged;
    return n;
}

// Names come out in table order and are not sorted here, so the expected lists must follow the
// order of the listing.
std::vector<std::string> tagset() {
    std::vector<std::string> v;
    for (int i = 0; i < entcount(); ++i)
        if (entget(i)->tagged)
            v.push_back(entname(entget(i)->line));
    return v;
}

// Each name from tagnames or arglist is a heap block of its own that the caller releases. The loop
// must stop at n: the slot after the last name is null, and dfree ends the program on a null
// pointer.
void freenames(char** names, int n) {
    for (int i = 0; i < n; ++i)
        dfree(names[i]);
}

}  // namespace

TEST(Wildcards, Table) {
    struct Case {
        const char* pattern;
        const char* name;
        int match;
    } cases[] = {
        {"*", "readme", 1},        {"*", "read.me", 0},       {"*.*", "read.me", 1},
        {"*.*", "readme", 1},      {"A*B.C", "axyz.c", 1},    {"A*B.C", "a.c", 1},
        {"A*B.C", "b.c", 0},       {"A*B.C", "abc.d", 0},     {"??.TXT", "a.txt", 1},
        {"??.TXT", "ab.txt", 1},   {"??.TXT", "abc.txt", 0},  {"??.TXT", ".txt", 1},
        {"*.BAK", "old.bak", 1},   {"*.bak", "OLD.BAK", 1},   {"*.BAK", "old.ba", 0},
        {"*.BA?", "x.ba", 1},      {"X?Z", "xyz", 1},         {"X?Z", "xz", 0},
        {"README", "readme", 1},   {"README", "readm", 0},    {"README", "readmee", 0},
        {"C:\\DOC\\*.TXT", "a.txt", 1}, {"*.*", "a.b.c", 1},  {"A.*", "a.", 1},
        {"", "", 1},               {"", "a", 0},              {"*.", "abc", 1},
        // The code page's letters in either case, as DOS folds them (été.txt, ÉTÉ*.*).
        {"\x90T\x90*.*", "\x82t\x82.txt", 1}, {"\x82*", "\x90", 1}, {"\x82*", "e", 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(wcmatch(k.pattern, k.name), k.match) << k.pattern << " " << k.name;
    EXPECT_EQ(wcpart("A?", "A"), 1);
    EXPECT_EQ(wcpart("A", "AB"), 0);
    EXPECT_EQ(wcpart("a*", "ABC"), 1);
}

TEST(Wildcards, TooLongIsAnInternalError) {
    // Nine characters before the dot and four after it exceed the 8 and 3 of a DOS name. wcmatch
    // ends the process here, hence the child.
    EXPECT_EXIT(wcmatch("ABCDEFGHI.TXTX", "A"), ::testing::ExitedWithCode(1), "wcmatch - lengths");
}

TEST(PathJoin, Table) {
    struct Case {
        const char* path;
        const char* name;
        const char* out;
    } cases[] = {
        {"C:\\DOC\\*.TXT", "A.TXT", "c:\\doc\\a.txt"},
        {"C:*.TXT", "A.TXT", "c:a.txt"},
        {"\\*.*", "X", "\\x"},
        {"*.*", "X.Y", "x.y"},
        {"SUB\\DEEP\\?", "Q", "sub\\deep\\q"},
        {"a:/tmp/*", "F", "a:\\tmp\\f"},
    };
    for (const Case& k : cases) {
        char out[FULLPATHLEN];
        pathjoin(out, k.path, k.name);
        EXPECT_STREQ(out, k.out) << k.path;
    }
}

class Tags : public DirTest {
protected:
    // The tests below address entries by index: 0 and 1 are the directories, 2 to 6 the files by
    // name. A file added here shifts those numbers. The name sub.bak is there so that "*.BAK" also
    // fits a directory.
    void SetUp() override {
        DirTest::SetUp();
        for (const char* n : {"a.bak", "b.bak", "c.txt", "noext", "other"})
            file(c / n);
        dir(c / "sub.bak");
        dir(c / "zdir");
        ASSERT_EQ(dirread("*.*"), 1);
        ASSERT_EQ(entcount(), 7);
    }
};

TEST_F(Tags, CountsThroughEveryOperation) {
    // Entries: sub.bak, zdir, a.bak, b.bak, c.txt, noext, other.
    tagop('S', 0, nullptr);
    // The running total and the recount are checked side by side, since an operation could set the
    // flags properly and still miscount.
    EXPECT_EQ(tagcount, 5);
    EXPECT_EQ(tagged(), 5);
    EXPECT_EQ(anytagged(), 1);
    tagop('S', 0, nullptr);   // again: still each once
    EXPECT_EQ(tagcount, 5);
    tagop('T', 3, nullptr);   // b.bak untagged
    EXPECT_EQ(tagcount, 4);
    tagop('T', 0, nullptr);   // a directory: nothing
    EXPECT_EQ(tagcount, 4);
    // Valid indexes are 0 to 6, so -1 and 7 lie just outside on either side.
    tagop('T', -1, nullptr);  // no current entry: nothing
    tagop('T', 7, nullptr);
    EXPECT_EQ(tagcount, 4);
    tagop('C', 0, nullptr);
    EXPECT_EQ(tagcount, 0);
    EXPECT_EQ(tagged(), 0);
    EXPECT_EQ(anytagged(), 0);

    // With c.txt alone tagged, inverting turns on the other four files and turns c.txt off. The
    // two directories stay out of it.
    tagop('T', 4, nullptr);   // c.txt
    tagop('I', 0, nullptr);
    EXPECT_EQ(tagset(), (std::vector<std::string>{"a.bak", "b.bak", "noext", "other"}));
    EXPECT_EQ(tagcount, 4);
    tagop('I', 0, nullptr);
    EXPECT_EQ(tagset(), std::vector<std::string>{"c.txt"});

    // By pattern: the matching files change over, directories never; twice is back.
    tagop('P', 0, "*.BAK");
    EXPECT_EQ(tagset(), (std::vector<std::string>{"a.bak", "b.bak", "c.txt"}));
    EXPECT_EQ(tagcount, 3);
    tagop('P', 0, "*.BAK");
    EXPECT_EQ(tagset(), std::vector<std::string>{"c.txt"});
    tagop('P', 0, "*");
    // "*" fits only names without an extension, so noext and other come on while c.txt keeps its
    // tag.
    EXPECT_EQ(tagset(), (std::vector<std::string>{"c.txt", "noext", "other"}));
    tagop('P', 0, "*.*");
    // "*.*" fits all five files: the three that were tagged go off and the two .bak files come on.
    EXPECT_EQ(tagset(), (std::vector<std::string>{"a.bak", "b.bak"}));
    EXPECT_EQ(tagcount, tagged());
    EXPECT_TRUE(g_shots.empty());

    // Nothing matched: a message, and nothing changes.
    script({'x'});
    // The message waits for a key, which the scripted 'x' supplies.
    tagop('P', 0, "*.ZIP");
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(shottext(g_shots[0]).find("The pattern didn't match any names."), std::string::npos);
    EXPECT_EQ(tagset(), (std::vector<std::string>{"a.bak", "b.bak"}));

    // A new read forgets the tags.
    ASSERT_EQ(dirread("*.*"), 1);
    EXPECT_EQ(tagcount, 0);
    EXPECT_EQ(tagged(), 0);
}

TEST_F(Tags, OnlyDirectoriesNeverTag) {
    ASSERT_EQ(dirread("*.BAK"), 1);   // sub.bak, a.bak, b.bak
    // This read replaces the table of the first one, leaving a single directory for both
    // operations to pass over.
    ASSERT_EQ(dirread("Z*"), 1);      // zdir alone
    tagop('I', 0, nullptr);
    tagop('S', 0, nullptr);
    EXPECT_EQ(tagcount, 0);
    EXPECT_EQ(tagged(), 0);
}

TEST_F(Tags, BadOperationIsAnInternalError) {
    EXPECT_EXIT(tagop('X', 0, nullptr), ::testing::ExitedWithCode(1), "tagop -- bad tag");
}

TEST_F(Tags, TaggedNames) {
    tagop('P', 0, "*.BAK");
    tagop('T', 6, nullptr);   // other
    char* names[4];
    // The filler makes any write visible: a refused call must leave both the count and the array
    // as they were.
    std::memset(names, 0x11, sizeof names);
    int n = -1;
    EXPECT_EQ(tagnames(&n, names, 2), 0);   // three do not fit in two
    EXPECT_EQ(n, -1);
    EXPECT_EQ(names[0], reinterpret_cast<char*>(0x1111111111111111ULL));
    // The limit counts names only. The closing null comes on top, so an array needs one slot more
    // than the limit passed: four here for three.
    ASSERT_EQ(tagnames(&n, names, 3), 1);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(names[0], "a.bak");
    EXPECT_STREQ(names[1], "b.bak");
    EXPECT_STREQ(names[2], "other");
    EXPECT_EQ(names[3], nullptr);
    freenames(names, n);
}

class Args : public DirTest {};

TEST_F(Args, Expansion) {
    dir(c / "doc");
    file(c / "doc" / "b.txt");
    file(c / "doc" / "a.txt");
    dir(c / "doc" / "old.txt");
    file(c / "notes");
    const char* argv[] = {"COPY", "NOTES", "C:\\DOC\\*.TXT", "*.ZIP", "DOC\\A.TXT"};
    char* names[11];
    int n = 0;
    // The command word in argv[0] is skipped. A name without wild cards is kept as typed, and so
    // is "*.ZIP", which matches nothing. Duplicates are not merged: a.txt appears once as typed
    // and once from the pattern. The directory old.txt is left out because the last argument is 0.
    ASSERT_EQ(arglist(5, argv, &n, names, 10, 0), 1);
    std::vector<std::string> got(names, names + n);
    // Sorted byte-wise; the unexpanded ones as typed, the matches in lower case.
    EXPECT_EQ(got, (std::vector<std::string>{"*.ZIP", "DOC\\A.TXT", "NOTES", "c:\\doc\\a.txt", "c:\\doc\\b.txt"}));
    EXPECT_EQ(names[n], nullptr);
    freenames(names, n);

    // Directories when they are allowed.
    const char* dirs[] = {"RD", "DOC\\*.TXT"};
    ASSERT_EQ(arglist(2, dirs, &n, names, 10, 1), 1);
    got.assign(names, names + n);
    // A relative pattern gives relative names, with its directory part in lower case as well.
    EXPECT_EQ(got, (std::vector<std::string>{"doc\\a.txt", "doc\\b.txt", "doc\\old.txt"}));
    freenames(names, n);
    EXPECT_TRUE(g_shots.empty());

    // One name at a time.
    argfirst(2, dirs);
    char one[FULLPATHLEN];
    int k = 0;
    while (argnext(one, 0))
        ++k;
    EXPECT_EQ(k, 2);
}

TEST_F(Args, Capacity) {
    for (int i = 0; i < 100; ++i)
        file(c / ("f" + std::to_string(1000 + i) + ".dat"));
    const char* argv[] = {"DEL", "*.DAT"};
    char* names[101];
    int n = 0;
    // All 100 files fit, yet a list filled to its limit is reported as a failure. The names
    // already stored still belong to the caller and have to be released.
    EXPECT_EQ(arglist(2, argv, &n, names, 100, 0), 0);   // full: more might follow
    EXPECT_EQ(n, 100);
    freenames(names, n);

    fs::remove(c / "f1050.dat");
    // With one file fewer the list stays below the limit, so the same call succeeds.
    ASSERT_EQ(arglist(2, argv, &n, names, 100, 0), 1);
    ASSERT_EQ(n, 99);
    EXPECT_EQ(names[99], nullptr);
    // Strictly rising order also rules out a name listed twice.
    for (int i = 1; i < n; ++i)
        EXPECT_LT(std::strcmp(names[i - 1], names[i]), 0);
    EXPECT_STREQ(names[0], "f1000.dat");
    freenames(names, n);
}

TEST_F(Args, FailedSearchFailsTheList) {
    const char* argv[] = {"DEL", "NOTES", "C:\\NOPE\\*.*"};
    char* names[11];
    int n = 0;
    script({'x'});
    // Code 3 is DOS's "path not found". One failed search fails the whole call, although NOTES
    // before it needs no search; n still tells how many names to release.
    EXPECT_EQ(arglist(3, argv, &n, names, 10, 0), 0);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(shottext(g_shots[0]).find("Error scanning directory (code 3)"), std::string::npos);
    freenames(names, n);

    // A missing diskette given up.
    const char* floppy[] = {"DEL", "A:*.*"};
    // The Escape key as the BIOS reports it, scan code 01 and character 1B, cancels the dialog for
    // the missing diskette.
    script({0x011B});
    EXPECT_EQ(arglist(2, floppy, &n, names, 10, 0), 0);
    EXPECT_EQ(n, 0);
}
