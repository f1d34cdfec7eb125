// SORT, FIND and MORE of drive Z: as built, with their input redirected from a file and
// their output on a pipe, as COMMAND.COM runs them at the end of a pipe.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Runs the built SORT, FIND and MORE as child processes and compares their output and exit code
// with what is expected. run() stores the input in a file under a fresh temporary directory, which
// is also the child's current directory and drive C:, hands over the command tail in DOSTAIL, and
// reads one pipe until it closes. Tests that search named files first create them with write(). A
// code of -1 means that the child was ended by a signal, while 126 and 127 mean that it never got
// as far as running the program.
struct Ran {
    std::string out;  // standard output and error, in the order written
    int code = -1;
};

class Filters : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantor-filters-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(root / name, std::ios::binary) << text;
    }

    // prog (sort, find, more) with the command tail as DOS passes it and input as its
    // standard input.
    Ran run(const char* prog, const std::string& tail, const std::string& input) {
        write(".input", input);
        int out[2];
        if (pipe(out) != 0)
            std::abort();
        std::string path = std::string(BUILD_DIR) + "/drive-z/" + prog + ".com";
        // This is the child's whole environment, so the settings of the host session can't change
        // a result. The tail keeps its leading blank, as in " /R".
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=dumb", "LANG=C.UTF-8",
                                        "HOME=" + root.string(), "DOSDRIVES=C=" + root.string(),
                                        "DOSTAIL=" + tail};
        pid_t pid = fork();
        if (pid == 0) {
            int in = open((root / ".input").c_str(), O_RDONLY);
            if (in < 0 || chdir(root.c_str()) != 0)
                _exit(126);
            dup2(in, 0);
            dup2(out[1], 1);
            // Error messages share the pipe with standard output, so their place among the other
            // lines can be checked too.
            dup2(out[1], 2);
            close(out[0]);
            // The argument list holds only the program's path; the switches reach it through
            // DOSTAIL alone.
            std::vector<char*> av = {const_cast<char*>(path.c_str()), nullptr}, ev;
            for (const std::string& e : env)
                ev.push_back(const_cast<char*>(e.c_str()));
            ev.push_back(nullptr);
            execve(path.c_str(), av.data(), ev.data());
            _exit(127);
        }
        // The parent must give up its own writing end, or read() would never see the end of the
        // output.
        close(out[1]);
        Ran r;
        char buf[4096];
        ssize_t n;
        // The pipe is emptied before waitpid(): a child with more output than the pipe holds would
        // otherwise block while the parent waits for it to end.
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            r.out.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int st = 0;
        waitpid(pid, &st, 0);
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }

    fs::path root;
};

TEST_F(Filters, SortOrdersLinesBySwitches) {
    // The words are padded to seven characters so that the numbers begin in column 8. The closing
    // ^Z ends the text and must not appear in the output.
    const std::string input = "pear   3\r\nApple  10\r\nbanana 2\r\napple  1\r\n\x1a";
    const struct {
        const char* tail;
        const char* want;
    } cases[] = {
        // Case does not count; a line that ends first sorts first.
        {"", "apple  1\r\nApple  10\r\nbanana 2\r\npear   3\r\n"},
        {" /R", "pear   3\r\nbanana 2\r\nApple  10\r\napple  1\r\n"},
        {" /r", "pear   3\r\nbanana 2\r\nApple  10\r\napple  1\r\n"},
        // From column 8: "3", "10", "2", "1" as text.
        {" /+8", "apple  1\r\nApple  10\r\nbanana 2\r\npear   3\r\n"},
        {" /R /+8", "pear   3\r\nbanana 2\r\nApple  10\r\napple  1\r\n"},
        {" /+8/R", "pear   3\r\nbanana 2\r\nApple  10\r\napple  1\r\n"},
        // Past every line's end: all alike, and lines that sort alike keep their order.
        {" /+40", "pear   3\r\nApple  10\r\nbanana 2\r\napple  1\r\n"},
    };
    for (const auto& c : cases) {
        Ran r = run("sort", c.tail, input);
        EXPECT_EQ(r.out, c.want) << "SORT" << c.tail;
        EXPECT_EQ(r.code, 0) << "SORT" << c.tail;
    }
    // A line without its end comes out with one; nothing in, nothing out.
    EXPECT_EQ(run("sort", "", "b\nA").out, "A\r\nb\r\n");
    EXPECT_EQ(run("sort", "", "").out, "");
    // Columns count from 1, so /+0 is refused just like a missing number, an unknown switch or a
    // stray word.
    for (const char* bad : {" /X", " /+0", " /+", " words"}) {
        Ran r = run("sort", bad, input);
        EXPECT_NE(r.out.find("SORT: Invalid parameter"), std::string::npos) << bad << ": " << r.out;
        EXPECT_EQ(r.code, 1) << bad;
    }
}

