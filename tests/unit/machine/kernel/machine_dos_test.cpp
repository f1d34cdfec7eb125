// The machine's DOS over temporary directories: names, attributes, searches, paths,
// handles, critical errors, disk figures, memory, version, FCB parsing, shared state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/kernel_internal.h"
#include "tests/unit/scratch.h"
#include "tests/unit/hostfile.h"

namespace fs = std::filesystem;

namespace {

struct Found {
    std::string name;
    int attr;
    unsigned size;
    unsigned date = 0, time = 0;
};

std::vector<Found> find(const char* pattern, int attr) {
    std::vector<Found> out;
    DOSDTA dta;
    dos_setdta(&dta);
    for (int e = dos_findfirst(pattern, attr); e == 0; e = dos_findnext())
        out.push_back({dta.name, dta.attr, dta.size, dta.date, dta.time});
    return out;
}

std::vector<std::string> names(const char* pattern, int attr) {
    std::vector<std::string> n;
    for (auto& f : find(pattern, attr))
        n.push_back(f.name);
    std::sort(n.begin(), n.end());
    return n;
}

void touch(const fs::path& p, const std::string& text = "", mode_t mode = 0644) {
    std::ofstream(p) << text;
    ::chmod(p.c_str(), mode);
}

using hostfile::readfile;

// Wait until a file made now is born after ref: file systems stamp birth times in ticks
// of the coarse clock.
void bornafter(const fs::path& ref) {
    auto born = [](const fs::path& p) {
        struct statx sx = {};
        ::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME, &sx);
        return std::make_pair(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    };
    auto r = born(ref);
    fs::path probe = ref.parent_path().parent_path() / "probe";
    for (;;) {
        touch(probe);
        auto b = born(probe);
        fs::remove(probe);
        if (b > r)
            return;
    }
}

// Critical errors answered from a script, with every call recorded.
struct Crit {
    int code, drive, flags;
};
std::vector<Crit> g_crits;
std::vector<int> g_answers;
std::function<void()> g_oncrit;
int scripted(int code, int drive, int flags) {
    g_crits.push_back({code, drive, flags});
    if (g_oncrit)
        g_oncrit();
    int a = g_answers.empty() ? CRIT_FAIL : g_answers.front();
    if (!g_answers.empty())
        g_answers.erase(g_answers.begin());
    return a;
}

// A machine with C: (the start-up drive), A: a floppy whose directory is missing, E: a
// write-protected drive, N: a file system without extended attributes, R: a RAM disk.
class Dos : public ::testing::Test {
protected:
    fs::path base, c, a, e, n, r;
    fs::path oldcwd;

    void SetUp() override {
        char tmpl[] = "/tmp/machdosXXXXXX";
        base = ::mkdtemp(tmpl);
        c = base / "c";
        a = base / "floppy";
        e = base / "ro";
        n = base / "plain";
        r = base / "ram";
        fs::create_directories(c);
        fs::create_directories(e);
        fs::create_directories(n);
        fs::create_directories(r);
        std::string dtab = "C=" + c.string() + ";A=" + a.string() + ",removable;E=" + e.string() +
                           ",readonly;N=" + n.string() + ",noxattr;R=" + r.string() + ",ram;Z=";
        ::setenv("DOSDRIVES", dtab.c_str(), 1);
        ::unsetenv("DOSVER");
        ::unsetenv("DOSSTATE");
        oldcwd = fs::current_path();
        fs::current_path(c);
        dos_reset();
        g_crits.clear();
        g_answers.clear();
        g_oncrit = nullptr;
        dos_setvect24(scripted);
    }
    void TearDown() override {
        fs::current_path(oldcwd);
        dos_reset();
        std::error_code ec;
        fs::permissions(e, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base, ec);
    }
};

TEST_F(Dos, StartsInTheHostDirectoryOnItsDrive) {
    fs::create_directories(c / "src" / "Deep");
    fs::current_path(c / "src" / "Deep");
    dos_reset();
    EXPECT_EQ(dos_getdrive(), 2);
    char buf[64];
    ASSERT_EQ(dos_getcwd(0, buf), 0);
    EXPECT_STREQ(buf, "SRC\\DEEP");
    EXPECT_EQ(dos_hostcwd(), (c / "src" / "Deep").string());
    dos_drive d;
    ASSERT_EQ(dos_driveinfo(4, &d), 0);
    EXPECT_TRUE(d.readonly);
    EXPECT_EQ(dos_driveinfo(1, &d), DOSERR_DRIVE);   // no B:
    EXPECT_EQ(dos_driveinfo(25, &d), DOSERR_DRIVE);  // "Z=" takes Z: away
    EXPECT_EQ(dos_floppycount(), 1);
}

TEST_F(Dos, NamesAndAliases) {
    touch(c / "readme.txt");
    touch(c / "Long File Name.text");
    touch(c / "LongFileName.text");
    touch(c / "Foo.c");
    touch(c / "foo.C");
    touch(c / "ls", "", 0755);
    touch(c / "ls.exe");
    touch(c / "tool", "", 0755);
    touch(c / "notes");
    touch(c / "a.b.c");
    auto first = names("C:\\*.*", 0);
    // Of names that would share NAME~1, the first made keeps it; the others get aliases
    // made from their host names (the same in every program and every session).
    std::vector<std::string> want = {"AB~1.C",       "FO24FB~1.C", "FOO~1.C",  "LO8D10~1.TEX",
                                     "LONGFI~1.TEX", "LS.EXE",     "LS~1.EXE", "NOTES",
                                     "README.TXT",   "TOOL.EXE"};
    EXPECT_EQ(first, want);
    // Stable across calls and after the cache is dropped; found without regard to case.
    EXPECT_EQ(names("C:\\*.*", 0), first);
    dos_reset();
    dos_setvect24(scripted);
    EXPECT_EQ(names("c:\\*.*", 0), first);
    std::string host;
    ASSERT_EQ(dos_tohost("c:\\readme.TXT", &host), 0);
    EXPECT_EQ(host, (c / "readme.txt").string());
    ASSERT_EQ(dos_tohost("C:\\LS.EXE", &host), 0);
    EXPECT_EQ(host, (c / "ls.exe").string());
    ASSERT_EQ(dos_tohost("C:\\ls~1.exe", &host), 0);
    EXPECT_EQ(host, (c / "ls").string());
    ASSERT_EQ(dos_tohost("C:\\tool.exe", &host), 0);
    EXPECT_EQ(host, (c / "tool").string());
    ASSERT_EQ(dos_tohost("C:\\lo8d10~1.tex", &host), 0);
    EXPECT_EQ(host, (c / "LongFileName.text").string());
    ASSERT_EQ(dos_tohost("C:\\FO24FB~1.C", &host), 0);
    EXPECT_EQ(host, (c / "foo.C").string());
    // Long DOS names are cut to 8 + 3 as DOS does.
    ASSERT_EQ(dos_tohost("C:\\README.TXTXX", &host), 0);
    EXPECT_EQ(host, (c / "readme.txt").string());

    // New files and directories are made in lower case.
    int h;
    ASSERT_EQ(dos_creat("C:\\NewFile.TXT", 0, &h), 0);
    EXPECT_EQ(dos_close(h), 0);
    ASSERT_EQ(dos_mkdir("C:\\SUBDIR"), 0);
    EXPECT_TRUE(fs::is_regular_file(c / "newfile.txt"));
    EXPECT_TRUE(fs::is_directory(c / "subdir"));
    // A new name that would clash with host names differing only in case is refused:
    // it could not be seen under its own name.
    EXPECT_EQ(dos_creat("C:\\FOO.C", 0, &h), DOSERR_ACCESS);
    EXPECT_EQ(dos_mkdir("C:\\FOO.C"), DOSERR_ACCESS);
    EXPECT_EQ(dos_rename("C:\\NEWFILE.TXT", "C:\\FOO.C"), DOSERR_ACCESS);
    EXPECT_FALSE(fs::exists(c / "foo.c"));
    // Host -> DOS.
    std::string dos;
    ASSERT_EQ(dos_fromhost((c / "Long File Name.text").c_str(), &dos), 0);
    EXPECT_EQ(dos, "C:\\LONGFI~1.TEX");
    ASSERT_EQ(dos_fromhost((c / "subdir").c_str(), &dos), 0);
    EXPECT_EQ(dos, "C:\\SUBDIR");
    EXPECT_EQ(dos_fromhost("/proc", &dos), DOSERR_NOPATH);
}

// A name's alias is its own: it does not move to another name while names beside it come
// and go (a current directory or a list of tagged names held by a program keeps meaning
// the same directory or file).
TEST_F(Dos, AliasesStayWhileSiblingsComeAndGo) {
    auto alias = [&](const std::string& host) {
        std::string dos;
        EXPECT_EQ(dos_fromhost((c / host).c_str(), &dos), 0) << host;
        return dos;
    };
    const std::vector<std::string> kept = {"Long Name B", "Long Name C", "Documents"};
    for (const std::string& k : kept)
        fs::create_directories(c / k);
    bornafter(c / kept.back());
    std::map<std::string, std::string> before;
    for (const std::string& k : kept)
        before[k] = alias(k);
    EXPECT_EQ(before["Documents"], "C:\\DOCUME~1");
    struct Step {
        const char* add;
        const char* remove;
    } steps[] = {
        {"Long Name A", nullptr},   // sorts before the others of its kind
        {"Long Name D", nullptr},
        {nullptr, "Long Name A"},
        {"Downloads", nullptr},     // other first characters
        {nullptr, "Long Name D"},
        {"Long Name 0", nullptr},
    };
    for (const Step& st : steps) {
        if (st.add)
            fs::create_directories(c / st.add);
        if (st.remove)
            fs::remove(c / st.remove);
        std::string what = st.add ? st.add : st.remove;
        for (const std::string& k : kept) {
            EXPECT_EQ(alias(k), before[k]) << k << " after " << what;
            std::string host;
            ASSERT_EQ(dos_tohost(before[k].c_str(), &host), 0) << k << " after " << what;
            EXPECT_EQ(host, (c / k).string()) << k << " after " << what;
        }
    }
    // Deleting by names taken before deletes those files and no other.
    touch(c / "Screenshot 0.png");
    std::vector<std::string> shots = {alias("Screenshot 0.png")};
    EXPECT_EQ(shots[0], "C:\\SCREEN~1.PNG");
    bornafter(c / "Screenshot 0.png");
    touch(c / "Screenshot 1.png");
    touch(c / "Screenshot 2.png");
    EXPECT_EQ(alias("Screenshot 0.png"), shots[0]);
    shots.push_back(alias("Screenshot 1.png"));
    ASSERT_EQ(dos_unlink(shots[0].c_str()), 0);
    ASSERT_EQ(dos_unlink(shots[1].c_str()), 0);
    EXPECT_FALSE(fs::exists(c / "Screenshot 0.png"));
    EXPECT_FALSE(fs::exists(c / "Screenshot 1.png"));
    EXPECT_TRUE(fs::exists(c / "Screenshot 2.png"));
}

// Many names with the same first characters: every alias distinct, each leading back to
// its own file.
TEST_F(Dos, AliasesAreUniqueInADirectory) {
    fs::create_directories(c / "many");
    for (int i = 0; i < 150; ++i)
        touch(c / "many" / ("Untitled document " + std::to_string(i) + ".text"));
    auto all = names("C:\\MANY\\*.*", 0);
    ASSERT_EQ(all.size(), 150u);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    std::vector<std::string> hosts;
    for (const std::string& n : all) {
        std::string host;
        ASSERT_EQ(dos_tohost(("C:\\MANY\\" + n).c_str(), &host), 0) << n;
        hosts.push_back(host);
    }
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(std::adjacent_find(hosts.begin(), hosts.end()), hosts.end());
    EXPECT_TRUE(std::all_of(hosts.begin(), hosts.end(), [&](const std::string& h) {
        return fs::exists(h);
    }));
}

TEST_F(Dos, WalksEndAndSpecialEntriesStayOut) {
    fs::create_directories(c / "sub" / "inner");
    fs::create_symlink("..", c / "sub" / "up");
    fs::create_symlink(c / "sub", c / "sub" / "inner" / "again");
    fs::create_symlink(c / "sub" / "inner", c / "sub" / "fine");
    fs::create_symlink(c / "missing", c / "sub" / "dangling");
    ::mkfifo((c / "sub" / "pipe").c_str(), 0644);
    EXPECT_EQ(names("C:\\SUB\\*.*", DOSATTR_DIR), (std::vector<std::string>{".", "..", "FINE", "INNER"}));
    EXPECT_EQ(names("C:\\SUB\\INNER\\*.*", DOSATTR_DIR), (std::vector<std::string>{".", ".."}));
    // The host's special file systems are left out of a drive on the root.
    std::string dtab = "D=/;Z=";
    ::setenv("DOSDRIVES", dtab.c_str(), 1);
    dos_reset();
    auto root = names("D:\\*.*", DOSATTR_DIR | DOSATTR_HIDDEN | DOSATTR_SYSTEM);
    EXPECT_EQ(std::count(root.begin(), root.end(), "PROC"), 0);
    EXPECT_EQ(std::count(root.begin(), root.end(), "SYS"), 0);
    EXPECT_EQ(std::count(root.begin(), root.end(), "TMP"), 1);
}

TEST_F(Dos, LockedDirectoriesAreHiddenAndSystem) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "every directory can be entered by root";
    fs::create_directories(c / "locked");
    ::chmod((c / "locked").c_str(), 0);
    EXPECT_TRUE(names("C:\\*.*", DOSATTR_DIR).empty());
    auto all = find("C:\\*.*", DOSATTR_DIR | DOSATTR_HIDDEN | DOSATTR_SYSTEM);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].attr & 0x16, 0x16);
    ::chmod((c / "locked").c_str(), 0755);
}

