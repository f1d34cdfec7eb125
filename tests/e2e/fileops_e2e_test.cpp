// The file operations in the real vantor, in an 80 x 25 pseudo-terminal on a temporary
// drive: three tagged files copied into a folder through the dialog under the directory
// window (its frame joined to the listing's, a file as "To" refused, "Proceed?"), the
// listing moved and tagged while the dialog is open, typing over the default and Esc
// bringing it back, an empty folder deleted, READ-ONLY set and seen in the listing, and a
// copy onto a full drive that leaves the old file as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/e2e/shellrun.h"
#include "tests/harness/expect.h"
#include "tests/harness/harness.h"

using e2e::Key;
using e2e::Term;
using e2e::Want;

namespace fs = std::filesystem;

namespace {

enum { BLUE = 1, WHITE = 15, YELLOW = 14 };

// The new file of a copy that has a file open in the folder of path: its descriptor's
// path in /proc, or "".
std::string openin(pid_t pid, const std::string& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code rl;
        std::string to = fs::read_symlink(e.path(), rl).string();
        if (!rl && to.compare(0, dir.size() + 1, dir + "/") == 0)
            return e.path().string();
    }
    return "";
}

const size_t BIG = 16u << 20;

class FileOps : public e2e::ShellRunWithRam {
protected:
    FileOps() : ShellRunWithRam("/tmp/vantor-fileops-XXXXXX") {}

    e2e::Options options() const { return ShellRunWithRam::options(",size=8K"); }

    void file(const std::string& path, const std::string& bytes, time_t mtime) {
        { std::ofstream(path, std::ios::binary) << bytes; }
        struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
    }
    static time_t mtimeof(const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? st.st_mtime : 0;
    }
    static std::string content(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    static void type(Term& t, const std::string& s) {
        for (char ch : s)
            t.chr(ch);
        t.settle(60);
    }
    static bool pointerAt(const Term& t, int row) { return t.ch(row, 0) == 0x25BA; }

    // R: with a capacity, made slow to write to: each write that grows a file there counts
    // what its folder holds, here a thousand files in R:\FILL.
    e2e::Options slowRam() {
        fs::create_directories(ram + "/fill");
        for (int i = 0; i < 1000; ++i)
            std::ofstream(ram + "/fill/f" + std::to_string(i));
        return ShellRunWithRam::options(",size=64M");
    }

    // File › Copy or Move (op 'c' or 'm') of the file under the pointer to R:, the shell
    // stopped (SIGSTOP) as soon as the new file is open there and still short of whole.
    static void stopMidCopy(Term& t, char op, const std::string& ram) {
        menu(t, 'f', op);
        press(t, Key::Enter);
        for (char ch : std::string("r:"))
            t.chr(ch);
        press(t, Key::Enter);
        ASSERT_TRUE(t.waitForText("Proceed?")) << t.dump();
        t.chr('y');
        std::string fd;
        for (int i = 0; i < 2000000 && fd.empty(); ++i)
            fd = openin(t.pid(), ram);
        ASSERT_FALSE(fd.empty()) << t.dump();
        ::kill(t.pid(), SIGSTOP);
        struct stat st;
        ASSERT_EQ(::stat(fd.c_str(), &st), 0) << "the copy ended before the stop";
        ASSERT_LT(static_cast<size_t>(st.st_size), BIG);
    }
};

TEST_F(FileOps, CopyTaggedFilesIntoAFolder) {
    const time_t when[3] = {1262347200, 1293883200, 1325419200};   // 2010, 2011, 2012
    const char* names[3] = {"a.txt", "b.txt", "c.txt"};
    for (int i = 0; i < 3; ++i)
        file(drivec + "/" + names[i], std::string("text of ") + names[i], when[i]);
    fs::create_directories(drivec + "/dest");
    fs::create_directories(drivec + "/empty");

    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 'v');
    ASSERT_EQ(t.text(4, 1, 5), "a.txt") << t.dump();
    press(t, Key::Down, 2);
    press(t, Key::F2, 3);

    menu(t, 'f', 'c');
    EXPECT_EQ(t.rowText(20), "╞═════════════════════╧═════════════╧════════════╧════════════════════════════╡")
        << t.dump();
    EXPECT_EQ(t.text(21, 0, 19), "│Copy Tagged Files ");
    EXPECT_EQ(t.text(22, 0, 5), "│  To");
    EXPECT_EQ(t.rowText(23), "╘═════════════════════════════════════════════════════════════════════════════╛");

