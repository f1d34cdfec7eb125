/*
 * Builds the DOS view of the host environment and answers lookups in it. The list is made from
 * environ at the first look and kept; dos_envreload only marks it stale, and the next look through
 * dosentries rebuilds it. Lookups by name and by index share that list, while machine settings are
 * left out of it and read straight from the host. At the end of a session, dos_leaveenv writes a
 * caller's entries to a descriptor of the parent process.
 */
#include "machine/kernel/dosenv.h"

#include "machine/kernel/doskernel.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <deque>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

extern char** environ;

namespace {

const char* const kSettings[] = {
    "DOSVIDEO", "DOSQUIET", "DOSDRIVES", "DOSVER", "DOSHOST", "DOSMENU", "DOSSTATE", "DOSZDIR", "DOSTAIL",
    "DOSARENA", "DOSRESIDENT",
    "DOSBOOT", "DOSBOOTENV", "DOSLOG", "DOSMOUSE", "DOSSCREEN",
};

// A match of n characters proves that e is at least that long, so reading e[n] stays inside the
// string.
bool named(const char* e, const char* name) {
    size_t n = std::strlen(name);
    return strncasecmp(e, name, n) == 0 && e[n] == '=';
}

// PATH as DOS sees it: each host folder that lies on a drive in its DOS form (folders
// that no drive holds are out of reach and left out), Z:\ first so that the machine's
// own programs are always found.
std::string dospathvar(const char* hostpath) {
    std::string out = "PATH=Z:\\";
    std::string all = hostpath ? hostpath : "";
    size_t pos = 0;
    while (pos <= all.size()) {
        // One "/" anywhere makes the whole value a host list split at ":"; without one it splits
        // at ";", so "C:\DOS;D:\BIN" keeps its drive colons.
        size_t end = all.find_first_of(all.find('/') != std::string::npos ? ":" : ";", pos);
        if (end == std::string::npos)
            end = all.size();
        std::string el = all.substr(pos, end - pos);
        pos = end + 1;
        if (el.empty())
            continue;
        std::string dos;
        if (el[0] != '/')
            dos = el;  // already a DOS folder
        else if (dos_fromhost(el.c_str(), &dos) != 0)
            continue;
        if (strcasecmp(dos.c_str(), "Z:\\") == 0 || strcasecmp(dos.c_str(), "Z:") == 0)
            continue;
        out += ';';
        out += dos;
    }
    return out;
}

std::vector<const char*> buildentries();
bool g_stale = false;  // the host environment was changed (dos_envreload)

// The reference is to the one shared vector, whose contents a rebuild replaces.
const std::vector<const char*>& dosentries() {
    static std::vector<const char*> entries = buildentries();
    if (g_stale) {
        g_stale = false;
        entries = buildentries();
    }
    return entries;
}

std::vector<const char*> buildentries() {
    // Never emptied, so strings made for an earlier list outlive a rebuild.
    static std::deque<std::string> made;  // entries the machine builds itself (never moved)
    {
        std::vector<const char*> v;
        bool comspec = false, path = false;
        for (char** e = environ; e && *e; ++e)
            comspec = comspec || named(*e, "COMSPEC");
        if (!comspec) {
            made.push_back("COMSPEC=Z:\\COMMAND.COM");
            v.push_back(made.back().c_str());
        }
        for (char** e = environ; e && *e; ++e) {
            if (mach_issetting(*e) || !std::strchr(*e, '='))
                continue;
            if (named(*e, "PATH")) {
                // The first PATH wins, in whatever case it is spelt.
                if (path)
                    continue;
                path = true;
                made.push_back(dospathvar(*e + 5));
                v.push_back(made.back().c_str());
                continue;
            }
            v.push_back(*e);
        }
        if (!path) {
            made.push_back("PATH=Z:\\");
            v.push_back(made.back().c_str());
        }
        return v;
    }
}

}  // namespace

// Takes a bare name or a whole entry: "DOSVER=3.30" is measured to 6 characters and matches
// DOSVER. Comparing lengths first keeps DOSBOOT from matching DOSBOOTENV. Case counts here.
int mach_issetting(const char* s) {
    size_t n = std::strcspn(s, "=");
    for (const char* k : kSettings)
        if (std::strlen(k) == n && std::strncmp(k, s, n) == 0)
            return 1;
    return 0;
}

const char* dos_getenv(const char* name) {
    size_t n = std::strlen(name);
    for (const char* e : dosentries())
        if (strncasecmp(e, name, n) == 0 && e[n] == '=')
            return e + n + 1;
    return nullptr;
}

const char* dos_envstr(int i) {
    const auto& v = dosentries();
    return i >= 0 && static_cast<size_t>(i) < v.size() ? v[i] : nullptr;
}

const char* mach_setting(const char* name) {
    return mach_issetting(name) ? std::getenv(name) : nullptr;
}

void dos_envreload() {
    g_stale = true;
}

void dos_leaveenv(const std::vector<std::string>& env) {
    const char* to = mach_setting("DOSBOOTENV");
    if (!to || !*to)
        return;
    // Only the channel of the program that booted this one, never a file by name.
    std::string mine = "/proc/" + std::to_string(::getppid()) + "/fd/";
    if (std::strncmp(to, mine.c_str(), mine.size()) != 0)
        return;
    int fd = ::open(to, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string block;
    for (const std::string& e : env) {
        block += e;
        block += '\0';
    }
    const char* p = block.data();
    size_t n = block.size();
    // A write may take only part of the block, so p and n move on by what was taken; an
    // interrupted call is repeated, and any other failure ends the loop unreported.
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        p += w;
        n -= static_cast<size_t>(w);
    }
    ::close(fd);
}
