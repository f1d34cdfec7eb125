// The machine's load and execute, headless: host programs (the execfix fixture) run in
// the machine's pseudo-terminal with their screen in video memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/exec/exec.h"
#include "tests/unit/hostfile.h"

namespace {

std::string g_tmp;
const char* const kFix = "F:\\EXECFIX.EXE";

using hostfile::readfile;
using hostfile::splitlines;

void writefile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

struct Tail {
    uint8_t b[130];
    explicit Tail(const std::string& t) {
        b[0] = static_cast<uint8_t>(t.size());
        std::memcpy(b + 1, t.data(), t.size());
        b[1 + t.size()] = '\r';
    }
};

std::string envblock(const std::vector<std::string>& vars) {
    std::string b;
    for (const std::string& v : vars) {
        b += v;
        b += '\0';
    }
    b += '\0';
    return b;
}

int run(const std::string& tail, const char* env = nullptr, const char* path = kFix) {
    Tail t(tail);
    EXECPARM pb = {env, t.b, nullptr, nullptr};
    return dos_exec(path, &pb);
}

uint8_t ch(int r, int c) { return vram()[(r * VID_COLS + c) * 2]; }
uint8_t at(int r, int c) { return vram()[(r * VID_COLS + c) * 2 + 1]; }

std::string text(int r, int c, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(ch(r, c + i));
    return s;
}

// A clean colour screen: the shell's line on row 0, the rest blank in white on blue,
// the cursor on row 3.
void shellscreen() {
    bios_setmode(3);
    uint8_t* v = vram();
    for (int i = 0; i < VID_CELLS; ++i) {
        v[2 * i] = ' ';
        v[2 * i + 1] = 0x17;
    }
    const char* line = "C:\\>shell";
    for (int i = 0; line[i]; ++i) {
        v[2 * i] = static_cast<uint8_t>(line[i]);
        v[2 * i + 1] = 0x1E;
    }
    bios_setcursorpos(3, 0);
}

class ExecTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/vantor-exec-XXXXXX";
        g_tmp = mkdtemp(tmpl);
        mkdir((g_tmp + "/bin").c_str(), 0755);
        mkdir((g_tmp + "/sub").c_str(), 0755);
        std::string drives = "C=" + g_tmp + ";F=" + std::string(BUILD_DIR) + "/fixtures";
        setenv("DOSDRIVES", drives.c_str(), 1);
        unsetenv("DOSSTATE");
        unsetenv("DOSVER");
        if (chdir(g_tmp.c_str()) != 0)
            FAIL();
        dos_reset();
        mach_start(MACH_HEADLESS);
    }
    static void TearDownTestSuite() {
        std::string cmd = "rm -rf '" + g_tmp + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    void SetUp() override {
        dos_chdir("C:\\");
        dos_getretcode();
    }
};

TEST_F(ExecTest, OutputLandsAtTheCursorInPcColours) {
    shellscreen();
    ASSERT_EQ(run(" screen"), 0);
    // The shell's line is untouched; output starts where the cursor was, and plain text
    // takes the colours of the line it starts on.
    EXPECT_EQ(text(0, 0, 9), "C:\\>shell");
    EXPECT_EQ(at(0, 0), 0x1E);
    struct Cell {
        int row, col;
        const char* text;
        uint8_t attr;
    } cells[] = {
        {3, 0, "RED", 0x14},     // SGR 31: red (PC 4) on the line's blue
        {3, 3, " plain", 0x17},  // back to the line's own colours after SGR 0
        {4, 9, "BLUE", 0x69},    // bold blue is bright blue (9), on yellow: brown (6)
        {5, 0, "R", 0x14},       // colour 196, pure red: nearest PC red
        {5, 1, "B", 0x11},       // 24-bit pure blue: PC blue
        {5, 2, "b", 0x21},       // on background colour 46, pure green: PC green
        {6, 0, "rev", 0x71},     // reverse of white on blue
        {6, 3, "blink", 0x97},   // blink is the attribute's bit 7
        {6, 8, "pink", 0x1D},    // SGR 95, bright magenta: PC 13
        {11, 2, "end", 0x17},
    };
    for (const Cell& c : cells) {
        int n = static_cast<int>(std::strlen(c.text));
        EXPECT_EQ(text(c.row, c.col, n), c.text) << c.text;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(at(c.row, c.col + i), c.attr) << c.text << " column " << i;
    }
    EXPECT_EQ(at(20, 40), 0x17);
    int row, col;
    bios_getcursor(&row, &col, nullptr, nullptr);
    EXPECT_EQ(row, 11);
    EXPECT_EQ(col, 5);
}

