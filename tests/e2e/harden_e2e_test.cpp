// The real vantor against faults and hostile input, in an 80 x 25 pseudo-terminal on
// temporary drives: the signals that end it (and those it ignores), a file-size limit,
// pipe files after a signal, a long paste, a hostile help file, links that would lead
// past write protection or copy a file onto itself, and menu commands that must run
// the machine's own programs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/shellrun.h"
#include "tests/harness/expect.h"
#include "tests/harness/harness.h"

using e2e::Key;
using e2e::Term;

namespace fs = std::filesystem;

namespace {

class Harden : public e2e::ShellRun {
protected:
    Harden() : ShellRun("/tmp/vantor-harden-XXXXXX") {}

    e2e::Options options(const std::string& moredrives = "") {
        return shellOptions({"FULLCOLOR=y"}, moredrives);
    }
    static bool ready(Term& t) {
        return t.started() && t.waitForRow(24, "C>") && t.settle(60);
    }
    static void line(Term& t, const std::string& s) {
        t.send(s);
        t.key(Key::Enter);
        t.settle(80);
    }
    void put(const std::string& rel, const std::string& text) {
        std::ofstream(drivec + "/" + rel, std::ios::binary) << text;
    }
    static std::string get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::set<std::string> names(const std::string& dir) {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(dir))
            n.insert(e.path().filename().string());
        return n;
    }
};

// Every signal whose default ends the program gives the terminal back first; SIGPIPE and
// SIGXFSZ are ignored and the shell goes on.
TEST_F(Harden, SignalsThatEndTheShellRestoreTheTerminal) {
    const int ending[] = {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGTRAP,
                          SIGSYS, SIGVTALRM, SIGPROF, SIGQUIT};
    for (int sig : ending) {
        Term t(options());
        ASSERT_TRUE(ready(t)) << strsignal(sig) << "\n" << t.dump();
        ::kill(t.pid(), sig);
        ASSERT_TRUE(t.waitExit()) << strsignal(sig);
        EXPECT_EQ(t.termSignal(), sig) << strsignal(sig);
        EXPECT_TRUE(e2e::isRestored(t)) << strsignal(sig);
    }
    for (int sig : {SIGPIPE, SIGXFSZ}) {
        Term t(options());
        ASSERT_TRUE(ready(t)) << t.dump();
        ::kill(t.pid(), sig);
        line(t, "echo still here");
        EXPECT_TRUE(t.waitForText("still here")) << strsignal(sig) << "\n" << t.dump();
        line(t, "exit");
        ASSERT_TRUE(t.waitExit()) << strsignal(sig);
        EXPECT_EQ(t.exitCode(), 0);
        EXPECT_TRUE(e2e::isRestored(t));
    }
}

// With no room to write at all (ulimit -f 0) the shell starts, a copy fails and says
// so, and nothing of it stays.
TEST_F(Harden, FileSizeLimitIsAFailedWrite) {
    put("orig.txt", "original\r\n");
    put("old.txt", "keep");
    e2e::Options o = options();
    o.argv = {"/bin/sh", "-c", "ulimit -f 0; exec \"$0\"", e2e::built("vantor")};
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    line(t, "copy orig.txt new.txt");
    EXPECT_TRUE(t.waitForText("Insufficient disk space")) << t.dump();
    line(t, "copy orig.txt old.txt");
    EXPECT_TRUE(t.waitForText("0 File(s) copied")) << t.dump();
    EXPECT_EQ(get(drivec + "/old.txt"), "keep");
    EXPECT_EQ(names(drivec), (std::set<std::string>{"old.txt", "orig.txt"}));
    line(t, "exit");
    ASSERT_TRUE(t.waitExit());
    EXPECT_TRUE(e2e::isRestored(t));
}

// A pipe's temporary file is gone after the signal that ends its command.
TEST_F(Harden, PipeFileGoesWithASignal) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("pause | sort");
    t.key(Key::Enter);
    // PAUSE's text goes into the pipe file: wait until the file holds it.
    ASSERT_TRUE(t.waitFor([&] {
        for (const auto& n : names(drivec))
            if (get(drivec + "/" + n).find("Strike a key") != std::string::npos)
                return true;
        return false;
    })) << t.dump();
    ::kill(-t.pid(), SIGTERM);
    ASSERT_TRUE(t.waitExit());
    EXPECT_TRUE(e2e::isRestored(t));
    EXPECT_TRUE(t.waitFor([&] { return names(drivec).empty(); })) << *names(drivec).begin();
}

// So is the new file of a COPY that a signal ends half-way (here while it waits for the
// console's part), and the old destination is as it was.
TEST_F(Harden, HalfCopyGoesWithASignal) {
    put("a.txt", "alpha\r\n");
    put("x.txt", "keep");
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("copy a.txt+con x.txt");
    t.key(Key::Enter);
    // The new file has no name while it is written: the copy waits for the console.
    ASSERT_TRUE(t.waitForText("CON")) << t.dump();
    ::kill(-t.pid(), SIGTERM);
    ASSERT_TRUE(t.waitExit());
    EXPECT_TRUE(e2e::isRestored(t));
    EXPECT_TRUE(t.waitFor([&] { return names(drivec).size() == 2; })) << t.dump();
    EXPECT_EQ(names(drivec), (std::set<std::string>{"a.txt", "x.txt"}));
    EXPECT_EQ(get(drivec + "/x.txt"), "keep");
}

