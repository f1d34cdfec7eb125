// Real DOS programs typed at the shell's typing line, in an 80 x 25 pseudo-terminal on a
// temporary drive C:: the shared FreeDOS programs (copied, never written where they
// are kept) and the test programs assembled for the build.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/shellrun.h"
#include "tests/harness/harness.h"

using e2e::Key;
using e2e::Term;

namespace fs = std::filesystem;

namespace {

// A program put on C: for the test; without the shared set the test ends there, skipped.
#define INSTALL(name)       \
    do {                    \
        install(name);      \
        if (IsSkipped())    \
            return;         \
    } while (0)

class DosPrograms : public e2e::ShellRun {
protected:
    DosPrograms() : ShellRun("/tmp/vantor-dosprog-e2e-XXXXXX") {}

    // A program of the shared set, or of the build's test programs, on drive C:.
    void install(const std::string& name) {
        std::string from = e2e::built("dosprogs") + "/" + name;
        if (!fs::exists(from)) {
            if (e2e::sharedprogs().empty())
                GTEST_SKIP() << "the shared DOS programs are not beside the repository";
            from = e2e::sharedprogs() + "/" + name;
        }
        fs::copy_file(from, drivec + "/" + name, fs::copy_options::overwrite_existing);
        chmod((drivec + "/" + name).c_str(), 0644);
    }

    void dosfile(const std::string& rel, const std::vector<std::string>& lines) {
        fs::create_directories(fs::path(drivec + "/" + rel).parent_path());
        std::ofstream f(drivec + "/" + rel, std::ios::binary);
        for (const auto& l : lines)
            f << l << "\r\n";
    }

    e2e::Options options() { return shellOptions({"FULLCOLOR=y", "DOSBOOT=off"}); }

    static bool run(Term& t, const std::string& line) { return type(t, line) && prompt(t); }

    static int rowWith(const Term& t, const std::string& s) {
        for (int r = 24; r >= 0; --r)
            if (t.rowText(r).find(s) != std::string::npos)
                return r;
        return -1;
    }
};

TEST_F(DosPrograms, FindFindsAndCountsLines) {
    INSTALL("FIND.COM");
    dosfile("fruit.txt", {"one apple", "two pears", "three apples"});
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(run(t, "find \"apple\" fruit.txt")) << t.dump();
    int head = rowWith(t, "FRUIT.TXT");
    ASSERT_GT(head, 0) << t.dump();
    EXPECT_EQ(t.rowText(head + 1), "one apple") << t.dump();
    EXPECT_EQ(t.rowText(head + 2), "three apples") << t.dump();
    ASSERT_TRUE(run(t, "find /c \"pear\" fruit.txt")) << t.dump();
    head = rowWith(t, "FRUIT.TXT");
    EXPECT_EQ(t.rowText(head + 1), "1") << t.dump();
    // From the keyboard, until a line that begins with Ctrl+Z: the end of the input.
    t.send("cls\r");
    ASSERT_TRUE(prompt(t)) << t.dump();
    ASSERT_TRUE(type(t, "find /c \"ab\"")) << t.dump();
    for (const char* line : {"abc\r", "xyz\r", "\x1a\r"}) {
        ASSERT_TRUE(t.settle(100));
        t.send(line);
    }
    ASSERT_TRUE(prompt(t, 5000)) << t.dump();
    bool counted = false;
    for (int r = 0; r < 24; ++r)
        counted = counted || t.rowText(r) == "1";
    EXPECT_TRUE(counted) << t.dump();
}

TEST_F(DosPrograms, ChoiceAnswersWithItsReturnCode) {
    INSTALL("CHOICE.EXE");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "choice /c:yn Go on")) << t.dump();
    ASSERT_TRUE(t.waitForText("Go on[Y,N]?")) << t.dump();
    t.chr('n');
    ASSERT_TRUE(prompt(t)) << t.dump();
    EXPECT_GT(rowWith(t, "Return Code = 2"), 0) << t.dump();
}

