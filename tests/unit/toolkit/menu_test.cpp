// Menus: layout of the shell's bar, the keyboard dialogue, the hint line, Menable and
// the fake selection, through the headless console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "toolkit/help.h"
#include "toolkit/menu.h"
#include "tests/unit/scratch.h"

namespace {

// The shell's menu tree, labels and descriptions as the user sees them.
MENUITEM cmdmenu[] = {
    {"Command", nullptr, 1, ' ', 0},
    {"Run... (F5)", "Run a program", 1, ' ', 0},
    {"-", nullptr, 0, ' ', 0},
    {"History", "Display command history", 1, ' ', 0},
    {"Save History...", "Write command history to file", 1, ' ', 0},
    {"-", nullptr, 0, ' ', 0},
    {"Quit", "Exit from this program", 1, ' ', 0},
    {nullptr, nullptr, 0, ' ', 0},
};
MENUITEM dirmenu[] = {
    {"Directory", nullptr, 1, ' ', 0},
    {"Change...", "Change current directory ", 1, ' ', 0},
    {"Delete...", "Delete (remove) empty directory", 1, ' ', 0},
    {"Make...", "Make directory", 1, ' ', 0},
    {"Rename...", "Rename directory", 1, ' ', 0},
    {"Search...", "Search directories for matching file names", 1, ' ', 0},
    {"-", nullptr, 0, ' ', 0},
    {"View", "List all file names", 1, ' ', 0},
    {"Partial...", "List file names that match wild-card pattern", 1, ' ', 0},
    {"Tree View", "Show directory tree", 1, ' ', 0},
    {nullptr, nullptr, 0, ' ', 0},
};
MENUITEM filemenu[] = {
    {"File", nullptr, 1, ' ', 0},
    {"Attrib...", "Change attribute of file(s)", 1, ' ', 0},
    {"Copy...", "Copy file(s)", 1, ' ', 0},
    {"Delete...", "Delete (erase) file(s)", 1, ' ', 0},
    {"Edit...", "Edit file", 1, ' ', 0},
    {"Move...", "Move file(s), overwrite existing targets", 1, ' ', 0},
    {"Rename...", "Rename file(s), preserve existing targets", 1, ' ', 0},
    {"View...", "View contents of file", 1, ' ', 0},
    {nullptr, nullptr, 0, ' ', 0},
};
MENUITEM infomenu[] = {
    {"Info", nullptr, 1, ' ', 0},
    {"About...", "Information about this program", 1, ' ', 0},
    {"Config...", "Information about hardware configuration", 1, ' ', 0},
    {"Disk/Mem...", "Information about disk and memory usage", 1, ' ', 0},
    {"Help... (F1)", "Get help on using this shell", 1, ' ', 0},
    {"Time/Date...", "Set time and date", 1, ' ', 0},
    {nullptr, nullptr, 0, ' ', 0},
};
MENUITEM optmenu[] = {
    {"Options", nullptr, 1, ' ', 0},
    {"Date", "Show directory sorted by date", 1, ' ', 0},
    {"Name", "Show directory sorted by name", 1, MARKCHAR, 0},
    {"Size", "Show directory sorted by size", 1, ' ', 0},
    {"Type", "Show directory sorted by type", 1, ' ', 0},
    {"-", nullptr, 0, ' ', 0},
    {"Brief", "Brief directory listing", 1, MARKCHAR, 0},
    {"Full", "Full directory listing", 1, ' ', 0},
    {"-", nullptr, 0, ' ', 0},
    {"Resident", "Shell remains in memory while external commands run", 1, MARKCHAR, 0},
    {"Overlaid", "Shell is overlaid when external commands run", 1, ' ', 0},
    {"-", nullptr, 0, ' ', 0},
    {"Color...", "Choose screen colors", 1, ' ', 0},
    {nullptr, nullptr, 0, ' ', 0},
};
MENUITEM progmenu[] = {
    {"Programs", nullptr, 1, ' ', 0},
    {"Setup", "Set up program information", 1, ' ', 0},
    {nullptr, nullptr, 0, ' ', 0},
};
MENUITEM tagmenu[] = {
    {"Tag", nullptr, 1, ' ', 0},
    {"All", "Tag all files", 0, ' ', 0},
    {"Clear", "Clear all tags", 0, ' ', 0},
    {"One (F2)", "Tag/untag current file", 0, ' ', 0},
    {"Partial...", "Tag/untag files that match wild-card pattern", 0, ' ', 0},
    {"Reverse", "Reverse tags", 0, ' ', 0},
    {nullptr, nullptr, 0, ' ', 0},
};
MENUITEM volmenu[] = {
    {"Volume/Disk", nullptr, 1, ' ', 0},
    {"Change...", "Change default drive", 1, ' ', 0},
    {"Format...", "Format floppy", 1, ' ', 0},
    {"Label...", "Create, change, or delete a volume label", 1, ' ', 0},
    {nullptr, nullptr, 0, ' ', 0},
};
MENUITEM* shelltree[] = {cmdmenu, dirmenu, filemenu, infomenu, optmenu,
                         progmenu, tagmenu, volmenu, nullptr};

// BIOS keys as the keyboard delivers them.
constexpr uint16_t KB_DOWN = 0x5000, KB_UP = 0x4800, KB_LEFT = 0x4B00, KB_RIGHT = 0x4D00,
                   KB_ENTER = 0x1C0D, KB_ESC = 0x011B, KB_F1 = 0x3B00;
uint16_t ch(char c) { return (uint16_t)(0x1000 | (unsigned char)c); }

// Keys handed over one at a time when the dialogue waits; before each, the screen is
// remembered so that a test can look at what the user saw.
std::vector<uint16_t> script;
size_t scriptpos;
std::vector<std::string> seen;   // rows 24 at each wait
std::vector<std::vector<CELL>> screens;

std::string rowtext(const CELL* buf, int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (char)buf[row * 80 + col + i].ch;
    return s;
}

int overrun;   // waits after the script ran out

void feed() {
    CELL* b = Dbuffer();
    seen.push_back(rowtext(b, 24, 0, 80));
    screens.emplace_back(b, b + 2000);
    if (scriptpos < script.size()) {
        mach_pushkey(script[scriptpos++]);
    } else {
        // Esc until the dialogue returns, so that a fault fails the test, not hangs it.
        overrun++;
        mach_pushkey(KB_ESC);
    }
}

std::string run(std::vector<uint16_t> keys, int first = 0, int pull = 0) {
    script = std::move(keys);
    scriptpos = 0;
    overrun = 0;
    seen.clear();
    screens.clear();
    std::string r = Mrun(first, pull);
    EXPECT_EQ(scriptpos, script.size()) << "keys left unread";
    EXPECT_EQ(overrun, 0) << "the dialogue waited for more keys than the script has";
    return r;
}

std::string screentext(const std::vector<CELL>& s) {
    std::string t;
    for (const CELL& c : s) t += (char)c.ch;
    return t;
}

int inv(int a) { return (((a & 0x0F) << 4) | (a >> 4)) & 0x7F; }

class Menu : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
        Kinit();
        Pinit(0);
        palnum = 1;
        curpalette = palettes[1];
        mach_setidlehook(feed);
    }
    void SetUp() override {
        for (auto* it = tagmenu + 1; it->text; it++) it->enabled = 0;
        Minstall(shelltree);
    }
    void TearDown() override { Minstall(nullptr); }
};

