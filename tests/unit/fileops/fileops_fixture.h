// Shared set-up of the file-operation tests: the headless machine over temporary drives
// (C: a fixed disk, A: a floppy drive with no diskette, E: a write-protected drive, R: a
// RAM disk of 16 KB), the screen captured whenever the program waits for a key, keys
// handed over one at a time (Esc once the script has run out: it closes a message and
// cancels a critical error), and helpers for host files.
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
#include "dir/shdir.h"
#include "dos/dos.h"
#include "toolkit/message.h"
#include "fileops/shfile.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "screen/border.h"
#include "screen/vscreen.h"
#include "state/shellstate.h"
#include "tests/unit/dir/dir_fixture.h"
#include "tests/unit/headless.h"
#include "tests/unit/hostfile.h"

namespace fotest {

namespace fs = std::filesystem;

const uint16_t ENTER = 0x1C0D, ESC = 0x011B;

inline std::vector<uint16_t> g_keys;
inline size_t g_next = 0;
inline std::vector<std::string> g_shots;   // the screen's text at each wait

inline void idle() {
    g_shots.push_back(headless::screentext());
    mach_pushkey(g_next < g_keys.size() ? g_keys[g_next++] : ESC);
}

inline void script(std::vector<uint16_t> keys) {
    g_keys = std::move(keys);
    g_next = 0;
    g_shots.clear();
}

// Every screen seen while waiting, one after the other.
inline std::string seen() {
    std::string s;
    for (auto& x : g_shots)
        s += x + "----\n";
    return s;
}

inline bool saw(const std::string& text) { return seen().find(text) != std::string::npos; }

class FileOpsTest : public dirtest::DirTest {
protected:
    fs::path e;

    void SetUp() override {
        DirTest::SetUp();
        e = base / "e";
        fs::create_directories(e);
        drives("");
        mach_setidlehook(idle);
        script({});
    }
    void TearDown() override {
        fileclose();
        filefree();
        ::unsetenv("DOSVER");
        DirTest::TearDown();
    }

    // The drive table (again), with settings such as DOSVER already in the environment.
    void drives(const std::string& ramsize) {
        std::string dtab = "C=" + c.string() + ";A=" + a.string() + ",removable;E=" +
                           e.string() + ",readonly;R=" + r.string() + ",ram" +
                           (ramsize.empty() ? ",size=16K" : ",size=" + ramsize) + ";Z=";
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
        std::strcpy(shellstate.pattern, "*.*");
    }

    // A host file with these bytes, modified at mtime (0: now).
    static void put(const fs::path& p, const std::string& bytes, time_t mtime = 0) {
        fs::create_directories(p.parent_path());
        { std::ofstream(p.string(), std::ios::binary) << bytes; }
        if (mtime) {
            struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
            ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
        }
    }
    static std::string get(const fs::path& p) { return hostfile::readfile(p); }
    static time_t mtime(const fs::path& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? st.st_mtime : 0;
    }
    // The names in a host folder, sorted.
    static std::vector<std::string> list(const fs::path& dir) {
        std::vector<std::string> v;
        for (auto& ent : fs::directory_iterator(dir))
            v.push_back(ent.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
};

}  // namespace fotest