TEST_F(Dos, AttributesSurviveOnDisk) {
    touch(c / "f.txt");
    touch(c / ".profile");
    int attr = 0;
    ASSERT_EQ(dos_getattr("C:\\F.TXT", &attr), 0);
    EXPECT_EQ(attr, DOSATTR_ARCH);
    // A host dot-file is hidden (and has an alias: it is no DOS name).
    auto hidden = find("C:\\*.*", DOSATTR_HIDDEN);
    ASSERT_EQ(hidden.size(), 2u);
    ASSERT_EQ(dos_getattr("C:\\PROFIL~1", &attr), 0);
    EXPECT_EQ(attr, DOSATTR_ARCH | DOSATTR_HIDDEN);

    struct Case {
        int attr;
    } cases[] = {{DOSATTR_RDONLY}, {DOSATTR_HIDDEN | DOSATTR_SYSTEM}, {0},
                 {DOSATTR_ARCH | DOSATTR_RDONLY | DOSATTR_HIDDEN}, {DOSATTR_ARCH}};
    for (const Case& k : cases) {
        ASSERT_EQ(dos_setattr("C:\\F.TXT", k.attr), 0) << k.attr;
        dos_reset();   // nothing kept in this program: read back from the disk
        dos_setvect24(scripted);
        ASSERT_EQ(dos_getattr("C:\\F.TXT", &attr), 0);
        EXPECT_EQ(attr, k.attr);
        struct stat st;
        ::stat((c / "f.txt").c_str(), &st);
        EXPECT_EQ((st.st_mode & S_IWUSR) == 0, (k.attr & DOSATTR_RDONLY) != 0);
    }
    // A file written again gets its archive bit back.
    ASSERT_EQ(dos_setattr("C:\\F.TXT", 0), 0);
    int h;
    ASSERT_EQ(dos_open("C:\\F.TXT", DOSOPEN_WRITE, &h), 0);
    unsigned done;
    ASSERT_EQ(dos_write(h, "x", 1, &done), 0);
    ASSERT_EQ(dos_close(h), 0);
    ASSERT_EQ(dos_getattr("C:\\F.TXT", &attr), 0);
    EXPECT_EQ(attr, DOSATTR_ARCH);
    // The label and directory bits cannot be set on a file.
    EXPECT_EQ(dos_setattr("C:\\F.TXT", DOSATTR_LABEL), DOSERR_ACCESS);
    EXPECT_EQ(dos_setattr("C:\\F.TXT", DOSATTR_DIR), DOSERR_ACCESS);
    EXPECT_EQ(dos_getattr("C:\\NONE.TXT", &attr), DOSERR_NOFILE);
    EXPECT_EQ(dos_getattr("C:\\NODIR\\X", &attr), DOSERR_NOPATH);
}

TEST_F(Dos, WithoutExtendedAttributesOnlyReadOnlyChanges) {
    int h;
    ASSERT_EQ(dos_creat("N:\\NEW.TXT", 0, &h), 0);
    dos_close(h);
    int attr;
    ASSERT_EQ(dos_getattr("N:\\NEW.TXT", &attr), 0);
    EXPECT_EQ(attr, DOSATTR_ARCH);
    EXPECT_EQ(dos_setattr("N:\\NEW.TXT", DOSATTR_ARCH | DOSATTR_HIDDEN), DOSERR_ACCESS);
    EXPECT_EQ(dos_setattr("N:\\NEW.TXT", 0), DOSERR_ACCESS);
    EXPECT_EQ(dos_setattr("N:\\NEW.TXT", DOSATTR_ARCH | DOSATTR_RDONLY), 0);
    ASSERT_EQ(dos_getattr("N:\\NEW.TXT", &attr), 0);
    EXPECT_EQ(attr, DOSATTR_ARCH | DOSATTR_RDONLY);
    char buf[256];
    EXPECT_EQ(::getxattr((n / "new.txt").c_str(), "user.dos.attrib", buf, sizeof buf), -1);
}

