// The shell as a native Linux program: installed with `make install` and run from there,
// its man pages, the session's boot file, a fixed drive without its folder, and the
// terminals it refuses or adapts to (TERM=dumb, NO_COLOR, a locale without UTF-8).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/shellrun.h"
#include "tests/harness/expect.h"
#include "tests/harness/harness.h"

using e2e::Key;
using e2e::Term;

namespace fs = std::filesystem;

namespace {

class Native : public e2e::ShellRun {
protected:
    Native() : ShellRun("/tmp/vantor-native-XXXXXX") {}

    static bool ready(Term& t, const char* prompt = "C>") {
        return t.started() && t.waitForRow(24, prompt) && t.settle(60);
    }

    void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
};

// A command's standard output and exit status; the status is -1 when it did not run.
int run(const std::string& cmd, std::string* out) {
    out->clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string shq(const std::string& s) {
    return "'" + s + "'";
}

TEST_F(Native, InstalledShellFindsItsHelpAndDriveZ) {
    std::string stage = root + "/stage", out;
    int rc = run("make -s -C " + shq(SOURCE_DIR) + " install BUILD=" + shq(BUILD_DIR) +
                     " PREFIX=/usr DESTDIR=" + shq(stage) + " 2>&1",
                 &out);
    ASSERT_EQ(rc, 0) << out;
    for (const char* f : {"usr/bin/vantor", "usr/bin/vhost", "usr/lib/vantor/drive-z/command.com",
                          "usr/lib/vantor/drive-z/sort.com", "usr/lib/vantor/drive-z/HELP.VNT",
                          "usr/share/man/man1/vantor.1", "usr/share/man/man1/vhost.1"})
        EXPECT_TRUE(fs::exists(stage + "/" + f)) << f << "\n" << out;
    // The programs are installed stripped: no symbol table is left in them.
    for (const char* f : {"usr/bin/vantor", "usr/bin/kelda", "usr/bin/vhost",
                          "usr/lib/vantor/drive-z/command.com"}) {
        std::string sections;
        run("readelf -S " + shq(stage + "/" + f) + " 2>&1", &sections);
        EXPECT_EQ(sections.find(".symtab"), std::string::npos) << f;
        EXPECT_NE(sections.find(".text"), std::string::npos) << f << " " << sections;
    }

    // Started from another folder with no setting that names drive Z: or the help file.
    e2e::Options o = shellOptions({"FULLCOLOR=y"});
    o.argv = {stage + "/usr/bin/vantor"};
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump() << t.stderrText();
    t.key(Key::F1);
    ASSERT_TRUE(t.waitForText("Vantor Help: Table of Contents")) << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitFor([&] { return !t.contains("Table of Contents"); })) << t.dump();
    t.send("dir z:\\");
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("COMMAND  COM")) << t.dump();
    EXPECT_TRUE(t.waitForText("HELP     VNT")) << t.dump();
    // The listing is out before COMMAND.COM has ended: what is typed before the prompt is
    // back would go to it.
    ASSERT_TRUE(t.waitFor([&] { return t.contains("bytes free") && t.rowText(24) == "C>"; }) &&
                t.settle(60))
        << t.dump();
    t.send("exit");
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitExit()) << t.dump();
    EXPECT_EQ(t.exitCode(), 0);

    // make uninstall takes every file away again.
    rc = run("make -s -C " + shq(SOURCE_DIR) + " uninstall BUILD=" + shq(BUILD_DIR) +
                 " PREFIX=/usr DESTDIR=" + shq(stage) + " 2>&1",
             &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_FALSE(fs::exists(stage + "/usr/lib/vantor"));
    for (const auto& e : fs::recursive_directory_iterator(stage))
        EXPECT_TRUE(e.is_directory()) << e.path() << " is left";
}

