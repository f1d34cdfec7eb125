// The shell's menu tree and its small operations: path splitting, the option marks and
// their messages, the items that start inactive, and the dispatch of unknown commands.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/console/console.h"
#include "palette/palette.h"
#include "screen/vscreen.h"
#include "dir/shdir.h"
#include "dos/dos.h"
#include "shell/menutree.h"
#include "state/shellstate.h"
#include "toolkit/menu.h"
#include "tests/unit/scratch.h"
#include "tests/unit/headless.h"

namespace {

// ---------------------------------------------------------------------------
// pathsplit works in place on a copy of the path.

struct Split {
    // One row of the table: a path and the three parts expected from it. The drive comes without
    // its colon and the directory without its closing backslash, except for the root. A missing
    // part is an empty string, not null.
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
};

TEST(PathSplit, Table) {
    const Split cases[] = {
        {"C:\\DOS\\FORMAT.COM", "C", "\\DOS", "FORMAT.COM"},
        {"c:/dos/format.com", "c", "\\dos", "format.com"},
        {"\\AUTOEXEC.BAT", "", "\\", "AUTOEXEC.BAT"},
        {"C:\\", "C", "\\", ""},
        {"\\", "", "\\", ""},
        {"A:NAME.TXT", "A", "", "NAME.TXT"},
        {"NAME.TXT", "", "", "NAME.TXT"},
        {"SUB\\NAME", "", "SUB", "NAME"},
        {"\\ONE\\TWO\\THREE", "", "\\ONE\\TWO", "THREE"},
        {"\\TOOLS\\", "", "\\TOOLS", ""},
        {"", "", "", ""},
    };
    for (const Split& c : cases) {
        // pathsplit() cuts the buffer it is given, so each case works on a fresh copy and c.path
        // stays whole for the messages.
        char buf[80];
        strcpy(buf, c.path);
        // Starting from null, an output that pathsplit() failed to set would not compare equal to
        // any expected string, the empty one included.
        char *drive = nullptr, *dir = nullptr, *name = nullptr;
        pathsplit(buf, &drive, &dir, &name);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

TEST(PathSplit, OutputsMayBeNull) {
    char buf[] = "C:\\DOS\\EDLIN.COM";
    char* name = nullptr;
    // Null for an output means the caller does not want that part; the others are still delivered.
    pathsplit(buf, nullptr, nullptr, &name);
    EXPECT_STREQ(name, "EDLIN.COM");
    char buf2[] = "C:\\DOS";
    pathsplit(buf2, nullptr, nullptr, nullptr);
    EXPECT_STREQ(buf2, "C");   // the colon became the drive's end
}

// ---------------------------------------------------------------------------
// The tree.

MENUITEM* menu(char letter) {
    // menutree is an array of menus closed by a null pointer. Entry 0 of a menu is its title, and
    // the title's first letter, compared with case, identifies it.
    for (int m = 0; menutree[m]; m++)
        if (menutree[m][0].text[0] == letter)
            return menutree[m];
    return nullptr;
}

// Finds an item by its full label, dots included. The search starts at 1 to pass over the title
// and stops at the entry without text. An unknown menu or label gives null.
MENUITEM* item(char menuletter, const char* label) {
    MENUITEM* m = menu(menuletter);
    for (int i = 1; m && m[i].text; i++)
        if (!strcmp(m[i].text, label))
            return &m[i];
    return nullptr;
}

TEST(MenuTree, EveryCommandCanBeChosen) {
    // A command is two letters: the menu's initial and the item's. Two menus or two
    // active items of one menu with the same initial would make one unreachable.
    std::set<char> titles;
    int menus = 0;
    for (int m = 0; menutree[m]; m++, menus++) {
        // insert() reports false in second when the letter was already there, which is how a
        // duplicate shows up.
        EXPECT_TRUE(titles.insert(menutree[m][0].text[0]).second) << menutree[m][0].text;
        std::set<char> initials;
        for (int i = 1; menutree[m][i].text; i++) {
            const MENUITEM& it = menutree[m][i];
            // Separators all begin with the same character, so they are left out before the
            // initials are compared.
            if (it.text[0] == '-') {
                EXPECT_EQ(it.enabled, 0) << "separators are disabled";
                continue;
            }
            // Folded to upper case because commands are accepted in either case: "Copy" and "copy"
            // would collide.
            EXPECT_TRUE(initials.insert(static_cast<char>(toupper(it.text[0]))).second)
                << menutree[m][0].text << " " << it.text;
            EXPECT_NE(it.description, nullptr) << it.text;
            EXPECT_EQ(it.command, 0);
        }
    }
    // Fixes the number of menus, so that a terminator placed too early, which would shorten the
    // loop unnoticed, is caught.
    EXPECT_EQ(menus, 8);
}

TEST(MenuTree, TagItemsStartInactive) {
    MENUITEM* tag = menu('T');
    ASSERT_NE(tag, nullptr);
    // The title is entry 0 and is checked by itself, since the loop below starts at 1.
    EXPECT_NE(tag[0].enabled, 0) << "the Tag title stays choosable";
    for (int i = 1; tag[i].text; i++)
        EXPECT_EQ(tag[i].enabled, 0) << tag[i].text;
    ASSERT_NE(item('D', "Change..."), nullptr);
    // The blank at the end of the description is part of the text and of the comparison.
    EXPECT_STREQ(item('D', "Change...")->description, "Change current directory ");
}

// ---------------------------------------------------------------------------
// Marks and messages on the headless console.

std::vector<std::string> g_shots;

using headless::screentext;

// Every wait for a key takes a picture of the screen and answers Esc.
void idle() {
    // One picture per wait, so the size of g_shots tells how many messages or questions appeared.
    g_shots.push_back(screentext());
    mach_pushkey(0x011B);
}

class Marks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A drive C: of its own, for the listings the sort commands open.
        drives = new scratch::Drives({{'C', ""}});
        static std::string c = (*drives)['C'].string();
        root = c.c_str();
        mach_start(MACH_HEADLESS);
        drvinit();
        Vinit();
        Pinit(0);
        mach_setidlehook(idle);
    }
    static void TearDownTestSuite() {
        delete drives;
        drives = nullptr;
    }
    void SetUp() override { g_shots.clear(); }
    static scratch::Drives* drives;
    static const char* root;
};

scratch::Drives* Marks::drives = nullptr;
const char* Marks::root = nullptr;

// Marks are looked up in the O menu only. A label not found gives 0, which differs from the blank
// of an unmarked item, so a misspelt label fails that check as well.
uint8_t markof(const char* label) {
    MENUITEM* it = item('O', label);
    return it ? it->mark : 0;
}

TEST_F(Marks, ResidentAndOverlaidAreExclusive) {
    // The second argument asks for the announcement. With 0 only the mark and the state change.
    setresident(0, 0);
    EXPECT_EQ(markof("Overlaid"), MARKCHAR);
    EXPECT_EQ(markof("Resident"), ' ');
    // The unary plus hands EXPECT_EQ a temporary value, so no reference is bound to the field
    // itself.
    EXPECT_EQ(+shellstate.resident, 0);
    EXPECT_TRUE(g_shots.empty()) << "no message without announce";

    setresident(1, 1);
    EXPECT_EQ(markof("Resident"), MARKCHAR);
    EXPECT_EQ(markof("Overlaid"), ' ');
    EXPECT_EQ(+shellstate.resident, 1);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(g_shots[0].find("Vantor will remain resident while running external programs."),
              std::string::npos);

    setresident(0, 1);
    // The pictures were not cleared in between, so the second announcement is g_shots[1].
    ASSERT_EQ(g_shots.size(), 2u);
    EXPECT_NE(g_shots[1].find("Vantor will be overlaid by external programs."), std::string::npos);
}

TEST_F(Marks, SortOrderAndListingForm) {
    // Written straight to the fields to give a known start whatever ran before. This does not
    // touch the marks.
    shellstate.sortorder = 'N';
    shellstate.brief = 1;
    setorder('S');
    EXPECT_EQ(shellstate.sortorder, 'S');
    EXPECT_EQ(markof("Size"), MARKCHAR);
    // The O menu holds two independent groups, Date/Name/Size/Type and Brief/Full. Choosing in one
    // moves the mark within that group and leaves the other alone.
    for (const char* other : {"Date", "Name", "Type"})
        EXPECT_EQ(markof(other), ' ') << other;
    EXPECT_EQ(markof("Brief"), MARKCHAR) << "the listing form keeps its mark";

    setbrief(0);
    EXPECT_EQ(+shellstate.brief, 0);
    EXPECT_EQ(markof("Full"), MARKCHAR);
    EXPECT_EQ(markof("Brief"), ' ');
    EXPECT_EQ(markof("Size"), MARKCHAR);
    setbrief(0);   // again: nothing changes
    EXPECT_EQ(markof("Full"), MARKCHAR);
    EXPECT_EQ(markof("Brief"), ' ');

    setbrief(1);
    setorder('N');
    EXPECT_EQ(markof("Name"), MARKCHAR);
    EXPECT_EQ(markof("Size"), ' ');
}

TEST_F(Marks, ItemsFollowTheSharedState) {
    // The bar is brought up to the mode bits as it is installed: the Tag items only
    // with the directory window, the Programs items but during a search, and the items
    // that would start another file operation but while the dialog is open (Attrib...
    // and Edit... stay).
    const char* const fileitems[] = {"Copy...", "Delete...", "Move...", "Rename...", "View..."};
    struct Case {
        uint16_t flags;
        int tags, programs, fileops;
    } const cases[] = {
        {0, 0, 1, 1},
        {SF_DIR, 1, 1, 1},
        {SF_DIR | SF_FILEOP, 1, 1, 0},
        {SF_DIR | SF_SEARCH, 1, 0, 1},
        {SF_SEARCH, 0, 0, 1},
        {0, 0, 1, 1},   // and back
    };
    for (const Case& c : cases) {
        shellstate.screenflags = c.flags;
        menusync();
        SCOPED_TRACE(c.flags);
        for (int i = 1; menu('T')[i].text; i++)
            EXPECT_EQ(menu('T')[i].enabled != 0, c.tags) << menu('T')[i].text;
        EXPECT_NE(menu('T')[0].enabled, 0);
        EXPECT_EQ(item('P', "Setup")->enabled != 0, c.programs);
        for (const char* label : fileitems)
            EXPECT_EQ(item('F', label)->enabled != 0, c.fileops) << label;
        for (const char* label : {"Attrib...", "Edit..."})
            EXPECT_NE(item('F', label)->enabled, 0) << label;
    }
    shellstate.screenflags = 0;
}

TEST_F(Marks, UnknownCommandIsReported) {
    // No menu has the initial Z. The report waits for a key once, which idle() answers with Esc.
    menucmd("ZZ");
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(g_shots[0].find("Unknown command: ZZ"), std::string::npos) << g_shots[0];
    g_shots.clear();
    menucmd("");
    EXPECT_TRUE(g_shots.empty()) << "the empty command does nothing";
}

TEST_F(Marks, AboutWindow) {
    // The first letter picks the menu and the second the item.
    menucmd("IA");
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(g_shots[0].find("Vantor 1.0"), std::string::npos) << g_shots[0];
    EXPECT_NE(g_shots[0].find("F1 for help"), std::string::npos) << g_shots[0];
}

TEST_F(Marks, RunWithoutListing) {
    // With SF_DIR absent there is no listed file to run, so the command explains the DOS prompt
    // instead.
    shellstate.screenflags = SF_START;
    menucmd("CR");
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(g_shots[0].find("To run a program, type its name at the DOS prompt."),
              std::string::npos);
}

// Each command reaches its own handler: the first thing it shows (every question is
// answered with Esc, which leaves everything as it was).
TEST_F(Marks, CommandsReachTheirHandlers) {
    // setorder() opens a listing when none is shown, so an earlier test can leave one behind. It
    // is taken down properly first, because the assignment below would merely clear the flag.
    if (shellstate.screenflags & SF_DIR)
        SCdirterm();
    shellstate.screenflags = SF_START;
    // Each row pairs a command with text from its first screen. "cr" repeats "CR" to show that
    // case does not matter, and "XY" takes the path for unknown commands. VF names drive A alone,
    // since only C: is defined here and B: is no floppy.
    const struct {
        const char* cmd;
        const char* shown;
    } cases[] = {
        {"CR", "To run a program, type its name at the DOS prompt."},
        {"cr", "To run a program, type its name at the DOS prompt."},
        {"CS", "What file should the command history be written to?"},
        {"CQ", "Do you want to exit this program?"},
        {"DC", "Type the name of the directory you want to change to."},
        {"DM", "Type the name of the directory you want to make."},
        {"DP", "File names matching the pattern you enter will be listed."},
        {"TP", "Names matching the pattern you enter will be tagged or untagged."},
        {"VC", "Which drive do you want to be the default drive?"},
        {"VF", "Format diskette in drive A?"},
        {"OO", "Vantor will be overlaid by external programs."},
        {"OR", "Vantor will remain resident while running external programs."},
        {"FA", "Choose the attribute you want to set."},
        {"DS", "Directories will be searched for files matching the pattern you enter."},
        {"FV", "Type the name of the file you want to view."},
        {"XY", "Unknown command: XY"},
    };
    for (auto& c : cases) {
        g_shots.clear();
        // Runs to its end on Esc alone. Further pictures may follow, but only the first decides
        // whether the right handler was reached.
        menucmd(c.cmd);
        ASSERT_FALSE(g_shots.empty()) << c.cmd;
        EXPECT_NE(g_shots[0].find(c.shown), std::string::npos) << c.cmd << "\n" << g_shots[0];
        // Checked after every command, because an open listing would change what a later one
        // shows.
        EXPECT_EQ(+shellstate.screenflags & SF_DIR, 0) << c.cmd << " opened a listing";
    }
}

// With the listing open: the sort order re-sorts it and keeps the pointer on the same
// file; Run... on a document or a name without extension says why nothing runs.
TEST_F(Marks, ListingKeepsItsFileAndRunExplainsItself) {
    // The sizes make c.txt change place whichever way sizes are sorted. By name it is third. By
    // rising size it is fourth, after the two one-byte files and b.txt; by falling size it is
    // second, after a.txt.
    for (auto [name, size] : {std::pair{"a.txt", 30}, {"b.txt", 10}, {"c.txt", 20}})
        std::ofstream(std::string(root) + "/" + name) << std::string(size, 'x');
    std::ofstream(std::string(root) + "/letter.doc") << "x";
    std::ofstream(std::string(root) + "/noext") << "x";
    shellstate.sortorder = 'N';
    setorder('N');   // opens the listing when none is shown
    // The steps below need an open listing, so the test stops here without one.
    ASSERT_NE(+shellstate.screenflags & SF_DIR, 0);
    SCdirfind("c.txt");
    ASSERT_STREQ(SCdirname(), "c.txt");
    // The position in name order, kept to show that sorting by size moves the entry and that
    // sorting by name brings it back.
    int byname = SCdircursor();
    setorder('S');
    EXPECT_STREQ(SCdirname(), "c.txt");
    EXPECT_NE(SCdircursor(), byname) << "the listing is in another order";
    setorder('N');
    EXPECT_STREQ(SCdirname(), "c.txt");
    EXPECT_EQ(SCdircursor(), byname);
    // Switching between the full and brief forms must keep the pointer on its file too.
    setbrief(0);
    EXPECT_STREQ(SCdirname(), "c.txt");
    setbrief(1);

    // The message gives the extension in upper case but the file name as it is stored.
    const struct {
        const char* entry;
        const char* shown;
    } runs[] = {
        {"letter.doc", "No program is associated with extension \"DOC\"."},
        {"noext", "\"noext\" has a blank extension."},
    };
    for (auto& r : runs) {
        SCdirfind(r.entry);
        // CR acts on the entry under the pointer, so a failed move would test the wrong file.
        ASSERT_STREQ(SCdirname(), r.entry);
        g_shots.clear();
        menucmd("CR");
        ASSERT_EQ(g_shots.size(), 1u) << r.entry;
        EXPECT_NE(g_shots[0].find(r.shown), std::string::npos) << g_shots[0];
    }
    // Closes the listing through its own routine, which also clears SF_DIR.
    SCdirterm();
    EXPECT_EQ(+shellstate.screenflags & SF_DIR, 0);
}

}  // namespace