TEST_F(Menu, BarTitlesStandAtTheirColumns) {
    const int cols[] = {0, 9, 20, 26, 32, 41, 51, 56};
    Dflush();
    const CELL* b = Dbuffer();
    for (int m = 0; m < 8; m++) {
        ASSERT_NE(Minfo(m), nullptr);
        EXPECT_EQ(Minfo(m)->barcol, cols[m]) << shelltree[m][0].text;
        std::string title = shelltree[m][0].text;
        EXPECT_EQ(rowtext(b, 0, cols[m], (int)title.size()), title);
        EXPECT_EQ(b[cols[m]].attr & 0xFF, curpalette[PAL_MENUBAR] & 0xFF);
    }
    EXPECT_EQ(Minfo(8), nullptr);
}

TEST_F(Menu, PullDownLayout) {
    // Options has marks: one column wider than its longest item + 4, text from column 3.
    const MENUINFO* o = Minfo(4);
    EXPECT_EQ(o->marks, 1);
    EXPECT_EQ(o->count, 12);
    EXPECT_EQ(o->rect.top, 1);
    EXPECT_EQ(o->rect.bottom, 13);
    EXPECT_EQ(o->rect.left, 32);
    EXPECT_EQ(o->rect.right - o->rect.left + 1, 8 + 5);
    CELL** rows = Vrows(o->pulldown);
    EXPECT_EQ(rows[1][2].ch, MARKCHAR);            // Name is marked
    EXPECT_EQ(rows[1][3].ch, 'N');
    EXPECT_EQ(rows[0][2].ch, ' ');
    EXPECT_EQ(rows[4][0].ch, 0xC3);                // separator
    EXPECT_EQ(rows[4][5].ch, 0xC4);
    EXPECT_EQ(rows[4][12].ch, 0xB4);
    EXPECT_EQ(rows[12][0].ch, 0xC0);               // bottom line
    EXPECT_EQ(rows[12][12].ch, 0xD9);
    // Without marks the text starts at column 2 and the menu is longest + 4 wide.
    const MENUINFO* f = Minfo(2);
    EXPECT_EQ(f->marks, 0);
    EXPECT_EQ(f->rect.right - f->rect.left + 1, 9 + 4);
    EXPECT_EQ(Vrows(f->pulldown)[0][2].ch, 'A');
    EXPECT_EQ(Vrows(f->pulldown)[0][0].ch, 0xB3);
    // Inactive items are drawn in the Unavailable Item colour.
    CELL** t = Vrows(Minfo(6)->pulldown);
    EXPECT_EQ(t[0][2].attr, curpalette[PAL_UNAVAIL] & 0xFF);
    // Pull-downs are hidden until opened.
    EXPECT_FALSE(Wshown(Vwindow(o->pulldown)));
}

struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    const char* result;
    const char* itemtext;
};

TEST_F(Menu, Dialogue) {
    const Case cases[] = {
        {"letters choose menu and item", {ch('d'), ch('p')}, "DP", "Partial..."},
        {"upper-case letters too", {ch('F'), ch('V')}, "FV", "View..."},
        {"Down passes over a separator", {KB_DOWN, KB_DOWN, KB_ENTER}, "CH", "History"},
        {"Up from the first item wraps to the last", {KB_DOWN, KB_UP, KB_ENTER}, "CQ", "Quit"},
        {"Up enters at the last item", {KB_LEFT, KB_UP, KB_ENTER}, "VL", "Label..."},
        {"Down on the last item goes to the first", {KB_LEFT, KB_UP, KB_DOWN, KB_ENTER}, "VC", "Change..."},
        {"Right on the last menu selects the first", {KB_LEFT, KB_RIGHT, KB_DOWN, KB_ENTER}, "CR", "Run... (F5)"},
        {"Left in a pull-down opens the previous one", {ch('f'), KB_LEFT, KB_ENTER}, "DC", "Change..."},
        {"Right in a pull-down opens the next one", {ch('v'), KB_RIGHT, KB_ENTER}, "CR", "Run... (F5)"},
        {"Enter in the bar is ignored", {KB_ENTER, KB_ESC}, "", nullptr},
        {"Enter on an inactive item cancels", {ch('t'), KB_ENTER}, "", nullptr},
        {"a letter of an inactive item is ignored", {ch('t'), ch('a'), KB_ESC}, "", nullptr},
        {"a letter no menu has is ignored", {ch('z'), ch('q'), KB_ESC}, "", nullptr},
        {"Esc in a pull-down cancels", {ch('o'), KB_ESC}, "", nullptr},
    };
    for (const Case& c : cases) {
        std::string r = run(c.keys);
        EXPECT_EQ(r, c.result) << c.what;
        if (c.itemtext) {
            EXPECT_STREQ(Mitemtext(), c.itemtext) << c.what;
        }
        // The dialogue leaves no pull-down and no hint line behind.
        EXPECT_EQ(Mhintvs(), -1) << c.what;
        for (int m = 0; m < 8; m++) {
            if (Minfo(m)->pulldown >= 0) {
                EXPECT_FALSE(Wshown(Vwindow(Minfo(m)->pulldown))) << c.what;
            }
        }
    }
}