    // The listing moves and tags while the dialog stays open.
    press(t, Key::Up);
    EXPECT_TRUE(pointerAt(t, 5)) << t.dump();
    press(t, Key::F2);   // b.txt untagged, the pointer on to c.txt
    EXPECT_TRUE(e2e::cellIs(t, 5, 1, Want().ch('b').fg(WHITE).bg(BLUE))) << t.dump();
    EXPECT_TRUE(pointerAt(t, 6));
    press(t, Key::Up);
    press(t, Key::F2);
    EXPECT_TRUE(e2e::cellIs(t, 5, 1, Want().ch('b').fg(YELLOW).bg(BLUE))) << t.dump();
    EXPECT_EQ(t.text(21, 0, 19), "│Copy Tagged Files ");

    // Typing replaces the default; Esc brings it back.
    type(t, "x");
    EXPECT_EQ(t.text(21, 0, 19), "│Copy x            ") << t.dump();
    press(t, Key::Esc);
    EXPECT_EQ(t.text(21, 0, 19), "│Copy Tagged Files ") << t.dump();

    // Enter moves to "To"; a file there is refused, a folder taken.
    press(t, Key::Enter);
    type(t, "a.txt");
    press(t, Key::Enter);
    ASSERT_TRUE(t.waitForText("\"To\" name must be a directory.")) << t.dump();
    press(t, Key::Esc);   // the message
    press(t, Key::Esc);   // the typed "To"
    EXPECT_EQ(t.text(22, 0, 12), "│  To       ") << t.dump();
    type(t, "dest");
    press(t, Key::Enter);
    ASSERT_TRUE(t.waitForText("Proceed?")) << t.dump();
    t.chr('y');
    ASSERT_TRUE(t.waitFor([&] { return t.text(21, 0, 5) != "│Copy"; })) << t.dump();
    t.settle(100);
    for (int i = 0; i < 3; ++i) {
        std::string p = drivec + "/dest/" + names[i];
        EXPECT_EQ(content(p), std::string("text of ") + names[i]) << p;
        EXPECT_EQ(mtimeof(p), when[i]) << p;
    }
    EXPECT_EQ(t.rowText(20), "╘═════════════════════╧═════════════╧════════════╧════════════════════════════╛")
        << t.dump();

    // Delete... of the empty folder: no "To", Enter asks at once.
    menu(t, 'f', 'd');
    EXPECT_EQ(t.text(21, 0, 7), "│Delete") << t.dump();
    EXPECT_EQ(t.rowText(22), "╘═════════════════════════════════════════════════════════════════════════════╛");
    type(t, "empty");
    press(t, Key::Enter);
    ASSERT_TRUE(t.waitForText("Proceed?")) << t.dump();
    t.chr('y');
    ASSERT_TRUE(t.waitFor([&] { return !fs::exists(drivec + "/empty"); })) << t.dump();

    // Attrib... READ-ONLY on a.txt: the listing's details show it.
    menu(t, 'f', 'a');
    ASSERT_TRUE(t.waitForText("Choose the attribute you want to set.")) << t.dump();
    press(t, Key::Enter);
    EXPECT_EQ(t.text(21, 0, 17), "│Set to READ-ONLY") << t.dump();
    type(t, "a.txt");
    press(t, Key::Enter);
    ASSERT_TRUE(t.waitForText("Proceed?")) << t.dump();
    t.chr('y');
    ASSERT_TRUE(t.waitFor([&] { return t.text(21, 0, 7) != "│Set to"; })) << t.dump();
    t.settle(100);
    struct stat st;
    ASSERT_EQ(::stat((drivec + "/a.txt").c_str(), &st), 0);
    EXPECT_FALSE(st.st_mode & S_IWUSR);
    EXPECT_TRUE(pointerAt(t, 3)) << t.dump();   // on a.txt, now that EMPTY has gone
    EXPECT_EQ(t.ch(19, 75), 'R') << t.dump();
}

// A copy onto a full drive: the message, the old file as it was, nothing else there.
TEST_F(FileOps, CopyOntoAFullDriveLosesNothing) {
    file(drivec + "/big.dat", std::string(20000, 'n'), 1262347200);
    file(ram + "/big.dat", "the old one", 1262347200);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'f', 'c');
    EXPECT_EQ(t.text(21, 0, 14), "│Copy big.dat ") << t.dump();
    press(t, Key::Enter);
    type(t, "r:");
    press(t, Key::Enter);
    ASSERT_TRUE(t.waitForText("Proceed?")) << t.dump();
    t.chr('y');
    ASSERT_TRUE(t.waitForText("Insufficient disk space.")) << t.dump();
    press(t, Key::Esc);
    EXPECT_EQ(content(ram + "/big.dat"), "the old one");
    int n = 0;
    for (auto& e : fs::directory_iterator(ram))
        (void)e, ++n;
    EXPECT_EQ(n, 1);
    // The dialog stays open for another try; Esc closes it.
    EXPECT_EQ(t.text(21, 0, 5), "│Copy") << t.dump();
    press(t, Key::Esc);
    press(t, Key::Esc);
    EXPECT_TRUE(t.waitFor([&] { return t.text(21, 0, 5) != "│Copy"; })) << t.dump();
}

