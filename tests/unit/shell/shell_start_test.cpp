// Start-up under a host, on the headless console: the state record taken from the host
// with the shell's own fields set afresh, the help and configuration paths from the
// host's home directory, the palette recorded in the environment, and the first screen.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "interp/env.h"
#include "machine/console/console.h"
#include "machine/exec/hostlink.h"
#include "palette/palette.h"
#include "screen/display.h"
#include "shell/menutree.h"
#include "shell/shell.h"
#include "state/shellstate.h"
#include "toolkit/help.h"
#include "tests/unit/scratch.h"

namespace fs = std::filesystem;

namespace {

std::string rowtext(int row) {
    std::string s;
    for (int c = 0; c < 80; c++)
        s += static_cast<char>(vram()[(row * 80 + c) * 2]);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

TEST(StartUp, UnderAHost) {
    scratch::Dir dir("ss");
    std::string root = dir.str();
    fs::create_directories(root + "/c/vantor");
    std::ofstream(root + "/c/vantor/help.vnt") << "@top\nHelp\n";

    // The host's copy of the record: its own fields, and leftovers of an earlier run in
    // the shell's fields that start-up must not keep.
    SHELLSTATE given;
    memset(&given, 0x55, sizeof given);
    given.hostflags = HF_TORVMENU;
    given.overlaidfree = 512;
    memset(given.homedir, 0, sizeof given.homedir);
    strcpy(given.homedir, "C:\\VANTOR");
    given.hosted = 1;

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::thread host([&] {
        HostRequest rq;
        if (hostlink_recv(sv[1], &rq) == 0 && rq.fn == HOSTFN_GETSTATE)
            hostlink_reply(sv[1], 0, reinterpret_cast<const uint8_t*>(&given), sizeof given);
    });

    // Only what the shell needs, in a clean environment.
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("FULLCOLOR", "y", 1);
    setenv("DOSDRIVES", ("C=" + root + "/c").c_str(), 1);
    setenv("DOSHOST", std::to_string(sv[0]).c_str(), 1);
    ASSERT_EQ(chdir((root + "/c").c_str()), 0);

    mach_start(MACH_HEADLESS);
    shellstart();
    host.join();
    Dflush();

    // The host's fields as the host gave them.
    EXPECT_EQ(+shellstate.hostflags, HF_TORVMENU);
    EXPECT_EQ(+shellstate.overlaidfree, 512);
    EXPECT_STREQ(shellstate.homedir, "C:\\VANTOR");
    EXPECT_EQ(+shellstate.hosted, 1);
    // The shell's own, set afresh.
    EXPECT_EQ(+shellstate.magic, SS_MAGIC);
    EXPECT_EQ(+shellstate.resident, 1);
    EXPECT_EQ(+shellstate.screenflags, SF_START);
    EXPECT_EQ(shellstate.sortorder, 'N');
    EXPECT_EQ(+shellstate.brief, 1);
    EXPECT_STREQ(shellstate.pattern, "*.*");
    EXPECT_EQ(+shellstate.event, 1);
    for (size_t i = 0; i < sizeof shellstate.history; i++)
        ASSERT_EQ(shellstate.history[i], 0) << "history byte " << i;
    EXPECT_EQ(+shellstate.hasdriveb, 0);
    EXPECT_EQ(shellstate.curdrive, 'C');
    EXPECT_STREQ(shellstate.curdir, "\\");

    // The files beside the shell: the help file exists there, the configuration not.
    EXPECT_STREQ(shellstate.helppath, "C:\\VANTOR\\help.vnt");
    EXPECT_STREQ(shellstate.configpath, "");
    EXPECT_EQ(helppath, shellstate.helppath);

    // The palette choice goes to the programs the shell starts.
    ASSERT_NE(envget("FULLCOLOR"), nullptr);
    EXPECT_STREQ(envget("FULLCOLOR"), "y");
    EXPECT_EQ(palnum, PAL_COLOR);
    EXPECT_EQ(bios_getborder(), curpalette[PAL_BACKGROUND] >> 4);

    // The first screen.
    EXPECT_EQ(rowtext(0), "Command  Directory  File  Info  Options  Programs  Tag  Volume/Disk");
    EXPECT_EQ(rowtext(10), "          If you're not sure how to use Vantor, press F1 for help.");
    EXPECT_EQ(vram()[(10 * 80 + 10) * 2 + 1], hintattr);
    EXPECT_EQ(rowtext(24), "C>");
    EXPECT_EQ(promptlen, 2);
    int row, col, start, end;
    bios_getcursor(&row, &col, &start, &end);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(cmdlayout, LAYOUT_FULL);
    EXPECT_EQ(menutree[4][9].mark, MARKCHAR) << "Resident is marked";

    close(sv[1]);
}

}  // namespace
