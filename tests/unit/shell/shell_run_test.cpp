// Running command lines and keeping the current drive, on the headless console over
// temporary drives: the internal error of taking the screen in before the command
// screen exists, a line refused while a search runs, and the fall-back to drive A when
// the current drive has gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "dos/dos.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/vscreen.h"
#include "shell/shell.h"
#include "state/shellstate.h"
#include "tests/unit/scratch.h"
#include "tests/unit/headless.h"

namespace fs = std::filesystem;

namespace {

std::string g_shot;
int g_waits = 0;

using headless::screentext;

// Every wait for a key remembers the screen and answers Esc.
void idle() {
    ++g_waits;
    g_shot = screentext();
    mach_pushkey(0x011B);
}

// Drives A: and D:, each a temporary folder; D:\ is current.
class Run : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        drives = new scratch::Drives({{'D', ""}, {'A', ""}});
        mach_start(MACH_HEADLESS);
        drvinit();
    }
    static void TearDownTestSuite() {
        delete drives;
        drives = nullptr;
    }
    static scratch::Drives* drives;
    static std::string root() { return drives->base().string(); }
};

scratch::Drives* Run::drives = nullptr;

// Runs first: nothing has made the command screen yet.
TEST_F(Run, TakingTheScreenInBeforeTheCommandScreenIsAnInternalError) {
    ASSERT_LT(cmdscreen, 0);
    EXPECT_EXIT(sweepscreen(), ::testing::ExitedWithCode(1), "ERROR: sweepscreen");
}

TEST_F(Run, NoLineRunsWhileASearchIsInProgress) {
    Vinit();
    curpalette = palettes[PAL_COLOR];
    setlayout(0);
    shellstate.event = 1;
    std::memset(shellstate.history, 0, sizeof shellstate.history);
    shellstate.screenflags = SF_START | SF_SEARCH;
    mach_setidlehook(idle);
    g_waits = 0;

    EXPECT_EQ(runline("md made", 0), 0);
    EXPECT_EQ(g_waits, 1) << "the message waited for its key";
    EXPECT_NE(g_shot.find("You can't run a program while searching is in progress."),
              std::string::npos) << g_shot;
    EXPECT_FALSE(fs::exists(root() + "/d/made")) << "the line was not run";
    EXPECT_EQ(+shellstate.event, 1) << "nor remembered";

    // Once the search is over the same line runs.
    shellstate.screenflags = SF_START;
    EXPECT_EQ(runline("md made", 0), 1);
    EXPECT_TRUE(fs::is_directory(root() + "/d/made"));
    EXPECT_EQ(+shellstate.event, 2);
    EXPECT_STREQ(shellstate.history, "md made");
    mach_setidlehook(nullptr);
}

TEST_F(Run, AGoneDriveFallsBackToDriveA) {
    ASSERT_EQ(doschdir("A:\\"), 0);
    fs::create_directories(root() + "/a/work");
    ASSERT_EQ(doschdir("A:\\WORK"), 0);
    dossetdrive('D');
    ASSERT_EQ(dosgetdrive(), 'D');

    // A drive that is still there stays current.
    chkdrive();
    EXPECT_EQ(dosgetdrive(), 'D');

    // Its folder goes away: drive A becomes current, with its own directory remembered.
    fs::rename(root() + "/d", root() + "/gone");
    chkdrive();
    EXPECT_EQ(dosgetdrive(), 'A');
    EXPECT_EQ(shellstate.curdrive, 'A');
    EXPECT_STREQ(shellstate.curdir, "\\WORK");
    fs::rename(root() + "/gone", root() + "/d");
}

}  // namespace