// A copy ended by a signal half-way, caught or not (SIGKILL), leaves nothing but the old
// target in its folder, exactly as it was.
TEST_F(FileOps, SignalMidCopyLeavesOnlyTheOldTarget) {
    file(drivec + "/big.dat", std::string(BIG, 'n'), 1262347200);
    for (int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        file(ram + "/big.dat", "the old one", 1262347200);
        Term t(slowRam());
        ASSERT_TRUE(ready(t)) << t.dump();
        stopMidCopy(t, 'c', ram);
        if (HasFatalFailure())
            return;
        ::kill(t.pid(), sig);
        ::kill(t.pid(), SIGCONT);
        ASSERT_TRUE(t.waitExit()) << t.dump();
        std::set<std::string> left;
        for (auto& e : fs::directory_iterator(ram))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"big.dat", "fill"}));
        EXPECT_EQ(content(ram + "/big.dat"), "the old one");
    }
}

// A move to another drive deletes its source only when the source is still the file it
// copied: another program that saved over it, cut it short or added to it while it was
// copied leaves both files and is told of; an untouched source goes.
TEST_F(FileOps, MoveKeepsASourceThatChangedWhileItWasCopied) {
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
        bool kept;
    };
    const Case cases[] = {
        {"replaced",
         [](const std::string& p) {
             { std::ofstream(p + ".new", std::ios::binary) << "saved anew"; }
             fs::rename(p + ".new", p);
         },
         true},
        {"truncated", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 100), 0); }, true},
        {"appended", [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; },
         true},
        {"unchanged", [](const std::string&) {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string src = drivec + "/big.dat";
        file(src, std::string(BIG, 'n'), 1262347200);
        fs::remove(ram + "/big.dat");
        Term t(slowRam());
        ASSERT_TRUE(ready(t)) << t.dump();
        stopMidCopy(t, 'm', ram);
        if (HasFatalFailure())
            return;
        std::string before = k.kept ? "" : content(src);
        k.change(src);
        std::string changed = content(src);
        ::kill(t.pid(), SIGCONT);
        if (k.kept) {
            ASSERT_TRUE(t.waitForText("\"big.dat\" changed while it was moved; both are kept.", 20000))
                << t.dump();
            EXPECT_EQ(content(src), changed);
            EXPECT_TRUE(fs::exists(ram + "/big.dat"));   // what the copy read of it
        } else {
            ASSERT_TRUE(t.waitFor([&] { return !fs::exists(src); }, 20000)) << t.dump();
            EXPECT_EQ(content(ram + "/big.dat"), before);
        }
    }
}

// With the tree shown, "To" is the folder selected in the tree, and the tree is still
// there once the copy has run.
TEST_F(FileOps, CopyIntoTheTreesFolderKeepsTheTree) {
    file(drivec + "/a.txt", "alpha", 1262347200);
    fs::create_directories(drivec + "/dest");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 'v');
    menu(t, 'd', 't');
    ASSERT_TRUE(t.waitForText("Tree═View")) << t.dump();
    press(t, Key::Down);   // from the root to DEST
    menu(t, 'f', 'c');
    type(t, "a.txt");
    press(t, Key::Enter);
    EXPECT_EQ(t.text(22, 0, 13), "│  To C:\\DEST") << t.dump();
    press(t, Key::Enter);
    ASSERT_TRUE(t.waitForText("Proceed?")) << t.dump();
    t.chr('y');
    ASSERT_TRUE(t.waitFor([&] { return t.text(21, 0, 5) != "│Copy"; })) << t.dump();
    t.settle(100);
    EXPECT_EQ(content(drivec + "/dest/a.txt"), "alpha");
    EXPECT_TRUE(t.waitForText("Tree═View")) << t.dump();
}

}  // namespace

// With the tree window shown, the dialog's source and "To" default to the directory
// selected in the tree, and Esc closes the tree before the dialog.
TEST_F(FileOps, TreeSelectionIsTheDefault) {
    fs::create_directories(drivec + "/docs");
    file(drivec + "/docs/a.txt", "a", 1262347200);

    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    menu(t, 'd', 'v');
    menu(t, 'd', 't');   // the tree beside the listing
    press(t, Key::Down);
    menu(t, 'f', 'c');
    EXPECT_EQ(t.text(21, 0, 13), "│Copy C:\\DOCS") << t.dump();
    type(t, "c:\\docs\\a.txt");
    press(t, Key::Enter);
    EXPECT_EQ(t.text(22, 0, 13), "│  To C:\\DOCS") << t.dump();
    press(t, Key::Esc);   // the tree goes, the dialog stays
    EXPECT_EQ(t.screenText().find("Tree"), std::string::npos) << t.dump();
    EXPECT_EQ(t.text(21, 0, 19), "│Copy c:\\docs\\a.txt") << t.dump();
}