TEST_F(Dos, FindRules) {
    fs::create_directories(c / "sub");
    touch(c / "a.txt", "12345");
    touch(c / "b.dat");
    touch(c / "sub" / "x.txt");
    touch(c / "noext");
    fs::create_directories(c / "hid");
    ASSERT_EQ(dos_setattr("C:\\B.DAT", DOSATTR_HIDDEN | DOSATTR_ARCH), 0);
    ASSERT_EQ(dos_setattr("C:\\HID", DOSATTR_HIDDEN), 0);
    ASSERT_EQ(dos_setlabel(3, "My Disk"), 0);

    struct Case {
        const char* pattern;
        int attr;
        std::vector<std::string> want;
    } cases[] = {
        {"C:\\*.*", 0, {"A.TXT", "NOEXT"}},
        {"C:\\*.*", DOSATTR_DIR, {"A.TXT", "NOEXT", "SUB"}},   // no . and .. in a root
        {"C:\\*.*", DOSATTR_HIDDEN, {"A.TXT", "B.DAT", "NOEXT"}},
        {"C:\\*", 0, {"NOEXT"}},
        {"C:\\?.TXT", 0, {"A.TXT"}},
        {"C:\\*.*", DOSATTR_LABEL, {"MY DISK"}},
        {"C:\\*.*", DOSATTR_LABEL | DOSATTR_DIR, {"A.TXT", "MY DISK", "NOEXT", "SUB"}},
        {"C:\\SUB\\*.*", DOSATTR_DIR, {".", "..", "X.TXT"}},
        {"C:\\SUB\\*.*", 0, {"X.TXT"}},
        {"C:\\SUB\\*.*", DOSATTR_LABEL, {}},
        {"C:\\*.NO", 0, {}},
        {"C:\\*.*", DOSATTR_DIR | DOSATTR_HIDDEN, {"A.TXT", "B.DAT", "HID", "NOEXT", "SUB"}},
        // The machine's own walks: every directory, and the files the pattern matches.
        {"C:\\*.TXT", DOSATTR_DIR | DOSFIND_WALKDIRS, {"A.TXT", "SUB"}},
        {"C:\\*.DAT", DOSATTR_DIR | DOSATTR_HIDDEN | DOSFIND_WALKDIRS | DOSFIND_NOFIGURES, {"B.DAT", "HID", "SUB"}},
        {"C:\\*.DAT", DOSATTR_DIR | DOSFIND_WALKDIRS | DOSFIND_NOFIGURES, {"SUB"}},
        {"C:\\SUB\\*.DAT", DOSATTR_DIR | DOSFIND_WALKDIRS, {".", ".."}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(names(k.pattern, k.attr), k.want) << k.pattern << " " << k.attr;
    auto a = find("C:\\A.TXT", 0);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].size, 5u);
    EXPECT_EQ(a[0].attr, DOSATTR_ARCH);
    EXPECT_NE(a[0].date, 0u);
    // Without the times: the size and attribute as they are.
    a = find("C:\\A.TXT", DOSFIND_NOTIMES);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].size, 5u);
    EXPECT_EQ(a[0].attr, DOSATTR_ARCH);
    EXPECT_EQ(a[0].date, 0u);
    // Without the figures: a file's stored attribute alone, read-only or not.
    ::chmod((c / "a.txt").c_str(), 0444);
    a = find("C:\\A.TXT", DOSFIND_NOFIGURES);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].size, 0u);
    EXPECT_EQ(a[0].attr, DOSATTR_ARCH);
    ::chmod((c / "a.txt").c_str(), 0644);
    ASSERT_EQ(dos_setattr("C:\\A.TXT", DOSATTR_SYSTEM), 0);
    EXPECT_TRUE(find("C:\\A.TXT", DOSFIND_NOFIGURES).empty());
    EXPECT_EQ(find("C:\\A.TXT", DOSATTR_SYSTEM | DOSFIND_NOFIGURES).size(), 1u);
    ASSERT_EQ(dos_setattr("C:\\A.TXT", DOSATTR_ARCH), 0);

    DOSDTA d;
    dos_setdta(&d);
    EXPECT_EQ(dos_findfirst("C:\\NODIR\\*.*", 0), DOSERR_NOPATH);
    EXPECT_EQ(dos_findfirst("C:\\*.XYZ", 0), DOSERR_NOMORE);
    EXPECT_EQ(dos_findfirst("Q:\\*.*", 0), DOSERR_NOPATH);

    // Two searches on separate buffers: find next goes on in the area set last.
    touch(c / "sub" / "y.txt");
    DOSDTA one, two;
    dos_setdta(&one);
    ASSERT_EQ(dos_findfirst("C:\\*.*", 0), 0);
    std::string firstname = one.name;
    dos_setdta(&two);
    ASSERT_EQ(dos_findfirst("C:\\SUB\\*.*", 0), 0);
    EXPECT_STREQ(two.name, "X.TXT");
    ASSERT_EQ(dos_findnext(), 0);
    EXPECT_STREQ(two.name, "Y.TXT");
    EXPECT_EQ(dos_findnext(), DOSERR_NOMORE);
    dos_setdta(&one);
    ASSERT_EQ(dos_findnext(), 0);
    EXPECT_NE(std::string(one.name), firstname);
    EXPECT_EQ(dos_findnext(), DOSERR_NOMORE);

    // A search in the folder of one that stopped at its first name: both go on to the end.
    std::vector<std::string> all, dirs;
    dos_setdta(&one);
    ASSERT_EQ(dos_findfirst("C:\\SUB\\*.*", 0), 0);
    all.push_back(one.name);
    dos_setdta(&two);
    for (int e = dos_findfirst("C:\\SUB\\Q*.*", DOSATTR_DIR | DOSFIND_WALKDIRS); e == 0; e = dos_findnext())
        dirs.push_back(two.name);
    dos_setdta(&one);
    while (dos_findnext() == 0)
        all.push_back(one.name);
    EXPECT_EQ(dirs, (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(all, (std::vector<std::string>{"X.TXT", "Y.TXT"}));
}

// A large directory's attributes are read ahead for a search; what changed since, by this
// machine or by another program, is still seen.
TEST_F(Dos, LargeDirectoriesSeeAttributeChanges) {
    fs::create_directories(c / "big");
    for (int i = 0; i < 600; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "f%04d.txt", i);
        touch(c / "big" / n);
    }
    ASSERT_EQ(dos_setattr("C:\\BIG\\F0007.TXT", DOSATTR_HIDDEN), 0);
    ASSERT_EQ(dos_setattr("C:\\BIG\\F0300.TXT", DOSATTR_SYSTEM | DOSATTR_ARCH), 0);
    // Until the files' last changes lie well behind the clock, nothing is read ahead.
    scratch::settle(c / "big");
    auto special = [] {
        std::map<std::string, int> m;
        for (auto& f : find("C:\\BIG\\*.*", DOSATTR_HIDDEN | DOSATTR_SYSTEM))
            if (f.attr != DOSATTR_ARCH)
                m[f.name] = f.attr;
        return m;
    };
    EXPECT_EQ(special(), (std::map<std::string, int>{{"F0007.TXT", DOSATTR_HIDDEN},
                                                     {"F0300.TXT", DOSATTR_SYSTEM | DOSATTR_ARCH}}));
    ASSERT_EQ(dos_setattr("C:\\BIG\\F0007.TXT", DOSATTR_ARCH), 0);
    ASSERT_EQ(dos_setattr("C:\\BIG\\F0400.TXT", DOSATTR_HIDDEN | DOSATTR_ARCH), 0);
    unsigned char b = DOSATTR_HIDDEN;   // another program's change
    ASSERT_EQ(::setxattr((c / "big" / "f0500.txt").c_str(), "user.dos.attrib", &b, 1, 0), 0);
    ::chmod((c / "big" / "f0501.txt").c_str(), 0444);
    EXPECT_EQ(special(), (std::map<std::string, int>{{"F0300.TXT", DOSATTR_SYSTEM | DOSATTR_ARCH},
                                                     {"F0400.TXT", DOSATTR_HIDDEN | DOSATTR_ARCH},
                                                     {"F0500.TXT", DOSATTR_HIDDEN},
                                                     {"F0501.TXT", DOSATTR_ARCH | DOSATTR_RDONLY}}));
}

// The stored attributes of files seen once are kept for the next walk over them; a
// change made since by another program, to the attribute or to the file, is still seen,
// and so is a file put in the place of another.
TEST_F(Dos, KeptAttributesFollowChangesElsewhere) {
    fs::create_directories(c / "keep");
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        touch(c / "keep" / n);
    unsigned char hidden = DOSATTR_HIDDEN, sys = DOSATTR_SYSTEM | DOSATTR_ARCH;
    ASSERT_EQ(::setxattr((c / "keep" / "a.txt").c_str(), "user.dos.attrib", &hidden, 1, 0), 0);
    ASSERT_EQ(::setxattr((c / "keep" / "b.txt").c_str(), "user.dos.attrib", &sys, 1, 0), 0);
    // Kept only once the files' last changes lie well behind the clock.
    scratch::settle(c / "keep");
    auto attrs = [] {
        std::map<std::string, int> m;
        for (auto& f : find("C:\\KEEP\\*.*", DOSATTR_HIDDEN | DOSATTR_SYSTEM))
            m[f.name] = f.attr;
        return m;
    };
    const std::map<std::string, int> before = {{"A.TXT", DOSATTR_HIDDEN},
                                               {"B.TXT", DOSATTR_SYSTEM | DOSATTR_ARCH},
                                               {"C.TXT", DOSATTR_ARCH},
                                               {"D.TXT", DOSATTR_ARCH},
                                               {"E.TXT", DOSATTR_ARCH}};
    EXPECT_EQ(attrs(), before);
    EXPECT_EQ(attrs(), before);   // from what was kept
    // Another program: an attribute removed, one written, a file made read-only, one
    // replaced by a new file of the same name.
    ASSERT_EQ(::removexattr((c / "keep" / "a.txt").c_str(), "user.dos.attrib"), 0);
    ASSERT_EQ(::setxattr((c / "keep" / "c.txt").c_str(), "user.dos.attrib", &hidden, 1, 0), 0);
    ::chmod((c / "keep" / "d.txt").c_str(), 0444);
    fs::remove(c / "keep" / "b.txt");
    touch(c / "keep" / "b.txt");
    EXPECT_EQ(attrs(), (std::map<std::string, int>{{"A.TXT", DOSATTR_ARCH},
                                                   {"B.TXT", DOSATTR_ARCH},
                                                   {"C.TXT", DOSATTR_HIDDEN},
                                                   {"D.TXT", DOSATTR_ARCH | DOSATTR_RDONLY},
                                                   {"E.TXT", DOSATTR_ARCH}}));
}

TEST_F(Dos, NestedSearchesAllGoOn) {
    // Forty searches open at once (a deep tree scan), each still going on afterwards.
    for (int i = 0; i < 40; ++i)
        touch(c / ("f" + std::to_string(i) + ".txt"));
    std::vector<DOSDTA> dtas(40);
    for (auto& d : dtas) {
        dos_setdta(&d);
        ASSERT_EQ(dos_findfirst("C:\\*.TXT", 0), 0);
    }
    for (auto& d : dtas) {
        dos_setdta(&d);
        int count = 1;
        while (dos_findnext() == 0)
            ++count;
        EXPECT_EQ(count, 40);
    }
}

TEST_F(Dos, FindNextGoesOnWhileFilesAreDeleted) {
    for (int i = 0; i < 20; ++i)
        touch(c / ("f" + std::to_string(i) + ".txt"));
    DOSDTA d;
    dos_setdta(&d);
    int count = 0;
    for (int e = dos_findfirst("C:\\*.TXT", 0); e == 0; e = dos_findnext()) {
        std::string p = std::string("C:\\") + d.name;
        ASSERT_EQ(dos_unlink(p.c_str()), 0) << p;
        ++count;
    }
    EXPECT_EQ(count, 20);
    EXPECT_TRUE(fs::is_empty(c));
}