TEST(ManPages, ReadWithoutWarnings) {
    std::string out;
    if (run("command -v man >/dev/null 2>&1", &out) != 0)
        GTEST_SKIP() << "man is not installed";
    const struct {
        const char* page;
        const char* name;
        const char* sections[4];
    } pages[] = {
        {"vantor.1", "vantor - a full-screen", {"KEYS", "FILES", "EXIT STATUS", "BOOT"}},
        {"kelda.1", "kelda - a resident guide", {"KEYS", "FILES", "EXIT STATUS", "ENVIRONMENT"}},
        {"vhost.1", "vhost - the reference host", {"OPTIONS", "FILES", "EXIT STATUS", "ENVIRONMENT"}},
    };
    for (const auto& p : pages) {
        std::string path = std::string(SOURCE_DIR) + "/man/" + p.page;
        // Warnings go to standard error, which is kept apart from the page here.
        std::string warn;
        run("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l " + shq(path) + " 2>&1 >/dev/null",
            &warn);
        EXPECT_EQ(warn, "") << p.page;
        ASSERT_EQ(run("MANWIDTH=80 LC_ALL=C.UTF-8 man -l " + shq(path) + " 2>/dev/null", &out), 0)
            << p.page;
        EXPECT_NE(out.find(p.name), std::string::npos) << out;
        for (const char* s : p.sections)
            EXPECT_NE(out.find(std::string("\n") + s + "\n"), std::string::npos) << p.page << " " << s;
    }
}

TEST_F(Native, BootFileSetsTheSessionsEnvironment) {
    fs::create_directories(drivec + "/bin");
    write(drivec + "/AUTOEXEC.BAT",
          "@echo off\r\nset fullcolor=y\r\nprompt $p$g booted\r\nset bootvar=from boot\r\n"
          "path c:\\bin\r\n");
    {
        // No FULLCOLOR in the environment: the boot file answers the colour question.
        Term t(shellOptions({}));
        ASSERT_TRUE(ready(t, "C:\\> booted")) << t.dump() << t.stderrText();
        EXPECT_FALSE(t.contains("true colors"));
        t.send("set");
        t.key(Key::Enter);
        EXPECT_TRUE(t.waitForText("BOOTVAR=from boot")) << t.dump();
        EXPECT_TRUE(t.contains("FULLCOLOR=y")) << t.dump();
        EXPECT_TRUE(t.contains("PATH=Z:\\;C:\\BIN")) << t.dump();
    }
    {
        // Turned off: the question is asked again.
        Term t(shellOptions({"DOSBOOT=off"}));
        EXPECT_TRUE(t.waitForText("Can your display show true colors?")) << t.dump();
    }
    {
        // Another file named by the setting.
        fs::create_directories(drivec + "/boot");
        write(drivec + "/boot/other.bat", "@echo off\r\nset fullcolor=n\r\nprompt other$g\r\n");
        Term t(shellOptions({"DOSBOOT=C:\\BOOT\\OTHER.BAT"}));
        ASSERT_TRUE(ready(t, "other>")) << t.dump();
    }
    {
        // Under the host the session boots once, before the shell's first start.
        e2e::Options o = shellOptions({});
        o.argv = {e2e::built("vhost")};
        Term t(o);
        ASSERT_TRUE(ready(t, "C:\\> booted")) << t.dump() << t.stderrText();
        EXPECT_FALSE(t.contains("true colors"));
        // The host gave the shell its per-user home folder, made on first use.
        EXPECT_TRUE(fs::is_directory(home + "/.config/vantor"));
    }
    {
        e2e::Options o = shellOptions({"XDG_CONFIG_HOME=" + root + "/xdg"});
        o.argv = {e2e::built("vhost")};
        Term t(o);
        ASSERT_TRUE(ready(t, "C:\\> booted")) << t.dump() << t.stderrText();
        EXPECT_TRUE(fs::is_directory(root + "/xdg/vantor"));
    }
}

TEST_F(Native, FixedDriveWithoutItsFolderStopsTheStart) {
    write(root + "/plain", "not a folder");
    const struct {
        std::string drives;
        std::string want;
    } cases[] = {
        {";E=" + root + "/missing", "drive E: cannot be used: its folder " + root + "/missing does not exist"},
        {";F=" + root + "/plain", "drive F: cannot be used: its folder " + root + "/plain is not a folder"},
    };
    for (const auto& c : cases) {
        Term t(shellOptions({"FULLCOLOR=y"}, c.drives));
        ASSERT_TRUE(t.waitExit()) << t.dump();
        EXPECT_EQ(t.exitCode(), 1) << c.drives;
        EXPECT_NE(t.stderrText().find(c.want), std::string::npos) << t.stderrText();
        EXPECT_FALSE(t.altScreen());
        EXPECT_EQ(t.bytesRead(), 0u) << "the terminal is not touched";
    }
    // A floppy drive may be without its folder: it has no diskette.
    Term t(shellOptions({"FULLCOLOR=y"}, ";A=" + root + "/floppy,removable"));
    EXPECT_TRUE(ready(t)) << t.dump() << t.stderrText();
}

