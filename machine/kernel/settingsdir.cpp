/*
 * Works out the settings folder from the environment, optionally makes it, and converts paths
 * between host and DOS form; the two functions that fill a char buffer leave it untouched on
 * failure.
 */
#include "machine/kernel/settingsdir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "machine/kernel/doskernel.h"

int mach_settingsdir(const char* name, bool make, std::string* host) {
    namespace fs = std::filesystem;
    // An empty or relative value is passed over: with XDG_CONFIG_HOME=conf and HOME=/home/u, base
    // is /home/u/.config.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    fs::path base;
    if (xdg && *xdg == '/')
        base = xdg;
    else if (home && *home == '/')
        base = fs::path(home) / ".config";
    else
        return -1;
    fs::path dir = base / name;
    if (make) {
        std::error_code ec;
        // The error is not checked here, because the mkdir below fails if base is missing.
        fs::create_directories(base, ec);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
        // EEXIST also comes back for a plain file of that name, which must not pass as the folder.
        if (!fs::is_directory(dir, ec))
            return -1;
    }
    *host = dir.string();
    return 0;
}

int mach_settingsdir_dos(const char* name, bool make, char* out, size_t cap) {
    std::string host, dos;
    if (mach_settingsdir(name, make, &host) != 0 || dos_fromhost(host.c_str(), &dos) != 0 ||
        dos.size() >= cap)
        return -1;
    // string::copy adds no NUL, so it is set separately; the size check kept a byte for it (cap 80
    // takes 79 characters).
    dos.copy(out, dos.size());
    out[dos.size()] = 0;
    return 0;
}

int mach_hostpath(const char* dospath, char* out, size_t cap) {
    std::string host;
    if (dos_tohost(dospath, &host) != 0 || host.size() >= cap)
        return -1;
    host.copy(out, host.size());
    out[host.size()] = 0;
    return 0;
}