TEST_F(Dos, PathsAndCurrentDirectories) {
    fs::create_directories(c / "a" / "b");
    char buf[64], t[128];
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"x.c", "C:\\X.C"},           {"..\\Y", "C:\\Y"},       {"C:\\..\\..", "C:\\"},
                 {"C:\\A\\B\\..\\..\\X", "C:\\X"}, {"c:/a/./b/", "C:\\A\\B"}, {"R:", "R:\\"},
                 {"C:\\LONGNAMEX.TEXT", "C:\\LONGNAME.TEX"}};
    for (const Case& k : cases) {
        ASSERT_EQ(dos_truename(k.in, t), 0) << k.in;
        EXPECT_STREQ(t, k.out) << k.in;
    }
    EXPECT_EQ(dos_truename("Q:\\X", t), DOSERR_DRIVE);

    ASSERT_EQ(dos_chdir("A\\B"), 0);
    ASSERT_EQ(dos_getcwd(3, buf), 0);
    EXPECT_STREQ(buf, "A\\B");
    ASSERT_EQ(dos_chdir("..\\..\\..\\.."), 0);
    ASSERT_EQ(dos_getcwd(0, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(dos_chdir("NOWHERE"), DOSERR_NOPATH);
    EXPECT_EQ(dos_chdir("Q:\\"), DOSERR_NOPATH);
    EXPECT_EQ(dos_getcwd(17, buf), DOSERR_DRIVE);
    // A change on another drive leaves the current drive alone.
    fs::create_directories(r / "tmp");
    ASSERT_EQ(dos_chdir("R:\\TMP"), 0);
    EXPECT_EQ(dos_getdrive(), 2);
    ASSERT_EQ(dos_getcwd(18, buf), 0);
    EXPECT_STREQ(buf, "TMP");
    // 0Eh: selects existing drives only, and reports the logical drive count.
    EXPECT_EQ(dos_setdrive(17), 18);
    EXPECT_EQ(dos_getdrive(), 17);
    EXPECT_EQ(dos_setdrive(20), 18);
    EXPECT_EQ(dos_getdrive(), 17);
    // A current directory is at most 64 characters.
    std::string deep = "C:\\";
    for (int i = 0; i < 8; ++i)
        deep += "ABCDEFGH\\";
    fs::create_directories(c / "abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh");
    EXPECT_EQ(dos_chdir(deep.c_str()), DOSERR_NOPATH);
}

TEST_F(Dos, HandlesAndFiles) {
    int h;
    unsigned done;
    ASSERT_EQ(dos_creat("C:\\DATA.BIN", 0, &h), 0);
    ASSERT_EQ(dos_write(h, "hello world", 11, &done), 0);
    EXPECT_EQ(done, 11u);
    long pos;
    ASSERT_EQ(dos_lseek(h, 5, DOSSEEK_SET, &pos), 0);
    ASSERT_EQ(dos_write(h, "", 0, &done), 0);   // count 0 cuts the file here
    ASSERT_EQ(dos_lseek(h, 0, DOSSEEK_END, &pos), 0);
    EXPECT_EQ(pos, 5);
    unsigned date = (26u << 9) | (3u << 5) | 14u, time = (15u << 11) | (9u << 5) | 13u;
    ASSERT_EQ(dos_setftime(h, date, time), 0);
    int h2;
    ASSERT_EQ(dos_dup(h, &h2), 0);
    ASSERT_EQ(dos_close(h), 0);
    ASSERT_EQ(dos_lseek(h2, 0, DOSSEEK_SET, &pos), 0);
    char buf[32] = {};
    ASSERT_EQ(dos_read(h2, buf, sizeof buf, &done), 0);
    EXPECT_EQ(std::string(buf, done), "hello");
    unsigned d2, t2;
    ASSERT_EQ(dos_getftime(h2, &d2, &t2), 0);
    EXPECT_EQ(d2, date);
    EXPECT_EQ(t2, time);
    ASSERT_EQ(dos_close(h2), 0);
    EXPECT_EQ(dos_close(h2), DOSERR_HANDLE);
    EXPECT_EQ(readfile(c / "data.bin"), "hello");

    // Open rules.
    EXPECT_EQ(dos_open("C:\\NONE", DOSOPEN_READ, &h), DOSERR_NOFILE);
    EXPECT_EQ(dos_open("C:\\NODIR\\X", DOSOPEN_READ, &h), DOSERR_NOPATH);
    EXPECT_EQ(dos_open("C:\\DATA.BIN", 7, &h), DOSERR_ACCESSCODE);
    ASSERT_EQ(dos_setattr("C:\\DATA.BIN", DOSATTR_RDONLY), 0);
    EXPECT_EQ(dos_open("C:\\DATA.BIN", DOSOPEN_RDWR, &h), DOSERR_ACCESS);
    EXPECT_EQ(dos_creat("C:\\DATA.BIN", 0, &h), DOSERR_ACCESS);
    EXPECT_EQ(dos_unlink("C:\\DATA.BIN"), DOSERR_ACCESS);
    ASSERT_EQ(dos_open("C:\\DATA.BIN", DOSOPEN_READ, &h), 0);
    EXPECT_EQ(dos_write(h, "x", 1, &done), DOSERR_ACCESS);
    dos_close(h);
    ASSERT_EQ(dos_setattr("C:\\DATA.BIN", 0), 0);
    EXPECT_EQ(dos_creatnew("C:\\DATA.BIN", 0, &h), DOSERR_EXISTS);
    // Creating over a file of the same name in the same directory replaces it.
    ASSERT_EQ(dos_creat("c:\\data.bin", 0, &h), 0);
    dos_close(h);
    EXPECT_EQ(fs::file_size(c / "data.bin"), 0u);
    char tmp[128];
    ASSERT_EQ(dos_creattemp("C:\\", 0, tmp, &h), 0);
    dos_close(h);
    std::string thost;
    ASSERT_EQ(dos_tohost(tmp, &thost), 0);
    EXPECT_TRUE(fs::exists(thost));

    // Devices.
    ASSERT_EQ(dos_open("NUL", DOSOPEN_RDWR, &h), 0);
    ASSERT_EQ(dos_write(h, "gone", 4, &done), 0);
    EXPECT_EQ(done, 4u);
    ASSERT_EQ(dos_read(h, buf, 4, &done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(dos_hostfd(h), -2);
    unsigned info;
    ASSERT_EQ(dos_ioctl_getinfo(h, &info), 0);
    EXPECT_EQ(info & 0x84, 0x84u);
    dos_close(h);
    EXPECT_EQ(dos_hostfd(1), -1);
    EXPECT_FALSE(fs::exists(c / "nul"));

    // Redirection: handle 1 onto a file and back.
    int f, saved;
    ASSERT_EQ(dos_creat("C:\\OUT.TXT", 0, &f), 0);
    ASSERT_EQ(dos_dup(1, &saved), 0);
    ASSERT_EQ(dos_dup2(f, 1), 0);
    EXPECT_GE(dos_hostfd(1), 0);
    ASSERT_EQ(dos_write(1, "line\r\n", 6, &done), 0);
    ASSERT_EQ(dos_dup2(saved, 1), 0);
    dos_close(saved);
    dos_close(f);
    EXPECT_EQ(readfile(c / "out.txt"), "line\r\n");

    // A stream over a handle.
    FILE* fp = dos_fopen("C:\\TEXT.TXT", "w", nullptr);
    ASSERT_NE(fp, nullptr);
    std::fprintf(fp, "one %d\n", 1);
    std::fclose(fp);
    fp = dos_fopen("C:\\TEXT.TXT", "a", nullptr);
    std::fputs("two\n", fp);
    std::fclose(fp);
    fp = dos_fopen("C:\\TEXT.TXT", "r", nullptr);
    char line[32];
    ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
    EXPECT_STREQ(line, "one 1\n");
    std::fclose(fp);
    EXPECT_EQ(readfile(c / "text.txt"), "one 1\r\ntwo\r\n");
    int err = 0;
    EXPECT_EQ(dos_fopen("C:\\NONE.TXT", "r", &err), nullptr);
    EXPECT_EQ(err, DOSERR_NOFILE);

    // Twenty handles a program.
    std::vector<int> hs;
    int e;
    while ((e = dos_open("C:\\TEXT.TXT", DOSOPEN_READ, &h)) == 0)
        hs.push_back(h);
    EXPECT_EQ(e, DOSERR_NOHANDLES);
    EXPECT_EQ(hs.size(), 15u);
    for (int x : hs)
        dos_close(x);
}

// Text streams translate as DOS's C library does; binary ones pass every byte.
// Blocks written are gathered before they reach the host; whatever looks at the file next,
// through any service, sees every byte written.
TEST_F(Dos, WrittenBlocksAreThereForWhateverLooksNext) {
    std::string block(8192, 'b');
    const long whole = 3 * 8192;
    struct Look {
        const char* what;
        std::function<long()> size;   // the size the look sees, or -1
    };
    int h = -1, other = -1;
    unsigned done;
    auto hostsize = [&] {
        struct stat st;
        return ::stat((c / "big.dat").c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    };
    std::vector<Look> looks = {
        {"the same handle, read after a seek", [&] {
             long pos;
             char buf[whole + 1];
             if (dos_lseek(h, 0, DOSSEEK_SET, &pos) || dos_read(h, buf, sizeof buf, &done))
                 return -1L;
             return static_cast<long>(done);
         }},
        {"a handle opened before the writes", [&] {
             char buf[whole + 1];
             return dos_read(other, buf, sizeof buf, &done) ? -1L : static_cast<long>(done);
         }},
        {"a handle opened after them", [&] {
             int h2;
             char buf[whole + 1];
             if (dos_open("C:\\BIG.DAT", DOSOPEN_READ, &h2))
                 return -1L;
             int r = dos_read(h2, buf, sizeof buf, &done);
             dos_close(h2);
             return r ? -1L : static_cast<long>(done);
         }},
        {"a search", [&] {
             auto f = find("C:\\BIG.DAT", 0);
             return f.size() == 1 ? static_cast<long>(f[0].size) : -1L;
         }},
        {"the host after a path service", [&] {
             int attr;
             return dos_getattr("C:\\BIG.DAT", &attr) ? -1L : hostsize();
         }},
        {"the host after a disk reset", [&] {
             dos_diskreset();
             return hostsize();
         }},
        {"the host after the close", [&] {
             int r = dos_close(h);
             h = -1;
             return r ? -1L : hostsize();
         }},
    };
    for (const Look& l : looks) {
        ASSERT_EQ(dos_creat("C:\\BIG.DAT", 0, &h), 0) << l.what;
        ASSERT_EQ(dos_open("C:\\BIG.DAT", DOSOPEN_READ, &other), 0) << l.what;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(dos_write(h, block.data(), 8192, &done), 0) << l.what;
            EXPECT_EQ(done, 8192u) << l.what;
        }
        EXPECT_EQ(l.size(), whole) << l.what;
        if (h >= 0) {
            EXPECT_EQ(dos_close(h), 0) << l.what;
        }
        dos_close(other);
        EXPECT_EQ(hostsize(), whole) << l.what;
    }
    EXPECT_EQ(readfile(c / "big.dat"), block + block + block);
}

// A host that refuses gathered bytes (here a file size limit): the write that ends the
// file, or else the close, says so.
TEST_F(Dos, GatheredBytesTheHostRefusesAreSaid) {
    std::string block(8192, 'f');
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldsig = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = 12000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    int h, h2;
    unsigned done = 99;
    int r1 = dos_creat("C:\\FULL.DAT", 0, &h), w1 = dos_write(h, block.data(), 8192, &done);
    unsigned done1 = done;
    // A shorter block ends the file: everything goes to the host now, and the refusal is
    // this write's short count.
    int w2 = dos_write(h, block.data(), 5000, &done);
    unsigned done2 = done;
    int c1 = dos_close(h);
    int r2 = dos_creat("C:\\FULL2.DAT", 0, &h2);
    dos_write(h2, block.data(), 8192, &done);
    dos_write(h2, block.data(), 8192, &done);
    int c2 = dos_close(h2);   // the close is the first to know
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldsig);
    ASSERT_EQ(r1, 0);
    EXPECT_EQ(w1, 0);
    EXPECT_EQ(done1, 8192u);
    EXPECT_EQ(w2, 0);
    EXPECT_EQ(done2, 0u);
    EXPECT_EQ(c1, 0);   // said already
    ASSERT_EQ(r2, 0);
    EXPECT_NE(c2, 0);
}

// A child between fork and exit never writes the bytes its parent gathered.
TEST_F(Dos, AForkedChildLeavesGatheredBytesToItsParent) {
    std::string block(8192, 'p');
    int h;
    unsigned done;
    ASSERT_EQ(dos_creat("C:\\ONCE.DAT", 0, &h), 0);
    ASSERT_EQ(dos_write(h, block.data(), 8192, &done), 0);
    pid_t pid = ::fork();
    if (pid == 0)
        std::exit(0);   // runs the program's exit handlers
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(readfile(c / "once.dat"), block);
}

TEST_F(Dos, TextAndBinaryStreams) {
    auto slurp = [](FILE* fp) {
        std::string s;
        int ch;
        while ((ch = std::fgetc(fp)) != EOF)
            s += static_cast<char>(ch);
        std::fclose(fp);
        return s;
    };
    auto readas = [&](const char* bytes, size_t n, const char* mode) {
        std::ofstream(c / "in.txt", std::ios::binary).write(bytes, static_cast<std::streamsize>(n));
        FILE* fp = dos_fopen("C:\\IN.TXT", mode, nullptr);
        EXPECT_NE(fp, nullptr);
        return fp ? slurp(fp) : std::string("<none>");
    };
    const struct {
        std::string raw;   // the file's bytes
        std::string text;  // what a text stream reads
    } reads[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"lf only\n", "lf only\n"},
        {"lone\rcr\r", "lone\rcr\r"},          // a CR without LF stays, at the end too
        {"x\r\r\ny", "x\r\ny"},
        {"end\r\n\x1a after", "end\n"},     // Ctrl+Z ends the text
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
        {"", ""},
    };
    for (auto& r : reads) {
        EXPECT_EQ(readas(r.raw.data(), r.raw.size(), "r"), r.text) << r.raw;
        EXPECT_EQ(readas(r.raw.data(), r.raw.size(), "rb"), r.raw) << r.raw;
    }
    // CR LF pairs across the stream's buffer and the held CR of a read: every size.
    std::string big, want;
    for (int i = 0; i < 3000; ++i) {
        big += std::to_string(i) + "\r\n";
        want += std::to_string(i) + "\n";
    }
    EXPECT_EQ(readas(big.data(), big.size(), "r"), want);
    {
        std::ofstream(c / "in.txt", std::ios::binary) << big;
        FILE* fp = dos_fopen("C:\\IN.TXT", "r", nullptr);
        ASSERT_NE(fp, nullptr);
        std::setvbuf(fp, nullptr, _IONBF, 0);   // one character a read
        EXPECT_EQ(slurp(fp), want);
    }

    // Writing, and appending: text mode takes away the Ctrl+Z that ends the file.
    const struct {
        const char* before;   // the file's bytes first, or null for no file
        const char* mode;
        const char* put;
        const char* after;
    } writes[] = {
        {nullptr, "w", "one\ntwo\n\n", "one\r\ntwo\r\n\r\n"},
        {nullptr, "wb", "one\ntwo\r\n", "one\ntwo\r\n"},
        {"old\r\n\x1a", "a", "new\n", "old\r\nnew\r\n"},
        {"old\x1a", "ab", "new\n", "old\x1anew\n"},
    };
    for (auto& w : writes) {
        std::error_code ec;
        fs::remove(c / "out.txt", ec);
        if (w.before)
            touch(c / "out.txt", w.before);
        FILE* fp = dos_fopen("C:\\OUT.TXT", w.mode, nullptr);
        ASSERT_NE(fp, nullptr) << w.mode;
        std::fputs(w.put, fp);
        std::fclose(fp);
        EXPECT_EQ(readfile(c / "out.txt"), w.after) << w.mode;
    }

    // Rewinding a text stream reads it again from the start.
    touch(c / "again.txt", "a\r\nb\r\n");
    FILE* fp = dos_fopen("C:\\AGAIN.TXT", "r", nullptr);
    ASSERT_NE(fp, nullptr);
    char line[16];
    ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
    std::rewind(fp);
    EXPECT_EQ(slurp(fp), "a\nb\n");
}

TEST_F(Dos, RenameDeleteAndDirectories) {
    fs::create_directories(c / "d1");
    fs::create_directories(c / "d2");
    touch(c / "f.txt", "x");
    touch(r / "g.txt");
    EXPECT_EQ(dos_rename("C:\\F.TXT", "R:\\F.TXT"), DOSERR_NOTSAME);
    ASSERT_EQ(dos_rename("C:\\F.TXT", "C:\\D1\\MOVED.TXT"), 0);   // a file moves
    EXPECT_TRUE(fs::exists(c / "d1" / "moved.txt"));
    EXPECT_EQ(dos_rename("C:\\D1\\MOVED.TXT", "C:\\D2"), DOSERR_ACCESS);   // name taken
    EXPECT_EQ(dos_rename("C:\\NONE", "C:\\X"), DOSERR_NOFILE);
    EXPECT_EQ(dos_rename("C:\\D2", "C:\\D1\\D2"), DOSERR_ACCESS);   // a directory stays put
    ASSERT_EQ(dos_rename("C:\\D2", "C:\\D3"), 0);
    EXPECT_TRUE(fs::is_directory(c / "d3"));
    EXPECT_EQ(dos_rmdir("C:\\D1"), DOSERR_ACCESS);   // not empty
    ASSERT_EQ(dos_chdir("C:\\D3"), 0);
    EXPECT_EQ(dos_rmdir("C:\\D3"), DOSERR_CURDIR);
    ASSERT_EQ(dos_chdir("C:\\"), 0);
    ASSERT_EQ(dos_rmdir("C:\\D3"), 0);
    EXPECT_EQ(dos_rmdir("C:\\D3"), DOSERR_NOPATH);
    EXPECT_EQ(dos_mkdir("C:\\D1"), DOSERR_ACCESS);
    EXPECT_EQ(dos_mkdir("C:\\NODIR\\X"), DOSERR_NOPATH);
    EXPECT_EQ(dos_unlink("C:\\D1"), DOSERR_ACCESS);
    EXPECT_EQ(dos_unlink("C:\\NONE"), DOSERR_NOFILE);
    ASSERT_EQ(dos_unlink("C:\\D1\\MOVED.TXT"), 0);
    EXPECT_FALSE(fs::exists(c / "d1" / "moved.txt"));
}

// One host file under two DOS names is one identity; a replace puts a whole new file in
// place in one step and refuses what would lose data.
TEST_F(Dos, HostIdentityAndReplace) {
    touch(c / "orig.txt", "old");
    fs::create_symlink("orig.txt", c / "link.txt");
    fs::create_hard_link(c / "orig.txt", c / "hard.txt");
    touch(c / "other.txt", "other");
    dos_hostid a{}, b{}, h{}, o{};
    ASSERT_EQ(dos_fileid("C:\\ORIG.TXT", &a), 0);
    ASSERT_EQ(dos_fileid("c:/link.txt", &b), 0);
    ASSERT_EQ(dos_fileid("HARD.TXT", &h), 0);
    ASSERT_EQ(dos_fileid("C:\\OTHER.TXT", &o), 0);
    EXPECT_TRUE(dos_sameid(a, b));
    EXPECT_TRUE(dos_sameid(a, h));
    EXPECT_FALSE(dos_sameid(a, o));
    EXPECT_EQ(dos_fileid("C:\\NONE.TXT", &o), DOSERR_NOFILE);

    touch(c / "new.tmp", "new");
    EXPECT_EQ(dos_replace("C:\\NEW.TMP", "R:\\X.TXT"), DOSERR_NOTSAME);
    EXPECT_EQ(dos_replace("C:\\ORIG.TXT", "C:\\LINK.TXT"), DOSERR_ACCESS);   // one file
    ::chmod((c / "other.txt").c_str(), 0600);
    ASSERT_EQ(dos_replace("C:\\NEW.TMP", "C:\\OTHER.TXT"), 0);
    EXPECT_EQ(readfile(c / "other.txt"), "new");
    struct stat st;
    ASSERT_EQ(::stat((c / "other.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);   // a private file stays private
    EXPECT_FALSE(fs::exists(c / "new.tmp"));
    touch(c / "ro.txt", "keep", 0444);
    touch(c / "new2.tmp", "new2");
    EXPECT_EQ(dos_replace("C:\\NEW2.TMP", "C:\\RO.TXT"), DOSERR_ACCESS);
    EXPECT_EQ(readfile(c / "ro.txt"), "keep");
    ASSERT_EQ(dos_replace("C:\\NEW2.TMP", "C:\\FRESH.TXT"), 0);   // no target yet
    EXPECT_EQ(readfile(c / "fresh.txt"), "new2");

    // Through a link the file it leads to is replaced and the link stays; one that
    // leads into write-protected E: is refused.
    touch(c / "new3.tmp", "new3");
    ASSERT_EQ(dos_replace("C:\\NEW3.TMP", "C:\\LINK.TXT"), 0);
    EXPECT_TRUE(fs::is_symlink(c / "link.txt"));
    EXPECT_EQ(readfile(c / "orig.txt"), "new3");
    touch(e / "prot.txt", "keep");
    fs::create_symlink(e / "prot.txt", c / "prot.txt");
    touch(c / "new4.tmp", "new4");
    g_answers = {CRIT_FAIL};
    EXPECT_EQ(dos_replace("C:\\NEW4.TMP", "C:\\PROT.TXT"), DOSERR_FAIL24);
    EXPECT_EQ(readfile(e / "prot.txt"), "keep");
}

// A file written whole has no name in its folder until it is put in place; given up,
// nothing of it stays. What replaces a file reaches the disk before it takes the name;
// a new name alone, unless asked, waits for one flush of its folder for the operation.
TEST_F(Dos, FileWrittenWholeAndHandedToTheDisk) {
    auto names = [&] {
        std::vector<std::string> v;
        for (auto& ent : fs::directory_iterator(c))
            v.push_back(ent.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    };
    auto write = [](int h, const std::string& text) {
        unsigned done = 0;
        ASSERT_EQ(dos_write(h, text.data(), static_cast<unsigned>(text.size()), &done), 0);
        ASSERT_EQ(done, text.size());
    };
    touch(c / "old.txt", "old");
    int h = -1;
    ASSERT_EQ(dos_creatwhole("C:\\OLD.TXT", -1, &h), 0);
    write(h, "given up");
    EXPECT_EQ(names(), std::vector<std::string>{"old.txt"});
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(readfile(c / "old.txt"), "old");

    struct Put {
        const char* target;
        int flags;
        unsigned long files, folders;   // handed to the disk by the put, and by the sync
    };
    const Put puts[] = {
        {"C:\\OLD.TXT", 0, 1, 1},            // replaces: the file first
        {"C:\\NEW.TXT", 0, 0, 1},            // a new name: the folder, once at the end
        {"C:\\MOVED.TXT", DOSWHOLE_SYNC, 1, 1},  // a move's copy: both at once
    };
    for (const Put& k : puts) {
        SCOPED_TRACE(k.target);
        ASSERT_EQ(dos_creatwhole(k.target, -1, &h), 0);
        write(h, "whole");
        auto before = dosi::synccounters();
        ASSERT_EQ(dos_putwhole(h, k.target, k.flags), 0);
        ASSERT_EQ(dos_syncwhole(), 0);
        auto after = dosi::synccounters();
        EXPECT_EQ(after.files - before.files, k.files);
        EXPECT_EQ(after.folders - before.folders, k.folders);
        unsigned done = 0;
        EXPECT_EQ(dos_write(h, "x", 1, &done), DOSERR_HANDLE);   // closed by the put
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"moved.txt", "new.txt", "old.txt"}));
    EXPECT_EQ(readfile(c / "old.txt"), "whole");

    // Two new files in one folder: one flush of the folder for both.
    auto before = dosi::synccounters();
    for (const char* target : {"C:\\ONE.TXT", "C:\\TWO.TXT"}) {
        ASSERT_EQ(dos_creatwhole(target, -1, &h), 0);
        ASSERT_EQ(dos_putwhole(h, target, 0), 0);
    }
    ASSERT_EQ(dos_syncwhole(), 0);
    EXPECT_EQ(dosi::synccounters().folders - before.folders, 1u);

    // A read-only target is refused, and nothing of the new file stays.
    touch(c / "ro.txt", "keep", 0444);
    ASSERT_EQ(dos_creatwhole("C:\\RO.TXT", -1, &h), 0);
    write(h, "lost");
    EXPECT_EQ(dos_putwhole(h, "C:\\RO.TXT", 0), DOSERR_ACCESS);
    EXPECT_EQ(readfile(c / "ro.txt"), "keep");
    EXPECT_EQ(names(), (std::vector<std::string>{"moved.txt", "new.txt", "old.txt", "one.txt", "ro.txt", "two.txt"}));

    // A diskette taken out before the put: FAIL keeps the new file's handle, and the put
    // made again once it is back goes through.
    fs::create_directories(a);
    ASSERT_EQ(dos_creatwhole("A:\\X.TXT", -1, &h), 0);
    write(h, "on the floppy");
    fs::remove_all(a);
    g_answers = {CRIT_FAIL};
    EXPECT_EQ(dos_putwhole(h, "A:\\X.TXT", 0), DOSERR_FAIL24);
    fs::create_directories(a);
    ASSERT_EQ(dos_putwhole(h, "A:\\X.TXT", 0), 0);
    EXPECT_EQ(readfile(a / "x.txt"), "on the floppy");

    // The replace of a named file does the same: the file, then its folder.
    touch(c / "new.tmp", "new");
    before = dosi::synccounters();
    ASSERT_EQ(dos_replace("C:\\NEW.TMP", "C:\\NEW.TXT"), 0);
    EXPECT_EQ(dosi::synccounters().files - before.files, 1u);
    EXPECT_EQ(dosi::synccounters().folders - before.folders, 1u);
}

// A file written whole learns at its making what the target's name held (nothing, or a
// file with its identity and attribute), and is put in place without a second look
// unless the name was taken meanwhile: then it replaces that file whole. A folder that
// went away meanwhile gets nothing, and nothing of the new file stays anywhere.
TEST_F(Dos, FileWrittenWholeWhereTheTargetChangedMeanwhile) {
    auto write = [](int h, const std::string& text) {
        unsigned done = 0;
        ASSERT_EQ(dos_write(h, text.data(), static_cast<unsigned>(text.size()), &done), 0);
        ASSERT_EQ(done, text.size());
    };
    auto entries = [](const fs::path& dir) {
        std::vector<std::string> v;
        for (auto& ent : fs::directory_iterator(dir))
            v.push_back(ent.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    };
    touch(c / "held.txt", "old", 0444);
    struct stat st;
    ASSERT_EQ(::stat((c / "held.txt").c_str(), &st), 0);
    int h = -1;
    dos_hostid id{};
    int attr = 0;
    ASSERT_EQ(dos_creatwhole("C:\\HELD.TXT", -1, &h), 0);
    ASSERT_EQ(dos_wholetarget(h, &id, &attr), 0);
    EXPECT_TRUE(dos_sameid(id, dos_hostid{st.st_dev, st.st_ino}));
    EXPECT_TRUE(attr & DOSATTR_RDONLY);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(dos_wholetarget(h, &id, &attr), DOSERR_HANDLE);

    // The name free when the file was made, taken by another program before the put.
    ASSERT_EQ(dos_creatwhole("C:\\RACE.TXT", -1, &h), 0);
    EXPECT_EQ(dos_wholetarget(h, &id, &attr), DOSERR_NOFILE);
    write(h, "the copy");
    touch(c / "race.txt", "theirs");
    ASSERT_EQ(dos_putwhole(h, "C:\\RACE.TXT", 0), 0);
    EXPECT_EQ(readfile(c / "race.txt"), "the copy");
    EXPECT_EQ(entries(c), (std::vector<std::string>{"held.txt", "race.txt"}));

    // The folder removed, or renamed, between the making and the put.
    for (bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed" : "removed");
        fs::create_directories(c / "sub");
        ASSERT_EQ(dos_creatwhole("C:\\SUB\\NEW.TXT", -1, &h), 0);
        write(h, "nowhere");
        if (renamed)
            fs::rename(c / "sub", c / "elsewhere");
        else
            fs::remove(c / "sub");
        EXPECT_EQ(dos_putwhole(h, "C:\\SUB\\NEW.TXT", 0), DOSERR_NOPATH);
        if (renamed) {
            EXPECT_TRUE(entries(c / "elsewhere").empty());
            fs::remove(c / "elsewhere");
        }
        EXPECT_EQ(entries(c), (std::vector<std::string>{"held.txt", "race.txt"}));
    }
}

// The rest of a file copied by the host: every byte, the positions past them; an empty
// file and a drive with a capacity are left to the caller's blocks.
TEST_F(Dos, CopyOfTheRestOfAFile) {
    std::string text(300000, 0);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7 + i / 251);
    touch(c / "src.dat", text);
    touch(c / "empty.dat", "");
    int in = -1, out = -1;
    ASSERT_EQ(dos_open("C:\\SRC.DAT", DOSOPEN_READ, &in), 0);
    long pos = 0;
    ASSERT_EQ(dos_lseek(in, 1000, 0, &pos), 0);
    ASSERT_EQ(dos_creatwhole("C:\\DST.DAT", in, &out), 0);
    ASSERT_EQ(dos_copyrest(in, out), 0);
    ASSERT_EQ(dos_lseek(in, 0, 1, &pos), 0);
    EXPECT_EQ(pos, 300000);
    ASSERT_EQ(dos_putwhole(out, "C:\\DST.DAT", 0), 0);
    EXPECT_EQ(readfile(c / "dst.dat"), text.substr(1000));
    ASSERT_EQ(dos_close(in), 0);

    ASSERT_EQ(dos_open("C:\\EMPTY.DAT", DOSOPEN_READ, &in), 0);
    ASSERT_EQ(dos_creatwhole("C:\\DST2.DAT", in, &out), 0);
    EXPECT_EQ(dos_copyrest(in, out), DOSERR_FUNCTION);
    EXPECT_EQ(dos_copyrest(in, in), DOSERR_FUNCTION);   // not open for writing
    ASSERT_EQ(dos_close(out), 0);
    ASSERT_EQ(dos_close(in), 0);
}

// Write protection follows the host file through a hard link: a name on writable C:
// for a file of read-only E: is refused for every write (open, create, attributes) with
// the write-protect error on E:, also for a link made after the first refusal; reading
// it, deleting the name on C:, and hard links between C:'s own files stay as they were.
TEST_F(Dos, HardLinkIntoAReadOnlyDriveIsWriteProtected) {
    touch(e / "file.txt", "keep");
    fs::create_hard_link(e / "file.txt", c / "hard.txt");
    touch(c / "mine.txt", "mine");
    fs::create_hard_link(c / "mine.txt", c / "mine2.txt");
    const struct {
        const char* what;
        std::function<int()> write;
    } writes[] = {
        {"open for writing", [] { int h; return dos_open("C:\\HARD.TXT", DOSOPEN_WRITE, &h); }},
        {"create over it", [] { int h; return dos_creat("C:\\HARD.TXT", 0, &h); }},
        {"attributes", [] { return dos_setattr("C:\\HARD.TXT", DOSATTR_RDONLY | DOSATTR_HIDDEN); }},
        {"a link made later", [this] {
             touch(e / "later.txt", "later");
             fs::create_hard_link(e / "later.txt", c / "later.txt");
             int h;
             return dos_open("C:\\LATER.TXT", DOSOPEN_RDWR, &h);
         }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        g_crits.clear();
        g_answers = {CRIT_FAIL};
        EXPECT_EQ(w.write(), DOSERR_FAIL24);
        ASSERT_EQ(g_crits.size(), 1u);
        EXPECT_EQ(g_crits[0].code, 0);    // write-protected
        EXPECT_EQ(g_crits[0].drive, 4);   // E:
    }
    EXPECT_EQ(readfile(e / "file.txt"), "keep");
    EXPECT_EQ(readfile(e / "later.txt"), "later");
    struct stat st;
    ASSERT_EQ(::stat((e / "file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    g_crits.clear();
    int h = -1;
    ASSERT_EQ(dos_open("C:\\HARD.TXT", DOSOPEN_READ, &h), 0);
    EXPECT_EQ(dos_close(h), 0);
    ASSERT_EQ(dos_open("C:\\MINE2.TXT", DOSOPEN_WRITE, &h), 0);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(dos_unlink("C:\\HARD.TXT"), 0);
    EXPECT_TRUE(g_crits.empty());
    EXPECT_EQ(readfile(e / "file.txt"), "keep");
}

TEST_F(Dos, CriticalErrorsOnAMissingFloppy) {
    char buf[64];
    // FAIL: the call fails with 83 after the handler saw "drive not ready" on A:.
    g_answers = {CRIT_FAIL};
    EXPECT_EQ(dos_getcwd(1, buf), DOSERR_FAIL24);
    ASSERT_EQ(g_crits.size(), 1u);
    EXPECT_EQ(g_crits[0].code, 2);
    EXPECT_EQ(g_crits[0].drive, 0);
    EXPECT_EQ(g_crits[0].flags & 0x38, 0x38);   // fail, retry and ignore allowed
    // RETRY after the diskette is in (its directory made) goes on.
    g_crits.clear();
    g_answers = {CRIT_RETRY, CRIT_RETRY};
    g_oncrit = [&] {
        if (g_crits.size() == 2)
            fs::create_directories(a);
    };
    EXPECT_EQ(dos_getcwd(1, buf), 0);
    EXPECT_EQ(g_crits.size(), 2u);
    g_oncrit = nullptr;
    fs::remove_all(a);
    // IGNORE: the plain DOS error.
    g_answers = {CRIT_IGNORE};
    EXPECT_EQ(dos_chdir("A:\\"), DOSERR_NOTREADY);
    g_answers = {CRIT_FAIL};
    EXPECT_EQ(dos_diskfree(1, nullptr, nullptr, nullptr), 0xFFFFu);
    // The removable-media query needs no diskette.
    int fixed = -1;
    EXPECT_EQ(dos_ioctl_removable(1, &fixed), 0);
    EXPECT_EQ(fixed, 0);
    EXPECT_EQ(dos_ioctl_removable(3, &fixed), 0);
    EXPECT_EQ(fixed, 1);
    EXPECT_EQ(dos_ioctl_removable(2, &fixed), DOSERR_DRIVE);
}

TEST_F(Dos, AbortEndsTheProgram) {
    char buf[64];
    g_answers = {CRIT_ABORT};
    EXPECT_EXIT(dos_getcwd(1, buf), ::testing::KilledBySignal(SIGTERM), "");
}

// Each call fails, after one write-protect critical error on drive E: answered Fail.
struct WriteCall {
    const char* what;
    std::function<int()> call;
};
void expectwriteprotected(const std::vector<WriteCall>& cases) {
    for (auto& k : cases) {
        g_crits.clear();
        g_answers = {CRIT_FAIL};
        EXPECT_EQ(k.call(), DOSERR_FAIL24) << k.what;
        ASSERT_EQ(g_crits.size(), 1u) << k.what;
        EXPECT_EQ(g_crits[0].code, 0) << k.what;
        EXPECT_EQ(g_crits[0].flags & 1, 1) << k.what;
        EXPECT_EQ(g_crits[0].drive, 4) << k.what;
    }
}

TEST_F(Dos, CriticalErrorsOnAWriteProtectedDrive) {
    touch(e / "old.txt", "keep");
    int h;
    std::vector<WriteCall> cases = {
        {"creat", [&] { return dos_creat("E:\\NEW.TXT", 0, &h); }},
        {"open", [&] { return dos_open("E:\\OLD.TXT", DOSOPEN_WRITE, &h); }},
        {"mkdir", [&] { return dos_mkdir("E:\\D"); }},
        {"unlink", [&] { return dos_unlink("E:\\OLD.TXT"); }},
        {"rename", [&] { return dos_rename("E:\\OLD.TXT", "E:\\NEW.TXT"); }},
        {"setattr", [&] { return dos_setattr("E:\\OLD.TXT", DOSATTR_HIDDEN); }},
        {"label", [&] { return dos_setlabel(5, "X"); }},
    };
    expectwriteprotected(cases);
    EXPECT_EQ(readfile(e / "old.txt"), "keep");
    EXPECT_FALSE(fs::exists(e / "new.txt"));
    // Reading is fine.
    ASSERT_EQ(dos_open("E:\\OLD.TXT", DOSOPEN_READ, &h), 0);
    dos_close(h);
}

// Write protection belongs to the file: a link on C: into E:'s folder, or to a file
// there, leads to a write-protected file; links outside every drive are followed.
TEST_F(Dos, WriteProtectionFollowsLinks) {
    fs::create_directories(e / "sub");
    touch(e / "sub" / "ro.txt", "keep");
    touch(e / "one.txt", "keep");
    fs::create_directory_symlink(e / "sub", c / "rolink");
    fs::create_symlink(e / "one.txt", c / "one.txt");
    fs::path out = base / "outside";
    fs::create_directories(out);
    fs::create_directory_symlink(out, c / "out");
    int h;
    std::vector<WriteCall> cases = {
        {"unlink", [&] { return dos_unlink("C:\\ROLINK\\RO.TXT"); }},
        {"creat over", [&] { return dos_creat("C:\\ROLINK\\RO.TXT", 0, &h); }},
        {"creat new", [&] { return dos_creat("C:\\ROLINK\\NEW.TXT", 0, &h); }},
        {"open", [&] { return dos_open("C:\\ROLINK\\RO.TXT", DOSOPEN_RDWR, &h); }},
        {"mkdir", [&] { return dos_mkdir("C:\\ROLINK\\D"); }},
        {"rename", [&] { return dos_rename("C:\\ROLINK\\RO.TXT", "C:\\ROLINK\\X.TXT"); }},
        {"setattr", [&] { return dos_setattr("C:\\ROLINK\\RO.TXT", DOSATTR_HIDDEN); }},
        {"file link open", [&] { return dos_open("C:\\ONE.TXT", DOSOPEN_WRITE, &h); }},
        {"file link creat", [&] { return dos_creat("C:\\ONE.TXT", 0, &h); }},
    };
    expectwriteprotected(cases);
    EXPECT_EQ(readfile(e / "sub" / "ro.txt"), "keep");
    EXPECT_EQ(readfile(e / "one.txt"), "keep");
    EXPECT_FALSE(fs::exists(e / "sub" / "new.txt"));
    EXPECT_FALSE(fs::exists(e / "sub" / "d"));
    ASSERT_EQ(dos_open("C:\\ROLINK\\RO.TXT", DOSOPEN_READ, &h), 0);
    dos_close(h);
    // Outside every drive a link is followed as it leads.
    ASSERT_EQ(dos_creat("C:\\OUT\\NEW.TXT", 0, &h), 0);
    dos_close(h);
    EXPECT_TRUE(fs::exists(out / "new.txt"));
    EXPECT_EQ(dos_unlink("C:\\OUT\\NEW.TXT"), 0);
}

// What a folder is remembered as never outlives a link changed by another program.
TEST_F(Dos, WriteProtectionSeesALinkChangedToLeadElsewhere) {
    fs::path out = base / "outside";
    fs::create_directories(out / "sub");
    fs::create_directories(e / "sub");
    fs::create_directory_symlink(out, c / "lnk");
    int h;
    ASSERT_EQ(dos_creat("C:\\LNK\\SUB\\ONE.TXT", 0, &h), 0);
    dos_close(h);
    fs::remove(c / "lnk");
    fs::create_directory_symlink(e, c / "lnk");
    expectwriteprotected({{"creat through the changed link",
                           [&] { return dos_creat("C:\\LNK\\SUB\\TWO.TXT", 0, &h); }}});
    EXPECT_FALSE(fs::exists(e / "sub" / "two.txt"));
}

TEST_F(Dos, HostIoErrorsAreReadAndWriteFaults) {
    // The first page of a process's memory cannot be read or written: EIO.
    ::setenv("DOSDRIVES", "P=/proc/self;Z=", 1);
    dos_reset();
    dos_setvect24(scripted);
    int h;
    ASSERT_EQ(dos_open("P:\\MEM", DOSOPEN_RDWR, &h), 0);
    char buf[16];
    unsigned done;
    g_answers = {CRIT_RETRY, CRIT_FAIL};
    EXPECT_EQ(dos_read(h, buf, sizeof buf, &done), DOSERR_FAIL24);
    ASSERT_EQ(g_crits.size(), 2u);
    EXPECT_EQ(g_crits[0].code, 11);
    EXPECT_EQ(g_crits[0].drive, 15);
    EXPECT_EQ(g_crits[0].flags & 1, 0);
    g_crits.clear();
    g_answers = {CRIT_IGNORE};
    EXPECT_EQ(dos_write(h, "x", 1, &done), DOSERR_WRITEFAULT);
    ASSERT_EQ(g_crits.size(), 1u);
    EXPECT_EQ(g_crits[0].code, 10);
    EXPECT_EQ(g_crits[0].flags & 1, 1);
    dos_close(h);
}

TEST_F(Dos, Dos2TakesFailAsAbortAndOffersIgnore) {
    ::setenv("DOSVER", "2.11", 1);
    dos_reset();
    EXPECT_EQ(dos_version(), 2u | (11u << 8));
    dos_setvect24(scripted);
    g_answers = {CRIT_IGNORE};
    char buf[64];
    EXPECT_EQ(dos_getcwd(1, buf), DOSERR_NOTREADY);
    ASSERT_EQ(g_crits.size(), 1u);
    EXPECT_EQ(g_crits[0].flags & 0x08, 0);   // no FAIL under DOS 2
    ::unsetenv("DOSVER");
    dos_reset();
    EXPECT_EQ(dos_version(), 3u | (30u << 8));
    EXPECT_EQ(dos_major(), 3);
}

TEST_F(Dos, VolumeLabels) {
    char label[12];
    ASSERT_EQ(dos_getlabel(3, label), 0);
    EXPECT_STREQ(label, "");
    ASSERT_EQ(dos_setlabel(3, "work disk"), 0);
    dos_reset();
    ASSERT_EQ(dos_getlabel(3, label), 0);
    EXPECT_STREQ(label, "WORK DISK");
    ASSERT_EQ(dos_setlabel(3, "ELEVENCHARSX"), 0);
    ASSERT_EQ(dos_getlabel(3, label), 0);
    EXPECT_STREQ(label, "ELEVENCHARS");
    auto l = find("C:\\*.*", DOSATTR_LABEL);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].name, "ELEVENCH.ARS");
    ASSERT_EQ(dos_setlabel(3, ""), 0);
    ASSERT_EQ(dos_getlabel(3, label), 0);
    EXPECT_STREQ(label, "");
    // Where the file system keeps no extended attributes, the label lives in the state.
    ASSERT_EQ(dos_setlabel(14, "plain"), 0);
    ASSERT_EQ(dos_getlabel(14, label), 0);
    EXPECT_STREQ(label, "PLAIN");
}

TEST_F(Dos, DiskFigures) {
    unsigned avail, bytes, total;
    unsigned spc = dos_diskfree(18, &avail, &bytes, &total);   // R: a RAM disk
    EXPECT_EQ(spc, 1u);
    EXPECT_EQ(bytes, 512u);
    EXPECT_LE(avail, total);
    EXPECT_LE(total, 65535u);
    spc = dos_diskfree(3, &avail, &bytes, &total);
    EXPECT_GE(spc * bytes, 2048u);   // a fixed disk
    EXPECT_LE(avail, total);
    EXPECT_EQ(dos_diskfree(2, &avail, &bytes, &total), 0xFFFFu);
    EXPECT_EQ(dos_diskfree(0, &avail, &bytes, &total), spc);   // the default drive: C:
}

TEST_F(Dos, MemoryArena) {
    unsigned s1, seg, big = 0, s2, s3;
    EXPECT_EQ(dos_allocmem(0xFFFF, &seg, &big), DOSERR_NOMEM);
    unsigned all = big;
    EXPECT_GT(all * 16u, 400u * 1024u);
    EXPECT_LT(all * 16u, 640u * 1024u);
    ASSERT_EQ(dos_allocmem(0x1000, &s1, &big), 0);
    ASSERT_EQ(dos_allocmem(0x2000, &s2, &big), 0);
    ASSERT_EQ(dos_allocmem(0x1000, &s3, &big), 0);
    EXPECT_EQ(s2, s1 + 0x1001);
    dos_allocmem(0xFFFF, &seg, &big);
    EXPECT_EQ(big, all - 0x4003);
    // The memory is real: a block can be written whole.
    std::memset(dos_segptr(s2), 0xAB, 0x2000 * 16);
    EXPECT_EQ(dos_ptrseg(dos_segptr(s2) + 17), s2 + 1);
    // Freeing the middle block leaves the top as the largest.
    ASSERT_EQ(dos_freemem(s2), 0);
    dos_allocmem(0xFFFF, &seg, &big);
    EXPECT_EQ(big, all - 0x4003);
    EXPECT_EQ(dos_freemem(s2 + 5), DOSERR_BLOCK);
    // Growing into the free block after it, and past what is free.
    ASSERT_EQ(dos_allocmem(0x10, &seg, &big), 0);
    EXPECT_EQ(seg, s2);   // first fit
    unsigned room = 0;
    EXPECT_EQ(dos_setblock(seg, 0x3000, &room), DOSERR_NOMEM);
    EXPECT_EQ(room, 0x2000u);
    ASSERT_EQ(dos_setblock(seg, 0x2000, &room), 0);
    ASSERT_EQ(dos_freemem(s3), 0);
    ASSERT_EQ(dos_freemem(seg), 0);
    ASSERT_EQ(dos_freemem(s1), 0);
    dos_allocmem(0xFFFF, &seg, &big);
    EXPECT_EQ(big, all);   // all given back, and joined again
    ASSERT_EQ(dos_setblock(dos_pspseg(), 0x800, &room), 0);   // the program shrinks itself
    dos_allocmem(0xFFFF, &seg, &big);
    EXPECT_EQ(big, all + 0x800);
    EXPECT_EQ(bios_memsize(), 640u);
    EXPECT_EQ(bios_machineid(), 0xFCu);
}

TEST_F(Dos, ParseFcb) {
    struct Case {
        const char* text;
        int flags;
        int result;
        int drive;
        const char* name;
        const char* rest;
    } cases[] = {
        {"foo.txt", 0, 0, 0, "FOO     TXT", ""},
        {" c:*.c rest", 1, 1, 3, "????????C  ", " rest"},
        {";a:x", 1, 0, 1, "X          ", ""},
        {"q:x.y", 0, 0xFF, 17, "X       Y  ", ""},
        {"longfilename.text/p", 0, 0, 0, "LONGFILETEX", "/p"},
        {"ab?", 0, 1, 0, "AB?        ", ""},
        {"", 0, 0, 0, "           ", ""},
    };
    for (const Case& k : cases) {
        uint8_t fcb[37];
        std::memset(fcb, 0xEE, sizeof fcb);
        const char* end;
        EXPECT_EQ(dos_parsefcb(k.text, k.flags, fcb, &end), k.result) << k.text;
        EXPECT_EQ(fcb[0], k.drive) << k.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(fcb + 1), 11), k.name) << k.text;
        EXPECT_STREQ(end, k.rest) << k.text;
        EXPECT_EQ(fcb[12], 0xEE);
    }
    // Keeping the drive, name and extension that are there when none is given.
    uint8_t fcb[37];
    std::memcpy(fcb, "\x03OLDNAME EXT", 12);
    dos_parsefcb(".c", 2 | 4 | 8, fcb, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fcb), 12), "\x03OLDNAME C  ");
}

TEST_F(Dos, VectorsAndClock) {
    EXPECT_EQ(dos_getvect24(), scripted);
    EXPECT_EQ(reinterpret_cast<dos_crithandler>(dos_getvect(0x24)), scripted);
    EXPECT_EQ(dos_ctrlbreak(), 0);
    static int breaks;
    breaks = 0;
    dos_setvect23([] { return ++breaks, 0; });
    dos_ctrlbreak();
    EXPECT_EQ(breaks, 1);
    dos_setvect(0x60, reinterpret_cast<dos_vector>(&touch));
    EXPECT_EQ(dos_getvect(0x60), reinterpret_cast<dos_vector>(&touch));

    time_t before = ::time(nullptr);
    EXPECT_EQ(dos_settime(25, 0, 0, 0), 0xFF);
    EXPECT_EQ(dos_setdate(2023, 2, 29), 0xFF);
    ASSERT_EQ(dos_setdate(2024, 2, 29), 0);
    ASSERT_EQ(dos_settime(13, 45, 30, 50), 0);
    int y, mo, d, wd, h, mi, s, hs;
    dos_getdate(&y, &mo, &d, &wd);
    dos_gettime(&h, &mi, &s, &hs);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(mo, 2);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(wd, 4);   // a Thursday
    EXPECT_EQ(h, 13);
    EXPECT_EQ(mi, 45);
    EXPECT_LE(std::abs(::time(nullptr) - before), 2);   // the host's clock is untouched
}

// The shared state: a child program (this test binary again) sees the parent's drive
// and directories and clock, changes them, and the parent sees that after it returns.
TEST(DosChild, Helper) {
    if (!std::getenv("DOSTEST_CHILD"))
        GTEST_SKIP() << "run by DosShared";
    char buf[64];
    int bad = 0;
    if (dos_getdrive() != 17) bad |= 1;
    if (dos_getcwd(3, buf) || std::strcmp(buf, "SUB")) bad |= 2;
    int y;
    dos_getdate(&y, nullptr, nullptr, nullptr);
    if (y != 1999) bad |= 4;
    dos_setdrive(2);
    if (dos_chdir("C:\\SUB\\DEEPER")) bad |= 8;
    dos_setdate(2001, 1, 1);
    std::exit(bad ? 10 + bad : 0);
}

// However a program ends, its shared state leaves nothing behind: by default the state is
// a file with no name; a file named by DOSSTATE goes with the program that made it, on
// the fatal-signal path too, and only with that one (not with a child before it runs its
// program).
TEST_F(Dos, SharedStateLeavesNothingBehind) {
    fs::path tmp = base / "tmp";
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        dos_reset();
        dos_getdrive();
        char b = dos_childenv().size() == 1 ? 'y' : 'n';
        ssize_t n = ::write(ready[1], &b, 1);
        (void)n;
        ::pause();
        ::_exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    EXPECT_EQ(b, 'y');
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(tmp));

    fs::path named = base / "state";
    ::setenv("DOSSTATE", named.c_str(), 1);
    dos_reset();
    ASSERT_EQ(dos_childenv(), std::vector<std::string>{"DOSSTATE=" + named.string()});
    ASSERT_TRUE(fs::exists(named));
    pid = ::fork();
    if (pid == 0) {
        dos_sigcleanup();
        ::_exit(0);
    }
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(fs::exists(named));
    dos_sigcleanup();
    EXPECT_FALSE(fs::exists(named));
    ::unsetenv("DOSSTATE");
}

