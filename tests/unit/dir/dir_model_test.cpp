// The entry table: listing lines, the sort orders, the table's limits, scanning
// errors and critical errors, the drive list and kinds, labels, the path predicates
// and the remembered current drive and directory.
#include "tests/unit/dir/dir_fixture.h"

#include <algorithm>
#include <random>
#include <set>

using namespace dirtest;

namespace {

const uint16_t ENTER = 0x1C0D, ESC = 0x011B;

// A DOS find buffer as DOS fills it.
std::vector<char> findbuf(const char* name, int attr, unsigned date, unsigned time, uint32_t size) {
    DOSDTA d = {};
    d.attr = static_cast<uint8_t>(attr);
    d.date = static_cast<uint16_t>(date);
    d.time = static_cast<uint16_t>(time);
    d.size = size;
    std::snprintf(d.name, sizeof d.name, "%s", name);
    std::vector<char> v(sizeof d);
    std::memcpy(v.data(), &d, sizeof d);
    return v;
}

unsigned dosdate(int y, int m, int d) { return static_cast<unsigned>((y - 1980) << 9 | m << 5 | d); }
unsigned dostime(int h, int m, int s2 = 0) { return static_cast<unsigned>(h << 11 | m << 5 | s2); }

}  // namespace

TEST(DirLine, ColumnByColumn) {
    struct Case {
        const char* name;
        int attr;
        unsigned date, time;
        uint32_t size;
        const char* line;   // 38 columns
    } cases[] = {
        // The listing lines below are under this ruler of columns:
        //0         1         2         3
        //01234567890123456789012345678901234567
        {"NEWYEAR.TXT", 0x20, dosdate(2003, 1, 1), dostime(0, 0), 1234,
         "NEWYEAR  TXT    1234  1-01-03 12:00a  "},
        {"NOON", 0x20, dosdate(1999, 12, 31), dostime(12, 5), 0,
         "NOON               0 12-31-99 12:05p  "},
        {"ONE.P", 0x20, dosdate(2010, 7, 9), dostime(13, 59), 7,
         "ONE      P         7  7-09-10  1:59p  "},
        {"BIG.DAT", 0x20, dosdate(2099, 10, 20), dostime(23, 0), 123456789,
         "BIG      DAT12345678 10-20-99 11:00p  "},
        {"MAX.DAT", 0x20, dosdate(2107, 12, 31), dostime(23, 59, 29), 0x7FFFFFFF,
         "MAX      DAT21474836 12-31-07 11:59p  "},
        {"RO.BAK", 0x01, dosdate(1980, 1, 1), dostime(9, 30), 10,
         "RO       BAK      10  1-01-80  9:30aRB"},
        {"ARCH.RO", 0x21, dosdate(1980, 1, 1), dostime(11, 0), 10,
         "ARCH     RO       10  1-01-80 11:00aR "},
        {"SUB", 0x10, dosdate(2003, 1, 1), dostime(0, 0), 0,
         "SUB          <DIR>    1-01-03 12:00a  "},
        {"RODIR", 0x11, dosdate(2003, 1, 1), dostime(0, 0), 0,
         "RODIR        <DIR>    1-01-03 12:00aR "},
        {".", 0x10, dosdate(2003, 1, 1), dostime(0, 0), 0,
         ".            <DIR>    1-01-03 12:00a  "},
        {"..", 0x10, dosdate(2003, 1, 1), dostime(0, 0), 0,
         "..           <DIR>    1-01-03 12:00a  "},
    };
    for (const Case& k : cases) {
        auto fb = findbuf(k.name, k.attr, k.date, k.time, k.size);
        DIRENT e;
        std::memset(&e, 0x55, sizeof e);
        dirconv(fb.data(), &e);
        // After the read only the name part is there.
        EXPECT_EQ(e.fmtdone, 0) << k.name;
        EXPECT_EQ(e.tagged, 0) << k.name;
        EXPECT_EQ(e.dirflag, (k.attr & 0x10) ? 1 : 0) << k.name;
        EXPECT_EQ(std::string(e.line).substr(12), std::string(26, ' ')) << k.name;
        EXPECT_EQ(std::string(e.line, 12), std::string(k.line, 12)) << k.name;
        dirfmt(&e);
        EXPECT_EQ(e.fmtdone, 1);
        EXPECT_EQ(std::strlen(e.line), 38u) << k.name;
        EXPECT_STREQ(e.line, k.line) << k.name;
        EXPECT_EQ(static_cast<uint32_t>(e.size), k.size);
        EXPECT_EQ(static_cast<uint32_t>(e.stamp), k.date << 16 | k.time);
    }
}

