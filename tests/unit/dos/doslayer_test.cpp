// The shell's DOS layer on the machine over temporary directories: the retry loop and
// the RETRY/CANCEL dialog, critflag and _OSERR, the drive table, the guard against a
// phantom drive B, the last drive, disk figures, memory, paths and DOS 2 behaviour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dos/dos.h"
#include "toolkit/message.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "screen/display.h"
#include "screen/vscreen.h"
#include "tests/unit/headless.h"

namespace fs = std::filesystem;

namespace {

// Calls the DOS layer over drives that are host directories made afresh for each test, and answers
// its error dialogs from a script. machine() puts the drive table into DOSDRIVES and rebuilds the
// layer's state from it. script() queues keys and installs idle(), which runs when the program
// waits for a key, records the screen and pushes the next key. A test therefore calls script()
// before a call that may ask, then checks the result, the number and text of the shots, and
// critflag. The queue, the shots and the layer's flags are globals, so they carry over unless
// reset.
const uint16_t ENTER = 0x1C0D, ESC = 0x011B;

// Keys handed over one at a time when the program waits for one; the screen is kept at
// every wait, and an action may run before the key is given (the user "inserts the
// diskette").
struct Step {
    // BIOS form, scan code in the high byte and character in the low one: ENTER is 0x1C and 0x0D.
    // A plain 'R' leaves the scan code zero.
    uint16_t key;
    std::function<void()> before;
};
std::vector<Step> g_steps;
size_t g_next;
std::vector<std::string> g_shots;   // the screen's text at each wait, rows joined by '\n'

using headless::screentext;

// When the script has run out, the shot is still kept but no key is pushed, so a question nobody
// expected shows up as an extra entry in g_shots.
void idle() {
    g_shots.push_back(screentext());
    if (g_next < g_steps.size()) {
        Step& s = g_steps[g_next++];
        // The action must come before the key: once RETRY is pushed the layer tries the drive
        // again, and the directory has to be there by then.
        if (s.before)
            s.before();
        mach_pushkey(s.key);
    }
}

// Clearing the shots makes their count refer only to the calls that follow. An empty script is
// useful too: g_shots staying empty then proves that nothing was asked.
void script(std::vector<Step> steps) {
    g_steps = std::move(steps);
    g_next = 0;
    g_shots.clear();
    mach_setidlehook(idle);
}

bool shows(const std::string& shot, const char* text) { return shot.find(text) != std::string::npos; }

class Layer : public ::testing::Test {
protected:
    fs::path base, c, a, e, r, f;
    fs::path oldcwd;

