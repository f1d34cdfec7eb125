// The programs of drive Z: (COMMAND.COM, FORMAT.COM, LABEL.COM) run as built, on
// temporary drives: C: and a removable A: in a fresh temporary directory, D: the
// host's root (so that host programs are found along PATH).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

const std::string kZ = std::string(BUILD_DIR) + "/drive-z/";

// A program of drive Z: running with its standard input and output on pipes, the way
// it runs on its parent's terminal.
class Proc {
public:
    // input: a file for standard input instead of the pipe (the program then reads
    // the file, as when its parent redirected it).
    Proc(const fs::path& root, const std::vector<std::string>& args,
         const std::vector<std::string>& extra_env = {}, const fs::path& input = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            std::abort();
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + (root / "home").string(),
            "TERM=dumb",
            "LANG=C.UTF-8",
            "TMPDIR=" + root.string(),
            "DOSDRIVES=C=" + (root / "c").string() + ";A=" + (root / "a").string() +
                ",removable;D=/",
        };
        for (const std::string& e : extra_env) {
            std::string name = e.substr(0, e.find('=') + 1);
            bool replaced = false;
            for (std::string& have : env)
                if (have.compare(0, name.size(), name) == 0) {
                    have = e;
                    replaced = true;
                }
            if (!replaced)
                env.push_back(e);
        }
        pid_ = fork();
        if (pid_ == 0) {
            if (!input.empty()) {
                int fd = open(input.c_str(), O_RDONLY);
                if (fd < 0)
                    _exit(126);
                dup2(fd, in[0]);
                close(fd);
            }
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            if (chdir((root / "c").c_str()) != 0)
                _exit(127);
            std::vector<char*> av, ev;
            for (const std::string& a : args)
                av.push_back(const_cast<char*>(a.c_str()));
            av.push_back(nullptr);
            for (const std::string& e : env)
                ev.push_back(const_cast<char*>(e.c_str()));
            ev.push_back(nullptr);
            execve(av[0], av.data(), ev.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Proc() {
        if (pid_ > 0)
            kill(pid_, SIGKILL);
        finish();
    }

    // Keys as a terminal sends them: a few at a time, as the BIOS keyboard buffer
    // holds 15.
    void send(const std::string& keys) {
        ssize_t r = write(in_, keys.data(), keys.size());
        (void)r;
    }

    // Wait until the output holds the text (after what earlier waits consumed).
    bool expect(const std::string& text) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            size_t at = out.find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() > until || !pump(200))
                return false;
        }
    }

    // Close the input, take the rest of the output, and the exit status.
    std::string finish() {
        if (in_ >= 0) {
            close(in_);
            in_ = -1;
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pump(200) && std::chrono::steady_clock::now() < until) {
        }
        if (pid_ > 0) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &st, 0);
            }
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            pid_ = -1;
        }
        if (out_ >= 0) {
            close(out_);
            out_ = -1;
        }
        return out;
    }

    std::string out;
    int status = -1;

private:
    // Take what the program wrote within ms; false at the end of its output.
    bool pump(int ms) {
        if (out_ < 0)
            return false;
        pollfd p{out_, POLLIN, 0};
        int r = poll(&p, 1, ms);
        if (r < 0)
            return errno == EINTR;
        if (r == 0)
            return true;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            return false;
        out.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    size_t seen_ = 0;
};

class DriveZ : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zprogXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "c");
        fs::create_directories(root / "a");
        fs::create_directories(root / "home");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path c(const std::string& name) const { return root / "c" / name; }

    void put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string get(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Give a file a modification time in local time.
    static void stamp(const fs::path& p, int year, int mon, int day, int hour, int min) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = mon - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = min;
        tm.tm_isdst = -1;
        timespec ts[2];
        ts[0].tv_sec = ts[1].tv_sec = std::mktime(&tm);
        ts[0].tv_nsec = ts[1].tv_nsec = 0;
        utimensat(AT_FDCWD, p.c_str(), ts, 0);
    }

    // COMMAND /C line, with keys for its questions.
    std::string run(const std::string& line, const std::string& keys = "",
                    const std::vector<std::string>& env = {}) {
        Proc p(root, {kZ + "command.com", "/C", line}, env);
        if (!keys.empty())
            p.send(keys);
        std::string out = p.finish();
        return out;
    }

    fs::path root;
};