TEST(DirLine, EntName) {
    struct Case {
        const char* line;
        const char* name;
    } cases[] = {
        {"README   TXT    1234  1-01-03 12:00a  ", "readme.txt"},
        {"A                  0  1-01-03 12:00a  ", "a"},
        {"..           <DIR>    1-01-03 12:00a  ", ".."},
        {"AB       C  ", "ab.c"},
        {"C:          Fixed Disk", "c:"},
        {"\x9aNIC\x99" "D\x90  TXT  ", "\x81nic\x94" "d\x82.txt"},   // ÜNICÖDÉ.TXT: ünicödé.txt
        {"\x80" "A\xe1      \xa5\x8e\x8f  ", "\x87" "a\xe1.\xa4\x84\x86"},   // ß has no capital
    };
    for (const Case& k : cases)
        EXPECT_STREQ(entname(k.line), k.name) << k.line;
}

TEST(DirSort, PtrsortOrdersEveryArrangement) {
    std::mt19937 rng(7);
    for (unsigned n : {0u, 1u, 2u, 3u, 10u, 17u, 200u}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<int> values(n);
            for (auto& v : values)
                v = static_cast<int>(rng() % (round % 2 ? 5 : 1000));   // duplicates too
            if (round == 2)
                std::sort(values.begin(), values.end());
            if (round == 4)
                std::sort(values.rbegin(), values.rend());
            std::vector<void*> ptrs;
            for (auto& v : values)
                ptrs.push_back(&v);
            ptrsort(ptrs.data(), n, [](const void* a, const void* b) {
                return *static_cast<const int*>(a) - *static_cast<const int*>(b);
            });
            std::vector<int> got;
            for (void* p : ptrs)
                got.push_back(*static_cast<int*>(p));
            std::vector<int> want = values;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << n;
        }
    }
}

class DirRead : public DirTest {};

TEST_F(DirRead, NameOrder) {
    for (const char* n : {"abc", "ab", "a", "readme", "read.me", "ab-d", "ab.c", "zz.a", "b.txt"})
        file(c / "sub" / n);
    dir(c / "sub" / "zdir");
    dir(c / "sub" / "adir");
    dir(c / "sub" / "9dir");
    ASSERT_EQ(setcwd("SUB"), 1);
    ASSERT_EQ(dirread("*.*"), 1);
    std::vector<std::string> want = {".", "..", "9dir", "adir", "zdir", "a", "ab", "ab.c", "ab-d",
                                     "abc", "b.txt", "read.me", "readme", "zz.a"};
    EXPECT_EQ(names(), want);
    EXPECT_TRUE(g_shots.empty());
}

TEST_F(DirRead, TypeSizeAndDateOrders) {
    time_t t2001 = when(2001, 5, 5), t2010 = when(2010, 6, 1), t2020 = when(2020, 3, 3);
    file(c / "small.c", 10, t2020);
    file(c / "big.h", 5000, t2001);
    file(c / "same1.txt", 300, t2010);
    file(c / "same2.c", 300, t2010);
    file(c / "noext", 1, t2001);
    dir(c / "docs", t2001);
    dir(c / "bin", t2020);
    struct Case {
        char order;
        std::vector<std::string> want;
    } cases[] = {
        {'N', {"bin", "docs", "big.h", "noext", "same1.txt", "same2.c", "small.c"}},
        {'T', {"bin", "docs", "noext", "same2.c", "small.c", "big.h", "same1.txt"}},
        {'S', {"bin", "docs", "big.h", "same1.txt", "same2.c", "small.c", "noext"}},
        {'D', {"bin", "docs", "small.c", "same1.txt", "same2.c", "big.h", "noext"}},
    };
    for (const Case& k : cases) {
        shellstate.sortorder = k.order;
        ASSERT_EQ(dirread("*.*"), 1);
        EXPECT_EQ(names(), k.want) << k.order;
    }
    // A date from 2044 on has the stamp's top bit set and is still the newest.
    file(c / "late.dat", 1, when(2050, 1, 1));
    shellstate.sortorder = 'D';
    ASSERT_EQ(dirread("*.*"), 1);
    EXPECT_EQ(names()[2], "late.dat");
    EXPECT_LT(+entget(2)->stamp, 0);
    // The root has no "." and "..", and a pattern may match nothing at all.
    ASSERT_EQ(dirread("*.zzz"), 1);
    EXPECT_EQ(entcount(), 0);
    EXPECT_TRUE(g_shots.empty());
}

