// The file operations in the real vantor, in an 80 x 25 pseudo-terminal on a temporary
// drive: three tagged files copied into a folder through the dialog under the directory
// window (its frame joined to the listing's, a file as "To" refused, "Proceed?"), the
// listing moved and tagged while the dialog is open, typing over the default and Esc
// bringing it back, an empty folder deleted, READ-ONLY set and seen in the listing, and a
// copy onto a full drive that leaves the old file as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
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
