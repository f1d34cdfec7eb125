// The machine's knowledge of host directories: what it keeps is reused only while the
// directory is unchanged, a name looked up alone gets the name the whole listing gives
// it, and a directory reached through a symbolic link is read once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "machine/kernel/doskernel.h"
#include "machine/kernel/kernel_internal.h"
#include "tests/unit/scratch.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p, mode_t mode = 0644) {
    std::ofstream(p) << "x";
    ::chmod(p.c_str(), mode);
}

// The DOS names of C:\*.* with their host paths, from a whole listing.
std::vector<std::pair<std::string, std::string>> listing(const fs::path& c) {
    std::vector<std::pair<std::string, std::string>> out;
    DOSDTA dta;
    dos_setdta(&dta);
    for (int e = dos_findfirst("C:\\*.*", DOSATTR_DIR | DOSATTR_HIDDEN | DOSATTR_SYSTEM); e == 0;
         e = dos_findnext()) {
        std::string host;
        std::string dos = std::string("C:\\") + dta.name;
        EXPECT_EQ(dos_tohost(dos.c_str(), &host), 0) << dos;
        out.emplace_back(dta.name, host.substr(c.string().size() + 1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Run fn in another process and wait for it.
void elsewhere(const std::function<void()>& fn) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        fn();
        ::_exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// The scratch drive of the running test.
fs::path g_base;

// Let the drive's last change age past the window in which a reading of it is not kept
// (a change in the same tick of the file system's clock could hide another).
void settle() {
    scratch::settle(g_base);
}

class DosNames : public ::testing::Test {
protected:
    std::unique_ptr<scratch::Drives> drives;
    fs::path base, c;
    void SetUp() override {
        drives = std::make_unique<scratch::Drives>(std::vector<std::pair<char, std::string>>{{'C', ""}});
        base = drives->base();
        c = (*drives)['C'];
        g_base = base;
    }
    void TearDown() override {
        drives.reset();
    }
    bool exists(const char* dos) {
        std::string host;
        return dos_tohost(dos, &host) == 0 && ::access(host.c_str(), F_OK) == 0 &&
               dos_getattr(dos, nullptr) == 0;
    }
};

// Another program's change is seen at the next look-up, even one that puts the
// directory's modification time back as it was.
TEST_F(DosNames, ChangesByAnotherProgramAreSeenAtOnce) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        const char* gone;   // a DOS name that must no longer be found, or null
        const char* come;   // one that must be found now, or null
    };
    const Case cases[] = {
        {"created", [](const fs::path& d) { touch(d / "new.txt"); }, nullptr, "C:\\NEW.TXT"},
        {"removed", [](const fs::path& d) { fs::remove(d / "old.txt"); }, "C:\\OLD.TXT", nullptr},
        {"renamed", [](const fs::path& d) { fs::rename(d / "old.txt", d / "other.txt"); },
         "C:\\OLD.TXT", "C:\\OTHER.TXT"},
        {"renamed, time put back",
         [](const fs::path& d) {
             struct stat st;
             ::stat(d.c_str(), &st);
             fs::rename(d / "old.txt", d / "back.txt");
             struct timespec t[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, d.c_str(), t, 0);
         },
         "C:\\OLD.TXT", "C:\\BACK.TXT"},
        {"made executable elsewhere", [](const fs::path& d) { ::chmod((d / "tool").c_str(), 0755); },
         "C:\\TOOL", "C:\\TOOL.EXE"},
        {"folder renamed", [](const fs::path& d) { fs::rename(d / "sub", d / "moved"); },
         "C:\\SUB\\INNER.TXT", "C:\\MOVED\\INNER.TXT"},
        {"folders swapped",
         [](const fs::path& d) {
             fs::rename(d / "sub", d / "was");
             fs::create_directories(d / "sub");
             touch(d / "sub" / "fresh.txt");
         },
         "C:\\SUB\\INNER.TXT", "C:\\SUB\\FRESH.TXT"},
        {"a folder name made to clash", [](const fs::path& d) { fs::create_directories(d / "Sub"); },
         "C:\\SUB\\INNER.TXT", nullptr},
    };
    for (const Case& k : cases) {
        fs::remove_all(c);
        fs::create_directories(c);
        touch(c / "old.txt");
        touch(c / "tool");
        fs::create_directories(c / "sub");
        touch(c / "sub" / "inner.txt");
        for (int i = 0; i < 50; ++i)
            touch(c / ("file" + std::to_string(i) + ".dat"));
        dos_reset();
        settle();
        // Known before the change: looked up one by one and listed whole.
        EXPECT_TRUE(exists("C:\\OLD.TXT")) << k.what;
        EXPECT_TRUE(exists("C:\\TOOL")) << k.what;
        EXPECT_TRUE(exists("C:\\SUB\\INNER.TXT")) << k.what;
        EXPECT_FALSE(listing(c).empty());
        elsewhere([&] { k.change(c); });
        // What the machine does when a program it ran has ended; then a whole listing,
        // and after the next program, look-ups one by one.
        dos_reloadstate();
        auto all = listing(c);
        auto has = [&](const char* dos) {
            std::string n = dos + 3;
            return std::any_of(all.begin(), all.end(), [&](auto& e) { return e.first == n; });
        };
        auto top = [](const char* dos) { return dos && !std::strchr(dos + 3, '\\'); };
        if (top(k.gone)) {
            EXPECT_FALSE(has(k.gone)) << k.what;
        }
        if (top(k.come)) {
            EXPECT_TRUE(has(k.come)) << k.what;
        }
        dos_reloadstate();
        if (k.gone) {
            EXPECT_FALSE(exists(k.gone)) << k.what;
        }
        if (k.come) {
            EXPECT_TRUE(exists(k.come)) << k.what;
        }
    }
}

// A name looked up alone, in a directory whose aliases are not made yet, leads where the
// whole listing says; names that the listing gives to no entry are not found; and the
// aliases are the same when the directory's table is made again.
TEST_F(DosNames, NamesAloneAsInTheListingAndAliasesKept) {
    touch(c / "readme.txt");
    touch(c / "Long File Name.text");
    touch(c / "LongFileName.text");
    touch(c / "Foo.c");
    touch(c / "foo.C");
    touch(c / "ls", 0755);
    touch(c / "ls.exe");
    touch(c / "tool", 0755);
    touch(c / "Tool.exe");
    touch(c / "run", 0755);
    touch(c / "notes");
    touch(c / "plain.exe");
    fs::create_directories(c / "Sub");
    fs::create_directories(c / "sub dir");
    fs::create_symlink("nowhere", c / "dangling");
    touch(c / "Dangling.txt");
    fs::create_symlink("readme.txt", c / "link");
    fs::create_symlink(".", c / "self");
    settle();
    auto whole = listing(c);
    ASSERT_FALSE(whole.empty());
    for (auto& [dos, host] : whole) {
        dos_reset();
        std::string h;
        ASSERT_EQ(dos_tohost(("C:\\" + dos).c_str(), &h), 0) << dos;
        EXPECT_EQ(h, (c / host).string()) << dos;
        std::string back;
        dos_reset();
        ASSERT_EQ(dos_fromhost((c / host).c_str(), &back), 0) << host;
        EXPECT_EQ(back, "C:\\" + dos) << host;
    }
    for (const char* none : {"C:\\FOO.C", "C:\\LS", "C:\\RUN", "C:\\TOOL", "C:\\DANGLING",
                             "C:\\SELF", "C:\\LONGFI~9.TEX"}) {
        dos_reset();
        EXPECT_FALSE(exists(none)) << none;
    }
    for (const char* some : {"C:\\RUN.EXE", "C:\\PLAIN.EXE", "C:\\LINK", "C:\\SUB", "C:\\TOOL.EXE"}) {
        dos_reset();
        EXPECT_TRUE(exists(some)) << some;
    }
    dos_reset();
    EXPECT_EQ(listing(c), whole);
    dos_reloadstate();
    EXPECT_EQ(listing(c), whole);
}

// Host names in UTF-8 are read through code page 437: a letter the code page has keeps
// its place in the DOS name (in DOS's upper case), only a character it has not becomes
// "_". Typed in lower case the name finds the file too, and a name made from DOS is
// made in UTF-8 on the host.
TEST_F(DosNames, HostNamesReadThroughTheCodePage) {
    struct Case {
        const char* host;
        const char* dos;     // code page 437
        const char* typed;   // another way to type it, or null
    } cases[] = {
        {"\xc3\xbcn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9.txt", "\x9aNIC\x99" "D\x90.TXT",
         "\x81nic\x94" "d\x82.txt"},                                          // ünïcödé.txt
        {"\xc3\xa7" "a.\xc3\xa0", "\x80" "A.A", "\x87" "a.\x85"},             // ça.à
        {"\xc3\xb1" "and\xc3\xba_long_name.txt", "\xa5" "ANDU_~1.TXT", nullptr},   // ñandú_...
        {"\xce\xb1\xce\xb2.txt", "\xe0_~1.TXT", nullptr},                     // αβ.txt: no β
        {"\xe2\x82\xac.txt", "_~1.TXT", nullptr},                             // €.txt
        {"bad\xff.txt", "BAD_~1.TXT", nullptr},                               // not UTF-8
    };
    for (const Case& k : cases)
        touch(c / k.host);
    settle();
    auto whole = listing(c);
    ASSERT_EQ(whole.size(), std::size(cases));
    for (const Case& k : cases) {
        auto it = std::find(whole.begin(), whole.end(), std::make_pair(std::string(k.dos), std::string(k.host)));
        EXPECT_NE(it, whole.end()) << k.host;
        for (const char* dos : {k.dos, k.typed}) {
            if (!dos)
                continue;
            dos_reset();
            std::string h;
            EXPECT_EQ(dos_tohost((std::string("C:\\") + dos).c_str(), &h), 0) << k.host;
            EXPECT_EQ(h, (c / k.host).string());
        }
    }
    int fd = -1;
    ASSERT_EQ(dos_creat("C:\\\x82t\x82.txt", 0, &fd), 0);   // été.txt
    dos_close(fd);
    EXPECT_TRUE(fs::exists(c / "\xc3\xa9t\xc3\xa9.txt"));
    dos_reset();
    EXPECT_TRUE(exists("C:\\\x90T\x90.TXT"));
}

// A directory reached by two paths (one a symbolic link) is listed once, and a look-up
// of one name looks at a few entries, not at all of them.
TEST_F(DosNames, ALinkedDirectoryIsReadOnce) {
    fs::create_directories(c / "real");
    for (int i = 0; i < 200; ++i)
        touch(c / "real" / ("prog" + std::to_string(i)), 0755);
    fs::create_directory_symlink("real", c / "other");
    settle();
    ASSERT_TRUE(exists("C:\\REAL\\PROG7.EXE"));
    auto before = dosi::tablecounters();
    EXPECT_TRUE(exists("C:\\OTHER\\PROG8.EXE"));
    EXPECT_FALSE(exists("C:\\OTHER\\PROG8.COM"));
    EXPECT_TRUE(exists("C:\\REAL\\PROG9.EXE"));
    auto after = dosi::tablecounters();
    EXPECT_EQ(after.listings, before.listings);
    EXPECT_LT(after.looks - before.looks, 20u);
    // Both show the same names.
    DOSDTA dta;
    dos_setdta(&dta);
    int n = 0;
    for (int e = dos_findfirst("C:\\OTHER\\*.EXE", 0); e == 0; e = dos_findnext())
        ++n;
    EXPECT_EQ(n, 200);
}

// A change made through the machine is taken into the folder's table without reading the
// folder again where no other name's alias can change by it; in every case the names are
// then the ones a fresh reading gives, the other names keep their aliases, and a change
// by another program right after one of ours is seen.
TEST_F(DosNames, OwnChangesKeepAliasesAndOthersStillSeen) {
    auto make = [](const char* dos) {
        int h;
        if (dos_creatnew(dos, 0, &h) != 0)
            return false;
        return dos_close(h) == 0;
    };
    struct Case {
        const char* what;
        std::function<bool()> change;
        bool inplace;                   // no new reading of the folder needed
        std::vector<const char*> gone, come;
    };
    const Case cases[] = {
        {"file made", [&] { return make("C:\\NEW.TXT"); }, true, {}, {"NEW.TXT"}},
        {"file removed", [] { return dos_unlink("C:\\OLD.TXT") == 0; }, true, {"OLD.TXT"}, {}},
        {"file renamed", [] { return dos_rename("C:\\OLD.TXT", "C:\\REN.TXT") == 0; }, true,
         {"OLD.TXT"}, {"REN.TXT"}},
        {"folder made", [] { return dos_mkdir("C:\\NEWDIR") == 0; }, true, {}, {"NEWDIR"}},
        {"folder removed", [] { return dos_rmdir("C:\\EMPTY") == 0; }, true, {"EMPTY"}, {}},
        {"file put in place of another",
         [&] { return make("C:\\TMP.$$$") && dos_replace("C:\\TMP.$$$", "C:\\OLD.TXT") == 0; },
         true, {"TMP.$$$"}, {"OLD.TXT"}},
        {"new file put in place",
         [&] { return make("C:\\TMP.$$$") && dos_replace("C:\\TMP.$$$", "C:\\FRESH.TXT") == 0; },
         true, {"TMP.$$$"}, {"FRESH.TXT"}},
        // Changes that may alter another name: the folder is read again.
        {"the .EXE name an executable wants freed", [] { return dos_unlink("C:\\PROG.EXE") == 0; },
         false, {}, {"PROG.EXE"}},
        {"a name like an alias made", [&] { return make("C:\\LONGFI~2.TEX"); }, false, {},
         {"LONGFI~2.TEX"}},
        {"an aliased name removed", [] { return dos_unlink("C:\\LONGFI~1.TEX") == 0; }, false, {},
         {}},
    };
    for (const Case& k : cases) {
        fs::remove_all(c);
        fs::create_directories(c);
        touch(c / "old.txt");
        touch(c / "tool", 0755);
        touch(c / "prog", 0755);
        touch(c / "prog.exe");
        touch(c / "Long File Name.text");
        touch(c / "LongFileName.text");
        touch(c / "Foo.c");
        touch(c / "foo.C");
        fs::create_directories(c / "empty");
        for (int i = 0; i < 50; ++i)
            touch(c / ("file" + std::to_string(i) + ".dat"));
        dos_reset();
        settle();
        auto before = listing(c);
        auto counted = dosi::tablecounters();
        ASSERT_TRUE(k.change()) << k.what;
        auto after = listing(c);
        if (k.inplace) {
            EXPECT_EQ(dosi::tablecounters().listings, counted.listings) << k.what;
        }
        dos_reset();
        EXPECT_EQ(after, listing(c)) << k.what;
        auto has = [](const auto& l, const std::string& n) {
            return std::any_of(l.begin(), l.end(), [&](auto& e) { return e.first == n; });
        };
        for (const char* n : k.gone)
            EXPECT_FALSE(has(after, n)) << k.what << " " << n;
        for (const char* n : k.come)
            EXPECT_TRUE(has(after, n)) << k.what << " " << n;
        // The names no change touched keep their aliases.
        for (auto& e : before) {
            bool kept = e.first.find('~') != std::string::npos && fs::exists(c / e.second);
            if (kept && k.inplace) {
                EXPECT_TRUE(std::find(after.begin(), after.end(), e) != after.end())
                    << k.what << " " << e.first;
            }
        }
    }
    // Another program's change just after one of ours, in the same folder.
    fs::remove_all(c);
    fs::create_directories(c);
    dos_reset();
    settle();
    ASSERT_TRUE(exists("C:\\"));
    for (int i = 0; i < 20; ++i) {
        std::string mine = "C:\\MINE" + std::to_string(i) + ".TXT";
        std::string theirs = "their" + std::to_string(i) + ".txt";
        ASSERT_TRUE(make(mine.c_str()));
        elsewhere([&] { touch(c / theirs); });
        EXPECT_TRUE(exists(mine.c_str()));
    }
    settle();
    for (int i = 0; i < 20; ++i) {
        std::string theirs = "C:\\THEIR" + std::to_string(i) + ".TXT";
        EXPECT_TRUE(exists(theirs.c_str())) << theirs;
    }
    // Removing what a search finds while the search goes on removes every file.
    for (int i = 0; i < 30; ++i)
        touch(c / ("del" + std::to_string(i) + ".tmp"));
    DOSDTA dta;
    dos_setdta(&dta);
    int removed = 0;
    for (int e = dos_findfirst("C:\\DEL*.TMP", 0); e == 0; e = dos_findnext()) {
        std::string n = std::string("C:\\") + dta.name;
        removed += dos_unlink(n.c_str()) == 0;
    }
    EXPECT_EQ(removed, 30);
    EXPECT_NE(dos_findfirst("C:\\DEL*.TMP", 0), 0);
}

// A search (a program along PATH) looks at each folder once however many names it tries
// there; what another program makes meanwhile is seen by the next search, what this
// machine makes at once, and once a program has started every look is taken afresh.
TEST_F(DosNames, ASearchLooksAtEachFolderOnce) {
    fs::create_directories(c / "bin");
    fs::create_directories(c / "tools");
    touch(c / "tools" / "other.exe");
    settle();
    auto tryall = [](const char* base) {
        int found = 0;
        for (const char* dir : {"C:\\BIN\\", "C:\\TOOLS\\"})
            for (const char* ext : {".COM", ".EXE", ".BAT"})
                found += dos_getattr((std::string(dir) + base + ext).c_str(), nullptr) == 0;
        return found;
    };
    ASSERT_EQ(tryall("PROG"), 0);   // the folders known before the search
    dosi::holdfolders(true);
    auto before = dosi::tablecounters();
    EXPECT_EQ(tryall("PROG"), 0);
    EXPECT_EQ(tryall("OTHER"), 1);
    EXPECT_EQ(dosi::tablecounters().folderstats - before.folderstats, 2u);
    // Another program's new file is not looked for again in this search...
    elsewhere([this] { touch(c / "bin" / "prog.bat"); });
    EXPECT_EQ(tryall("PROG"), 0);
    // ...but one made by this machine is seen at once.
    int h;
    ASSERT_EQ(dos_creatnew("C:\\TOOLS\\PROG.COM", 0, &h), 0);
    dos_close(h);
    EXPECT_EQ(tryall("PROG"), 1);
    dosi::holdfolders(false);
    // The next search sees the other program's file.
    dosi::holdfolders(true);
    EXPECT_EQ(tryall("PROG"), 2);
    // A program starts in the search: from then on, each look is taken afresh.
    dosi::releasefolders();
    elsewhere([this] { touch(c / "bin" / "prog.exe"); });
    EXPECT_EQ(tryall("PROG"), 3);
    dosi::holdfolders(false);
    // Searches nest: the inner one's end keeps the outer one holding.
    dosi::holdfolders(true);
    dosi::holdfolders(true);
    EXPECT_EQ(tryall("PROG"), 3);
    dosi::holdfolders(false);
    before = dosi::tablecounters();
    EXPECT_EQ(tryall("PROG"), 3);
    EXPECT_EQ(dosi::tablecounters().folderstats, before.folderstats);
    dosi::holdfolders(false);
    EXPECT_EQ(tryall("PROG"), 3);
    EXPECT_GT(dosi::tablecounters().folderstats, before.folderstats);
}

// A program looked for and not found in a folder is looked for again once anything on
// the way to the folder changed, by another program or by this machine, through links
// as well; and where the folders can be watched, the answer after a program ran is known
// without a look at any of them.
TEST_F(DosNames, AProgramNotFoundIsSeenOnceItComes) {
    struct Case {
        const char* what;
        const char* dos;   // where the program is looked for
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"made there", "C:\\BIN\\PROG", [](const fs::path& d) { touch(d / "bin" / "prog.com"); }},
        {"made executable without a name ending", "C:\\BIN\\PROG",
         [](const fs::path& d) { touch(d / "bin" / "prog", 0755); }},
        {"made in the folder a link leads to", "C:\\LNK\\PROG",
         [](const fs::path& d) { touch(d / "real" / "prog.bat"); }},
        {"link led elsewhere", "C:\\LNK\\PROG",
         [](const fs::path& d) {
             fs::remove(d / "lnk");
             fs::create_directory_symlink("other", d / "lnk");
         }},
        {"folder on the way replaced", "C:\\DEEP\\BIN\\PROG",
         [](const fs::path& d) {
             fs::rename(d / "deep", d / "was");
             fs::create_directories(d / "deep" / "bin");
             touch(d / "deep" / "bin" / "prog.exe");
         }},
        {"folder made on the way", "C:\\NEW\\BIN\\PROG",
         [](const fs::path& d) {
             fs::create_directories(d / "new" / "bin");
             touch(d / "new" / "bin" / "prog.com");
         }},
        {"made in the drive's folder", "C:\\PROG",
         [](const fs::path& d) { touch(d / "prog.bat"); }},
    };
    // Learnt by the name itself, or by another name looked for in the same folder first.
    for (const Case& k : cases)
        for (bool byother : {false, true}) {
            fs::remove_all(c);
            fs::create_directories(c / "bin");
            fs::create_directories(c / "real");
            fs::create_directories(c / "other");
            fs::create_directories(c / "deep" / "bin");
            fs::create_directory_symlink("real", c / "lnk");
            touch(c / "other" / "prog.exe");
            touch(c / "bin" / "readme.txt");
            dos_reset();
            settle();
            std::string first = k.dos;
            if (byother)
                first = first.substr(0, first.rfind('\\') + 1) + "NONE";
            std::string what = std::string(k.what) + (byother ? ", learnt by another name" : "");
            EXPECT_EQ(dos_noprogram(first.c_str()), 1) << what;
            dos_reloadstate();   // a program ran
            EXPECT_EQ(dos_noprogram(k.dos), 1) << what;
            elsewhere([&] { k.change(c); });
            dos_reloadstate();
            EXPECT_EQ(dos_noprogram(k.dos), 0) << what;
        }

    // Made by this machine in an open search: seen in that search.
    fs::remove_all(c);
    fs::create_directories(c / "bin");
    dos_reset();
    settle();
    dosi::holdfolders(true);
    EXPECT_EQ(dos_noprogram("C:\\BIN\\TOOL"), 1);
    int h;
    ASSERT_EQ(dos_creatnew("C:\\BIN\\TOOL.COM", 0, &h), 0);
    dos_close(h);
    EXPECT_EQ(dos_noprogram("C:\\BIN\\TOOL"), 0);
    dosi::holdfolders(false);

    // Known without a look once a program ran, where every folder can be watched.
    fs::remove_all(c);
    fs::create_directories(c / "bin");
    dos_reset();
    settle();
    dosi::Quiet q;
    if (dosi::watchfolders((c / "bin").string(), c.string(), &q)) {
        EXPECT_EQ(dos_noprogram("C:\\BIN\\NONE"), 1);
        dos_reloadstate();
        auto before = dosi::tablecounters();
        EXPECT_EQ(dos_noprogram("C:\\BIN\\NONE"), 1);
        // Another name there (the next command typed) is known from the folder's names.
        EXPECT_EQ(dos_noprogram("C:\\BIN\\OTHER"), 1);
        EXPECT_EQ(dosi::tablecounters().folderstats, before.folderstats);
    }
}

// The ".." a search finds has the date of the folder above: in a walk, the walk's own look
// at that folder serves while it holds, and the folder is looked at anew once this machine
// changed it, in the next search once another program did, and always where the folder is
// a link to another place (its ".." is the folder above that place).
TEST_F(DosNames, DotDotHasTheDateOfTheFolderAbove) {
    fs::create_directories(c / "sub");
    fs::create_directories(base / "far" / "target");
    fs::create_directory_symlink(base / "far" / "target", c / "link");
    auto setyear = [](const fs::path& p, int year) {
        struct tm tm = {};
        tm.tm_year = year - 1900;
        tm.tm_mon = 5;
        tm.tm_mday = 15;
        tm.tm_hour = 12;
        tm.tm_isdst = -1;
        time_t t = std::mktime(&tm);
        struct timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
    };
    // As a walk goes: the folder above listed, then the folder entered and listed.
    auto dotdot = [](const char* dir) {
        DOSDTA dta;
        dos_setdta(&dta);
        int year = -1;
        for (int e = dos_findfirst("C:\\*.*", DOSATTR_DIR); e == 0; e = dos_findnext()) {
        }
        EXPECT_EQ(dos_chdir(dir), 0) << dir;
        for (int e = dos_findfirst("*.*", DOSATTR_DIR); e == 0; e = dos_findnext())
            if (std::strcmp(dta.name, "..") == 0)
                year = 1980 + (dta.date >> 9);
        EXPECT_EQ(dos_chdir("C:\\"), 0);
        return year;
    };
    setyear(c, 1990);
    setyear(base / "far", 1995);
    settle();
    EXPECT_EQ(dotdot("C:\\SUB"), 1990);
    EXPECT_EQ(dotdot("C:\\LINK"), 1995);
    dosi::holdfolders(true);
    EXPECT_EQ(dotdot("C:\\SUB"), 1990);
    EXPECT_EQ(dotdot("C:\\LINK"), 1995);
    int h;
    ASSERT_EQ(dos_creatnew("C:\\NEW.TXT", 0, &h), 0);   // the folder above changes now
    dos_close(h);
    struct stat st;
    ASSERT_EQ(::stat(c.c_str(), &st), 0);
    struct tm now;
    localtime_r(&st.st_mtime, &now);
    EXPECT_EQ(dotdot("C:\\SUB"), now.tm_year + 1900);
    dosi::holdfolders(false);
    elsewhere([&] { setyear(c, 1985); });
    settle();
    dosi::holdfolders(true);
    EXPECT_EQ(dotdot("C:\\SUB"), 1985);
    EXPECT_EQ(dotdot("C:\\LINK"), 1995);
    dosi::holdfolders(false);
}

// Packed times agree with the host's local time however the times follow one another:
// within an hour, into the next, across a change of the clocks, and after the time zone
// changed.
TEST(PackTime, AgreesWithTheLocalTime) {
    std::string oldtz = std::getenv("TZ") ? std::getenv("TZ") : "";
    bool hadtz = std::getenv("TZ") != nullptr;
    auto check = [](time_t t) {
        struct tm tm;
        localtime_r(&t, &tm);
        unsigned d, h;
        dosi::packtime(t, &d, &h);
        unsigned wd = (static_cast<unsigned>(tm.tm_year - 80) << 9) |
                      (static_cast<unsigned>(tm.tm_mon + 1) << 5) | static_cast<unsigned>(tm.tm_mday);
        unsigned wh = (static_cast<unsigned>(tm.tm_hour) << 11) |
                      (static_cast<unsigned>(tm.tm_min) << 5) | static_cast<unsigned>(tm.tm_sec / 2);
        EXPECT_EQ(d, wd) << t;
        EXPECT_EQ(h, wh) << t;
    };
    for (const char* zone : {"UTC", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kolkata"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        // Berlin's clocks go forward at 2021-03-28 01:00 UTC; Lord Howe's go back half an
        // hour, within a local hour, at 2021-04-03 15:00 UTC.
        for (time_t base : {time_t(1616893200), time_t(1617462000)}) {
            for (time_t t = base - 7300; t < base + 7300; t += 37)
                check(t);
            for (time_t t = base + 7300; t > base - 7300; t -= 41)
                check(t);
            for (time_t t : {base + 3599, base + 3600, base - 1, base, base + 1800, base - 1800})
                check(t);
        }
    }
    if (hadtz)
        ::setenv("TZ", oldtz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Packed times made host times agree with mktime() of the same local time, one after
// another within an hour, into the next, across a change of the clocks (where a local
// hour is missing or comes twice), after the time zone changed, and for a date and an
// hour met again after others.
TEST(PackTime, UnpackedAgreesWithMktime) {
    std::string oldtz = std::getenv("TZ") ? std::getenv("TZ") : "";
    bool hadtz = std::getenv("TZ") != nullptr;
    auto check = [](unsigned d, unsigned h) {
        struct tm tm = {};
        tm.tm_year = static_cast<int>((d >> 9) & 0x7F) + 80;
        tm.tm_mon = static_cast<int>((d >> 5) & 0x0F) - 1;
        tm.tm_mday = static_cast<int>(d & 0x1F);
        tm.tm_hour = static_cast<int>((h >> 11) & 0x1F);
        tm.tm_min = static_cast<int>((h >> 5) & 0x3F);
        tm.tm_sec = static_cast<int>(h & 0x1F) * 2;
        tm.tm_isdst = -1;
        EXPECT_EQ(dosi::unpacktime(d, h), mktime(&tm)) << d << " " << h;
    };
    auto pack = [](int y, int mo, int day) {
        return (static_cast<unsigned>(y - 1980) << 9) | (static_cast<unsigned>(mo) << 5) | static_cast<unsigned>(day);
    };
    for (const char* zone : {"UTC", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kolkata"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        // Berlin: 2021-03-28 02:00-03:00 is missing, 2021-10-31 02:00-03:00 comes twice;
        // Lord Howe: 2021-04-04 01:30-02:00 comes twice.
        for (unsigned d : {pack(2021, 3, 28), pack(2021, 10, 31), pack(2021, 4, 4), pack(2021, 3, 28)})
            for (unsigned hr = 0; hr < 5; hr++)
                for (unsigned m = 0; m < 60; m += 7)
                    for (unsigned s2 : {0u, 1u, 29u})
                        check(d, hr << 11 | m << 5 | s2);
        check(pack(2021, 3, 28), 1u << 11 | 63u << 5 | 31u);   // beyond 59 minutes and 58 seconds
    }
    if (hadtz)
        ::setenv("TZ", oldtz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