TEST_F(Filters, FindWritesTheLinesThatHoldTheString) {
    const std::string input = "one apple\r\ntwo Apples\r\nthree pears\r\nsay \"hi\"\r\n";
    // The code is 0 when at least one line was chosen and 1 when none was, also with /C, which
    // still writes its 0. /V turns the choice round: "p" is in three of the four lines, so /c /v
    // gives 1. With /N the number is the line's place in the input, hence [4] for the last line.
    const struct {
        const char* tail;
        const char* want;
        int code;
    } cases[] = {
        {" \"apple\"", "one apple\r\n", 0},                      // case as typed
        {" /V \"apple\"", "two Apples\r\nthree pears\r\nsay \"hi\"\r\n", 0},
        {" /C \"p\"", "3\r\n", 0},
        {" /c /v \"p\"", "1\r\n", 0},
        {" /N \"pp\"", "[1]one apple\r\n[2]two Apples\r\n", 0},
        {" /V/N \"e\"", "[4]say \"hi\"\r\n", 0},
        {" \"\"\"hi\"\"\"", "say \"hi\"\r\n", 0},              // a quote typed twice
        {" \"plum\"", "", 1},
        {" /C \"plum\"", "0\r\n", 1},
    };
    for (const auto& c : cases) {
        Ran r = run("find", c.tail, input);
        EXPECT_EQ(r.out, c.want) << "FIND" << c.tail;
        EXPECT_EQ(r.code, c.code) << "FIND" << c.tail;
    }
}

TEST_F(Filters, FindSearchesNamedFilesEachUnderItsName) {
    write("a.txt", "red\r\ngreen\r\n");
    write("b.txt", "blue\r\nreed\r\n");
    // A missing file doesn't stop the search: A.TXT is still listed after the message, but the
    // code is 2 although lines were found.
    const struct {
        const char* tail;
        const char* want;
        int code;
    } cases[] = {
        {" \"re\" a.txt b.txt", "\r\n---------- A.TXT\r\nred\r\ngreen\r\n\r\n---------- B.TXT\r\nreed\r\n", 0},
        {" /C \"re\" a.txt b.txt", "\r\n---------- A.TXT: 2\r\n\r\n---------- B.TXT: 1\r\n", 0},
        {" /N \"ee\" b.txt", "\r\n---------- B.TXT\r\n[2]reed\r\n", 0},
        {" \"re\" nosuch.txt a.txt", "FIND: File not found NOSUCH.TXT\r\n\r\n---------- A.TXT\r\nred\r\ngreen\r\n", 2},
    };
    for (const auto& c : cases) {
        // With files named, standard input must be left out; its text would spoil the exact
        // comparison if it were searched or copied.
        Ran r = run("find", c.tail, "unused\r\n");
        EXPECT_EQ(r.out, c.want) << "FIND" << c.tail;
        EXPECT_EQ(r.code, c.code) << "FIND" << c.tail;
    }
    // An empty tail and a switch without a string are both a wrong number of parameters, while a
    // string with a missing quote is a wrong format. Each of these ends with 2, which sets them
    // apart from a search that found nothing.
    const struct {
        const char* tail;
        const char* want;
    } bad[] = {
        {"", "FIND: Invalid number of parameters"},
        {" /C", "FIND: Invalid number of parameters"},
        {" /X \"a\"", "FIND: Invalid parameter /X"},
        {" apple", "FIND: Parameter format not correct"},
        {" \"apple", "FIND: Parameter format not correct"},
    };
    for (const auto& c : bad) {
        Ran r = run("find", c.tail, "apple\r\n");
        EXPECT_NE(r.out.find(c.want), std::string::npos) << "FIND" << c.tail << ": " << r.out;
        EXPECT_EQ(r.code, 2) << "FIND" << c.tail;
    }
}

TEST_F(Filters, MoreWithoutATerminalWritesItAllWithoutStopping) {
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    // Sixty lines are more than a screenful, so a pause would add its prompt to the output and
    // break the comparison. The text after ^Z must not come out.
    Ran r = run("more", "", text + "\x1a" + "after the end\r\n");
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(r.code, 0);
}

}  // namespace