    // The machine and the screen are started once for the whole suite; what a single test changes
    // is put back by SetUp() and TearDown().
    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
    }
    // The order matters: DOSDRIVES is set before dos_reset(), and the critical error handler is
    // off while drvinit() builds the table, then goes back in once the asking routine is set. A
    // test that changes DOSVER calls this again.
    void machine(const std::string& extra = "") {
        // SetUp() creates no directory for F:, so F: stands for a removable drive that is empty
        // while the table is built, whereas A: has its diskette at that moment.
        std::string dtab = "C=" + c.string() + ";A=" + a.string() + ",removable;E=" + e.string() +
                           ",readonly;F=" + f.string() + ",removable;R=" + r.string() + ",ram;Z=" + extra;
        ::setenv("DOSDRIVES", dtab.c_str(), 1);
        dos_reset();
        crithook(0);
        drvinit();
        setcritask(TKcritask);
        crithook(1);
    }
    void SetUp() override {
        char tmpl[] = "/tmp/doslayerXXXXXX";
        base = ::mkdtemp(tmpl);
        c = base / "c";
        a = base / "floppy";
        f = base / "floppy2";
        e = base / "ro";
        r = base / "ram";
        fs::create_directories(c / "src");
        fs::create_directories(e);
        fs::create_directories(r);
        fs::create_directories(a);   // A: has a diskette while the table is built
        ::unsetenv("DOSVER");
        ::unsetenv("DOSSTATE");
        oldcwd = fs::current_path();
        // Tests that use bare names such as X.TXT count on the host's current directory being SRC
        // on drive C:.
        fs::current_path(c / "src");
        machine();
        // The diskette is taken out only after the table is built, so A: is a known drive that
        // isn't ready when a test begins.
        fs::remove_all(a);
        critflag = 0;
    }
    void TearDown() override {
        mach_setidlehook(nullptr);
        crithook(0);
        // The current directory is moved out of the temporary tree before the tree is deleted. The
        // error_code form of remove_all() keeps a failed removal from throwing.
        fs::current_path(oldcwd);
        dos_reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

TEST_F(Layer, DriveTableAndPhantomB) {
    EXPECT_EQ(drvvalid('A'), 1);   // a floppy drive, diskette or not
    EXPECT_EQ(drvvalid('b'), 0);   // one diskette drive: no B
    EXPECT_EQ(drvvalid('C'), 1);
    EXPECT_EQ(drvvalid('D'), 0);
    EXPECT_EQ(drvvalid('E'), 1);
    EXPECT_EQ(drvvalid('F'), 0);   // its probe found no diskette, quietly
    EXPECT_EQ(drvvalid('R'), 1);
    EXPECT_EQ(drvvalid('Z'), 0);
    EXPECT_EQ(drvvalid('@'), 0);
    // Every path operation on B: is refused without a word from DOS.
    script({});
    EXPECT_EQ(driveok("b:x"), 0);
    EXPECT_EQ(driveok("C:x"), 1);
    EXPECT_EQ(dosmkdir("B:\\X"), -1);
    EXPECT_EQ(doschdir("b:\\"), -1);
    EXPECT_EQ(dosopen("B:X", O_RDONLY, 0), -1);
    EXPECT_EQ(getmode("B:X", nullptr), -1);
    // Here the phantom drive is in the second name, so checking the first one alone would not be
    // enough.
    EXPECT_EQ(dosrename("C:X", "B:X"), -1);
    EXPECT_EQ(dosfopen("B:X", "r"), nullptr);
    EXPECT_TRUE(g_shots.empty());
    EXPECT_EQ(critflag, 0);
}

TEST_F(Layer, MissingDisketteAsksRetryOrCancel) {
    // RETRY after the diskette is in returns the directory.
    script({{'R', [&] { fs::create_directories(a); }}});
    EXPECT_STREQ(dosgetcwd('a'), "\\");
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_TRUE(shows(g_shots[0], "The drive isn't ready.  If it's a diskette drive, chances are"));
    EXPECT_TRUE(shows(g_shots[0], "there's no diskette in the drive, or the latch isn't secured."));
    EXPECT_TRUE(shows(g_shots[0], "Do you want to retry or cancel the operation?"));
    EXPECT_TRUE(shows(g_shots[0], "RETRY"));
    EXPECT_TRUE(shows(g_shots[0], "CANCEL"));
    EXPECT_EQ(critflag, 0);

    // RETRY while it is still out asks again; CANCEL (or Esc) gives "." and DOSCANCELLED.
    fs::remove_all(a);
    // ENTER answers RETRY; the directory is still missing, so the question comes a second time and
    // 'c' cancels it. That makes two shots.
    script({{ENTER, nullptr}, {'c', nullptr}});
    EXPECT_STREQ(dosgetcwd('A'), ".");
    EXPECT_EQ(g_shots.size(), 2u);
    EXPECT_EQ(critflag, 1);
    // 83 is the DOS error for an operation failed by the critical error handler; criterrcode keeps
    // the cause, 2 for a drive that isn't ready.
    EXPECT_EQ(_OSERR, 83);
    EXPECT_EQ(criterrcode, 2);
    struct Case {
        const char* what;
        std::function<int()> call;
        int cancelled;
    } cases[] = {
        {"chdir", [] { return doschdir("A:\\"); }, DOSCANCELLED},
        {"mkdir", [] { return dosmkdir("A:\\D"); }, DOSCANCELLED},
        {"open", [] { return dosopen("A:\\X", O_RDONLY, 0); }, DOSCANCELLED},
        {"getmode", [] { return getmode("A:\\X", nullptr); }, DOSCANCELLED},
        {"access", [] { return dos::access("A:\\X", 0); }, DOSCANCELLED},
        {"diskfree", [] { long x, y, z; return dosdiskfree('A', &x, &y, &z); }, DOSCANCELLED},
        {"getdrive after", [] { return dosgetdrive(); }, 'C'},
    };
    // Each row gets a new script with one Esc, so a key left unused by one call can't reach the
    // next. The last row shows that the cancelled calls on A: have left C: the current drive.
    for (auto& k : cases) {
        script({{ESC, nullptr}});
        EXPECT_EQ(k.call(), k.cancelled) << k.what;
    }
    // A FILE pointer can't carry DOSCANCELLED, so the single shot is what tells a cancelled open
    // from a plain failure.
    script({{ESC, nullptr}});
    EXPECT_EQ(dosfopen("A:\\X", "r"), nullptr);
    EXPECT_EQ(g_shots.size(), 1u);
    // The removable-media question needs no diskette.
    EXPECT_EQ(dosremovable('A'), 1);
    EXPECT_EQ(dosremovable('C'), 0);
    EXPECT_EQ(dosremovable('B'), 0);
}

TEST_F(Layer, WriteProtectedDrive) {
    script({{'C', nullptr}});
    EXPECT_EQ(dosmkdir("E:\\NEW"), DOSCANCELLED);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_TRUE(shows(g_shots[0], "You are trying to write on a protected diskette."));
    EXPECT_TRUE(shows(g_shots[0], "Remove the tape over the notch, or insert a writable diskette."));
    // DOS names in upper case become lower case on the host, hence "new" for NEW.
    EXPECT_FALSE(fs::exists(e / "new"));
    // Zero is a real code here, write protection. Whether an error is pending is told by critflag,
    // not by this value.
    EXPECT_EQ(criterrcode, 0);
}

TEST_F(Layer, CriticalErrorLines) {
    struct Case {
        int code;
        const char* line;
    } cases[] = {{1, "Unknown unit."}, {12, "General failure."}, {13, "Unknown critical error."},
                 {200, "Unknown critical error."},
                 {11, "There was a read fault on the drive.  If the problem persists,"}};
    for (const Case& k : cases) {
        // 3 is the value criterr() itself leaves in critflag, so an error is made pending without
        // a failing drive. After the notice critcancel() brings it down to 1.
        critflag = 3;
        criterrcode = static_cast<uint8_t>(k.code);
        script({{ENTER, nullptr}});
        EXPECT_EQ(critcancel(), 0);
        ASSERT_EQ(g_shots.size(), 1u) << k.code;
        EXPECT_TRUE(shows(g_shots[0], k.line)) << k.code;
        EXPECT_TRUE(shows(g_shots[0], "The operation will be cancelled.")) << k.code;
        EXPECT_FALSE(shows(g_shots[0], "RETRY")) << k.code;
        EXPECT_EQ(critflag, 1);
        EXPECT_EQ(_OSERR, 83);
    }
    // Nothing pending: the notice, and nothing to retry.
    critflag = 0;
    script({{ENTER, nullptr}});
    EXPECT_EQ(critpending(), 0);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_TRUE(shows(g_shots[0], "No error has occurred - ignore this message."));
}

TEST_F(Layer, HandlerOnlyRecords) {
    setcritask(TKcritask);
    // machine() has already installed the handler, so this is a repeated install. Were the vector
    // saved again, criterr would be saved as its own predecessor, and crithook(0) would put it
    // back instead of removing it.
    crithook(1);   // twice: the vector saved the first time is kept
    crithook(0);
    EXPECT_NE(dos_getvect24(), criterr);
    setcritask(TKcritask);
    crithook(1);
    EXPECT_EQ(dos_getvect24(), criterr);
    critflag = 0;
    // The handler is called directly with no script: it returns its answer and leaves the code and
    // flag for the layer, which asks later.
    EXPECT_EQ(criterr(7, 0, 0x38), CRIT_FAIL);
    EXPECT_EQ(critflag, 3);
    EXPECT_EQ(criterrcode, 7);
    critflag = 0;
}

TEST_F(Layer, Dos2Behaviour) {
    ::setenv("DOSVER", "2.11", 1);
    // The diskette is put back because machine() builds the table again, now under DOSVER, and is
    // removed afterwards as in SetUp().
    fs::create_directories(a);
    machine();
    fs::remove_all(a);
    EXPECT_EQ(drvvalid('A'), 1);
    EXPECT_EQ(criterr(2, 0, 0), CRIT_IGNORE);   // DOS 2 has no FAIL
    // The direct call to criterr() left an error pending; it is cleared so that the calls below
    // start clean.
    critflag = 0;
    std::ofstream(c / "src" / "x.txt") << "x";
    int attr = -1;
    EXPECT_EQ(getmode("X.TXT", &attr), 0);
    EXPECT_EQ(attr, DOSATTR_ARCH);
    EXPECT_EQ(getmode("NONE.TXT", &attr), -1);
    EXPECT_EQ(getmode("C:\\NODIR\\X", &attr), -1);
    EXPECT_EQ(setmode("NONE.TXT", 0), -1);
    EXPECT_EQ(setmode("X.TXT", DOSATTR_RDONLY), 0);
    EXPECT_EQ(getmode("X.TXT", &attr), 0);
    EXPECT_EQ(attr, DOSATTR_RDONLY);
    // An ignored critical error still fails, with the question first.
    script({{'C', nullptr}});
    EXPECT_EQ(getmode("A:\\X", &attr), DOSCANCELLED);
    EXPECT_EQ(g_shots.size(), 1u);
    script({{'R', [&] { fs::create_directories(a); }}});
    EXPECT_EQ(getmode("A:\\X", &attr), -1);   // now simply not there
    // Removable by cluster size under DOS 2: A and B always, a RAM disk too.
    EXPECT_EQ(dosremovable('A'), 1);
    EXPECT_EQ(dosremovable('R'), 1);
    EXPECT_EQ(dosremovable('C'), 0);
    ::unsetenv("DOSVER");
}

TEST_F(Layer, LastDrive) {
    EXPECT_EQ(doslastdrive(), 'R');
    struct Case {
        const char* dtab;
        int last;
    } cases[] = {{"A=,removable;C=%;Z=", 'C'},   // DOS counts five drives, C is the last there
                 {"A=,removable;C=%;E=%;Z=", 'E'},
                 {"C=%;Z=%", 'Z'}};
    for (const Case& k : cases) {
        std::string dtab = k.dtab;
        // Each '%' stands for the host directory of C:. The loop ends because the path put in
        // holds no '%' itself.
        for (size_t p; (p = dtab.find('%')) != std::string::npos;)
            dtab.replace(p, 1, c.string());
        ::setenv("DOSDRIVES", dtab.c_str(), 1);
        dos_reset();
        int cur = dosgetdrive();
        EXPECT_EQ(doslastdrive(), k.last) << k.dtab;
        // Finding the last drive must not leave another drive current.
        EXPECT_EQ(dosgetdrive(), cur) << k.dtab;
    }
}

TEST_F(Layer, DiskFreeArithmetic) {
    unsigned avail, bytes, total;
    // DOS numbers drives from A = 1, so R is 18. The raw cluster figures are the reference for the
    // byte counts below.
    unsigned spc = dos_diskfree(18, &avail, &bytes, &total);
    long fb, tb, cb;
    ASSERT_EQ(dosdiskfree('r', &fb, &tb, &cb), 0);
    EXPECT_EQ(cb, 512);   // a RAM disk: 512-byte clusters
    // The cast comes first so that the whole product is worked out as long and not as unsigned.
    EXPECT_EQ(fb, static_cast<long>(avail) * spc * bytes);
    EXPECT_EQ(tb, static_cast<long>(total) * spc * bytes);
    ASSERT_EQ(dosdiskfree('C', &fb, &tb, &cb), 0);
    EXPECT_GE(cb, 2048);
    EXPECT_LE(fb, tb);
    EXPECT_EQ(dosdiskfree('Q', &fb, &tb, &cb), -1);
}

TEST_F(Layer, Memory) {
    long largest = 0;
    EXPECT_EQ(dosmem(&largest), 640L * 1024);
    long before = largest;
    void* p = dosalloc(1600);   // 101 paragraphs, one more for its control block
    void* q = dosalloc(16);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    std::memset(p, 0x55, 1600);
    dosmem(&largest);
    // A block takes size / 16 + 1 paragraphs and one for its control block: 1600 bytes give 101 +
    // 1, 16 bytes give 2 + 1. That is 105 paragraphs, or 1680 bytes.
    EXPECT_EQ(largest, before - (101 + 1 + 2 + 1) * 16);
    EXPECT_EQ(dosfree(p), 0);
    EXPECT_EQ(dosfree(q), 0);
    dosmem(&largest);
    // Both blocks are free again and must have joined the rest, or the largest block would be
    // smaller than before.
    EXPECT_EQ(largest, before);
    EXPECT_EQ(dosalloc(700000u), nullptr);
    int local;
    EXPECT_EQ(dosfree(&local), -1);
}

TEST_F(Layer, Paths) {
    char out[FULLPATHLEN];
    ASSERT_EQ(doschdir("C:\\SRC"), 0);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"x.c", "C:\\SRC\\X.C"},       {"..\\Y", "C:\\Y"},          {"A:\\", "A:\\"},
                 {"C:\\A\\B\\..\\..\\X", "C:\\X"}, {"C:\\..\\X", "C:\\X"},     {".\\z", "C:\\SRC\\Z"},
                 {"c:/a/b", "C:\\A\\B"},          {"r:", "R:\\"},             {"\\..\\..", "C:\\"},
                 {".", "C:\\SRC"}};
    // Names need not exist: A: is empty and C:\A\B was never made. A ".." at the root stays there,
    // as C:\..\X gives C:\X.
    for (const Case& k : cases) {
        fullpath(k.in, out);
        EXPECT_STREQ(out, k.out) << k.in;
    }
    char p1[] = "C:\\DOS\\FORMAT.COM", p2[] = "A:X", p3[] = "NAME";
    EXPECT_STREQ(dos::basename(p1), "FORMAT.COM");
    // Comparing addresses shows that basename() returns a pointer into its argument, here just
    // past "A:", and not a copy.
    EXPECT_EQ(dos::basename(p2), p2 + 2);
    EXPECT_EQ(dos::basename(p3), p3);
    EXPECT_STREQ(dosgetcwd('c'), "\\SRC");
    // An unknown drive gives an empty string, unlike the "." of a cancelled question.
    EXPECT_STREQ(dosgetcwd('Q'), "");
    ASSERT_EQ(doschdir("C:\\..\\.."), 0);
    EXPECT_STREQ(dosgetcwd('C'), "\\");
    EXPECT_EQ(doschdir("NOWHERE"), -1);
    EXPECT_EQ(dossetdrive('r'), 'R');
    EXPECT_EQ(dosgetdrive(), 'R');
    dossetdrive('C');
}