TEST_F(DriveZ, DirShowsHeadingListingWideAndFreeSpace) {
    put(c("name.ext"), std::string(1234, 'x'));
    stamp(c("name.ext"), 2003, 1, 1, 0, 0);
    fs::create_directory(c("subdir"));
    stamp(c("subdir"), 2003, 1, 1, 13, 5);
    put(c("other.txt"), "o");
    std::string out = run("dir");
    EXPECT_NE(out.find("\r\n Volume in drive C has no label\r\n Directory of  C:\\\r\n\r\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("\r\nNAME     EXT     1234   1-01-03  12:00a\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nSUBDIR       <DIR>      1-01-03   1:05p\r\n"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\r\n        3 File\\(s\\) +[0-9]+ bytes free\r\n"))) << out;

    out = run("dir/w");
    EXPECT_TRUE(std::regex_search(out, std::regex("(NAME     EXT|SUBDIR      |OTHER    TXT)    "
                                                  "(NAME     EXT|SUBDIR      |OTHER    TXT)    "
                                                  "(NAME     EXT|SUBDIR      |OTHER    TXT)")))
        << out;
    EXPECT_EQ(out.find("<DIR>"), std::string::npos);

    // /P stops after each screenful: the heading's three lines and twenty entries.
    for (int i = 1; i <= 30; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "many/f%02d.dat", i);
        put(c(n), "x");
    }
    out = run("dir many /p", " ");
    size_t pause = out.find("Strike a key when ready . . . ");
    ASSERT_NE(pause, std::string::npos) << out;
    EXPECT_LT(out.find("F18      DAT"), pause) << out;
    EXPECT_GT(out.find("F19      DAT"), pause) << out;
    EXPECT_EQ(out.find("Strike a key", pause + 1), std::string::npos) << out;
    EXPECT_NE(out.find("       32 File(s)"), std::string::npos) << out;
    // Ctrl+C at the pause ends the listing there.
    out = run("dir many /p", "\x03");
    EXPECT_NE(out.find("Strike a key when ready . . . ^C\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("F19      DAT"), std::string::npos) << out;
    EXPECT_EQ(out.find("File(s)"), std::string::npos) << out;

    out = run("dir *.zzz");
    EXPECT_NE(out.find("Directory of  C:\\\r\n\r\nFile not found\r\n"), std::string::npos) << out;

    // A redirected DIR writes its listing into the DOS file, not on the screen.
    out = run("dir subdir > list.txt");
    EXPECT_EQ(out.find("Volume"), std::string::npos) << out;
    std::string list = get(c("list.txt"));
    EXPECT_NE(list.find(" Directory of  C:\\SUBDIR\r\n"), std::string::npos) << list;
}

TEST_F(DriveZ, CopyWithWildCardsConcatenationAndItsErrors) {
    put(c("a.txt"), "alpha\r\n");
    put(c("b.txt"), "beta\r\n");
    stamp(c("a.txt"), 2001, 5, 6, 7, 8);
    fs::create_directory(c("sub"));

    std::string out = run("copy *.txt sub");
    EXPECT_NE(out.find("A.TXT\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("B.TXT\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        2 File(s) copied\r\n"), std::string::npos) << out;
    EXPECT_EQ(get(root / "c/sub/a.txt"), "alpha\r\n");
    EXPECT_EQ(get(root / "c/sub/b.txt"), "beta\r\n");
    EXPECT_EQ(fs::last_write_time(root / "c/sub/a.txt"), fs::last_write_time(c("a.txt")));

    // Concatenation is ASCII: the destination ends with a ^Z; /B copies as it is.
    out = run("copy a.txt+b.txt ab.txt");
    EXPECT_NE(out.find("        1 File(s) copied\r\n"), std::string::npos) << out;
    EXPECT_EQ(get(c("ab.txt")), "alpha\r\nbeta\r\n\x1a");
    out = run("copy /b a.txt + b.txt ab2.txt");
    EXPECT_EQ(get(c("ab2.txt")), "alpha\r\nbeta\r\n");
    // An ASCII source ends at its ^Z.
    out = run("copy ab.txt+a.txt /b abc.txt");
    EXPECT_EQ(get(c("abc.txt")), "alpha\r\nbeta\r\nalpha\r\n");

    // COPY CON: lines typed with the line editor until F6's ^Z.
    out = run("copy con typed.txt", "line one\rtwo\x1b[17~\r");
    EXPECT_NE(out.find("        1 File(s) copied\r\n"), std::string::npos) << out;
    EXPECT_EQ(get(c("typed.txt")), "line one\r\ntwo");
    fs::remove(c("typed.txt"));

    // Wild cards in the destination build the names as REN does.
    run("copy sub\\*.txt *.bak");
    EXPECT_EQ(get(c("a.bak")), "alpha\r\n");
    EXPECT_EQ(get(c("b.bak")), "beta\r\n");

    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"copy a.txt", "File cannot be copied onto itself\r\n        0 File(s) copied"},
        {"copy nothing.txt x.txt", "File not found\r\n        0 File(s) copied"},
        {"copy a.txt+b.txt b.txt", "Content of destination lost before copy"},
        {"copy", "Required parameter missing"},
    };
    for (const Case& k : cases) {
        out = run(k.line);
        EXPECT_NE(out.find(k.message), std::string::npos) << k.line << "\n" << out;
    }
    EXPECT_FALSE(fs::exists(c("x.txt")));
}

// One host file under two DOS names (a symbolic link, a hard link, two links to one
// folder) is refused before anything is written; a link in the destination's place
// stays a link, and the file it leads to gets the copy.
TEST_F(DriveZ, CopyDecidesOneFileByHostIdentity) {
    put(c("orig.txt"), "original\r\n");
    fs::create_symlink("orig.txt", c("link.txt"));
    fs::create_hard_link(c("orig.txt"), c("hard.txt"));
    fs::create_directory(c("dir"));
    put(c("dir/in.txt"), "inside\r\n");
    fs::create_directory_symlink("dir", c("dirlink"));
    const char* lines[] = {
        "copy orig.txt link.txt", "copy link.txt orig.txt", "copy hard.txt orig.txt",
        "copy dir\\in.txt dirlink\\in.txt", "copy dir\\in.txt dirlink",
    };
    for (const char* line : lines) {
        std::string out = run(line);
        EXPECT_NE(out.find("File cannot be copied onto itself"), std::string::npos) << line << "\n" << out;
        EXPECT_NE(out.find("0 File(s) copied"), std::string::npos) << line << "\n" << out;
    }
    EXPECT_EQ(get(c("orig.txt")), "original\r\n");
    EXPECT_EQ(get(c("dir/in.txt")), "inside\r\n");

    put(c("new.txt"), "new\r\n");
    put(root / "target.txt", "old\r\n");
    fs::create_symlink(root / "target.txt", c("out.txt"));
    std::string out = run("copy new.txt out.txt");
    EXPECT_NE(out.find("1 File(s) copied"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_symlink(c("out.txt")));
    EXPECT_EQ(get(root / "target.txt"), "new\r\n");
}

// COPY's new file has its source's permission bits less the umask (a private file stays
// private, a program keeps its execute bit); a file it replaces keeps its own.
TEST_F(DriveZ, CopyKeepsPermissionBits) {
    struct Row {
        mode_t src, old, want;   // old: the destination's mode before, 0 for none
    };
    const Row rows[] = {{0600, 0, 0600}, {0755, 0, 0755}, {0666, 0, 0644}, {0644, 0600, 0600}};
    mode_t saved = ::umask(022);
    for (const Row& row : rows) {
        fs::remove(c("dst.txt"));
        put(c("src.txt"), "bits\r\n");
        ::chmod(c("src.txt").c_str(), row.src);
        if (row.old) {
            put(c("dst.txt"), "old\r\n");
            ::chmod(c("dst.txt").c_str(), row.old);
        }
        std::string out = run("copy src.txt dst.txt");
        EXPECT_NE(out.find("1 File(s) copied"), std::string::npos) << out;
        struct stat st;
        ASSERT_EQ(::stat(c("dst.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.want) << std::oct << row.src << " onto " << row.old;
        EXPECT_EQ(get(c("dst.txt")), "bits\r\n");
    }
    ::umask(saved);
}

// A copy that fails (here past the file-size limit) leaves the old destination as it
// was, no part of a new file, and says so: one file, and a concatenation onto its first
// source.
TEST_F(DriveZ, FailedCopyLeavesTheOldFile) {
    put(c("big.bin"), std::string(200000, 'b'));
    put(c("old.bin"), "keep");
    auto limited = [&](const std::string& line) {
        Proc p(root, {"/bin/sh", "-c", "ulimit -f 64; exec \"$0\" /C \"$1\"", kZ + "command.com", line});
        std::string out = p.finish();
        EXPECT_EQ(p.status, 0) << line << "\n" << out;
        return out;
    };
    std::string out = limited("copy big.bin old.bin");
    EXPECT_NE(out.find("Insufficient disk space"), std::string::npos) << out;
    EXPECT_NE(out.find("0 File(s) copied"), std::string::npos) << out;
    EXPECT_EQ(get(c("old.bin")), "keep");
    out = limited("copy /b old.bin+big.bin old.bin");
    EXPECT_NE(out.find("Insufficient disk space"), std::string::npos) << out;
    EXPECT_NE(out.find("0 File(s) copied"), std::string::npos) << out;
    EXPECT_EQ(get(c("old.bin")), "keep");
    out = limited("copy big.bin new.bin");
    EXPECT_FALSE(fs::exists(c("new.bin")));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "c"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "old.bin"}));

    // Without the limit the same concatenation appends.
    out = run("copy /b old.bin+old.bin old.bin");
    EXPECT_NE(out.find("Content of destination lost before copy"), std::string::npos) << out;
    put(c("tail.bin"), "+tail");
    out = run("copy /b old.bin+tail.bin old.bin");
    EXPECT_NE(out.find("1 File(s) copied"), std::string::npos) << out;
    EXPECT_EQ(get(c("old.bin")), "keep+tail");
}

TEST_F(DriveZ, DelAsksForAllFilesRenUsesWildCardsTypeShowsAFile) {
    put(c("one.txt"), "1");
    put(c("two.txt"), "2");
    put(c("keep.dat"), "k");

    std::string out = run("del *.*", "n\r");
    EXPECT_NE(out.find("Are you sure (Y/N)?"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(c("one.txt")));

    out = run("ren *.txt *.bak");
    EXPECT_TRUE(fs::exists(c("one.bak")));
    EXPECT_TRUE(fs::exists(c("two.bak")));
    EXPECT_FALSE(fs::exists(c("one.txt")));
    out = run("ren nothing.txt x.txt");
    EXPECT_NE(out.find("Duplicate file name or File not found"), std::string::npos) << out;

    put(c("show.txt"), "line one\r\nline two\r\n\x1ahidden after ^Z");
    out = run("type show.txt");
    EXPECT_NE(out.find("line one\r\nline two\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("hidden"), std::string::npos) << out;

    out = run("del *.bak");
    EXPECT_EQ(out.find("Are you sure"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(c("one.bak")));
    EXPECT_TRUE(fs::exists(c("keep.dat")));

    out = run("del *.*", "y\r");
    EXPECT_FALSE(fs::exists(c("keep.dat")));
    EXPECT_FALSE(fs::exists(c("show.txt")));
}

TEST_F(DriveZ, ErrorsAreWordedAsDos) {
    put(c("foo.txt"), "x");
    fs::create_directories(c("full/inner"));
    put(c("ro.txt"), "r");
    fs::permissions(c("ro.txt"), fs::perms::owner_read | fs::perms::group_read);
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"nosuchprog", "Bad command or file name\r\n"},
        {"foo.txt", "Bad command or file name\r\n"},
        {"type missing.txt", "File not found\r\n"},
        {"cd nowhere", "Invalid directory\r\n"},
        {"q:", "Invalid drive specification\r\n"},
        {"dir q:", "Invalid drive specification\r\n"},
        {"md", "Required parameter missing\r\n"},
        {"md full", "Unable to create directory\r\n"},
        {"rd full", "Invalid path, not directory,\r\nor directory not empty\r\n"},
        {"ren foo.txt", "Invalid number of parameters\r\n"},
        {"if exist", "Syntax error\r\n"},
        {"set x", "Syntax error\r\n"},
        {"del ro.txt", "Access denied\r\n"},
        {"date 13-45-99", "Invalid date\r\n"},
    };
    for (const Case& k : cases) {
        std::string out = run(k.line);
        EXPECT_NE(out.find(k.message), std::string::npos) << k.line << "\n" << out;
    }
}

TEST_F(DriveZ, BatchFileWithForIfGotoShiftAndVariables) {
    put(c("a.txt"), "a");
    put(c("t.bat"),
        "@echo off\r\n"
        "rem a comment\r\n"
        "for %%f in (red green *.txt) do echo item %%f\r\n"
        "if exist a.txt echo A exists\r\n"
        "if not exist zz.txt echo no ZZ\r\n"
        "if %1==go goto skip\r\n"
        "echo not skipped\r\n"
        ":skip\r\n"
        "set X=42\r\n"
        "echo X is %X%, 100%%\r\n"
        "false\r\n"
        "if errorlevel 1 echo level one\r\n"
        "if not errorlevel 2 echo below two\r\n"
        "shift\r\n"
        "echo now %0 %1\r\n"
        "cd sub\r\n"
        "goto end\r\n"
        "echo never\r\n"
        ":END\r\n"
        "echo done\r\n");
    fs::create_directory(c("sub"));
    std::string out = run("t go two");
    const char* expected[] = {"item red\r\n", "item green\r\n", "item A.TXT\r\n",
                              "A exists\r\n", "no ZZ\r\n", "X is 42, 100%\r\n",
                              "level one\r\n", "below two\r\n", "now go two\r\n", "done\r\n"};
    size_t at = 0;
    for (const char* e : expected) {
        size_t p = out.find(e, at);
        EXPECT_NE(p, std::string::npos) << e << "\n" << out;
        if (p != std::string::npos)
            at = p;
    }
    EXPECT_EQ(out.find("not skipped"), std::string::npos) << out;
    EXPECT_EQ(out.find("never"), std::string::npos) << out;
    EXPECT_EQ(out.find("rem"), std::string::npos) << out;

    // With ECHO on, each line is shown after the prompt; a missing label ends the file.
    put(c("e.bat"), "echo hi\r\ngoto nowhere\r\necho after\r\n");
    out = run("e");
    EXPECT_NE(out.find("\r\nC>echo hi\r\nhi\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Label not found"), std::string::npos) << out;
    EXPECT_EQ(out.find("\r\nafter"), std::string::npos) << out;

    // PAUSE waits for a key; Ctrl+C there asks whether to end the batch file.
    put(c("p.bat"), "@echo off\r\necho before\r\npause\r\necho after\r\n");
    struct Case {
        const char* keys;
        bool goes_on;
    } pauses[] = {{" ", true}, {"\x03y\r", false}, {"\x03n\r", true}};
    for (const Case& k : pauses) {
        out = run("p", k.keys);
        EXPECT_NE(out.find("before\r\nStrike a key when ready . . . "), std::string::npos) << out;
        if (k.keys[0] == 3) {
            EXPECT_NE(out.find(". . . ^C\r\nTerminate batch job (Y/N)? "), std::string::npos)
                << out;
        }
        EXPECT_EQ(out.find("after\r\n") != std::string::npos, k.goes_on) << k.keys << "\n" << out;
    }
}

// SET, PATH, PROMPT, ECHO, BREAK, VERIFY and VOL show what they hold as DOS does.
TEST_F(DriveZ, SettingsShowAsDos) {
    put(c("s.bat"),
        "@echo off\r\n"
        "path c:\\dos;c:\\bin\r\n"
        "path\r\n"
        "path ;\r\n"
        "path\r\n"
        "set one=1\r\n"
        "set two=two  words\r\n"
        "set one=\r\n"
        "prompt $p$g\r\n"
        "set\r\n"
        "echo\r\n"
        "break\r\n"
        "verify on\r\n"
        "verify\r\n"
        "vol\r\n");
    std::string out = run("s");
    const char* expected[] = {"PATH=C:\\DOS;C:\\BIN\r\n", "No Path\r\n", "TWO=two  words\r\n",
                              "PROMPT=$p$g\r\n", "ECHO is off\r\n", "BREAK is off\r\n",
                              "VERIFY is on\r\n", "\r\n Volume in drive C has no label\r\n"};
    size_t at = 0;
    for (const char* e : expected) {
        size_t p = out.find(e, at);
        EXPECT_NE(p, std::string::npos) << e << "\n" << out;
        if (p != std::string::npos)
            at = p;
    }
    EXPECT_EQ(out.find("ONE="), std::string::npos) << out;
}

TEST_F(DriveZ, DateTimeAndVersionComeFromTheMachine) {
    // Setting the date and time changes the machine's clock, which the next command
    // of the same session shows.
    put(c("clock.bat"), "@echo off\r\ndate 12-25-30\r\ndate < nul\r\ntime 13:14\r\ntime < nul\r\n");
    std::string out = run("clock");
    EXPECT_NE(out.find("Current date is Wed 12-25-2030\r\nEnter new date (mm-dd-yy): "),
              std::string::npos) << out;
    EXPECT_NE(out.find("Current time is 13:14:"), std::string::npos) << out;
    EXPECT_NE(run("ver").find("\r\nDOS Version 3.30\r\n"), std::string::npos);
    EXPECT_NE(run("ver", "", {"DOSVER=2.11"}).find("\r\nDOS Version 2.11\r\n"), std::string::npos);
}

TEST_F(DriveZ, PipeThroughSortIntoAFile) {
    put(c("x"), "pear\r\napple\r\nfig\r\n");
    std::string out = run("type x | sort > y");
    EXPECT_EQ(out.find("Bad command"), std::string::npos) << out;
    std::string y = get(c("y"));
    EXPECT_LT(y.find("apple"), y.find("fig")) << y;
    EXPECT_LT(y.find("fig"), y.find("pear")) << y;
    // The pipe's temporary files are gone.
    for (const auto& e : fs::directory_iterator(root / "c"))
        EXPECT_TRUE(e.path().filename() == "x" || e.path().filename() == "y") << e.path();

    // >> appends; < feeds a program's input.
    run("echo more >> y");
    EXPECT_NE(get(c("y")).find("more"), std::string::npos);
    run("sort < x > z");
    EXPECT_EQ(get(c("z")).find("apple"), 0u) << get(c("z"));
}

TEST_F(DriveZ, InteractivePromptAndLineEditing) {
    fs::create_directory(c("sub"));
    Proc p(root, {kZ + "command.com"}, {"PROMPT=$p$g"});
    ASSERT_TRUE(p.expect("C:\\>")) << p.out;
    p.send("cd sub\r");
    ASSERT_TRUE(p.expect("C:\\SUB>")) << p.out;
    p.send("echo abc\r");
    ASSERT_TRUE(p.expect("\r\nabc\r\n")) << p.out;
    // F2 b copies the template up to the "b"; the typed Z goes on from there.
    p.send("\x1bOQ" "b" "Z\r");
    ASSERT_TRUE(p.expect("\r\naZ\r\n")) << p.out;
    // F3 copies the rest of the template.
    p.send("\x1bOR\r");
    ASSERT_TRUE(p.expect("\r\naZ\r\n")) << p.out;
    // Esc gives the line up (a "\" and a new line under its start); Backspace takes
    // a character back.
    p.send("junk");
    ASSERT_TRUE(p.expect("junk")) << p.out;
    p.send("\x1b");
    ASSERT_TRUE(p.expect("\\\r\n       ")) << p.out;   // under the prompt C:\SUB>
    p.send("echo okk\b\r");
    ASSERT_TRUE(p.expect("\r\nok\r\n")) << p.out;
    EXPECT_EQ(p.out.find("Bad command"), std::string::npos) << p.out;
    // A child command processor's change of directory is seen by its parent.
    p.send("z:\\command /c cd\\\r");
    ASSERT_TRUE(p.expect("C:\\>")) << p.out;
    p.send("cd\r");
    ASSERT_TRUE(p.expect("C:\\\r\n")) << p.out;
    p.send("prompt $d$g\r");
    ASSERT_TRUE(p.expect("\r\n")) << p.out;
    p.send("exit\r");
    std::string out = p.finish();
    EXPECT_TRUE(std::regex_search(out, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [ 1][0-9]-[0-3][0-9]-20[0-9][0-9]>")))
        << out;
    EXPECT_EQ(p.status, 0) << out;
}

// The template keys at the prompt ("C>", typing from column 2). Each case starts from
// the template "echo abcdef": the keys typed, then what the line echoes as it is
// edited and what ECHO then writes.
TEST_F(DriveZ, TemplateKeys) {
    const std::string F1 = "\x1bOP", F2 = "\x1bOQ", F3 = "\x1bOR", F4 = "\x1bOS", F5 = "\x1b[15~",
                      INS = "\x1b[2~", DEL = "\x1b[3~", LEFT = "\x1b[D", RIGHT = "\x1b[C";
    struct Case {
        std::string keys;
        const char* echoed;   // the line on the screen before Enter
        const char* result;   // ECHO's output
    } cases[] = {
        {F1 + F1 + F1 + F1 + F1 + F1 + INS + "XY" + F3, "echo aXYbcdef", "aXYbcdef"},
        {F1 + F1 + F1 + F1 + F1 + DEL + DEL + F3, "echo cdef", "cdef"},
        {F1 + F1 + F1 + F1 + F1 + F4 + "d" + F3, "echo def", "def"},
        {RIGHT + RIGHT + RIGHT + RIGHT + RIGHT + "Z" + F3, "echo Zbcdef", "Zbcdef"},
        {F2 + "d" + "Q" + F3, "echo abcQef", "abcQef"},
        {"echo 12345" + LEFT + LEFT + "\b" + F3, "\b \bcdef", "12cdef"},
        {"echo xyz" + F5 + F3, "echo xyz@\r\n  echo xyz", "xyz"},
    };
    Proc p(root, {kZ + "command.com"});
    ASSERT_TRUE(p.expect("C>")) << p.out;
    for (const Case& k : cases) {
        p.send("echo abcdef\r");
        ASSERT_TRUE(p.expect("\r\nabcdef\r\n\r\nC>")) << p.out;
        p.send(k.keys);
        EXPECT_TRUE(p.expect(k.echoed)) << k.echoed << "\n" << p.out;
        p.send("\r");
        EXPECT_TRUE(p.expect(std::string("\r\n") + k.result + "\r\n"))
            << k.result << "\n" << p.out;
    }
    p.send("exit\r");
    p.finish();
    EXPECT_EQ(p.status, 0) << p.out;
}

TEST_F(DriveZ, FormatEmptiesARemovableDriveAndRefusesAFixedOne) {
    put(root / "a/old.txt", "old");
    put(root / "a/dir/deep.txt", "deep");
    put(root / "outside/precious.txt", "keep me");
    fs::create_directory_symlink(root / "outside", root / "a/link");
    put(c("mine.txt"), "mine");

    Proc f(root, {kZ + "format.com", "a:", "/v"});
    ASSERT_TRUE(f.expect("Insert new diskette for drive A:\r\nand strike ENTER when ready")) << f.out;
    f.send("\r");
    ASSERT_TRUE(f.expect("Volume label (11 characters, ENTER for none)? ")) << f.out;
    f.send("backup\r");
    ASSERT_TRUE(f.expect("Format another (Y/N)?")) << f.out;
    f.send("n\r");
    std::string out = f.finish();
    EXPECT_NE(out.find("Format complete"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\r\n +[0-9]+ bytes total disk space\r\n +[0-9]+ bytes available on disk\r\n")))
        << out;
    EXPECT_EQ(f.status, 0);
    EXPECT_TRUE(fs::is_directory(root / "a"));
    EXPECT_TRUE(fs::is_empty(root / "a"));
    EXPECT_EQ(get(root / "outside/precious.txt"), "keep me");
    out = run("vol a:");
    EXPECT_NE(out.find(" Volume in drive A is BACKUP"), std::string::npos) << out;

    // A missing diskette is made.
    fs::remove_all(root / "a");
    Proc g(root, {kZ + "format.com", "a:"});
    ASSERT_TRUE(g.expect("strike ENTER when ready")) << g.out;
    g.send("\r");
    ASSERT_TRUE(g.expect("Format another (Y/N)?")) << g.out;
    g.send("n\r");
    g.finish();
    EXPECT_TRUE(fs::is_directory(root / "a"));

    // A fixed drive is refused and left alone.
    Proc h(root, {kZ + "format.com", "c:"});
    out = h.finish();
    EXPECT_NE(out.find("Drive C: is not a removable drive"), std::string::npos) << out;
    EXPECT_NE(h.status, 0);
    EXPECT_EQ(get(c("mine.txt")), "mine");

    // So is a "diskette" whose directory holds another drive.
    Proc k(root, {kZ + "format.com", "a:"},
           {"DOSDRIVES=C=" + (root / "c").string() + ";A=" + root.string() + ",removable"});
    out = k.finish();
    EXPECT_NE(out.find("Nothing was changed."), std::string::npos) << out;
    EXPECT_EQ(out.find("Insert new diskette"), std::string::npos) << out;
    EXPECT_EQ(get(c("mine.txt")), "mine");
}

TEST_F(DriveZ, LabelSetsShowsAndDeletes) {
    Proc p(root, {kZ + "label.com", "a:work"});
    p.finish();
    std::string out = run("vol a:");
    EXPECT_NE(out.find(" Volume in drive A is WORK"), std::string::npos) << out;

    Proc q(root, {kZ + "label.com", "a:"});
    ASSERT_TRUE(q.expect(" Volume in drive A is WORK")) << q.out;
    ASSERT_TRUE(q.expect("Volume label (11 characters, ENTER for none)? ")) << q.out;
    q.send("\r");
    ASSERT_TRUE(q.expect("Delete current volume label (Y/N)? ")) << q.out;
    q.send("y\r");
    q.finish();
    out = run("vol a:");
    EXPECT_NE(out.find(" Volume in drive A has no label"), std::string::npos) << out;

    Proc r(root, {kZ + "label.com", "a:"});
    ASSERT_TRUE(r.expect("ENTER for none)? ")) << r.out;
    r.send("new name\r");
    r.finish();
    out = run("vol a:");
    EXPECT_NE(out.find(" Volume in drive A is NEW NAME"), std::string::npos) << out;
}

}  // namespace

namespace {

// COMMAND < FILE: the commands come from the file, and the end of the file ends the
// command processor cleanly instead of waiting for keys that never come.
TEST_F(DriveZ, InputRedirectedFromAFile) {
    put(c("s.txt"), "echo one\r\nver\r\n");
    Proc p(root, {kZ + "command.com"}, {}, c("s.txt"));
    std::string out = p.finish();
    EXPECT_NE(out.find("\r\none\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("C>ver\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("input has ended"), std::string::npos) << out;
    EXPECT_EQ(p.status, 0) << out;
}

}  // namespace
