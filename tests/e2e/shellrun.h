// A temporary drive C: and home folder for one run of the shell, and the options that
// start the shell there.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/harness/harness.h"

namespace e2e {

// The shared real DOS programs: beside the repository (../shared/dosprogs), or beside the
// folder of worktrees that holds it; "" when they are not there.
inline std::string sharedprogs() {
    for (const char* up : {"/../shared/dosprogs", "/../../shared/dosprogs"}) {
        std::string d = std::string(SOURCE_DIR) + up;
        if (std::filesystem::is_directory(d))
            return d;
    }
    return "";
}

class ShellRun : public ::testing::Test {
protected:
    // tmpl: the temporary folder's name, ending in XXXXXX.
    explicit ShellRun(const char* tmpl) : tmpl_(tmpl) {}

    void SetUp() override {
        std::string t = tmpl_;
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        root = t;
        drivec = root + "/c";
        home = root + "/home";
        std::filesystem::create_directories(drivec);
        std::filesystem::create_directories(home);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // The shell on drive C: (its current directory the root of C:), with a clean
    // environment: HOME, then DOSDRIVES with C: and the further drives given, then the
    // "NAME=value" settings of env.
    Options shellOptions(const std::vector<std::string>& env,
                         const std::string& moredrives = "") const {
        Options o;
        o.argv = {built("vantor")};
        o.cwd = drivec;
        o.cleanEnv = true;
        o.env = {"HOME=" + home, "DOSDRIVES=C=" + drivec + moredrives};
        for (auto& e : env)
            o.env.push_back(e);
        return o;
    }

    // The first prompt is drawn and the screen has gone quiet.
    static bool ready(Term& t) { return t.started() && t.waitForRow(24, "C>") && t.settle(60); }
    // Type a line at the prompt and press Enter once it shows on the typing line.
    static bool type(Term& t, const std::string& line) {
        t.send(line);
        if (!t.waitForRow(24, "C>" + line))
            return false;
        t.key(Key::Enter);
        return true;
    }
    // The line has run when the next prompt stands alone on the bottom row.
    static bool prompt(Term& t, int timeoutMs = 10000) {
        return t.waitFor([&] { return t.rowText(24) == "C>"; }, timeoutMs) && t.settle(60);
    }
    // A menu command: "/", the menu's initial, the item's initial.
    static void menu(Term& t, char m, char item) {
        t.chr('/');
        t.settle(40);
        t.chr(m);
        t.settle(40);
        t.chr(item);
        t.settle(100);
    }
    // A key, pressed times times, and the screen given time to follow.
    static void press(Term& t, Key k, int times = 1) {
        for (int i = 0; i < times; ++i)
            t.key(k);
        t.settle(60);
    }

    std::string root, drivec, home;

private:
    const char* tmpl_;
};

// The same with a RAM drive R: beside C: (in full colour).
class ShellRunWithRam : public ShellRun {
protected:
    using ShellRun::ShellRun;

    void SetUp() override {
        ShellRun::SetUp();
        if (HasFatalFailure())
            return;
        ram = root + "/ram";
        std::filesystem::create_directories(ram);
    }

    // opts: further options of R: (",size=8K").
    Options options(const std::string& opts = "") const {
        return shellOptions({"FULLCOLOR=y"}, ";R=" + ram + ",ram" + opts);
    }

    std::string ram;
};

}  // namespace e2e
