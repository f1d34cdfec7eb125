// The user's settings in one place however the shell is started (plain or under the
// reference host), a DOS user's own files on C: kept where they are, and the colour
// question asked once: its answer kept in the boot file when the user agrees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/shellrun.h"
#include "tests/harness/harness.h"
#include "tests/unit/hostfile.h"

using e2e::Key;
using e2e::Term;

namespace fs = std::filesystem;

namespace {

class Settings : public e2e::ShellRun {
protected:
    Settings() : ShellRun("/tmp/vantor-settings-XXXXXX") {}

    // The shell (or the host) started in the folder sub of C:, the user's settings
    // folder under home on drive D:.
    e2e::Options start(const char* prog, const std::string& sub,
                       std::vector<std::string> env = {"FULLCOLOR=y"}) const {
        env.push_back("XDG_CONFIG_HOME=" + home + "/xdg");
        e2e::Options o = shellOptions(env, ";D=" + home);
        o.argv = {e2e::built(prog)};
        o.cwd = drivec + "/" + sub;
        return o;
    }

    static bool ready(Term& t) { return t.started() && t.waitForRow(24, ">") && t.settle(60); }

    static void quit(Term& t) {
        t.send("/cq");
        ASSERT_TRUE(t.waitForText("Do you want to exit this program?")) << t.dump();
        t.send("y");
        ASSERT_TRUE(t.waitExit()) << t.dump();
        EXPECT_EQ(t.exitCode(), 0);
    }

    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // The Programs menu shows the item.
    static bool listed(Term& t, const char* item) {
        t.send("/p");
        bool shown = t.waitForText("Setup...") && t.settle(60) && t.contains(item);
        t.key(Key::Esc);
        t.settle(60);
        t.key(Key::Esc);
        t.settle(60);
        return shown;
    }
};

TEST_F(Settings, ProgramSetupComesFromOneFolderWhateverStartsTheShell) {
    fs::create_directories(drivec + "/sub");
    write(home + "/xdg/vantor/config.vnt", "Vantor program setup 1\r\n 1|Notes|TXT|0|y|n|NOTES\r\n");
    for (const char* prog : {"vantor", "vhost"}) {
        Term t(start(prog, "sub"));
        ASSERT_TRUE(ready(t)) << prog << "\n" << t.dump() << t.stderrText();
        EXPECT_TRUE(listed(t, "Notes")) << prog << "\n" << t.dump();
        quit(t);
    }
    // Nothing was left in the folder the shell started from.
    EXPECT_TRUE(fs::is_empty(drivec + "/sub"));

    // A config.vnt on C:'s root is the user's own, and it is the one used.
    write(drivec + "/config.vnt", "Vantor program setup 1\r\n 1|Mine|TXT|0|y|n|MINE\r\n");
    for (const char* prog : {"vantor", "vhost"}) {
        Term t(start(prog, "sub"));
        ASSERT_TRUE(ready(t)) << prog << "\n" << t.dump() << t.stderrText();
        EXPECT_TRUE(listed(t, "Mine")) << prog << "\n" << t.dump();
        quit(t);
    }
}

// A config.vnt an older version left in the folder the shell starts from is moved to
// the settings folder only when the user says so.
TEST_F(Settings, AnOlderProgramSetupMovesOnlyWhenTheUserSaysSo) {
    const std::string old = drivec + "/sub/config.vnt";
    const std::string text = "Vantor program setup 1\r\n 1|Notes|TXT|0|y|n|NOTES\r\n";
    write(old, text);
    {
        Term t(start("vantor", "sub"));
        ASSERT_TRUE(t.waitForText("Move it there?")) << t.dump();
        EXPECT_TRUE(t.contains("C:\\SUB\\CONFIG.VNT")) << t.dump();
        t.send("n");
        ASSERT_TRUE(ready(t)) << t.dump();
        EXPECT_FALSE(listed(t, "Notes")) << t.dump();
        quit(t);
    }
    EXPECT_EQ(hostfile::readfile(old), text);
    EXPECT_FALSE(fs::exists(home + "/xdg/vantor/config.vnt"));
    {
        Term t(start("vantor", "sub"));
        ASSERT_TRUE(t.waitForText("Move it there?")) << t.dump();
        t.send("y");
        ASSERT_TRUE(ready(t)) << t.dump();
        EXPECT_TRUE(listed(t, "Notes")) << t.dump();
        quit(t);
    }
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(hostfile::readfile(home + "/xdg/vantor/config.vnt"), text);
    {
        // Asked once: nothing is left to move.
        Term t(start("vhost", "sub"));
        ASSERT_TRUE(ready(t)) << t.dump();
        EXPECT_FALSE(t.contains("Move it there?"));
        EXPECT_TRUE(listed(t, "Notes")) << t.dump();
        quit(t);
    }
}

TEST_F(Settings, ColoursSavedByThePlainShellAreTheHostsToo) {
    fs::create_directories(drivec + "/sub");
    {
        Term t(start("vantor", "sub"));
        ASSERT_TRUE(ready(t)) << t.dump() << t.stderrText();
        t.send("/oc");
        ASSERT_TRUE(t.waitForText("BACK  FORE  USAGE")) << t.dump();
        t.key(Key::Esc);
        ASSERT_TRUE(t.waitForText("Save colors in \"PALETTES.CFG\"?")) << t.dump();
        t.send("y");
        ASSERT_TRUE(t.waitFor([&] { return !t.contains("BACK  FORE  USAGE"); })) << t.dump();
        quit(t);
    }
    EXPECT_TRUE(fs::exists(home + "/xdg/vantor/palettes.cfg") ||
                fs::exists(home + "/xdg/vantor/PALETTES.CFG"));
    EXPECT_TRUE(fs::is_empty(drivec + "/sub"));
}

// The colour question is asked at the first start only: the answer goes into the boot
// file (made when missing, added to when there, nothing of it lost), which the next
// start runs.
TEST_F(Settings, TheColourQuestionIsAskedOnce) {
    const struct {
        const char* what;
        const char* before;  // C:\AUTOEXEC.BAT before, or null: none
        const char* after;
    } cases[] = {
        {"no boot file", nullptr, "SET FULLCOLOR=y\r\n"},
        {"one without a last line end", "@echo off\r\nset x=1",
         "@echo off\r\nset x=1\r\nSET FULLCOLOR=y\r\n"},
        {"one ending in Ctrl+Z", "@echo off\r\n\x1a", "@echo off\r\nSET FULLCOLOR=y\r\n"},
    };
    for (const auto& c : cases) {
        fs::remove(drivec + "/autoexec.bat");
        if (c.before)
            write(drivec + "/autoexec.bat", c.before);
        {
            Term t(start("vantor", "", {}));
            ASSERT_TRUE(t.waitForText("Can your display show true colors?")) << c.what << "\n" << t.dump();
            t.send("y");
            ASSERT_TRUE(t.waitForText("set fullcolor=y")) << t.dump();
            ASSERT_TRUE(t.waitForText("Put it into C:\\AUTOEXEC.BAT now?")) << t.dump();
            EXPECT_TRUE(t.contains("(on Linux: " + drivec)) << t.dump();
            t.send("y");
            ASSERT_TRUE(ready(t)) << t.dump();
            quit(t);
        }
        std::string file;
        for (const auto& e : fs::directory_iterator(drivec))
            if (e.path().filename() == "autoexec.bat" || e.path().filename() == "AUTOEXEC.BAT")
                file = hostfile::readfile(e.path());
        EXPECT_EQ(file, c.after) << c.what;
        {
            Term t(start("vantor", "", {}));
            ASSERT_TRUE(ready(t)) << c.what << "\n" << t.dump();
            EXPECT_FALSE(t.contains("true colors")) << c.what;
            t.send("set\r");
            EXPECT_TRUE(t.waitForText("FULLCOLOR=y")) << c.what << "\n" << t.dump();
            quit(t);
        }
    }
}

// A boot file that cannot be written is left as it was, and the user is told.
TEST_F(Settings, AReadOnlyBootFileIsLeftAsItWas) {
    write(drivec + "/autoexec.bat", "@echo off\r\n");
    fs::permissions(drivec + "/autoexec.bat", fs::perms::owner_read | fs::perms::group_read);
    Term t(start("vantor", "", {}));
    ASSERT_TRUE(t.waitForText("Can your display show true colors?")) << t.dump();
    t.send("n");
    ASSERT_TRUE(t.waitForText("Put it into C:\\AUTOEXEC.BAT now?")) << t.dump();
    t.send("y");
    ASSERT_TRUE(t.waitForText("Can't write \"C:\\AUTOEXEC.BAT\": access denied.")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(ready(t)) << t.dump();
    quit(t);
    EXPECT_EQ(hostfile::readfile(drivec + "/autoexec.bat"), "@echo off\r\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(drivec))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"autoexec.bat"}) << "no new file is left beside it";
}

// Without colours (NO_COLOR, or a terminal whose terminfo has none) the monochrome
// palette is taken and nothing is asked.
TEST_F(Settings, NoColourAsksNothing) {
    const struct {
        const char* term;
        const char* env;
    } cases[] = {{"xterm-256color", "NO_COLOR=1"}, {"vt100", "LANG=C.UTF-8"}};
    for (const auto& c : cases) {
        e2e::Options o = start("vantor", "", {c.env});
        o.term = c.term;
        Term t(o);
        ASSERT_TRUE(ready(t)) << c.term << "\n" << t.dump() << t.stderrText();
        EXPECT_FALSE(t.contains("true colors")) << c.term;
        t.send("set\r");
        ASSERT_TRUE(t.waitForText("PATH=")) << t.dump();
        t.settle(60);
        EXPECT_FALSE(t.contains("FULLCOLOR")) << c.term << ": the monochrome palette\n" << t.dump();
        quit(t);
    }
    EXPECT_FALSE(fs::exists(drivec + "/autoexec.bat"));
}

}  // namespace