// Every entry of a folder is listed, up to the table's 32,767; DIRLIMIT=y keeps DOS's
// 1000 (the entry beyond is left out, and the window can tell).
TEST_F(DirRead, EveryEntryUpToTheTable) {
    for (int i = 0; i < 1001; ++i)
        file(c / ("f" + std::to_string(i)));
    struct Case {
        const char* limit;
        int entries, cut;
    } cases[] = {{nullptr, 1001, 0}, {"y", 1000, 1}, {"n", 1001, 0}};
    for (const Case& k : cases) {
        if (k.limit)
            ::setenv("DIRLIMIT", k.limit, 1);
        else
            ::unsetenv("DIRLIMIT");
        dos_envreload();
        ASSERT_EQ(dirread("*.*"), 1);
        EXPECT_EQ(entcount(), k.entries) << (k.limit ? k.limit : "unset");
        EXPECT_EQ(dircutoff(), k.cut);
        EXPECT_TRUE(g_shots.empty());   // no message from the table itself
    }
    // Sorted across the table's groups of records, read after read, in each order.
    for (char order : {'N', 'S', 'N'}) {
        shellstate.sortorder = order;
        ASSERT_EQ(dirread("*.*"), 1);
        std::vector<std::string> n = names();
        std::vector<std::string> want = n;
        std::sort(want.begin(), want.end(), [](const std::string& x, const std::string& y) {
            char a[13], b[13];
            std::snprintf(a, sizeof a, "%-8.8s", x.c_str());
            std::snprintf(b, sizeof b, "%-8.8s", y.c_str());
            return std::strcmp(a, b) < 0;
        });
        EXPECT_EQ(n, want) << order;
        std::set<const DIRENT*> distinct;
        for (int i = 0; i < entcount(); ++i)
            distinct.insert(entget(i));
        EXPECT_EQ(distinct.size(), 1001u);   // every entry its own record
    }
    ::setenv("DIRLIMIT", "y", 1);
    dos_envreload();
    fs::remove(c / "f1000");
    ASSERT_EQ(dirread("*.*"), 1);
    EXPECT_EQ(entcount(), 1000);
    EXPECT_EQ(dircutoff(), 0);      // exactly full: nothing left out
    ::unsetenv("DIRLIMIT");
    dos_envreload();
    // The table is reused: a smaller read replaces it and clears the lazy lines.
    entline(0);
    ASSERT_EQ(dirread("F1?"), 1);   // f1 and f10 to f19
    EXPECT_EQ(entcount(), 11);
    EXPECT_EQ(entget(0)->fmtdone, 0);
    entreset();
    EXPECT_EQ(entcount(), 0);
    EXPECT_EQ(entget(0), nullptr);
}

// The table's own end: 32,767 entries, and the one beyond left out.
TEST_F(DirRead, TheTableHoldsThirtyTwoThousand) {
    for (int i = 0; i <= DIRCAP; ++i)
        file(c / ("n" + std::to_string(i)));
    ASSERT_EQ(dirread("*.*"), 1);
    EXPECT_EQ(entcount(), DIRCAP);
    EXPECT_EQ(dircutoff(), 1);
    for (int i = 1; i < DIRCAP; ++i)
        ASSERT_LT(std::memcmp(entget(i - 1)->line, entget(i)->line, 12), 0) << i;
    EXPECT_TRUE(g_shots.empty());
}

TEST_F(DirRead, HiddenEntriesAndTheLazyLine) {
    file(c / "shown.txt", 42);
    file(c / "hidden.txt");
    ASSERT_EQ(setmode("C:\\HIDDEN.TXT", 0x02), 0);
    ASSERT_EQ(setmode("C:\\SHOWN.TXT", 0x01), 0);   // read-only, archive bit clear
    ASSERT_EQ(dirread("*.*"), 1);
    ASSERT_EQ(entcount(), 1);
    EXPECT_EQ(entget(0)->fmtdone, 0);
    std::string line = entline(0);
    EXPECT_EQ(entget(0)->fmtdone, 1);
    EXPECT_EQ(line.substr(0, 20), "SHOWN    TXT      42");
    EXPECT_EQ(line.substr(36), "RB");
}

