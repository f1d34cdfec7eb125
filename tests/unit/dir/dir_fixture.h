// Shared set-up of the directory tests: a machine over temporary directories (C: a
// fixed disk, A: a floppy drive, R: a RAM disk), the headless console with its screen
// captured whenever the program waits for a key, and helpers to make fixture files.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dir/dir.h"
#include "dos/dos.h"
#include "toolkit/message.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"
#include "palette/palette.h"
#include "screen/border.h"
#include "screen/display.h"
#include "screen/vscreen.h"
#include "state/shellstate.h"

namespace dirtest {

namespace fs = std::filesystem;

inline std::vector<uint16_t> g_keys;
inline size_t g_next = 0;
inline std::vector<std::vector<uint8_t>> g_shots;   // video memory at each wait

inline void idle() {
    g_shots.emplace_back(vram(), vram() + VID_BYTES);
    if (g_next < g_keys.size())
        mach_pushkey(g_keys[g_next++]);
}

// Keys handed over one at a time, each when the program waits for one.
inline void script(std::vector<uint16_t> keys) {
    g_keys = std::move(keys);
    g_next = 0;
    g_shots.clear();
    mach_setidlehook(idle);
}

inline std::string shottext(const std::vector<uint8_t>& v) {
    std::string s;
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c)
            s += static_cast<char>(v[(r * 80 + c) * 2]);
        s += '\n';
    }
    return s;
}

// The shadow buffer (what the next flush shows).
inline int ch(int row, int col) { return Dbuffer()[row * 80 + col].ch; }
inline int at(int row, int col) { return Dbuffer()[row * 80 + col].attr; }
inline std::string text(int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(ch(row, col + i));
    return s;
}

// A host time for a local date and time.
inline time_t when(int y, int mo, int d, int h = 12, int mi = 0) {
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

class DirTest : public ::testing::Test {
protected:
    fs::path base, c, a, r, oldcwd;

    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
        Binit();
    }
    void SetUp() override {
        char tmpl[] = "/tmp/dirtestXXXXXX";
        base = ::mkdtemp(tmpl);
        c = base / "c";
        a = base / "floppy";
        r = base / "ram";
        fs::create_directories(c);
        fs::create_directories(r);
        ::unsetenv("DOSVER");
        ::unsetenv("DOSSTATE");
        oldcwd = fs::current_path();
        fs::current_path(c);
        std::string dtab = "C=" + c.string() + ";A=" + a.string() + ",removable;R=" + r.string() + ",ram;Z=";
        ::setenv("DOSDRIVES", dtab.c_str(), 1);
        dos_reset();
        crithook(0);
        drvinit();
        setcritask(TKcritask);
        crithook(1);
        critflag = 0;
        shellstate.sortorder = 'N';
        shellstate.brief = 1;
        shellstate.screenflags = 0;
        shellstate.curdrive = 'C';
        std::strcpy(shellstate.curdir, "\\");
        std::strcpy(shellstate.pattern, "*.*");
        script({});
    }
    void TearDown() override {
        mach_setidlehook(nullptr);
        crithook(0);
        fs::current_path(oldcwd);
        dos_reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    // A file of the given size, modified at the given time (0: now).
    void file(const fs::path& p, long size = 0, time_t mtime = 0) {
        fs::create_directories(p.parent_path());
        { std::ofstream(p.string()); }
        if (size)
            fs::resize_file(p, static_cast<uintmax_t>(size));
        if (mtime) {
            struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
            ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
        }
    }
    void dir(const fs::path& p, time_t mtime = 0) {
        fs::create_directories(p);
        if (mtime) {
            struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
            ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
        }
    }

    // The names of the entry table in order, "name.ext" in lower case.
    static std::vector<std::string> names() {
        std::vector<std::string> v;
        for (int i = 0; i < entcount(); ++i)
            v.push_back(entname(entget(i)->line));
        return v;
    }
};

}  // namespace dirtest
