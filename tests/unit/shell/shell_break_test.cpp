// The shell's Ctrl-Break handler: DOS goes on, Ctrl-C and Ctrl-Break at the keyboard
// end nothing and type nothing, and the vector comes back when the handler is removed.
#include <gtest/gtest.h>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "shell/shell.h"

namespace {

int g_breaks = 0;
int oldhandler() {
    g_breaks++;
    return 1;
}

class Break : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mach_start(MACH_HEADLESS); }
};

TEST_F(Break, InstalledHandlerLetsDosGoOn) {
    dos_setvect23(oldhandler);
    breakhook(1);
    EXPECT_EQ(dos_ctrlbreak(), 0) << "DOS continues";
    EXPECT_EQ(g_breaks, 0);

    // Ctrl-C and Ctrl-Break are taken at the keyboard; other keys are stored.
    mach_pushkey(0x2E03);
    mach_pushkey(0x0000);
    EXPECT_EQ(mach_pendingkeys(), 0);
    mach_pushkey(0x1E61);
    EXPECT_EQ(mach_pendingkeys(), 1);
    EXPECT_EQ(bios_readkey(), 0x1E61);

    // A second installation (after a program ran) keeps the vector saved first.
    breakhook(0);
    breakhook(1);
    breakhook(0);
    EXPECT_EQ(dos_getvect23(), oldhandler);
    EXPECT_EQ(dos_ctrlbreak(), 1);
    EXPECT_EQ(g_breaks, 1);

    // Without the handler Ctrl-C is an ordinary key again.
    mach_pushkey(0x2E03);
    EXPECT_EQ(mach_pendingkeys(), 1);
    EXPECT_EQ(bios_readkey(), 0x2E03);
    dos_setvect23(nullptr);
}

TEST_F(Break, RemovingWhatIsNotInstalledIsFatal) {
    EXPECT_EXIT(breakhook(0), ::testing::ExitedWithCode(1), "ERROR: can't set break fcn");
}

}  // namespace