TEST_F(Menu, PullFlagEntersTheFirstMenuAtOnce) {
    EXPECT_EQ(run({KB_ENTER}, 2, 1), "FA");
    EXPECT_EQ(run({}, 9, 0), "");   // beyond the last menu: nothing is read
}

TEST_F(Menu, HintLine) {
    run({ch('t'), KB_DOWN, KB_ESC});
    ASSERT_GE(seen.size(), 3u);
    std::string inactive = " Tag all files (inactive)";
    EXPECT_EQ(seen[1].substr(0, inactive.size()), inactive);
    EXPECT_EQ(seen[1].substr(59, 21), "Press F1 for details.");
    EXPECT_EQ(seen[2].substr(0, 16), " Clear all tags ");
    // In the bar no item is current: the hint line is blank.
    EXPECT_EQ(seen[0], std::string(80, ' '));
    // The hint text is in hintattr, the highlighted item in the inverse colour.
    const std::vector<CELL>& s = screens[1];
    EXPECT_EQ(s[24 * 80 + 1].attr, hintattr & 0xFF);
    EXPECT_EQ(s[24 * 80 + 59].attr, hintattr & 0xFF);
    EXPECT_EQ(s[1 * 80 + 51 + 2].attr, inv(curpalette[PAL_UNAVAIL]));
    EXPECT_EQ(s[0 * 80 + 51].attr, inv(curpalette[PAL_MENUITEM]));

    run({ch('o'), KB_ESC});
    std::string active = " Show directory sorted by date";
    EXPECT_EQ(seen[1].substr(0, active.size() + 1), active + " ");
    EXPECT_EQ(seen[1].substr(59, 21), "Press F1 for details.");
}

TEST_F(Menu, MenableChangesItemsNotTheTitle) {
    Menable(shelltree, "T*", 1);
    EXPECT_EQ(run({ch('t'), ch('r')}), "TR");
    Menable(shelltree, "T*", 0);
    for (MENUITEM* it = tagmenu + 1; it->text; it++) EXPECT_EQ(it->enabled, 0) << it->text;
    EXPECT_EQ(tagmenu[0].enabled, 1);
    // The title still takes its letter; the items refuse theirs.
    run({ch('t'), ch('r'), KB_ESC});
    EXPECT_EQ(Mcurmenu(), 6);
    // The pull-down is drawn anew in the inactive colour.
    EXPECT_EQ(Vrows(Minfo(6)->pulldown)[4][2].attr, curpalette[PAL_UNAVAIL] & 0xFF);
    // A second letter names the items that begin with it.
    Menable(shelltree, "FC", 0);
    EXPECT_EQ(filemenu[2].enabled, 0);
    EXPECT_EQ(filemenu[1].enabled, 1);
    EXPECT_EQ(run({ch('f'), KB_DOWN, KB_ENTER}), "");
    Menable(shelltree, "fc", 1);
    EXPECT_EQ(filemenu[2].enabled, 1);
}

TEST_F(Menu, MresetRedrawsChangedMarks) {
    optmenu[2].mark = ' ';
    optmenu[3].mark = MARKCHAR;
    Mreset(shelltree, "O*");
    run({ch('o'), KB_ESC});
    CELL** rows = Vrows(Minfo(4)->pulldown);
    EXPECT_EQ(rows[1][2].ch, ' ');
    EXPECT_EQ(rows[2][2].ch, MARKCHAR);
    optmenu[2].mark = MARKCHAR;
    optmenu[3].mark = ' ';
    Mreset(shelltree, "O*");
}