TEST_F(DosPrograms, MorePagesWhatTypeGivesIt) {
    INSTALL("MORE.EXE");
    std::vector<std::string> lines;
    for (int i = 1; i <= 60; ++i)
        lines.push_back("line " + std::to_string(i));
    dosfile("long.txt", lines);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "type long.txt | more")) << t.dump();
    ASSERT_TRUE(t.waitForText("-- More --")) << t.dump();
    EXPECT_GT(rowWith(t, "line 24"), 0) << t.dump();
    EXPECT_LT(rowWith(t, "line 25"), 0) << t.dump();
    t.chr(' ');
    ASSERT_TRUE(t.waitForText("line 48")) << t.dump();
    t.chr('q');
    ASSERT_TRUE(prompt(t)) << t.dump();
}

// DEBUG loads a program (load without running, its own prefix made current), runs it
// to its end and gets control back, dumps memory and quits.
TEST_F(DosPrograms, DebugRunsAProgramDumpsMemoryAndQuits) {
    INSTALL("DEBUG.COM");
    INSTALL("HELLO.COM");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "debug hello.com")) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(24) == "-"; })) << t.dump();
    t.send("g\r");
    ASSERT_TRUE(t.waitForText("Program terminated normally")) << t.dump();
    EXPECT_GT(rowWith(t, "Hello from a DOS program"), 0) << t.dump();
    t.send("d 100 l 10\r");
    ASSERT_TRUE(t.waitFor([&] { return rowWith(t, ":0100  BA 0C 01 B4 09") > 0; })) << t.dump();
    t.send("q\r");
    ASSERT_TRUE(prompt(t)) << t.dump();
}

TEST_F(DosPrograms, AttribSetsTheReadOnlyBit) {
    INSTALL("ATTRIB.COM");
    dosfile("notes.txt", {"x"});
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(run(t, "attrib +r notes.txt")) << t.dump();
    EXPECT_GT(rowWith(t, "[---RA] NOTES.TXT"), 0) << t.dump();
    struct stat st;
    ASSERT_EQ(stat((drivec + "/notes.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
    ASSERT_TRUE(run(t, "attrib -r notes.txt")) << t.dump();
    ASSERT_EQ(stat((drivec + "/notes.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST_F(DosPrograms, DeltreeRemovesATreeAfterItsQuestion) {
    INSTALL("DELTREE.COM");
    dosfile("tree/a.txt", {"a"});
    dosfile("tree/deeper/b.txt", {"b"});
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "deltree tree")) << t.dump();
    ASSERT_TRUE(t.waitForText("[ynq]")) << t.dump();
    EXPECT_TRUE(fs::exists(drivec + "/tree/deeper/b.txt"));
    t.chr('y');
    // The answer is shown, then taken with Enter (keys typed ahead of it are dropped).
    ASSERT_TRUE(t.waitForText("[ynq] y")) << t.dump();
    ASSERT_TRUE(t.settle(100)) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(prompt(t)) << t.dump();
    EXPECT_FALSE(fs::exists(drivec + "/tree"));
}

// A program that spins on nothing ends with Ctrl+Break (the terminal's Ctrl+C); a
// damaged .EXE is refused with its error; the shell goes on after both.
TEST_F(DosPrograms, CtrlBreakEndsASpinningProgramAndDamageIsRefused) {
    INSTALL("FAULTS.COM");
    INSTALL("HELLO.COM");
    {
        std::ofstream f(drivec + "/broken.exe", std::ios::binary);
        f << "MZ" << std::string(40, '\xff');
    }
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(type(t, "faults S")) << t.dump();
    ASSERT_TRUE(t.settle(300)) << t.dump();
    EXPECT_NE(t.rowText(24), "C>") << t.dump();
    t.chr('c', e2e::CTRL);
    ASSERT_TRUE(prompt(t)) << t.dump();
    EXPECT_GT(rowWith(t, "Ctrl-Break Termination"), 0) << t.dump();
    ASSERT_TRUE(run(t, "broken")) << t.dump();
    EXPECT_GT(rowWith(t, "Command failed with error code 11"), 0) << t.dump();
    ASSERT_TRUE(run(t, "hello")) << t.dump();
    EXPECT_GT(rowWith(t, "Hello from a DOS program"), 0) << t.dump();
    EXPECT_GT(rowWith(t, "Return Code = 3"), 0) << t.dump();
}

TEST_F(DosPrograms, AFaultIsNamedOnTheCommandScreen) {
    INSTALL("FAULTS.COM");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    ASSERT_TRUE(run(t, "faults D")) << t.dump();
    EXPECT_GT(rowWith(t, "Program ended: divide error at "), 0) << t.dump();
}

}  // namespace
