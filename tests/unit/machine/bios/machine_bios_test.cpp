// The BIOS, the keyboard and timer interrupts and the ports as DOS programs use them,
// headless: the test program BIOSTEST.COM (assembled from tests/dosprogs) on a
// temporary drive, one case per letter of its command tail.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/console/console.h"
#include "machine/exec/exec.h"
#include "machine/kernel/doskernel.h"

namespace {

std::string g_tmp;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program with the case letter; its return code (or the DOS error as -error).
int run(char which) {
    uint8_t tail[4] = {2, ' ', static_cast<uint8_t>(which), '\r'};
    EXECPARM pb = {nullptr, tail, nullptr, nullptr};
    int err = dos_exec("C:\\BIOSTEST.COM", &pb);
    if (err)
        return -err;
    return static_cast<int>(dos_getretcode() & 0xFF);
}

uint8_t ch(const uint8_t* page, int row, int col) { return page[2 * (row * VID_COLS + col)]; }
uint8_t at(const uint8_t* page, int row, int col) { return page[2 * (row * VID_COLS + col) + 1]; }

// Keys the idle hook types when the program waits for one.
const char* g_typed = "";
void typeone() {
    if (!*g_typed)
        return;
    uint8_t c = static_cast<uint8_t>(*g_typed++);
    // The scan codes of the letters used here, as the keyboard sends them.
    static const char row[] = "qwertyuiop....asdfghjkl.....zxcvbnm";
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
    const char* p = lower != '.' ? std::strchr(row, lower) : nullptr;
    uint16_t scan = p ? static_cast<uint16_t>(0x10 + (p - row)) : c == '\r' ? 0x1C : 0;
    mach_pushkey(static_cast<uint16_t>((scan << 8) | c));
}

class Bios : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/vantor-bios-XXXXXX";
        g_tmp = mkdtemp(tmpl);
        setenv("DOSDRIVES", ("C=" + g_tmp).c_str(), 1);
        setenv("DOSBOOT", "off", 1);
        dos_reset();
        mach_start(MACH_HEADLESS);
        std::ofstream(g_tmp + "/BIOSTEST.COM", std::ios::binary)
            << slurp(std::string(BUILD_DIR) + "/dosprogs/BIOSTEST.COM");
    }
    static void TearDownTestSuite() {
        std::string cmd = "rm -rf '" + g_tmp + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << g_tmp;
    }
    void SetUp() override {
        bios_setmode(3);
        bios_setcursorpos(0, 0);
        bios_setcursortype(6, 7);
        while (mach_pendingkeys())
            bios_readkey();
        g_typed = "";
        mach_setidlehook(typeone);
    }
    void TearDown() override { mach_setidlehook(nullptr); }
};

TEST_F(Bios, CharactersStringsAndVideoMemoryLandInTheirCells) {
    EXPECT_EQ(run('W'), 0x13);   // the string moved the cursor past itself
    const uint8_t* v = vram();
    for (int c = 3; c < 6; ++c) {
        EXPECT_EQ(ch(v, 2, c), 'A');
        EXPECT_EQ(at(v, 2, c), 0x1E);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v) + 2 * (5 * 80 + 16), 6),
              std::string("S\x4FT\x4FR\x4F", 6));
    EXPECT_EQ(ch(v, 7, 0), 'M');
    EXPECT_EQ(at(v, 7, 0), 0x2A);
}

TEST_F(Bios, ScrollMovesTheWindowUpAndFillsWithTheAttribute) {
    EXPECT_EQ(run('S'), 0);
    const uint8_t* v = vram();
    EXPECT_EQ(ch(v, 0, 0), 'b');
    EXPECT_EQ(ch(v, 1, 0), 'c');
    EXPECT_EQ(ch(v, 2, 0), 'd');
    EXPECT_EQ(ch(v, 3, 0), ' ');
    EXPECT_EQ(at(v, 3, 40), 0x17);
    EXPECT_EQ(at(v, 4, 0), 0x07);   // below the window: untouched
}

TEST_F(Bios, TheCrtControllersPortsPlaceAndHideTheCursor) {
    EXPECT_EQ(run('C'), 0);
    int row, col, s, e;
    bios_getcursor(&row, &col, &s, &e);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(col, 34);
    EXPECT_EQ(s & 0x20, 0x20);
}

TEST_F(Bios, PagesAreWrittenApartAndPageZeroComesBackAtTheEnd) {
    EXPECT_EQ(run('P'), 1);
    const uint8_t* block = mach_videoblock();
    EXPECT_EQ(ch(block + 0x1000, 0, 0), 'P');
    EXPECT_EQ(ch(block, 0, 0), 'Z');
    int cols, page;
    EXPECT_EQ(bios_getmode(&cols, &page), 3);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(vram(), block);
}

TEST_F(Bios, KeysTypedAheadAndWhileWaitingReachInt16h) {
    mach_pushkey(0x1E61);   // typed before the program started
    g_typed = "bc";         // typed while it waits, and while it polls
    EXPECT_EQ(run('K'), 0);
    EXPECT_EQ(ch(vram(), 0, 0), 'a');
    EXPECT_EQ(ch(vram(), 0, 1), 'b');
    EXPECT_EQ(ch(vram(), 0, 2), 'c');
    EXPECT_EQ(mach_pendingkeys(), 0);
}

TEST_F(Bios, TheKeyBufferLivesInTheBiosDataArea) {
    struct Case {
        char which;
        const char* ahead;
        int code;
        int left;   // keys left for whatever runs next
    } cases[] = {
        {'B', "q", 'q', 1},    // the head word of 0040:001Eh is the key typed
        {'B', "", 0xFE, 0},    // head and tail equal: nothing waits
        {'F', "", 'a', 0},     // 05h puts a key where 00h takes it
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.which);
        for (const char* p = k.ahead; *p; ++p)
            mach_pushkey(static_cast<uint8_t>(*p));
        EXPECT_EQ(run(k.which), k.code);
        EXPECT_EQ(mach_pendingkeys(), k.left);
        while (mach_pendingkeys())
            bios_readkey();
    }
}