TEST_F(DirRead, OddFilesKeepTheLineLayout) {
    // Sizes past 2 GiB, dates outside 1980-2099, names DOS can only show as aliases,
    // and many of them: each line as the machine presents the entry, never broken.
    auto wellformed = [] {
        for (int i = 0; i < entcount(); ++i) {
            std::string l = entline(i);
            const DIRENT* e = entget(i);
            SCOPED_TRACE(l);
            ASSERT_EQ(l.size(), 38u);
            char size[16];
            std::snprintf(size, sizeof size, "%8ld", static_cast<long>(e->size));
            EXPECT_EQ(l.substr(12, 8), std::string(size, 8));
            EXPECT_EQ(std::string() + l[8] + l[20] + l[23] + l[26] + l[29] + l[32], "  -- :");
            EXPECT_TRUE(l[35] == 'a' || l[35] == 'p');
            std::string name = entname(e->line);
            EXPECT_LE(name.size(), 12u);
            EXPECT_EQ(name.find(' '), std::string::npos);
        }
    };
    file(c / "huge.bin", 3000000000L);
    file(c / "old.txt", 1, when(1975, 3, 4, 10, 0));
    file(c / "future.txt", 2, when(2105, 3, 4, 15, 0));
    file(c / "far.txt", 3, when(2150, 1, 1));
    file(c / "Long File Name.text", 4);
    file(c / "several.dots.in.name", 5);
    ASSERT_EQ(dirread("*.*"), 1);
    ASSERT_EQ(entcount(), 6);
    wellformed();
    // The big file: no more than DOS can tell, but no less than eight digits' worth.
    std::vector<std::string> n = names();
    auto big = std::find(n.begin(), n.end(), "huge.bin");
    ASSERT_NE(big, n.end());
    EXPECT_GT(+entget(static_cast<int>(big - n.begin()))->size, 99999999);

    for (int i = 0; i < 1200; ++i)
        file(c / ("alias number " + std::to_string(i) + ".long"));
    ASSERT_EQ(dirread("*.*"), 1);
    ASSERT_EQ(entcount(), 1206);
    wellformed();
    EXPECT_TRUE(g_shots.empty());
}

TEST_F(DirRead, ScanningErrorsAndCriticalErrors) {
    // A directory that is not there: one message with the DOS code, then failure.
    script({ENTER});
    EXPECT_EQ(dirread("C:\\NOPE\\*.*"), 0);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(shottext(g_shots[0]).find("Error scanning directory (code 3)"), std::string::npos);

    // A floppy drive without a diskette: the critical-error dialog; CANCEL fails
    // quietly, RETRY once the diskette is in reads it.
    script({ESC});
    EXPECT_EQ(dirread("A:*.*"), 0);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(shottext(g_shots[0]).find("Do you want to retry or cancel the operation?"), std::string::npos);
    EXPECT_EQ(shottext(g_shots[0]).find("Error scanning"), std::string::npos);

    // The diskette goes in as the user answers RETRY.
    static fs::path out, drive;
    out = base / "out";
    drive = a;
    fs::create_directories(out);
    file(out / "disk.txt");
    script({'R'});
    mach_setidlehook([] {
        idle();
        std::error_code ec;
        fs::rename(out, drive, ec);
    });
    EXPECT_EQ(dirread("A:*.*"), 1);
    EXPECT_EQ(g_shots.size(), 1u);
    EXPECT_EQ(names(), std::vector<std::string>{"disk.txt"});

    // The phantom drive B is never asked for.
    script({});
    EXPECT_EQ(dirread("B:*.*"), 0);
    EXPECT_TRUE(g_shots.empty());
}