TEST_F(ExecTest, UnicodeBecomesCodePage437) {
    shellscreen();
    ASSERT_EQ(run(" screen"), 0);
    // Box drawing, a shade, an accented letter; a wide character the code page lacks
    // is "?" and the cell its right half covers a blank.
    const uint8_t want[] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, 0xC9,
                            0xCD, 0xBB, 0xB0, 0x82, '?',  ' ',  '|'};
    for (size_t i = 0; i < sizeof want; ++i)
        EXPECT_EQ(ch(9, static_cast<int>(i)), want[i]) << "column " << i;
}

TEST_F(ExecTest, ScrolledCellsKeepTheirBytesExactly) {
    bios_setmode(3);
    uint8_t* v = vram();
    std::vector<uint8_t> before(v, v + VID_BYTES);
    for (int r = 0; r < VID_ROWS; ++r)
        for (int c = 0; c < VID_COLS; ++c) {
            // Every byte value, 00h and the control glyphs too; attributes with the
            // blink bit, invisible ones, bright backgrounds.
            before[(r * VID_COLS + c) * 2] = static_cast<uint8_t>(r * 80 + c);
            before[(r * VID_COLS + c) * 2 + 1] = static_cast<uint8_t>(r * 13 + c * 5);
        }
    std::memcpy(v, before.data(), VID_BYTES);
    bios_setcursorpos(24, 0);
    ASSERT_EQ(run(" lines 2"), 0);
    EXPECT_EQ(std::memcmp(v, before.data() + 2 * VID_COLS * 2, 23 * VID_COLS * 2), 0);
    uint8_t def = before[24 * VID_COLS * 2 + 1];  // the colours of the starting line
    EXPECT_EQ(text(23, 0, 8), "line 0  ");
    EXPECT_EQ(text(24, 0, 8), "line 1  ");
    EXPECT_EQ(at(24, 0), def);
    EXPECT_EQ(at(24, 79), def);
}

TEST_F(ExecTest, MonochromeMeanings) {
    bios_setmode(7);
    bios_setcursorpos(3, 0);
    ASSERT_EQ(run(" screen"), 0);
    EXPECT_EQ(at(3, 0), 0x07);  // colours mean nothing on the monochrome adapter
    EXPECT_EQ(at(4, 9), 0x0F);  // bold: intensity
    EXPECT_EQ(at(6, 0), 0x70);  // reverse
    EXPECT_EQ(at(6, 3), 0x87);  // blink
    bios_setmode(3);
}

TEST_F(ExecTest, ReturnCodeAndTerminationType) {
    struct Case {
        const char* tail;
        unsigned want;
    } cases[] = {
        {" exit 0", 0x0000},
        {" exit 3", 0x0003},
        {" exit 251", 0x00FB},     // the resident status without the note is a plain exit
        {" signal 2", 0x0100},     // SIGINT: Ctrl-Break
        {" signal 15", 0x020F},    // another signal, its number in the low byte
        {" keep 0", 0x0300},       // a program of the machine staying resident
        {" keep 5", 0x0305},
    };
    for (const Case& c : cases) {
        shellscreen();
        ASSERT_EQ(run(c.tail), 0) << c.tail;
        EXPECT_EQ(dos_getretcode(), c.want) << c.tail;
        EXPECT_EQ(dos_getretcode(), 0u) << c.tail << ": read once, then cleared";
    }
}

TEST_F(ExecTest, CtrlCInterruptsTheProgramAndTypedKeysReachIt) {
    shellscreen();
    bios_setcursorpos(0, 0);
    exec_testinput("\x03", 1);
    ASSERT_EQ(run(" read"), 0);
    EXPECT_EQ(dos_getretcode(), 0x0100u);

    shellscreen();
    bios_setcursorpos(0, 0);
    exec_testinput("hello\r", 6);
    ASSERT_EQ(run(" read"), 0);
    EXPECT_EQ(dos_getretcode(), 0u);
    EXPECT_EQ(text(0, 0, 11), "ready>hello");  // the terminal echoes what is typed
    EXPECT_EQ(text(2, 0, 9), "got:hello");
}

