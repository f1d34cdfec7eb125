// Scratch drives for tests: folders of the test's own under /tmp, a drive table over
// them, and a wait for the file system's clock instead of a fixed sleep.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "machine/kernel/doskernel.h"

namespace scratch {

namespace fs = std::filesystem;

// A folder of its own under /tmp, taken away with all it holds. The prefix keeps the
// name a valid DOS name (at most 2 letters: with the 6 random ones, 8 in all), so that
// the machine needs no alias for it.
class Dir {
public:
    explicit Dir(const char* prefix = "sc") {
        std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (::mkdtemp(buf.data()))
            path_ = buf.data();
        EXPECT_FALSE(path_.empty()) << "no scratch folder";
    }
    ~Dir() {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

// A drive table of scratch folders: each letter given (with the options after its
// folder, ",removable" for a floppy) is a folder of its own; DOSDRIVES names them, the
// machine keeps no state file, the host's current folder is the first drive's and the
// machine's DOS state starts afresh. All of it is undone at the end.
class Drives {
public:
    // {{'C', ""}, {'A', ",removable"}}
    explicit Drives(std::vector<std::pair<char, std::string>> drives, const char* prefix = "sd")
        : dir_(prefix) {
        std::string table;
        for (const auto& [letter, options] : drives) {
            fs::path p = dir_.path() / std::string(1, static_cast<char>(letter | 0x20));
            fs::create_directories(p);
            if (!table.empty())
                table += ';';
            table += std::string(1, letter) + "=" + p.string() + options;
            folders_.emplace_back(letter, p);
        }
        ::setenv("DOSDRIVES", table.c_str(), 1);
        ::unsetenv("DOSSTATE");
        oldcwd_ = fs::current_path();
        if (!folders_.empty())
            fs::current_path(folders_.front().second);
        dos_reset();
    }
    ~Drives() {
        std::error_code ec;
        fs::current_path(oldcwd_, ec);
        dos_reset();
    }
    Drives(const Drives&) = delete;
    Drives& operator=(const Drives&) = delete;

    // The host folder of a drive.
    fs::path operator[](char letter) const {
        for (const auto& [l, p] : folders_)
            if (l == letter)
                return p;
        ADD_FAILURE() << "no scratch drive " << letter;
        return {};
    }
    const fs::path& base() const { return dir_.path(); }

private:
    Dir dir_;
    std::vector<std::pair<char, fs::path>> folders_;
    fs::path oldcwd_;
};

// Wait until nothing under path (itself included) has changed for the last 150 ms of
// the clock: the machine keeps no reading of a folder changed within that window,
// since a change in the same tick of the file system's clock could hide another.
inline void settle(const fs::path& path) {
    auto changed = [](const fs::path& p, int64_t* newest) {
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0) {
            int64_t ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
            int64_t m = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
            *newest = std::max(*newest, std::max(ns, m));
        }
    };
    for (;;) {
        int64_t newest = 0;
        changed(path, &newest);
        std::error_code ec;
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            changed(it->path(), &newest);
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        int64_t t = static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        if (t - newest > 150000000LL)
            return;
        ::usleep(5000);
    }
}

}  // namespace scratch
