/*
 * Puts the kernel's search, attribute, drive and path calls behind functions that take strings.
 * The tests on names turn wild cards away before asking the kernel for attributes, and path_drive
 * decides whether a drive can be used, for bare drives and roots as well. No state is kept between
 * calls; the one shared thing touched is the transfer area, which find_all borrows and gives back.
 */
#include "drivez/command/fsutil.h"

#include <cstring>

#include "machine/kernel/doskernel.h"
#include "drivez/command/parse.h"

int find_all(const std::string& pattern, int attr, std::vector<Found>* out) {
    out->clear();
    DOSDTA dta{};
    // The search writes its results to the current transfer area and continues from it, so the
    // local one stays set until the last find next. The caller's area must be back before
    // returning, since dta ends with this function.
    void* old = dos_getdta();
    dos_setdta(&dta);
    int err = dos_findfirst(pattern.c_str(), attr);
    while (err == 0) {
        Found f;
        f.name = std::string(dta.name, strnlen(dta.name, sizeof dta.name));
        f.attr = dta.attr;
        f.time = dta.time;
        f.date = dta.date;
        f.size = dta.size;
        out->push_back(f);
        err = dos_findnext();
    }
    dos_setdta(old);
    // Running out of matches is the normal end of the loop; other codes go to the caller, and out
    // keeps what was found before them.
    if (err == DOSERR_NOMORE || err == DOSERR_NOFILE)
        return 0;
    return err;
}

bool is_directory(const std::string& path) {
    if (path.empty())
        return true;
    std::string p = path;
    if (p.size() == 2 && p[1] == ':')
        return path_drive(p) >= 0;
    // Closing separators come off ("SUB\" becomes "SUB"), except where they mean a root: the size
    // test keeps "\" and the ":" test keeps "C:\".
    while (p.size() > 1 && (p.back() == '\\' || p.back() == '/') && p[p.size() - 2] != ':')
        p.pop_back();
    if (p == "\\" || p == "/" || (p.size() == 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')))
        return path_drive(p) >= 0;
    if (has_wild(p))
        return false;
    int attr = 0;
    return dos_getattr(p.c_str(), &attr) == 0 && (attr & DOSATTR_DIR);
}

bool file_exists(const std::string& path) {
    int attr = 0;
    return !has_wild(path) && dos_getattr(path.c_str(), &attr) == 0 && !(attr & DOSATTR_DIR);
}

bool is_device_name(const std::string& path) {
    std::string n = upper(file_part(path));
    size_t dot = n.find('.');
    // An extension does not matter: "NUL.TXT" is still NUL.
    if (dot != std::string::npos)
        n = n.substr(0, dot);
    if (!n.empty() && n.back() == ':')
        n.pop_back();
    static const char* const kDevices[] = {"CON", "NUL", "AUX", "PRN", "LPT1", "LPT2",
                                           "LPT3", "COM1", "COM2", "COM3", "COM4", "CLOCK$"};
    for (const char* d : kDevices)
        if (n == d)
            return true;
    return false;
}

std::string canonical(const std::string& path) {
    char buf[256] = {};
    if (dos_truename(path.empty() ? "." : path.c_str(), buf) != 0)
        return std::string();
    return buf;
}

std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    char last = dir.back();
    if (last == '\\' || last == '/' || last == ':')
        return dir + name;
    return dir + "\\" + name;
}

int path_drive(const std::string& path) {
    int drive = dos_getdrive();
    if (path.size() >= 2 && path[1] == ':') {
        char c = path[0];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return -1;
        drive = c - 'A';
    }
    dos_drive info;
    // The drive is checked even when the path names none and the current drive is used.
    if (dos_driveinfo(drive, &info) != 0 || !info.present)
        return -1;
    return drive;
}
