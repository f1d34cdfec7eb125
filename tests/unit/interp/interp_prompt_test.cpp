// The DOS prompt drawn on the command screen from PROMPT values, with a fixed clock, on
// drive C in \TOOLS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/unit/scratch.h"
#include "tests/unit/headless.h"
#include "dos/dos.h"
#include "interp/env.h"
#include "interp/prompt.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/vscreen.h"
#include "shell/shell.h"
#include "state/shellstate.h"

namespace fs = std::filesystem;

namespace {

int g_year = 2026, g_month = 12, g_day = 22, g_weekday = 2;

void fixedtime(int* h, int* m, int* s, int* hs) {
    *h = 9;
    *m = 5;
    *s = 7;
    *hs = 3;
}

void fixeddate(int* y, int* mo, int* d, int* wd) {
    *y = g_year;
    *mo = g_month;
    *d = g_day;
    *wd = g_weekday;
}

int g_waits;
void idle() {
    ++g_waits;
    mach_pushkey(0x011B);   // Esc
}

class PromptDraw : public ::testing::Test {
protected:
    std::unique_ptr<scratch::Drives> drives;
    fs::path base;

    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
        curpalette = palettes[PAL_COLOR];
    }
    void SetUp() override {
        drives = std::make_unique<scratch::Drives>(std::vector<std::pair<char, std::string>>{{'C', ""}});
        base = (*drives)['C'];
        fs::create_directories(base / "tools");
        fs::current_path(base / "tools");
        dos_reset();
        shellstate.curdrive = 'C';
        std::strcpy(shellstate.curdir, "\\TOOLS");
        shellstate.event = 7;
        promptgettime = fixedtime;
        promptgetdate = fixeddate;
        g_waits = 0;
        mach_setidlehook(idle);
        setlayout(0);
        RECT all = {0, 0, 24, 79};
        Vfill(cmdscreen, &all, ' ', curpalette[PAL_BACKGROUND]);
        Vgoto(cmdscreen, 24, 0);
    }
    void TearDown() override {
        mach_setidlehook(nullptr);
        envset("PROMPT", nullptr);
        drives.reset();
    }
    // A row of the command screen, trailing blanks removed.
    std::string row(int r) { return headless::vsrow(cmdscreen, r); }
    int draw(const char* prompt) {
        if (prompt)
            envset("PROMPT", prompt);
        else
            envset("PROMPT", nullptr);
        Vgoto(cmdscreen, 24, 0);
        return drawprompt(cmdscreen, 24);
    }
};

struct Case {
    const char* prompt;   // null: PROMPT not set
    std::string shown;
};

TEST_F(PromptDraw, Codes) {
    const std::string esc(1, '\x1b');
    const Case cases[] = {
        {nullptr, "C>"},
        {"", "C>"},
        {"$p$g", "C:\\TOOLS>"},
        {"$P$G", "C:\\TOOLS>"},
        {"$t", "09:05:07.03"},
        {"$t$h$h$h$h$h$h", "09:05"},
        {"$d", "Tue 12-22-2026"},
        {"$!>", "7>"},
        {"$$$q$l$b$g", "$=<|>"},
        {"$v", "DOS Version  3.30 "},
        {"$n$_x", "x"},          // the last line is what the typing follows
        {"abc$", "abc"},         // a final "$" shows nothing
        {"$x$n$H", ""},          // an unknown code shows nothing; $h takes the C
        {"$h$h>", ">"},          // $h on an empty line does nothing
        {"x$", "x"},
    };
    for (const Case& c : cases) {
        int len = draw(c.prompt);
        EXPECT_EQ(len, static_cast<int>(c.shown.size())) << (c.prompt ? c.prompt : "(unset)");
        // The whole row: the line, then blanks to column 79, in the Background colour.
        CELL* cells = Vrows(cmdscreen)[24];
        std::string all;
        for (int i = 0; i < 80; ++i) {
            all += static_cast<char>(cells[i].ch);
            EXPECT_EQ(cells[i].attr, curpalette[PAL_BACKGROUND]);
        }
        EXPECT_EQ(all, c.shown + std::string(80 - c.shown.size(), ' '))
            << (c.prompt ? c.prompt : "(unset)");
        int r, col;
        Vgetpos(cmdscreen, &r, &col);
        EXPECT_EQ(r, 24);
        EXPECT_EQ(col, len);
    }
}

TEST_F(PromptDraw, DateBeforeAndAfter2000) {
    g_year = 1985, g_month = 3, g_day = 5, g_weekday = 2;
    draw("$d");
    EXPECT_EQ(row(24), "Tue  3-05-1985");
    g_year = 2000, g_month = 1, g_day = 1, g_weekday = 6;
    draw("$d");
    EXPECT_EQ(row(24), "Sat  1-01-2000");
    g_year = 2026, g_month = 12, g_day = 22, g_weekday = 2;
}

TEST_F(PromptDraw, TwoLinesDrawnOverThemselves) {
    Vputs(cmdscreen, 23, 0, 80, "earlier output", curpalette[PAL_BACKGROUND]);
    // From column 0 the first line is scrolled up into place.
    EXPECT_EQ(draw("$d$_$p$g"), 9);
    EXPECT_EQ(row(22), "earlier output");
    EXPECT_EQ(row(23), "Tue 12-22-2026");
    EXPECT_EQ(row(24), "C:\\TOOLS>");
    // With the cursor after it, the prompt is redrawn in place: no further scroll.
    std::strcpy(shellstate.curdir, "\\");
    EXPECT_EQ(drawprompt(cmdscreen, 24), 4);
    EXPECT_EQ(row(22), "earlier output");
    EXPECT_EQ(row(23), "Tue 12-22-2026");
    EXPECT_EQ(row(24), "C:\\>");
}

TEST_F(PromptDraw, CutAtTheLastPieceThatFits) {
    std::string x75(75, 'x');
    // The time does not fit after 75 characters: it and everything after it are left out.
    EXPECT_EQ(draw((x75 + "$ty").c_str()), 75);
    EXPECT_EQ(row(24), x75);
    // Single characters fill the line to exactly 80 columns.
    std::string x90(90, 'y');
    EXPECT_EQ(draw(x90.c_str()), 80);
    EXPECT_EQ(row(24), std::string(80, 'y'));
}

TEST_F(PromptDraw, EscapeShownAndWarnedOncePerRun) {
    EXPECT_EQ(draw("$e[1m"), 4);
    EXPECT_EQ(row(24), "\x1b[1m");
    EXPECT_EQ(g_waits, 1);   // the warning waited for its key
    draw("$e[0m$p$g");
    EXPECT_EQ(row(24), "\x1b[0mC:\\TOOLS>");
    EXPECT_EQ(g_waits, 1);
}

}  // namespace