TEST_F(DirRead, DriveListAndKinds) {
    ASSERT_EQ(dirread(":"), 1);
    ASSERT_EQ(entcount(), 3);
    EXPECT_STREQ(entline(0), "A:          Floppy Disk");
    EXPECT_STREQ(entline(1), "C:          Fixed Disk");
    EXPECT_STREQ(entline(2), "R:          Virtual Disk");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entget(i)->dirflag, 0);
        EXPECT_EQ(+entget(i)->size, 0);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"a:", "c:", "r:"}));
    EXPECT_EQ(drivetype('a'), 'F');
    EXPECT_EQ(drivetype('C'), 'H');
    EXPECT_EQ(drivetype('r'), 'V');
    EXPECT_EQ(drivetype('B'), 'N');
    EXPECT_EQ(drivetype('Q'), 'N');
    EXPECT_TRUE(g_shots.empty());   // no diskette needed to tell a floppy drive
}

TEST_F(DirRead, VolumeLabels) {
    EXPECT_STREQ(volname('C'), "(No label)");
    EXPECT_STREQ(volname('Q'), "(No label)");
    if (dos_setlabel(3, "LABELEDDISK") != 0)
        GTEST_SKIP() << "no labels on this file system";
    EXPECT_STREQ(volname('c'), "LABELEDDISK");
    ASSERT_EQ(dos_setlabel(3, "WORK"), 0);
    EXPECT_STREQ(volname('C'), "WORK");
    // The label belongs to the drive, whatever its current directory.
    dir(c / "sub");
    ASSERT_EQ(setcwd("SUB"), 1);
    EXPECT_STREQ(volname('C'), "WORK");
    EXPECT_TRUE(g_shots.empty());
}

TEST_F(DirRead, PathPredicates) {
    dir(c / "docs");
    file(c / "docs" / "a.txt");
    EXPECT_EQ(isdirpath("Q:"), 1);     // a drive alone is taken without asking DOS
    EXPECT_EQ(isdirpath("q:\\"), 1);
    EXPECT_EQ(isdirpath("C:\\DOCS"), 1);
    EXPECT_EQ(isdirpath("docs"), 1);
    EXPECT_EQ(isdirpath("docs\\a.txt"), 0);
    EXPECT_EQ(isdirpath("nothere"), 0);
    EXPECT_EQ(samefile("docs\\a.txt", "C:\\DOCS\\A.TXT"), 1);
    EXPECT_EQ(samefile("docs\\a.txt", "C:\\DOCS\\B.TXT"), 0);
    EXPECT_EQ(samefile("B:\\X", "B:\\X"), 0);   // no drive B of its own
    EXPECT_EQ(driveok("b:x"), 0);
    EXPECT_EQ(driveok("a:x"), 1);
    EXPECT_TRUE(g_shots.empty());
}

TEST_F(DirRead, CurrentDirectoryAndDrive) {
    dir(c / "docs" / "old");
    EXPECT_EQ(setcwd("DOCS"), 1);
    EXPECT_STREQ(shellstate.curdir, "\\DOCS");
    EXPECT_EQ(setcwd("old"), 1);
    EXPECT_STREQ(shellstate.curdir, "\\DOCS\\OLD");
    EXPECT_EQ(setcwd(".."), 1);
    EXPECT_STREQ(shellstate.curdir, "\\DOCS");
    EXPECT_EQ(setcwd("nothere"), 0);
    EXPECT_STREQ(shellstate.curdir, "\\DOCS");
    // Naming the current drive still changes the current directory.
    EXPECT_EQ(setcwd("C:\\"), 1);
    EXPECT_STREQ(shellstate.curdir, "\\");
    // Another drive's directory changes without touching curdir.
    dir(r / "tmp");
    EXPECT_EQ(setcwd("R:\\TMP"), 1);
    EXPECT_STREQ(shellstate.curdir, "\\");

    EXPECT_EQ(setdrive('r'), 1);
    EXPECT_EQ(shellstate.curdrive, 'R');
    EXPECT_STREQ(shellstate.curdir, "\\TMP");
    EXPECT_EQ(dosgetdrive(), 'R');
    EXPECT_EQ(setdrive('Q'), 0);
    EXPECT_EQ(setdrive('B'), 0);
    EXPECT_EQ(shellstate.curdrive, 'R');
    EXPECT_EQ(setdrive('c'), 1);
    EXPECT_EQ(shellstate.curdrive, 'C');
    EXPECT_STREQ(shellstate.curdir, "\\");
    EXPECT_TRUE(g_shots.empty());
}
