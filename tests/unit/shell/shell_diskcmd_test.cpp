// The directory, drive and diskette commands on the headless console, on temporary
// drives: the dialogs, their messages, and the answer offered again after an error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "toolkit/message.h"
#include "machine/kernel/doskernel.h"
#include "machine/console/console.h"
#include "palette/palette.h"
#include "screen/vscreen.h"
#include "shell/diskcmd.h"
#include "tree/tree.h"
#include "state/shellstate.h"
#include "tests/unit/scratch.h"
#include "tests/unit/headless.h"

namespace fs = std::filesystem;

namespace {

// Runs the disk commands to their end on a scripted keyboard and then checks the pictures, the
// folders on the host and the DOS state. A command blocks until its dialogs are answered, so
// script must load the keys first; whenever the console waits, idle records the screen in g_shots
// and hands over the next key. The helpers shows and first then search those pictures. The drives
// are created once for the suite, so files and folders made by one test are still there for the
// next.
const uint16_t ENTER = 0x1C0D, ESC = 0x011B, RIGHT = 0x4D00;

// Keys are handed over one at a time, each when the program waits for one; the screen
// is captured at every wait. When the script runs out, Esc.
std::vector<uint16_t> g_keys;
size_t g_next;
std::vector<std::string> g_shots;

using headless::screentext;

// The picture is taken before the key is pushed, so g_shots[n] is the screen that key n answers.
// The Esc after the last key lets open dialogs close instead of waiting forever.
void idle() {
    g_shots.push_back(screentext());
    mach_pushkey(g_next < g_keys.size() ? g_keys[g_next++] : ESC);
}

void script(std::vector<uint16_t> keys) {
    g_keys = std::move(keys);
    g_next = 0;
    g_shots.clear();
}

// typed("tools") gives six keys, five characters with scan code 0 and then ENTER. The cast to
// uint8_t keeps a character above 0x7F from being sign-extended into the scan code byte.
std::vector<uint16_t> typed(const char* s, uint16_t end = ENTER) {
    std::vector<uint16_t> k;
    for (; *s; s++)
        k.push_back(static_cast<uint8_t>(*s));
    k.push_back(end);
    return k;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A picture that was never taken counts as not showing the text, so an index past the end fails
// the check instead of reading outside the vector.
bool shows(size_t shot, const std::string& text) {
    return shot < g_shots.size() && g_shots[shot].find(text) != std::string::npos;
}

// The index of the first picture that shows the text, or -1.
int first(const std::string& text) {
    for (size_t i = 0; i < g_shots.size(); i++)
        if (g_shots[i].find(text) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

std::string all() {
    std::string s;
    for (auto& x : g_shots)
        s += x + "----\n";
    return s;
}

// Drives A: (a floppy with a diskette in it), B: (another floppy) and C:, each a
// temporary folder; C:\ is current.
class Disk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        drives = new scratch::Drives({{'C', ""}, {'A', ",removable"}, {'B', ",removable"}});
        root = drives->base().string();
        fs::create_directories(root + "/a/work");
        mach_start(MACH_HEADLESS);
        drvinit();
        setcritask(TKcritask);
        crithook(1);
        Vinit();
        Pinit(0);
        // Installed last, once the drives, the screen and the palette are set up, so idle takes no
        // pictures before that.
        mach_setidlehook(idle);
    }
    static void TearDownTestSuite() {
        delete drives;
        drives = nullptr;
    }
    // Tests leave another drive or directory current, such as B: or C:\TOOLS, so both are set back
    // here. Only C: is covered: a test that changes the directory of A: must restore it itself.
    void SetUp() override {
        shellstate.screenflags = SF_START;
        dossetdrive('C');
        doschdir("C:\\");
    }
    static scratch::Drives* drives;
    static std::string root;
};

scratch::Drives* Disk::drives = nullptr;
std::string Disk::root;

TEST_F(Disk, MakeDirectory) {
    script(typed("newdir"));
    makedir();
    EXPECT_TRUE(fs::is_directory(root + "/c/newdir")) << all();
    EXPECT_TRUE(shows(0, "Type the name of the directory you want to make.")) << all();
    EXPECT_TRUE(shows(0, "It will become a subdirectory of the current directory."));
}

TEST_F(Disk, MakeDirectoryOverAnExistingNameAsksAgainWithIt) {
    std::ofstream(root + "/c/taken") << "x";
    // ENTER answers the name, the second ENTER closes the message, and ESC leaves the question
    // when it comes back.
    script(typed("taken") + std::vector<uint16_t>{ENTER, ESC});
    makedir();
    int msg = first("A file or directory named \"taken\" already exists.");
    ASSERT_GE(msg, 0) << all();
    // The question comes back with the name as typed.
    ASSERT_GT(g_shots.size(), static_cast<size_t>(msg + 1));
    EXPECT_TRUE(shows(msg + 1, "Type the name of the directory you want to make.")) << all();
    EXPECT_NE(g_shots[msg + 1].find("taken"), std::string::npos) << all();
    EXPECT_TRUE(fs::is_regular_file(root + "/c/taken"));
}

TEST_F(Disk, ChangeDirectory) {
    fs::create_directories(root + "/c/tools");
    script(typed("tools"));
    changedir();
    // The name was typed in lower case but DOS reports it in upper case. The shell keeps its own
    // copy in shellstate.curdir, which must follow.
    EXPECT_STREQ(dosgetcwd('C'), "\\TOOLS");
    EXPECT_STREQ(shellstate.curdir, "\\TOOLS");
    EXPECT_EQ(first("You changed"), -1) << all();
}

TEST_F(Disk, ChangeDirectoryOnAnotherDriveSaysSo) {
    script(typed("A:\\WORK") + std::vector<uint16_t>{ENTER});
    changedir();
    EXPECT_GE(first("You changed the current directory for drive A."), 0) << all();
    EXPECT_EQ(dosgetdrive(), 'C') << "the current drive stays";
    EXPECT_STREQ(dosgetcwd('A'), "\\WORK");
    doschdir("A:\\");
}

TEST_F(Disk, ChangeToAFileSaysTheDirectoryDoesNotExist) {
    // The name exists, but as a file; the command reports it just like a missing directory.
    std::ofstream(root + "/c/plain.txt") << "x";
    script(typed("plain.txt") + std::vector<uint16_t>{ENTER, ESC});
    changedir();
    int msg = first("Directory \"plain.txt\" doesn't exist.");
    ASSERT_GE(msg, 0) << all();
    EXPECT_TRUE(shows(msg + 1, "Type the name of the directory you want to change to."));
    EXPECT_NE(g_shots[msg + 1].find("plain.txt"), std::string::npos) << "offered again";
    EXPECT_STREQ(dosgetcwd('C'), "\\");
}

TEST_F(Disk, RemoveDirectory) {
    fs::create_directories(root + "/c/full/inner");
    // The single ENTER closes the error message. removedir returns 0 on failure and 1 on success,
    // and success shows no dialog, which is why the second run must leave g_shots empty.
    script({ENTER});
    EXPECT_EQ(removedir("full"), 0);
    EXPECT_GE(first("Can't remove directory \"full\" (must be empty)."), 0) << all();
    EXPECT_TRUE(fs::is_directory(root + "/c/full"));
    script({});
    EXPECT_EQ(removedir("full\\inner"), 1);
    EXPECT_FALSE(fs::exists(root + "/c/full/inner"));
    EXPECT_TRUE(g_shots.empty());
}

TEST_F(Disk, ChangeDriveOffersOneButtonPerDrive) {
    // A, B, C, then Z: (the machine's own programs); Right Right chooses A, B, C.
    script({RIGHT, ENTER});
    // One RIGHT lands on B, so the selection starts at A even though C: is the current drive.
    changedrive();
    ASSERT_FALSE(g_shots.empty());
    int q = first("Which drive do you want to be the default drive?");
    ASSERT_GE(q, 0) << all();
    const std::string& s = g_shots[q];
    // The blanks around the letter keep it from matching inside a word; the positions found then
    // give the order of the buttons.
    size_t a = s.find(" A "), b = s.find(" B "), c = s.find(" C ");
    ASSERT_NE(a, std::string::npos) << s;
    ASSERT_NE(b, std::string::npos) << s;
    ASSERT_NE(c, std::string::npos) << s;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(dosgetdrive(), 'B');
    EXPECT_EQ(shellstate.curdrive, 'B');
}

TEST_F(Disk, FormatAsksForAOrBWhenBIsAFloppy) {
    // Esc at the question, so nothing is formatted.
    script({ESC});
    formatdisk();
    EXPECT_GE(first("Format diskette in drive A or B?"), 0) << all();
    EXPECT_GE(first("(For other formatting options, use the DOS command FORMAT.)"), 0);
}

// A running search is cancelled only on YES; the pattern is asked for afterwards, or
// at once when no search runs.
TEST_F(Disk, SearchAsksBeforeCancellingARunningSearch) {
    const char* pattern = "Directories will be searched for files matching the pattern you enter.";
    // The flag alone makes the shell believe that a search is running; none has been started here.
    shellstate.screenflags = SF_START | SF_SEARCH;
    script({ESC});
    searchcmd();
    EXPECT_GE(first("Cancel search in progress?"), 0) << all();
    EXPECT_EQ(first(pattern), -1) << "NO leaves the search alone\n" << all();

    // A bare Y is enough, without ENTER. The ESC then leaves the pattern question that follows.
    script({'Y', ESC});
    searchcmd();
    EXPECT_GE(first(pattern), 0) << all();

    shellstate.screenflags = SF_START;
    script({ESC});
    searchcmd();
    EXPECT_EQ(first("Cancel search"), -1) << all();
    EXPECT_GE(first(pattern), 0) << all();
}

TEST_F(Disk, FormatAsksOnlyForAWhenBIsNoFloppy) {
    // Copied into a string because the pointer from getenv may become invalid once setenv changes
    // the variable.
    std::string both = getenv("DOSDRIVES");
    setenv("DOSDRIVES", ("A=" + root + "/a,removable;C=" + root + "/c").c_str(), 1);
    dos_reset();
    drvinit();
    script({ESC});
    formatdisk();
    EXPECT_GE(first("Format diskette in drive A?"), 0) << all();
    EXPECT_EQ(first("drive A or B?"), -1) << all();
    // The other tests share these drives, so the old setting must come back. The checks above are
    // EXPECT, not ASSERT: a failed one does not return early and skip this.
    setenv("DOSDRIVES", both.c_str(), 1);
    dos_reset();
    drvinit();
}

}  // namespace