// DOSSTATE naming a file that is there and is not a state file: the file is left as it
// is, through the session and after it, and the state goes in a file of its own.
TEST_F(Dos, StateSettingNeverTakesSomebodysFile) {
    fs::path precious = base / "precious.txt";
    touch(precious, "my notes");
    fs::create_symlink(precious, base / "link");
    fs::create_directories(base / "folder");
    for (const fs::path& p : {precious, base / "link", base / "folder"}) {
        ::setenv("DOSSTATE", p.c_str(), 1);
        dos_reset();
        EXPECT_EQ(dos_getdrive(), 2) << p;
        std::vector<std::string> env = dos_childenv();
        ASSERT_EQ(env.size(), 1u) << p;
        EXPECT_NE(env[0], "DOSSTATE=" + p.string()) << p;
        ASSERT_EQ(dos_chdir("C:\\"), 0);
        dos_sigcleanup();
        dos_reset();
        EXPECT_EQ(readfile(precious), "my notes") << p;
        EXPECT_TRUE(fs::is_symlink(base / "link")) << p;
    }
    ::unsetenv("DOSSTATE");
}

TEST_F(Dos, SharedWithChildren) {
    fs::create_directories(c / "sub" / "deeper");
    ASSERT_EQ(dos_chdir("C:\\SUB"), 0);
    dos_setdrive(17);
    ASSERT_EQ(dos_setdate(1999, 6, 1), 0);
    std::vector<std::string> env = dos_childenv();
    ASSERT_EQ(env.size(), 1u);
    ASSERT_EQ(env[0].rfind("DOSSTATE=", 0), 0u);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DOSSTATE", env[0].c_str() + 9, 1);
        ::setenv("DOSTEST_CHILD", "1", 1);
        ::unsetenv("DOSDRIVES");   // the drive table comes from the state
        ::execl("/proc/self/exe", "child", "--gtest_filter=DosChild.Helper", nullptr);
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    dos_reloadstate();
    EXPECT_EQ(dos_getdrive(), 2);
    char buf[64];
    ASSERT_EQ(dos_getcwd(0, buf), 0);
    EXPECT_STREQ(buf, "SUB\\DEEPER");
    int y;
    dos_getdate(&y, nullptr, nullptr, nullptr);
    EXPECT_EQ(y, 2001);
}

}  // namespace
