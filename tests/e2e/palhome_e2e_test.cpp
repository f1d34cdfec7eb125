// Colours chosen in the colour editor under the reference host: PALETTES.CFG goes to the
// user's own folder, so the next start finds it whatever folder it is started from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/shellrun.h"
#include "tests/harness/expect.h"
#include "tests/harness/harness.h"

using e2e::Key;
using e2e::Term;

namespace fs = std::filesystem;

namespace {

class PalHome : public e2e::ShellRun {
protected:
    PalHome() : ShellRun("/tmp/vantor-palhome-XXXXXX") {}

    // vhost on drive C:, started in the folder sub of C:, with the user's own folder
    // under home (drive D:).
    e2e::Options hosted(const std::string& sub) const {
        e2e::Options o = shellOptions({"FULLCOLOR=y", "XDG_CONFIG_HOME=" + home + "/xdg"},
                                      ";D=" + home);
        o.argv = {e2e::built("vhost")};
        o.cwd = drivec + "/" + sub;
        return o;
    }

    static bool ready(Term& t) { return t.started() && t.waitForRow(24, "C>") && t.settle(60); }

    static void quit(Term& t) {
        t.send("/cq");
        ASSERT_TRUE(t.waitForText("Do you want to exit this program?")) << t.dump();
        t.send("y");
        ASSERT_TRUE(t.waitExit()) << t.dump();
        EXPECT_EQ(t.exitCode(), 0);
    }
};

// The palette files in dir, whatever case the host name has.
int cfgfiles(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        n += name == "palettes.cfg";
    }
    return n;
}

TEST_F(PalHome, ColoursChosenUnderTheHostAreKeptFromAnotherFolder) {
    fs::create_directories(drivec + "/one");
    fs::create_directories(drivec + "/two");
    const auto menubar = e2e::Want().fg(0).bg(3);
    const auto changed = e2e::Want().fg(0).bg(4);
    {
        Term t(hosted("one"));
        ASSERT_TRUE(ready(t)) << t.dump() << t.stderrText();
        EXPECT_TRUE(e2e::cellIs(t, 0, 0, menubar)) << t.dump();
        // The Menu Bar's background one step on, then saved.
        t.send("/oc");
        ASSERT_TRUE(t.waitForText("BACK  FORE  USAGE")) << t.dump();
        for (int i = 0; i < 3; i++)
            t.key(Key::Down);
        t.key(Key::Right, e2e::CTRL);
        t.key(Key::Esc);
        ASSERT_TRUE(t.waitForText("Save colors in \"PALETTES.CFG\"?")) << t.dump();
        t.send("y");
        ASSERT_TRUE(t.waitFor([&] { return !t.contains("BACK  FORE  USAGE"); })) << t.dump();
        quit(t);
    }
    EXPECT_EQ(cfgfiles(home + "/xdg/vantor"), 1);
    EXPECT_EQ(cfgfiles(drivec + "/one"), 0) << "not in the folder it was started from";
    {
        // Started elsewhere, the shell draws with the saved colours.
        Term t(hosted("two"));
        ASSERT_TRUE(ready(t)) << t.dump() << t.stderrText();
        EXPECT_TRUE(t.waitFor([&] { return e2e::cellIs(t, 0, 0, changed); })) << t.dump();
        quit(t);
    }
    EXPECT_EQ(cfgfiles(drivec + "/two"), 0);
}

}  // namespace
