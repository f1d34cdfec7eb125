// The machine's console in headless mode: video memory, the BIOS video and keyboard
// services, the keyboard hook, DOS console output; in tty mode (console output and
// input on someone else's terminal); the clean-up when a signal ends the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/console/console.h"

namespace {

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        mach_start(MACH_HEADLESS);
        bios_setmode(3);
        mach_setkbdhook(nullptr);
        mach_setidlehook(nullptr);
        while (mach_pendingkeys())
            bios_readkey();
    }
    static uint8_t ch(int r, int c) { return vram()[2 * (r * 80 + c)]; }
    static uint8_t at(int r, int c) { return vram()[2 * (r * 80 + c) + 1]; }
    static std::string row(int r) {
        std::string s;
        for (int c = 0; c < 80; ++c)
            s.push_back(static_cast<char>(ch(r, c)));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    static void fillrows() {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                vram()[2 * (r * 80 + c)] = static_cast<uint8_t>('A' + r);
                vram()[2 * (r * 80 + c) + 1] = static_cast<uint8_t>(r);
            }
    }
    static void cursor(int* r, int* c) { bios_getcursor(r, c, nullptr, nullptr); }
};

TEST_F(Console, SetModeClearsThePageAndResetsTheCursor) {
    fillrows();
    bios_setcursorpos(10, 20);
    bios_setcursortype(0x20, 0);
    bios_setmode(7);
    int cols = 0, page = -1, r, c, s, e;
    EXPECT_EQ(bios_getmode(&cols, &page), 7);
    EXPECT_EQ(cols, 80);
    EXPECT_EQ(page, 0);
    bios_getcursor(&r, &c, &s, &e);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(s, 11);
    EXPECT_EQ(e, 12);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(vram()[2 * i], ' ');
        ASSERT_EQ(vram()[2 * i + 1], 0x07);
    }
    bios_setmode(3);
    bios_getcursor(&r, &c, &s, &e);
    EXPECT_EQ(bios_getmode(nullptr, nullptr), 3);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(e, 7);
}

TEST_F(Console, CursorPositionShapeAndBorder) {
    int r, c, s, e;
    bios_setcursorpos(24, 79);
    bios_setcursortype(0, 14);
    bios_getcursor(&r, &c, &s, &e);
    EXPECT_EQ(r, 24);
    EXPECT_EQ(c, 79);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 14);
    bios_setcursortype(32, 0);
    bios_getcursor(nullptr, nullptr, &s, &e);
    EXPECT_EQ(s, 32);
    // Off the page (a way to hide the cursor): kept as given; output stays on the page.
    bios_setcursorpos(25, 0);
    bios_getcursor(&r, &c, nullptr, nullptr);
    EXPECT_EQ(r, 25);
    dos_conout('x');
    EXPECT_EQ(vram()[2 * (24 * 80)], 'x');
    bios_setborder(1);
    EXPECT_EQ(bios_getborder(), 1);
    bios_setborder(0);
}

TEST_F(Console, TeletypeControlsWrapAndScroll) {
    for (int i = 0; i < 2000; ++i)
        vram()[2 * i + 1] = 0x1E;
    dos_conputs("ab\bX\rC");
    EXPECT_EQ(row(0), "CX");
    dos_conputs("\r\n\tT");
    EXPECT_EQ(row(1), "        T");
    // BS at column 0 stays; BEL writes nothing and sounds.
    int bells = mach_belltally();
    dos_conputs("\r\b\a");
    EXPECT_EQ(mach_belltally(), bells + 1);
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 0);
    // A character in the last column wraps to the next line.
    bios_setcursorpos(2, 79);
    bios_teletype('W');
    cursor(&r, &c);
    EXPECT_EQ(ch(2, 79), 'W');
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 0);
    // At the bottom the page scrolls; the new line takes the attribute under the cursor.
    vram()[2 * (24 * 80 + 0) + 1] = 0x4F;
    bios_setcursorpos(24, 0);
    dos_conputs("last\r\n");
    EXPECT_EQ(row(23), "last");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(at(24, 0), 0x4F);
    EXPECT_EQ(at(24, 79), 0x4F);
    EXPECT_EQ(at(23, 5), 0x1E);
    EXPECT_EQ(ch(1, 79), 'W');  // row 2 moved up to row 1
    // Writing the last cell of the page scrolls too.
    bios_setcursorpos(24, 79);
    bios_teletype('Z');
    cursor(&r, &c);
    EXPECT_EQ(r, 24);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(ch(23, 79), 'Z');
    // Teletype writes the character only: the cell keeps its attribute.
    EXPECT_EQ(at(23, 79), 0x4F);
}