// Each key reaches the handler as a keyboard sends it: a shifted key after the make code
// of Shift (so a handler that counts make codes sees one more), and every key chained
// on reaches the buffer.
TEST_F(Bios, AProgramsInt09hHandlerSeesEachKeyAndChains) {
    struct Case {
        const char* typed;
        int makes;
    } cases[] = {
        {"mn", 2},
        {"Mn", 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        bios_setcursorpos(0, 0);
        g_typed = k.typed;
        EXPECT_EQ(run('H'), k.makes);
        EXPECT_EQ(ch(vram(), 0, 0), k.typed[0]);
        EXPECT_EQ(ch(vram(), 0, 1), k.typed[1]);
    }
}

// Keys that DOS's console input reads reach the buffer through the program's INT 09h
// handler as every key does: a key (08h), a line (0Ah) and a line from handle 0 (3Fh,
// its CR LF included) each pass it, make code by make code.
TEST_F(Bios, DosConsoleInputReadsKeysThroughTheProgramsHandler) {
    bios_setcursorpos(0, 0);
    g_typed = "abc\rde\r";
    EXPECT_EQ(run('L'), 7 + 16 * 4);
    // The second line echoed over the first (0Ah ends with a CR alone).
    EXPECT_EQ(ch(vram(), 0, 0), 'd');
    EXPECT_EQ(ch(vram(), 0, 1), 'e');
    EXPECT_EQ(ch(vram(), 0, 2), ' ');
}

// A program that ends while DOS reads its line a key at a time (its handler ends it)
// leaves nothing of that line to the next program's line.
TEST_F(Bios, ALineCutShortByTheProgramsEndIsForgotten) {
    g_typed = "abx";
    EXPECT_EQ(run('E'), 0x63);
    g_typed = "cd\r";
    EXPECT_EQ(run('E'), 2);
}

TEST_F(Bios, AKeyAHandlerKeepsNeverReachesTheBuffer) {
    // Typed ahead, the keys are in the buffer before the handler is there.
    mach_pushkey(0x2D78);   // x
    mach_pushkey(0x1E61);   // a
    EXPECT_EQ(run('X'), 'x');
    while (mach_pendingkeys())
        bios_readkey();
    // Typed while it is in place, x is kept by it.
    g_typed = "xa";
    EXPECT_EQ(run('X'), 'a');
}

TEST_F(Bios, TheTimerCallsInt1ChAndCountsTicksWhileTheProgramHalts) {
    EXPECT_EQ(run('T'), 0);
}

// The timer runs on real time: a program that keeps running, calling nothing, gets a
// tick for each 55 ms of the timer's own counter, not one for each slice.
TEST_F(Bios, ABusyProgramGetsItsTicksAtTheTimersRate) {
    int ticks = run('U');
    EXPECT_GE(ticks, 16);
    EXPECT_LE(ticks, 19);
}

// The 40-column modes: the program sees 40 columns (0Fh, the BIOS data area, the
// layout of video memory, teletype's wrap), and when it ends its rows come back at 80
// columns in the text mode, where they were.
TEST_F(Bios, FortyColumnsAreFortyToTheProgramAndEightyAfter) {
    EXPECT_EQ(run('N'), 80);
    int cols, page;
    EXPECT_EQ(bios_getmode(&cols, &page), 3);
    EXPECT_EQ(cols, 80);
    const uint8_t* v = vram();
    EXPECT_EQ(ch(v, 0, 0), 'A');
    EXPECT_EQ(ch(v, 0, 1), 'B');
    EXPECT_EQ(ch(v, 1, 0), 'X');
    EXPECT_EQ(ch(v, 24, 39), 'W');
    EXPECT_EQ(ch(v, 2, 39), 'Y');
    EXPECT_EQ(ch(v, 3, 0), 'Z');
    EXPECT_EQ(ch(v, 0, 40), ' ');
}

TEST_F(Bios, AGraphicsModeRunsAndTextComesBackAtTheEnd) {
    EXPECT_EQ(run('G'), 0x13);
    int cols, page;
    EXPECT_EQ(bios_getmode(&cols, &page), 3);
}

TEST_F(Bios, TheSpeakersGateSoundsTheTone) {
    int before = mach_belltally();
    EXPECT_EQ(run('A'), 0);
    EXPECT_EQ(mach_belltally(), before + 1);
}

TEST_F(Bios, TheDacReadsBackWhatItsPortsWrote) {
    EXPECT_EQ(run('D'), 63);
}

TEST_F(Bios, APollingProgramGetsTheKeyTypedWhileItPolls) {
    g_typed = "z";
    EXPECT_EQ(run('I'), 'z');
}

// The mouse's reports as the terminal sends them: a move shows the text cursor there as
// an attribute swap, a press calls the program's handler with the place.
TEST_F(Bios, MouseReportsMoveTheCursorAndCallTheHandler) {
    struct Reporter {
        static void hook() {
            static int n = 0;
            if (n++ == 0) {
                static const char rep[] = "\x1b[<35;21;4M\x1b[<0;21;4M";
                mach_pushbytes(rep, sizeof rep - 1);
            } else {
                mach_pushkey(0x1C0D);
            }
        }
    };
    mach_setidlehook(Reporter::hook);
    EXPECT_EQ(run('M'), 0x70);
    EXPECT_EQ(at(vram(), 3, 20), 0x07) << "the cursor goes with the program";
}

}  // namespace