TEST_F(ExecTest, TerminalQueriesAreAnswered) {
    shellscreen();
    ASSERT_EQ(run(" answer"), 0);
    EXPECT_EQ(text(0, 0, 10), "cpr:[3;7R ");
}

TEST_F(ExecTest, StartFailures) {
    writefile(g_tmp + "/data.txt", "text\n", 0644);
    writefile(g_tmp + "/plain", "echo hi > " + g_tmp + "/ran\n", 0755);  // no #! line
    struct Case {
        const char* path;
        int err;
    } cases[] = {
        {"F:\\NOSUCH.EXE", 2},
        {"C:\\NODIR\\FOO.EXE", 3},
        {"C:\\SUB", 5},
        {"C:\\DATA.TXT", 5},
        {"C:\\PLAIN.EXE", 11},  // never handed to a host shell to try
        {"X:\\FOO.EXE", 15},
    };
    for (const Case& c : cases) {
        shellscreen();
        EXPECT_EQ(run("", nullptr, c.path), c.err) << c.path;
    }
    EXPECT_NE(access((g_tmp + "/ran").c_str(), F_OK), 0);
}

// The terminal one program leaves is the next one's only as a new one: its modes and
// size as new, and never while something the first left behind still holds it -- also
// when it was made ready while the shell waited for a key.
TEST_F(ExecTest, EachProgramGetsATerminalAsNew) {
  for (bool waited : {false, true}) {
    // What the console calls while a program waits for a key on the terminal.
    auto waiting = [waited] {
        wait_hook h = mach_setwaithook(nullptr);
        mach_setwaithook(h);
        if (waited && h)
            h();
    };
    writefile(g_tmp + "/spoil", "#!/bin/sh\n/bin/stty raw -echo cols 40 rows 10\n", 0755);
    writefile(g_tmp + "/modes", "#!/bin/sh\n/bin/stty -a > " + g_tmp + "/modes.txt\n", 0755);
    writefile(g_tmp + "/leave",
              "#!/bin/sh\n(trap '' HUP; /bin/sleep 0.3; echo STRAY-OUTPUT) &\necho started\n", 0755);
    writefile(g_tmp + "/wait", "#!/bin/sh\n/bin/sleep 0.6\n", 0755);
    shellscreen();
    ASSERT_EQ(run("", nullptr, "C:\\SPOIL.EXE"), 0);
    waiting();
    ASSERT_EQ(run("", nullptr, "C:\\MODES.EXE"), 0);
    std::string modes = readfile(g_tmp + "/modes.txt");
    EXPECT_NE(modes.find("rows 25; columns 80"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
    EXPECT_NE(modes.find(" iutf8"), std::string::npos) << modes;
    EXPECT_NE(modes.find("susp = <undef>"), std::string::npos) << modes;
    // What a program left running writes later never shows in the next one's screen.
    shellscreen();
    ASSERT_EQ(run("", nullptr, "C:\\LEAVE.EXE"), 0);
    waiting();
    shellscreen();
    ASSERT_EQ(run("", nullptr, "C:\\WAIT.EXE"), 0);
    for (int r = 0; r < VID_ROWS; ++r)
        EXPECT_EQ(text(r, 0, VID_COLS).find("STRAY"), std::string::npos) << r;
  }
}

// A program search skips a folder in one look only where none of NAME.COM, NAME.EXE and
// NAME.BAT can be there.
TEST_F(ExecTest, SearchSkipsOnlyFoldersWithoutTheProgram) {
    mkdir((g_tmp + "/path").c_str(), 0755);
    mkdir((g_tmp + "/path/dir.com").c_str(), 0755);
    writefile(g_tmp + "/path/tool", "#!/bin/sh\n", 0755);
    writefile(g_tmp + "/path/notes", "text\n", 0644);
    writefile(g_tmp + "/path/job.bat", "echo\n", 0644);
    writefile(g_tmp + "/path/Mixed.Com", "x", 0644);
    const struct {
        const char* path;
        int none;
    } cases[] = {
        {"C:\\PATH\\TOOL", 0},     // an executable shown as TOOL.EXE
        {"C:\\PATH\\JOB", 0},
        {"C:\\PATH\\MIXED", 0},
        {"C:\\PATH\\DIR", 0},      // a folder of that name: tried as usual
        {"C:\\PATH\\NOTES", 1},    // a file, but no program file
        {"C:\\PATH\\ABSENT", 1},
        {"C:\\NOFOLDER\\TOOL", 1},
        {"C:\\PATH\\TOOL.EXE", 0}, // with an extension: tried as usual
        {"Q:\\TOOL", 0},           // no such drive: tried as usual
    };
    dos_holdfolders(true);
    for (const auto& k : cases)
        EXPECT_EQ(dos_noprogram(k.path), k.none) << k.path;
    dos_holdfolders(false);
    // Made by another program after a search: the next one finds it.
    EXPECT_EQ(dos_noprogram("C:\\PATH\\LATER"), 1);
    writefile(g_tmp + "/path/later.com", "x", 0644);
    EXPECT_EQ(dos_noprogram("C:\\PATH\\LATER"), 0);
}

TEST(ExecSplit, BlanksAndQuotes) {
    using V = std::vector<std::string>;
    struct Case {
        const char* tail;
        V want;
    } cases[] = {
        {"", V{}},
        {"  a  b\t c ", V{"a", "b", "c"}},
        {"\"two words\" x", V{"two words", "x"}},
        {"ab\"c d\"e", V{"abc de"}},
        {"\"\" x \"\"", V{"", "x", ""}},
        {"\"open to the end", V{"open to the end"}},
        {"C:\\DIR\\ \\\"x", V{"C:\\DIR\\", "\\x"}},
        {"a;b $(x) `y` 'q r' |&><*", V{"a;b", "$(x)", "`y`", "'q", "r'", "|&><*"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exec_splitargs(c.tail, std::strlen(c.tail)), c.want) << c.tail;
}

TEST_F(ExecTest, ArgumentsReachTheProgramLiterally) {
    std::string out = g_tmp + "/args.txt";
    shellscreen();
    ASSERT_EQ(run(" args " + out + " one \"two words\" \"\" a;b $(touch PWNED) x|y>z"), 0);
    EXPECT_EQ(splitlines(readfile(out)),
              (std::vector<std::string>{"[one]", "[two words]", "[]", "[a;b]", "[$(touch]",
                                        "[PWNED)]", "[x|y>z]"}));
    EXPECT_NE(access((g_tmp + "/PWNED").c_str(), F_OK), 0);
}

TEST_F(ExecTest, EnvironmentBlockInOrderWithHostPathAndSettings) {
    std::vector<std::string> vars;
    for (int i = 1; i <= 40; ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "V%02d=value %d", i, i);
        vars.push_back(b);
        if (i == 10)
            vars.push_back("PATH=F:\\;C:\\BIN;;X:\\NONE;/usr/bin");
        if (i == 20)
            vars.push_back("TERM=dumb");
        if (i == 30) {
            vars.push_back("COLUMNS=132");
            vars.push_back("DOSVER=9.99");  // a machine setting is not a DOS variable
        }
    }
    std::string block = envblock(vars);
    std::string out = g_tmp + "/env.txt";
    setenv("DOSHOST", "77", 1);
    ASSERT_EQ(dos_chdir("C:\\SUB"), 0);
    shellscreen();
    int r = run(" env " + out, block.c_str());
    unsetenv("DOSHOST");
    ASSERT_EQ(r, 0);

    std::vector<std::string> got = splitlines(readfile(out));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "cwd " + g_tmp + "/sub");
    std::vector<std::string> want;
    for (int i = 1; i <= 40; ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "V%02d=value %d", i, i);
        want.push_back(b);
        if (i == 10)
            want.push_back("PATH=" + std::string(BUILD_DIR) + "/fixtures:" + g_tmp +
                           "/bin:/usr/bin");
        if (i == 20)
            want.push_back("TERM=xterm-256color");
    }
    ASSERT_GE(got.size(), want.size() + 1);
    auto join = [](auto b, auto e) {
        std::string s;
        for (; b != e; ++b)
            s += *b + "\n";
        return s;
    };
    EXPECT_EQ(join(got.begin() + 1, got.begin() + 1 + want.size()), join(want.begin(), want.end()));
    // Then the machine's own settings and its session, and nothing else.
    std::vector<std::string> rest(got.begin() + 1 + want.size(), got.end());
    bool drives = false, state = false;
    for (const std::string& e : rest) {
        drives = drives || e == "DOSDRIVES=" + std::string(getenv("DOSDRIVES"));
        state = state || e.rfind("DOSSTATE=", 0) == 0;
        EXPECT_EQ(e.rfind("DOSHOST=", 0), std::string::npos) << "the host link is not handed on";
        EXPECT_EQ(e.rfind("DOSVER=", 0), std::string::npos);
        EXPECT_EQ(e.rfind("COLUMNS=", 0), std::string::npos);
    }
    EXPECT_TRUE(drives);
    EXPECT_TRUE(state);
}

TEST_F(ExecTest, RedirectedHandlesGoToTheirFiles) {
    // Standard output to a file, as the command processor's ">" leaves it.
    int h, saved;
    ASSERT_EQ(dos_creat("C:\\OUT.TXT", 0, &h), 0);
    ASSERT_EQ(dos_dup(1, &saved), 0);
    ASSERT_EQ(dos_dup2(h, 1), 0);
    dos_close(h);
    shellscreen();
    std::vector<uint8_t> before(vram(), vram() + VID_BYTES);
    EXPECT_EQ(run(" lines 2"), 0);
    EXPECT_EQ(readfile(g_tmp + "/out.txt"), "\r\nline 0\r\nline 1");
    EXPECT_EQ(std::memcmp(vram(), before.data(), VID_BYTES), 0) << "nothing on the screen";

    // To NUL: the output goes nowhere.
    ASSERT_EQ(dos_open("NUL", DOSOPEN_WRITE, &h), 0);
    ASSERT_EQ(dos_dup2(h, 1), 0);
    dos_close(h);
    EXPECT_EQ(run(" lines 2"), 0);
    EXPECT_EQ(std::memcmp(vram(), before.data(), VID_BYTES), 0);
    ASSERT_EQ(dos_dup2(saved, 1), 0);
    dos_close(saved);

    // Standard input from a file, as "<" leaves it; the output is on the screen again.
    writefile(g_tmp + "/in.txt", "from a file\n", 0644);
    ASSERT_EQ(dos_open("C:\\IN.TXT", DOSOPEN_READ, &h), 0);
    ASSERT_EQ(dos_dup(0, &saved), 0);
    ASSERT_EQ(dos_dup2(h, 0), 0);
    dos_close(h);
    bios_setcursorpos(0, 0);
    EXPECT_EQ(run(" read"), 0);
    ASSERT_EQ(dos_dup2(saved, 0), 0);
    dos_close(saved);
    EXPECT_EQ(text(1, 0, 15), "got:from a file");
}

// A program of the machine on someone else's terminal (the command processor): its
// child inherits the terminal as its foreground job, so Ctrl+C ends the child only.
TEST_F(ExecTest, TtyModeCtrlCEndsTheChildNotTheCaller) {
    std::string out = g_tmp + "/tty.txt";
    std::string fix = std::string(BUILD_DIR) + "/fixtures/execfix";
    int master, slave;
    struct winsize ws = {25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int i = 0; i < 3; ++i)
            dup2(slave, i);
        close(master);
        execl(fix.c_str(), "execfix", "tty", out.c_str(), kFix, "read", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    std::string seen;
    auto waitfor = [&](const char* what) {
        for (int i = 0; i < 100 && seen.find(what) == std::string::npos; ++i) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char b[512];
                ssize_t n = read(master, b, sizeof b);
                if (n > 0)
                    seen.append(b, static_cast<size_t>(n));
            }
        }
        return seen.find(what) != std::string::npos;
    };
    ASSERT_TRUE(waitfor("ready>")) << seen;
    ASSERT_EQ(write(master, "\x03", 1), 1);
    int st = 0;
    for (int i = 0; i < 100 && waitpid(pid, &st, WNOHANG) == 0; ++i) {
        waitfor("\x7f\x7f");  // drain while waiting
    }
    close(master);
    ASSERT_TRUE(WIFEXITED(st)) << "the caller itself was ended";
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(readfile(out), "exec=0 ret=0100\n");
}