TEST_F(Console, ScrollWindow) {
    struct Case {
        const char* what;
        int up, lines, top, left, bottom, right;
        // expected character at (r, c) for probes
        int pr, pc;
        uint8_t want;
        uint8_t wantattr;
    };
    const Case cases[] = {
        {"up 1: row 6 moves to 5", 1, 1, 5, 10, 9, 19, 5, 10, 'A' + 6, 6},
        {"up 1: bottom row blank in attr", 1, 1, 5, 10, 9, 19, 9, 19, ' ', 0x70},
        {"up 1: outside the window untouched", 1, 1, 5, 10, 9, 19, 5, 20, 'A' + 5, 5},
        {"down 2: row 5 moves to 7", 0, 2, 5, 10, 9, 19, 7, 15, 'A' + 5, 5},
        {"down 2: top rows blank", 0, 2, 5, 10, 9, 19, 6, 10, ' ', 0x70},
        {"lines 0 clears the window", 1, 0, 5, 10, 9, 19, 7, 12, ' ', 0x70},
        {"more lines than the window clears it", 0, 30, 5, 10, 9, 19, 5, 10, ' ', 0x70},
        {"window clipped to the page", 1, 1, 20, 70, 40, 120, 24, 79, ' ', 0x70},
        {"clipped window moved", 1, 1, 20, 70, 40, 120, 23, 79, 'A' + 24, 24},
    };
    for (const Case& k : cases) {
        fillrows();
        bios_scroll(k.up, k.lines, 0x70, k.top, k.left, k.bottom, k.right);
        EXPECT_EQ(ch(k.pr, k.pc), k.want) << k.what;
        EXPECT_EQ(at(k.pr, k.pc), k.wantattr) << k.what;
    }
}

TEST_F(Console, VidCopyBothWaysAndClipped) {
    uint8_t buf[8] = {'h', 0x1F, 'i', 0x2E, 0, 0, 0, 0};
    mach_vidcopy(1998, buf, 4, 1);  // only 2 cells fit
    EXPECT_EQ(ch(24, 78), 'h');
    EXPECT_EQ(at(24, 79), 0x2E);
    uint8_t back[8];
    std::memset(back, 0xEE, sizeof back);
    mach_vidcopy(1998, back, 4, 0);
    EXPECT_EQ(std::memcmp(back, buf, 4), 0);
    EXPECT_EQ(back[4], 0xEE);
    mach_vidcopy(2000, buf, 1, 1);  // beyond the page: nothing
}

TEST_F(Console, KeyQueueHoldsFifteenAndBeepsWhenFull) {
    int bells = mach_belltally();
    for (int i = 0; i < 16; ++i)
        mach_pushkey(static_cast<uint16_t>(0x1E61 + i));
    EXPECT_EQ(mach_pendingkeys(), 15);
    EXPECT_EQ(mach_belltally(), bells + 1);
    uint16_t k = 0;
    EXPECT_EQ(bios_keyready(&k), 1);
    EXPECT_EQ(k, 0x1E61);
    EXPECT_EQ(mach_pendingkeys(), 15);  // keyready leaves it
    EXPECT_EQ(bios_readkey(), 0x1E61);
    while (mach_pendingkeys() > 1)
        bios_readkey();
    EXPECT_EQ(bios_readkey(), 0x1E61 + 14);
    EXPECT_EQ(bios_keyready(&k), 0);
}