TEST_F(Native, TerminalsThatCannotShowTheScreenAreRefused) {
    const struct {
        std::vector<std::string> env;
        const char* term;
        const char* want;
    } cases[] = {
        {{}, "dumb", "TERM=dumb"},
        {{"TERM"}, "xterm", "TERM is not set"},
    };
    for (const auto& c : cases) {
        e2e::Options o = shellOptions(c.env);
        o.term = c.term;
        Term t(o);
        ASSERT_TRUE(t.waitExit()) << t.dump();
        EXPECT_EQ(t.exitCode(), 1) << c.want;
        EXPECT_NE(t.stderrText().find(c.want), std::string::npos) << t.stderrText();
        EXPECT_EQ(t.bytesRead(), 0u) << "the terminal is not touched";
        EXPECT_TRUE(t.restored().termiosSame) << t.restored().describe();
    }
}

TEST_F(Native, NoColorDrawsAttributesAsAMonochromeMonitor) {
    // No FULLCOLOR and no question: the monochrome palette, while the programs still
    // see a colour adapter.
    Term t(shellOptions({"NO_COLOR=1"}));
    ASSERT_TRUE(ready(t)) << t.dump();
    EXPECT_FALSE(t.contains("true colors"));
    t.send("/");
    ASSERT_TRUE(t.waitForText("Quit")) << t.dump();
    t.settle(60);
    bool reverse = false;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            e2e::Cell cell = t.cell(r, c);
            ASSERT_EQ(cell.fg.kind, e2e::Colour::Default) << t.dumpCells(r, c, 1);
            ASSERT_EQ(cell.bg.kind, e2e::Colour::Default) << t.dumpCells(r, c, 1);
            reverse = reverse || cell.reverse;
        }
    EXPECT_TRUE(reverse) << "the menu's highlight shows in reverse\n" << t.dump();
}

TEST_F(Native, LocaleWithoutUtf8DrawsFramesWithLineDrawing) {
    for (const char* locale : {"LANG=C", "LC_ALL=POSIX"}) {
        Term t(shellOptions({"FULLCOLOR=y", locale}));
        ASSERT_TRUE(ready(t)) << t.dump();
        t.send("/");
        ASSERT_TRUE(t.waitForText("Quit")) << t.dump();
        t.settle(60);
        // Not one byte outside ASCII reached the terminal.
        const std::string& raw = t.rawOutput();
        size_t high = 0;
        for (unsigned char b : raw)
            high += b >= 0x80;
        EXPECT_EQ(high, 0u) << locale;
        // The menu's frame came through the terminal's line-drawing set.
        bool corner = false, line = false;
        for (int r = 1; r < 12; ++r)
            for (int c = 0; c < 40; ++c) {
                uint32_t ch = t.ch(r, c);
                corner = corner || ch == 0x250C || ch == 0x2514;
                line = line || ch == 0x2500;
            }
        EXPECT_TRUE(corner && line) << locale << "\n" << t.dump();
    }
}

// What the terminal is sent follows its terminfo entry: the alternate screen, the
// bright colours (SGR 90-97) and the cursor shapes (DECSCUSR) only where it has them,
// and no colour at all where it has none.
TEST_F(Native, TerminalsGetWhatTheirTerminfoGives) {
    const struct {
        const char* term;
        bool alt, bright, colour, shapes;
    } cases[] = {
        {"xterm-256color", true, true, true, true},
        {"screen", true, false, true, false},
        {"vt100", false, false, false, false},
    };
    for (const auto& c : cases) {
        e2e::Options o;
        o.argv = {e2e::fixture("screenfix"), "keys"};  // every PC colour, frames, a cursor
        o.term = c.term;
        Term t(o);
        ASSERT_TRUE(t.started() && t.waitForRow(24, "ready") && t.settle(50))
            << c.term << "\n" << t.dump() << t.stderrText();
        const std::string& raw = t.rawOutput();
        auto has = [&](const char* seq) { return raw.find(seq) != std::string::npos; };
        EXPECT_EQ(has("\x1b[?1049h"), c.alt) << c.term;
        // The parameters of every SGR sent: a colour at all, a bright one (90-97).
        bool colour = false, bright = false;
        for (size_t i = raw.find("\x1b["); i != std::string::npos; i = raw.find("\x1b[", i + 1)) {
            size_t e = raw.find_first_not_of("0123456789;", i + 2);
            if (e == std::string::npos || raw[e] != 'm')
                continue;
            std::string params = raw.substr(i + 2, e - i - 2) + ";";
            for (size_t a = 0, b; (b = params.find(';', a)) != std::string::npos; a = b + 1) {
                int n = b > a ? std::stoi(params.substr(a, b - a)) : 0;
                colour = colour || (n >= 30 && n <= 48) || (n >= 90 && n <= 107);
                bright = bright || (n >= 90 && n <= 97);
            }
        }
        EXPECT_EQ(bright, c.bright) << c.term;
        EXPECT_EQ(colour, c.colour) << c.term;
        EXPECT_EQ(has(" q"), c.shapes) << c.term;
        for (int i = 0; i < 2; ++i) {
            t.key(Key::Esc);
            t.settle(60);
        }
        ASSERT_TRUE(t.waitExit()) << t.dump();
        EXPECT_EQ(t.exitCode(), 0) << c.term;
        EXPECT_TRUE(t.restored().termiosSame) << c.term;
    }
}

