// The machine's DOS against the host: find first and next over a directory of 10,000
// host files against plain readdir and stat of the same directory (the host's floor,
// goal: within 2x), and fullpath and a path lookup through five directory levels (goal:
// a few microseconds each).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "bench/benchutil.h"
#include "dos/dos.h"
#include "toolkit/message.h"
#include "machine/kernel/doskernel.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::since;

namespace {

long hostfloor(const std::string& dir) {
    long n = 0;
    DIR* d = ::opendir(dir.c_str());
    struct stat st;
    while (struct dirent* e = ::readdir(d)) {
        std::string p = dir + "/" + e->d_name;
        if (::stat(p.c_str(), &st) == 0)
            ++n;
    }
    ::closedir(d);
    return n;
}

// The same with each entry's extended attribute asked for, as DOS's attributes are.
long hostfloorattrs(const std::string& dir) {
    long n = 0;
    DIR* d = ::opendir(dir.c_str());
    struct stat st;
    char b[8];
    while (struct dirent* e = ::readdir(d)) {
        std::string p = dir + "/" + e->d_name;
        if (::stat(p.c_str(), &st) == 0)
            ++n;
        (void)::getxattr(p.c_str(), "user.dos.attrib", b, sizeof b);
    }
    ::closedir(d);
    return n;
}

long dosfind(const char* pattern) {
    DOSDTA dta;
    dos_setdta(&dta);
    long n = 0;
    for (int e = dos_findfirst(pattern, DOSATTR_DIR | DOSATTR_HIDDEN | DOSATTR_SYSTEM); e == 0;
         e = dos_findnext())
        ++n;
    return n;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/dosbenchXXXXXX";
    fs::path base = ::mkdtemp(tmpl);
    fs::path big = base / "big";
    fs::path tree = base / "tree";
    fs::create_directories(big);
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file%05d.txt", i);
        int fd = ::open((big / name).c_str(), O_CREAT | O_WRONLY, 0644);
        ::close(fd);
    }
    fs::create_directories(tree / "one" / "two" / "three" / "four" / "five");
    ::close(::open((tree / "one/two/three/four/five/file.txt").c_str(), O_CREAT | O_WRONLY, 0644));
    std::string dtab = "C=" + tree.string() + ";F=" + big.string() + ";Z=";
    ::setenv("DOSDRIVES", dtab.c_str(), 1);
    ::unsetenv("DOSSTATE");
    dos_reset();
    drvinit();
    setcritask(TKcritask);
    crithook(1);
    // Let the files' times fall out of the window in which a directory is read again.
    ::usleep(200000);

    // Find first and next against readdir and stat, alternating, in the same run. Each
    // round's search is a first read: it runs in a process of its own, made from this
    // one before it has searched anything, so nothing of the folder is known to the
    // machine (the host's own caches are warm for both); the search again at once is the
    // machine's re-read, printed on its own line.
    const int rounds = 9;
    std::vector<double> floor, floorx, first, again;
    long found = 0, seen = 0;
    for (int i = 0; i < rounds; ++i) {
        int fds[2];
        if (::pipe(fds) != 0)
            return 1;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            double r[3];
            Clock::time_point t0 = Clock::now();
            r[0] = static_cast<double>(dosfind("F:\\*.*"));
            r[1] = since(t0);
            t0 = Clock::now();
            dosfind("F:\\*.*");
            r[2] = since(t0);
            ssize_t w = ::write(fds[1], r, sizeof r);
            ::_exit(w == sizeof r ? 0 : 1);
        }
        ::close(fds[1]);
        double r[3] = {};
        ssize_t got = ::read(fds[0], r, sizeof r);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (got != sizeof r)
            return 1;
        found = static_cast<long>(r[0]);
        first.push_back(r[1]);
        again.push_back(r[2]);
        Clock::time_point t0 = Clock::now();
        seen = hostfloor(big.string());
        floor.push_back(since(t0));
        t0 = Clock::now();
        hostfloorattrs(big.string());
        floorx.push_back(since(t0));
    }
    double f = median(floor), w = median(first), a = median(again);
    std::printf("find first/next over %ld files, first read: %.0f us (range %.0f-%.0f)\n", found, w,
                *std::min_element(first.begin(), first.end()),
                *std::max_element(first.begin(), first.end()));
    std::printf("the same again, the machine's re-read:     %.0f us\n", a);
    std::printf("readdir + stat over %ld entries:            %.0f us\n", seen, f);
    std::printf("readdir + stat + getxattr of each:          %.0f us\n", median(floorx));
    std::printf("goal: the first read within 2x readdir + stat (%.2f): %s\n", w / f,
                w / f <= 2 ? "met" : "MISSED");

    // fullpath and a lookup through five levels.
    doschdir("C:\\ONE\\TWO");
    const int n = 20000;
    char out[FULLPATHLEN];
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        fullpath("..\\TWO\\THREE\\x.c", out);
    double fp = since(t0) / n;
    int attr = 0;
    t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        getmode("C:\\ONE\\TWO\\THREE\\FOUR\\FIVE\\FILE.TXT", &attr);
    double lookup = since(t0) / n;
    std::string host;
    t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        dos_tohost("C:\\ONE\\TWO\\THREE\\FOUR\\FIVE\\FILE.TXT", &host);
    double tohost = since(t0) / n;
    struct stat st;
    std::string hp = (tree / "one/two/three/four/five/file.txt").string();
    t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        ::stat(hp.c_str(), &st);
    double hoststat = since(t0) / n;
    std::printf("fullpath: %.2f us\n", fp);
    std::printf("getmode through five levels: %.2f us (host stat of the same file %.2f us)\n",
                lookup, hoststat);
    std::printf("DOS path -> host path through five levels: %.2f us\n", tohost);

    dos_reset();
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