TEST_F(Console, BytesGoThroughTheDecoder) {
    mach_pushbytes("\x1b[A\x1b", 4);
    ASSERT_EQ(mach_pendingkeys(), 2);
    EXPECT_EQ(bios_readkey(), 0x4800);
    EXPECT_EQ(bios_readkey(), 0x011B);
}

int g_seen;
int keep_alt_enter(uint16_t key) {
    ++g_seen;
    return key == 0x1C00 && (bios_shiftflags() & 0x08);
}

TEST_F(Console, HookSeesEveryKeyAndMayKeepIt) {
    g_seen = 0;
    kbd_hook old = mach_setkbdhook(keep_alt_enter);
    EXPECT_EQ(old, nullptr);
    mach_pushkey(0x1C0D);
    mach_pushbytes("\x1b\r", 2);
    mach_pushkey(0x1C00);
    EXPECT_EQ(g_seen, 3);
    EXPECT_EQ(mach_pendingkeys(), 1);
    EXPECT_EQ(bios_readkey(), 0x1C0D);
    EXPECT_EQ(mach_setkbdhook(nullptr), keep_alt_enter);
}

int g_idlecalls;
void answer_once() {
    if (g_idlecalls++ == 0)
        mach_pushkey(0x011B);
}

TEST_F(Console, IdleHookAnswersAndNoKeyEndsWith99) {
    g_idlecalls = 0;
    mach_setidlehook(answer_once);
    EXPECT_EQ(bios_readkey(), 0x011B);
    EXPECT_EXIT(bios_readkey(), ::testing::ExitedWithCode(99), "");
    mach_setidlehook(nullptr);
    EXPECT_EXIT(bios_readkey(), ::testing::ExitedWithCode(99), "");
}

// The settings are read when the console first starts, so each case runs in a
// process of its own.
void video_is(const char* setting, unsigned equipment, int mode, int cursor_start) {
    setenv("DOSVIDEO", setting, 1);
    mach_start(MACH_HEADLESS);
    int s = 0;
    bios_getcursor(nullptr, nullptr, &s, nullptr);
    bool ok = bios_equipment() == equipment && bios_getmode(nullptr, nullptr) == mode &&
              s == cursor_start;
    std::exit(ok ? 0 : 1);
}