// Jump scrolling skips text that scrolls off unseen: the screen must come out exactly
// as if every byte had been drawn, whatever the output does around it.
TEST(ExecJump, SameScreenAsDrawingEverything) {
    mach_start(MACH_HEADLESS);
    auto many = [](const char* fmt, int n) {
        std::string t;
        char b[160];
        for (int i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, fmt, i, i);
            t += b;
        }
        return t;
    };
    std::string wide(80, 'w');
    std::string overwritten = std::string(79, 'Z') + "\r\n";  // one long line, then short ones
    for (int i = 0; i < 500; ++i)
        overwritten += std::string(static_cast<size_t>(1 + i % 50), static_cast<char>('a' + i % 26)) + "\r\n";
    struct Case {
        const char* name;
        int row;  // where the cursor starts
        std::string out;
        bool skips;
    } cases[] = {
        {"lines at the bottom", 24, many("line %d %d\r\n", 1000), true},
        {"in colour", 24, "\x1b[31;44m" + many("red %d on blue %d\r\n", 500) + "\x1b[0m", true},
        {"wrapping lines", 24, many("%d a line longer than the screen is wide, so it wraps onto the next row %d\r\n", 300), true},
        {"full rows", 24, many((wide + "\r\n%d%d").c_str(), 300), true},
        {"bare line feeds", 24, many("%d bare\n%d\r\n", 400), true},
        {"cursor not at the bottom", 3, many("line %d %d\r\n", 20) + "\x1b[10;5H" + many("x%d%d\r\n", 500), false},
        // Below a scroll region line feeds do not scroll: every line writes over the
        // last row, and the long line's end stays there.
        {"scroll region", 24, "\x1b[5;20r\x1b[25;1H" + overwritten, false},
        {"scroll region ended", 24, "\x1b[5;20r\x1b[r\x1b[25;1H" + many("whole %d %d\r\n", 500), true},
        {"origin mode", 24, "\x1b[?6h\x1b[25;1H" + many("l %d %d\r\n", 300), false},
        {"a title in between", 24, many("a %d %d\r\n", 200) + "\x1b]0;some title\x07" + many("b %d %d\r\n", 200), true},
        {"the alternate screen", 24, "\x1b[?1049h" + many("alt %d %d\r\n", 300) + "\x1b[?1049l" + many("back %d %d\r\n", 10), true},
        {"an unfinished string", 24, "\x1bP" + many("in a string %d %d\r\n", 100), false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> start(VID_BYTES);
        for (int i = 0; i < VID_CELLS; ++i) {
            start[2 * i] = static_cast<uint8_t>('A' + i % 26);
            start[2 * i + 1] = static_cast<uint8_t>(0x10 + i % 7);
        }
        std::vector<uint8_t> got[2];
        int rows[2], cols[2];
        size_t skipped = 0;
        for (int jump = 0; jump < 2; ++jump) {
            bios_setmode(3);
            std::memcpy(vram(), start.data(), VID_BYTES);
            bios_setcursorpos(c.row, 0);
            ExecScreen* s = execscreen_new(nullptr, nullptr);
            execscreen_setjump(s, jump);
            execscreen_feed(s, c.out.data(), c.out.size());
            execscreen_flush(s);
            if (jump)
                skipped = execscreen_skipped(s);
            execscreen_free(s);
            got[jump].assign(vram(), vram() + VID_BYTES);
            bios_getcursor(&rows[jump], &cols[jump], nullptr, nullptr);
        }
        EXPECT_EQ(got[0], got[1]) << c.name;
        EXPECT_EQ(rows[0], rows[1]) << c.name;
        EXPECT_EQ(cols[0], cols[1]) << c.name;
        EXPECT_EQ(skipped > 0, c.skips) << c.name;
        if (&c == &cases[0]) {
            // And the screen is the right one: the last lines, the cursor on the row after.
            EXPECT_EQ(text(0, 0, 15), "line 976 976   ");
            EXPECT_EQ(text(23, 0, 15), "line 999 999   ");
            EXPECT_EQ(rows[1], 24);
            EXPECT_EQ(cols[1], 0);
        }
    }
}

TEST(ExecColour, NearestPcColour) {
    struct Case {
        int r, g, b, dark, want;
    } cases[] = {
        {0, 0, 0, 0, 0},       {255, 255, 255, 0, 15},  {255, 255, 255, 1, 7},
        {0xAA, 0x55, 0, 0, 6}, {0x55, 0x55, 0xFF, 0, 9}, {0x55, 0x55, 0xFF, 1, 1},
        {0x60, 0x60, 0x60, 0, 8}, {0xFF, 0xFF, 0x40, 0, 14}, {0xD0, 0xD0, 0xD0, 1, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exec_nearestpc(c.r, c.g, c.b, c.dark), c.want)
            << c.r << "," << c.g << "," << c.b;
}

}  // namespace