TEST_F(Layer, FilesThroughTheLayer) {
    int h = dosopen("NEW.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(h, 0);
    EXPECT_EQ(doswrite(h, "abc", 3), 3);
    // A DOS write of zero bytes cuts the file at the current position. From position 1 that would
    // leave only "a", which the read of three bytes below would reveal.
    ASSERT_EQ(dos_lseek(h, 1, DOSSEEK_SET, nullptr), 0);
    EXPECT_EQ(doswrite(h, "", 0), 0);   // writes nothing: the file is not cut
    EXPECT_EQ(doswrite(19, "", 0), -1);   // no such handle
    uint16_t d = 0, t = 0;
    EXPECT_EQ(dosgetftime(h, &d, &t), 0);
    EXPECT_NE(d, 0);
    // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below:
    // 10, 1, 1 is 1 January 1990.
    EXPECT_EQ(dossetftime(h, (10u << 9) | (1u << 5) | 1u, 0), 0);
    EXPECT_EQ(dosclose(h), 0);
    EXPECT_TRUE(fs::exists(c / "src" / "new.txt"));
    h = dosopen("new.txt", O_RDONLY, 0);
    char buf[8];
    EXPECT_EQ(dosread(h, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(dosgetftime(h, &d, &t), 0);
    EXPECT_EQ(d, (10u << 9) | (1u << 5) | 1u);
    EXPECT_EQ(doswrite(h, "x", 1), -1);
    dosclose(h);
    EXPECT_EQ(dosopen("NONE.TXT", O_RDONLY, 0), -1);
    EXPECT_EQ(dosopen("NEW.TXT", O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
    // A mode without write permission gives the new file the read-only attribute, which then keeps
    // dosunlink() from deleting it.
    h = dosopen("RO.TXT", O_WRONLY | O_CREAT, 0444);
    ASSERT_GE(h, 0);
    dosclose(h);
    int attr;
    ASSERT_EQ(getmode("RO.TXT", &attr), 0);
    EXPECT_EQ(attr & DOSATTR_RDONLY, DOSATTR_RDONLY);
    EXPECT_EQ(dosunlink("RO.TXT"), -1);
    EXPECT_EQ(dos::access("RO.TXT", 0), 0);
    EXPECT_EQ(dos::access("GONE.TXT", 0), -1);
    ASSERT_EQ(dosmkdir("SUB"), 0);
    ASSERT_EQ(dosrename("NEW.TXT", "SUB\\MOVED.TXT"), 0);
    // A rename can't move a file to another drive.
    EXPECT_EQ(dosrename("SUB\\MOVED.TXT", "R:\\MOVED.TXT"), -1);
    EXPECT_EQ(dosrmdir("SUB"), -1);
    EXPECT_EQ(dosunlink("SUB\\MOVED.TXT"), 0);
    EXPECT_EQ(dosrmdir("SUB"), 0);
    FILE* fp = dosfopen("LIST.TXT", "w");
    ASSERT_NE(fp, nullptr);
    std::fputs("one\n", fp);
    std::fclose(fp);
    fp = dosfopen("list.txt", "r");
    ASSERT_NE(fp, nullptr);
    char line[16];
    EXPECT_NE(std::fgets(line, sizeof line, fp), nullptr);
    EXPECT_STREQ(line, "one\n");
    std::fclose(fp);
    long t0 = dostime();
    int hh, mm, ss, hs;
    dosgettime(&hh, &mm, &ss, &hs);
    // Both clocks count hundredths of a second since midnight, so the two readings may lie up to
    // two seconds apart.
    EXPECT_LT(std::labs(((hh * 60L + mm) * 60 + ss) * 100 + hs - t0), 200);
}

TEST_F(Layer, AccessBadModeEndsTheProgram) {
    // The call ends the process, so it runs in a child, whose exit code and error text are
    // checked.
    EXPECT_EXIT(dos::access("X", 1), ::testing::ExitedWithCode(1), "access - bad mode");
}

}  // namespace