TEST(ConsoleSettings, DosVideoChoosesTheAdapter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(video_is("mono", 0x31, 7, 11), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(video_is("MONO", 0x31, 7, 11), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(video_is("vga", 0x21, 3, 6), ::testing::ExitedWithCode(0), "");
}

// A program of the machine on someone else's terminal (tty mode): its console output is
// text for that terminal, escape sequences included, and its input is what comes in.
// Here the input is a pipe that holds one key and then ends; the output goes to a file
// named after the test's process (the parent of this one).
std::string ttyout(pid_t test) { return "/tmp/vantor-ttyout-" + std::to_string(test); }

void tty_program() {
    std::string outpath = ttyout(getppid());
    int in[2];
    if (pipe(in) != 0 || write(in[1], "a", 1) != 1)
        std::exit(10);
    close(in[1]);
    dup2(in[0], 0);
    std::fflush(stdout);  // the test program's own lines stay on its output
    int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    setenv("LC_ALL", "C.UTF-8", 1);  // a terminal that takes UTF-8
    mach_start(MACH_TTY);
    // CLS and a prompt with $e as the command processor writes them.
    dos_conputs("\x1b[2J\x1b[H\x1b[1mC:\\>\x1b[0m\t\x82\r\n");
    uint16_t k = 0;
    if (!bios_keyready(&k) || (k & 0xFF) != 'a' || (bios_readkey() & 0xFF) != 'a')
        std::exit(11);
    // The input has ended: no key waits, and asking again does not end the program ...
    if (bios_keyready(&k) || bios_keyready(&k))
        std::exit(12);
    dos_conputs("still here");
    // ... but waiting for a key does.
    bios_readkey();
    std::exit(13);
}

TEST(ConsoleTty, EscapesReachTheTerminalAndEndedInputIsNoKey) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = ttyout(getpid());
    EXPECT_EXIT(tty_program(), ::testing::ExitedWithCode(1), "the terminal's input has ended");
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    unlink(path.c_str());
    EXPECT_EQ(ss.str(), "\x1b[2J\x1b[H\x1b[1mC:\\>\x1b[0m\t\xc3\xa9\r\nstill here");
}

// Files registered for removal when a signal ends the program, named after the test
// process: a threadsafe death test runs the test again in a child, whose files must
// have the parent's names so that the parent takes every one of them away.
std::string sigfile(int k) {
    pid_t test = GTEST_FLAG_GET(internal_run_death_test).empty() ? getpid() : getppid();
    return "/tmp/vantor-sigclean-" + std::to_string(test) + "-" + std::to_string(k);
}

enum { SC_TERM, SC_HUP, SC_FORGOTTEN, SC_FORKED, SC_IGNORED };

void signal_case(int k) {
    std::string path = sigfile(k);
    if (k == SC_IGNORED)
        signal(SIGHUP, SIG_IGN);  // started under nohup
    if (mach_onsignal_unlink(path.c_str()) != 0)
        std::exit(20);
    switch (k) {
    case SC_TERM: raise(SIGTERM); break;
    case SC_HUP: raise(SIGHUP); break;
    case SC_FORGOTTEN:
        mach_onsignal_forget(path.c_str());
        raise(SIGTERM);
        break;
    case SC_FORKED: {
        pid_t pid = fork();
        if (pid == 0)
            raise(SIGTERM);  // a child forked from the owner ends by the signal
        int st = 0;
        waitpid(pid, &st, 0);
        std::exit(WIFSIGNALED(st) ? 0 : 21);
    }
    case SC_IGNORED: raise(SIGHUP); std::exit(0);
    }
    std::exit(22);
}

TEST(ConsoleSignals, RegisteredFilesGoWhenASignalEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct {
        const char* what;
        int k;
        int sig;    // the signal that ends the program, or 0 for exit code 0
        bool gone;  // the file is removed
    } cases[] = {
        {"SIGTERM", SC_TERM, SIGTERM, true},
        {"SIGHUP", SC_HUP, SIGHUP, true},
        {"forgotten again", SC_FORGOTTEN, SIGTERM, false},
        {"a forked child's end", SC_FORKED, 0, false},
        {"an ignored SIGHUP stays ignored", SC_IGNORED, 0, false},
    };
    for (const auto& c : cases) {
        std::string path = sigfile(c.k);
        std::ofstream(path) << "state";
        if (c.sig)
            EXPECT_EXIT(signal_case(c.k), ::testing::KilledBySignal(c.sig), "") << c.what;
        else
            EXPECT_EXIT(signal_case(c.k), ::testing::ExitedWithCode(0), "") << c.what;
        EXPECT_EQ(access(path.c_str(), F_OK) != 0, c.gone) << c.what;
        unlink(path.c_str());
    }
    EXPECT_EQ(mach_onsignal_unlink(""), -1);
    EXPECT_EQ(mach_onsignal_unlink(std::string(5000, 'x').c_str()), -1);
}

TEST(ConsoleSettings, ExitRunsInHeadlessMode) {
    EXPECT_EXIT(mach_exit(7), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT({ mach_errout("boom"); std::exit(3); }, ::testing::ExitedWithCode(3), "boom");
}

}  // namespace