// 2,000 characters pasted into the typing line: the refused ones cost no time and give
// a tone now and then, not one each.
TEST_F(Harden, LongPasteIsRefusedQuickly) {
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    int before = t.bells();
    t.send(std::string(2000, 'x'));
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForText("Command name too long")) << t.dump();
    // One tone per quarter second of the burst at most (a loaded machine takes longer
    // over it), never one for each of the 1,870 refused characters.
    EXPECT_LE(t.bells() - before, 20);
    EXPECT_GE(t.bells() - before, 1);
}

// A help file with more contents items than a topic holds: one message, then the
// topic, and Esc leaves help.
TEST_F(Harden, HostileHelpFileAsksOnce) {
    std::string help = "@top\n";
    for (int i = 0; i < 200; i++)
        help += ")t" + std::to_string(i) + " Item " + std::to_string(i) + "\n";
    put("HELP.VNT", help);
    Term t(options());
    ASSERT_TRUE(ready(t)) << t.dump();
    t.key(Key::F1);
    ASSERT_TRUE(t.waitForText("Too many help TOC items.")) << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitForText("Item 20")) << t.dump();
    EXPECT_FALSE(t.contains("Too many help TOC items.")) << t.dump();
    t.key(Key::Esc);
    ASSERT_TRUE(t.waitForRow(24, "C>")) << t.dump();
}

// Links: a link on C: into write-protected E:'s folder leads to a write-protected file;
// a link and a hard link to one file are that file, which COPY will not copy onto
// itself.
TEST_F(Harden, LinksNeitherBypassProtectionNorCopyOntoThemselves) {
    std::string e = root + "/e";
    fs::create_directories(e + "/ro");
    std::ofstream(e + "/ro/ro.txt") << "keep";
    fs::create_directory_symlink(e + "/ro", drivec + "/rolink");
    put("orig.txt", "original\r\n");
    fs::create_symlink("orig.txt", drivec + "/link.txt");
    fs::create_hard_link(drivec + "/orig.txt", drivec + "/hard.txt");
    Term t(options(";E=" + e + ",readonly"));
    ASSERT_TRUE(ready(t)) << t.dump();
    line(t, "del c:\\rolink\\ro.txt");
    ASSERT_TRUE(t.waitForText("Write protect error writing drive E")) << t.dump();
    t.send("f");
    ASSERT_TRUE(t.waitForRow(24, "C>")) << t.dump();
    EXPECT_EQ(get(e + "/ro/ro.txt"), "keep");
    // A hard link on C: to the protected file is that file: the write is refused.
    fs::create_hard_link(e + "/ro/ro.txt", drivec + "/rohard.txt");
    line(t, "cls");
    line(t, "echo hi > rohard.txt");
    ASSERT_TRUE(t.waitForText("Write protect error writing drive E")) << t.dump();
    t.send("f");
    ASSERT_TRUE(t.waitForRow(24, "C>")) << t.dump();
    EXPECT_EQ(get(e + "/ro/ro.txt"), "keep");
    for (const char* l : {"copy orig.txt link.txt", "copy hard.txt orig.txt"}) {
        line(t, "cls");
        line(t, l);
        EXPECT_TRUE(t.waitForText("File cannot be copied onto itself")) << l << "\n" << t.dump();
    }
    EXPECT_EQ(get(drivec + "/orig.txt"), "original\r\n");
}

// Volume/Disk's Label and Format run the machine's programs, never a "label" or
// "format" that lies in the browsed folder.
TEST_F(Harden, DiskMenusRunTheMachinesPrograms) {
    for (const char* n : {"label", "format", "LABEL.COM", "FORMAT.COM"}) {
        std::string p = drivec + "/" + n;
        std::ofstream(p) << "#!/bin/sh\ntouch " << drivec << "/ran\n";
        ::chmod(p.c_str(), 0755);
    }
    fs::create_directories(root + "/a");
    Term t(options(";A=" + root + "/a,removable"));
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send("/vl");
    ASSERT_TRUE(t.waitForText("Volume label (11 characters, ENTER for none)?")) << t.dump();
    t.key(Key::Enter);
    ASSERT_TRUE(t.waitForRow(24, "C>")) << t.dump();
    t.send("/vf");
    ASSERT_TRUE(t.waitForText("Format diskette in drive A?")) << t.dump();
    t.send("y");
    ASSERT_TRUE(t.waitForText("Insert new diskette for drive A:")) << t.dump();
    t.chr('c', e2e::CTRL);
    ASSERT_TRUE(t.waitForRow(24, "C>")) << t.dump();
    EXPECT_FALSE(fs::exists(drivec + "/ran"));
}

// A folder past DOS's 1000 entries is listed whole, the last entry a key away; with
// DIRLIMIT=y it is listed in part, and the status line says so.
TEST_F(Harden, LargeFolderIsListedWhole) {
    for (int i = 0; i < 1001; i++)
        put("f" + std::to_string(i), "");
    {
        Term t(options());
        ASSERT_TRUE(ready(t)) << t.dump();
        t.chr('=', e2e::ALT);
        ASSERT_TRUE(t.waitForText("1001 Entries")) << t.dump();
        t.key(Key::End);
        ASSERT_TRUE(t.waitForText("f999")) << t.dump();
        EXPECT_FALSE(t.contains("Only the first")) << t.dump();
    }
    e2e::Options o = options();
    o.env.push_back("DIRLIMIT=y");
    Term t(o);
    ASSERT_TRUE(ready(t)) << t.dump();
    t.chr('=', e2e::ALT);
    ASSERT_TRUE(t.waitForText("Only the first 1000 entries are listed.")) << t.dump();
    t.settle(200);
    EXPECT_TRUE(t.contains("Only the first 1000 entries are listed.")) << t.dump();
    EXPECT_TRUE(t.contains("1000 Entries")) << t.dump();
}

}  // namespace