// Installed again (after every command, or after the Programs menu changed) the
// pull-downs stay out of sight until their menu is opened: nothing of them is left over
// whatever lay below them.
TEST_F(Menu, InstalledAgainShowsNoPullDown) {
    for (int round = 0; round < 2; round++) {
        Minstall(shelltree);
        Dflush();
        const CELL* b = Dbuffer();
        for (int m = 0; Minfo(m); m++) {
            EXPECT_EQ(Wshown(Vwindow(Minfo(m)->pulldown)), 0) << shelltree[m][0].text;
            const RECT& r = Minfo(m)->rect;
            EXPECT_EQ(rowtext(b, r.top, r.left, r.right - r.left + 1),
                      std::string(r.right - r.left + 1, ' '))
                << shelltree[m][0].text;
        }
    }
}

// Installed again (after every command), a pull-down shows what its items say now, also
// a change made to them in place; one whose items did not change is left as it was.
TEST_F(Menu, InstalledAgainShowsItemsAsTheyAre) {
    const int m = 4;
    CELL** rows = Vrows(Minfo(m)->pulldown);
    std::vector<CELL> before(rows[0], rows[0] + Minfo(m)->rect.right - Minfo(m)->rect.left + 1);
    Minstall(shelltree);
    rows = Vrows(Minfo(m)->pulldown);
    for (size_t c = 0; c < before.size(); c++) EXPECT_EQ(rows[0][c].ch, before[c].ch) << c;
    struct Change {
        const char* what;
        void (*make)();
        void (*undo)();
    };
    static char label[] = "Xnother";
    static const char* old = nullptr;
    const Change changes[] = {
        {"mark", [] { optmenu[2].mark = ' '; optmenu[3].mark = MARKCHAR; },
         [] { optmenu[2].mark = MARKCHAR; optmenu[3].mark = ' '; }},
        {"enabled", [] { optmenu[1].enabled = 0; }, [] { optmenu[1].enabled = 1; }},
        {"text", [] { old = optmenu[1].text; label[0] = old[0]; optmenu[1].text = label; },
         [] { optmenu[1].text = old; }},
    };
    for (const Change& k : changes) {
        k.make();
        Minstall(shelltree);
        rows = Vrows(Minfo(m)->pulldown);
        int col = 3;   // Options has marks: text from column 3
        EXPECT_EQ(rows[1][2].ch, optmenu[2].mark) << k.what;
        EXPECT_EQ(rows[2][2].ch, optmenu[3].mark) << k.what;
        EXPECT_EQ(rows[0][col].attr,
                  (optmenu[1].enabled ? curpalette[PAL_MENUITEM] : curpalette[PAL_UNAVAIL]) & 0xFF)
            << k.what;
        EXPECT_EQ(rows[0][col + 1].ch, (unsigned char)optmenu[1].text[1]) << k.what;
        k.undo();
        Minstall(shelltree);
    }
}

TEST_F(Menu, FakeSelectionShowsAndGoesAway) {
    showfake("FC");
    Dflush();
    const CELL* b = Dbuffer();
    EXPECT_EQ(b[20].attr, inv(curpalette[PAL_MENUITEM]));       // File title lit
    EXPECT_EQ(rowtext(b, 2, 22, 7), "Copy...");                 // pull-down open
    EXPECT_EQ(b[2 * 80 + 22].attr, inv(curpalette[PAL_MENUITEM]));
    EXPECT_EQ(b[1 * 80 + 22].attr, curpalette[PAL_MENUITEM] & 0xFF);
    Munfake();
    Dflush();
    EXPECT_EQ(b[20].attr, curpalette[PAL_MENUBAR] & 0xFF);
    EXPECT_FALSE(Wshown(Vwindow(Minfo(2)->pulldown)));
    // The item is back in its normal colours when the menu opens next.
    EXPECT_EQ(Vrows(Minfo(2)->pulldown)[1][2].attr, curpalette[PAL_MENUITEM] & 0xFF);
    // A selection no menu answers shows nothing and still goes away cleanly.
    Mfake("Zq");
    Munfake();
    EXPECT_EQ(run({ch('c'), KB_ENTER}), "CR");
}