// Without a terminal the programs refuse at once, before they write anything; an
// unknown option or a stray argument is an error with the usage line.
TEST_F(Native, ProgramsRefuseWhatIsNoTerminalAndUnknownOptions) {
    std::string env = "env -i HOME=" + shq(home) + " TERM=xterm PATH=/usr/bin:/bin DOSDRIVES=C=" +
                      shq(drivec) + " ";
    std::string out = root + "/out";
    const struct {
        const char* prog;
        const char* args;
        const char* redir;
        int code;
        const char* want;  // in standard error
        int lines;         // of standard error
    } cases[] = {
        {"vantor", "", "</dev/null", 1, "not a terminal", 1},
        {"kelda", "", "</dev/null", 1, "not a terminal", 1},
        {"vhost", "", "</dev/null", 1, "not a terminal", 1},
        {"vantor", "--foo", "", 2, "Usage: vantor", 2},
        {"vantor", "foo", "", 2, "Usage: vantor", 2},
        {"vantor", "--version extra", "", 2, "Usage: vantor", 2},
        {"kelda", "--foo", "", 2, "Usage: kelda", 2},
        {"kelda", "-x", "", 2, "Usage: kelda", 2},
        {"vhost", "--foo", "", 2, "Usage: vhost", 2},
    };
    for (const auto& c : cases) {
        std::string err;
        int rc = run(env + shq(e2e::built(c.prog)) + " " + c.args + " " + c.redir + " 2>&1 >" + shq(out),
                     &err);
        std::string cmd = std::string(c.prog) + " " + c.args;
        EXPECT_EQ(rc, c.code) << cmd << ": " << err;
        EXPECT_NE(err.find(c.want), std::string::npos) << cmd << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.lines) << cmd << ": " << err;
        EXPECT_EQ(fs::file_size(out), 0u) << cmd << ": nothing goes to standard output";
    }
    // -h is --help.
    std::string help;
    EXPECT_EQ(run(env + shq(e2e::built("vantor")) + " -h", &help), 0);
    EXPECT_EQ(help.rfind("Usage: vantor", 0), 0u) << help;
}

// A terminal too small for the screen says how to leave; the keys typed meanwhile are
// not typed into the prompt once it is large enough, and Esc or Ctrl+C ends the shell.
TEST_F(Native, TooSmallATerminalTakesNoKeysAndLetsTheUserLeave) {
    for (const char* leave : {"\x1b", "\x03"}) {
        e2e::Options o = shellOptions({"FULLCOLOR=y"});
        o.rows = 20;
        Term t(o);
        ASSERT_TRUE(t.waitForText("Esc or Ctrl+C")) << t.dump();
        t.send("dir");
        t.settle(100);
        t.resize(25, 80);
        ASSERT_TRUE(ready(t)) << t.dump();
        EXPECT_EQ(t.rowText(24), "C>") << t.dump();
        t.resize(20, 80);
        ASSERT_TRUE(t.waitForText("Esc or Ctrl+C")) << t.dump();
        t.send(leave);
        ASSERT_TRUE(t.waitExit()) << t.dump();
        EXPECT_EQ(t.exitCode(), 1);
        EXPECT_NE(t.stderrText().find("smaller than 80 x 25"), std::string::npos) << t.stderrText();
        EXPECT_TRUE(t.restored().termiosSame) << t.restored().describe();
    }
}

}  // namespace
