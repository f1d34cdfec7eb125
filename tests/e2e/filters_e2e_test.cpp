// The guide's examples of DOS's filters, typed at the shell's prompt as the guide shows
// them: SORT and MORE of drive Z: (first on the DOS PATH) take DOS's switches, and MORE
// pages on the machine's screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/shellrun.h"
#include "tests/harness/harness.h"

using e2e::Key;
using e2e::Term;

namespace fs = std::filesystem;

namespace {

class Filters : public e2e::ShellRun {
protected:
    Filters() : ShellRun("/tmp/vantor-filters-XXXXXX") {}

    void write(const std::string& name, const std::string& text) {
        std::ofstream(drivec + "/" + name, std::ios::binary) << text;
    }

    // The prompt is back on the last row once the line has run.
    static bool backAtPrompt(Term& t) {
        return t.waitFor([&] { return t.rowText(24) == "C>"; }) && t.settle(60);
    }

    // The row showing text, or -1.
    static int rowOf(const Term& t, const std::string& text) {
        for (int r = 0; r < 25; ++r)
            if (t.rowText(r).find(text) != std::string::npos)
                return r;
        return -1;
    }
};

TEST_F(Filters, DirThroughSortByColumn14) {
    write("big.txt", std::string(1000, 'x'));
    write("small.txt", std::string(20, 'x'));
    write("middle.txt", std::string(300, 'x'));
    Term t(shellOptions({"FULLCOLOR=y"}));
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("DIR | SORT /+14\r");
    ASSERT_TRUE(t.waitForText("MIDDLE")) << t.dump();
    ASSERT_TRUE(backAtPrompt(t)) << t.dump();
    EXPECT_FALSE(t.contains("cannot read")) << t.dump();
    // By the size column: 20, 300, 1000.
    int s = rowOf(t, "SMALL"), m = rowOf(t, "MIDDLE"), b = rowOf(t, "BIG");
    EXPECT_TRUE(s >= 0 && s < m && m < b) << t.dump();
}

TEST_F(Filters, MorePagesARedirectedFileAndAPipe) {
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
    write("readme.txt", text);
    for (int i = 0; i < 30; ++i)
        write("file" + std::to_string(i) + ".dat", "x");
    Term t(shellOptions({"FULLCOLOR=y"}));
    ASSERT_TRUE(ready(t)) << t.dump();

    t.send("MORE < README.TXT\r");
    ASSERT_TRUE(t.waitForText("-- More --")) << t.dump();
    t.settle(60);
    EXPECT_TRUE(t.contains("line 24")) << t.dump();
    EXPECT_FALSE(t.contains("line 25")) << t.dump();
    t.send(" ");
    ASSERT_TRUE(t.waitForText("line 40")) << t.dump();
    ASSERT_TRUE(backAtPrompt(t)) << t.dump();
    EXPECT_FALSE(t.contains("-- More --")) << t.dump();

    t.send("DIR | MORE\r");
    ASSERT_TRUE(t.waitForText("-- More --")) << t.dump();
    EXPECT_FALSE(t.contains("bytes free")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("bytes free")) << t.dump();
    ASSERT_TRUE(backAtPrompt(t)) << t.dump();

    // Ctrl+C at the question ends it.
    t.send("MORE < README.TXT\r");
    ASSERT_TRUE(t.waitForText("-- More --")) << t.dump();
    t.chr('c', e2e::CTRL);
    ASSERT_TRUE(backAtPrompt(t)) << t.dump();
    EXPECT_FALSE(t.contains("line 40")) << t.dump();
}

}  // namespace