TEST_F(Menu, F1ShowsTheTopicOfTheMenuOrItem) {
    scratch::Dir dir("mh");
    std::string host = dir.str() + "/help.vnt";
    std::ofstream(host) << "@top\nTop topic\n@F*\nAbout the File menu\n@FA\nAbout Attrib\n"
                           "@FC\n]FC\nAbout Copy\n)FA  Attrib...\n";
    std::string dospath;
    ASSERT_EQ(dos_fromhost(host.c_str(), &dospath), 0);
    helpreset();
    helppath = dospath.c_str();
    auto shown = [](const char* what) {
        for (const auto& s : screens)
            if (screentext(s).find(what) != std::string::npos) return true;
        return false;
    };
    // In the bar: the menu's topic ("F*"); leaving help goes back to the bar.
    EXPECT_EQ(run({KB_RIGHT, KB_RIGHT, KB_F1, KB_ESC, KB_DOWN, KB_ENTER}), "FA");
    EXPECT_TRUE(shown("About the File menu"));
    // On an item: the item's topic ("FA"); without a menu pointer the pull-down stays.
    EXPECT_EQ(run({KB_RIGHT, KB_RIGHT, KB_DOWN, KB_F1, KB_ESC, KB_DOWN, KB_ENTER}), "FC");
    EXPECT_TRUE(shown("About Attrib"));
    // A topic that points at its command takes the menus down when help closes: the
    // dialogue ends with nothing chosen and leaves no pull-down, hint line or lit title.
    EXPECT_EQ(run({KB_RIGHT, KB_RIGHT, KB_DOWN, KB_DOWN, KB_F1, KB_ESC}), "");
    EXPECT_TRUE(shown("About Copy"));
    EXPECT_EQ(Mhintvs(), -1);
    EXPECT_FALSE(Wshown(Vwindow(Minfo(2)->pulldown)));
    Dflush();
    EXPECT_EQ(Dbuffer()[20].attr, curpalette[PAL_MENUBAR] & 0xFF);
    EXPECT_EQ(rowtext(Dbuffer(), 2, 22, 7), "       ");
    // The same when the user went on from there to a topic without a menu pointer.
    EXPECT_EQ(run({KB_RIGHT, KB_RIGHT, KB_DOWN, KB_DOWN, KB_F1, KB_ENTER, KB_ESC}), "");
    EXPECT_TRUE(shown("About Attrib"));
    Dflush();
    EXPECT_EQ(Dbuffer()[20].attr, curpalette[PAL_MENUBAR] & 0xFF);
    EXPECT_EQ(rowtext(Dbuffer(), 2, 22, 7), "       ");
    helpreset();
    helppath = nullptr;
}

TEST(MenuDeath, FatalErrors) {
    struct Fatal {
        const char* what;
        void (*call)();
        const char* message;
    } const cases[] = {
        {"a dialogue without a tree", [] { Mrun(0, 0); }, "no menu bar"},
        {"a fake selection without a bar", [] { Mfake("FC"); }, "ERROR: Mfake"},
        {"showfake without a bar", [] { showfake("FC"); }, "ERROR: showfake"},
        {"Menable of a menu not in the tree", [] { Menable(shelltree, "X*", 0); }, "Menable - no match"},
        {"Mreset of a menu not in the tree", [] { Minstall(shelltree); Mreset(shelltree, "X*"); }, "Mreset - no match"},
    };
    for (const Fatal& f : cases) {
        EXPECT_EXIT(
            {
                mach_start(MACH_HEADLESS);
                Vinit();
                f.call();
            },
            ::testing::ExitedWithCode(1), f.message)
            << f.what;
    }
}

}  // namespace
