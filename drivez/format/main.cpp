// FORMAT.COM: FORMAT d: [/V] on a removable drive. A diskette of the machine is a host
// directory: formatting empties it (and makes it when the diskette is missing), then
// /V asks for the volume label, and the disk space is reported. Every other drive is
// refused without anything being touched.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "drivez/common/progutil.h"

namespace fs = std::filesystem;

namespace {

using progutil::ask_yn;
using progutil::kBadDrive;
using progutil::read_line;
using progutil::say;
using progutil::upper;
using progutil::valid_label;

// Wait for ENTER; false when Ctrl+C or Esc gave up.
bool wait_enter() {
    for (;;) {
        char c = static_cast<char>(bios_readkey() & 0xFF);
        if (c == '\r')
            return true;
        if (c == 3 || c == 27) {
            say("^C\r\n");
            return false;
        }
    }
}

// A directory that no diskette may stand for: the host's root, the user's home or a
// directory above it, or one that holds another drive of the machine.
bool precious(int drive, const fs::path& root) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(root, ec);
    if (ec || r.empty() || r == r.root_path())
        return true;
    auto inside = [&](const fs::path& p) {
        if (p.empty())
            return false;
        std::error_code e2;
        fs::path c = fs::weakly_canonical(p, e2);
        if (e2)
            return false;
        auto rel = c.lexically_relative(r);
        return !rel.empty() && *rel.begin() != "..";
    };
    const char* home = std::getenv("HOME");
    if (home && inside(home))
        return true;
    for (int d = 0; d < 26; ++d) {
        dos_drive other;
        if (d != drive && dos_driveinfo(d, &other) == 0 && other.present && !other.root.empty() &&
            inside(other.root))
            return true;
    }
    return false;
}

// Empty the diskette's directory. The host's own removal is used, which never follows
// a symbolic link out of the diskette (a walk through DOS would see a linked directory
// as one of its own).
bool empty_dir(const fs::path& root) {
    std::error_code ec;
    if (!fs::exists(root, ec)) {
        fs::create_directories(root, ec);
        return !ec;
    }
    if (!fs::is_directory(root, ec))
        return false;
    bool ok = true;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        fs::remove_all(it->path(), e2);
        if (e2)
            ok = false;
    }
    return ok && !ec;
}

int format_once(int drive, const dos_drive& info, bool ask_label) {
    char letter = static_cast<char>('A' + drive);
    say(std::string("Insert new diskette for drive ") + letter + ":\r\nand strike ENTER when ready");
    if (!wait_enter())
        return 1;
    say("\r\n\r\n");
    if (!empty_dir(info.root)) {
        say("Format failure: the diskette's directory could not be emptied\r\n");
        return 1;
    }
    dos_setlabel(drive + 1, "");
    say("Format complete\r\n");
    if (ask_label) {
        for (;;) {
            say("\r\nVolume label (11 characters, ENTER for none)? ");
            std::string l;
            if (!read_line(&l, 11))
                break;
            l = upper(l);
            while (!l.empty() && l.back() == ' ')
                l.pop_back();
            size_t a = l.find_first_not_of(' ');
            if (a == std::string::npos)
                break;
            if (!valid_label(l)) {
                say("Invalid characters in volume label\r\n");
                continue;
            }
            if (dos_setlabel(drive + 1, l.c_str()) != 0)
                say("Cannot make directory entry\r\n");
            break;
        }
    }
    unsigned avail = 0, bytes = 0, total = 0;
    unsigned spc = dos_diskfree(drive + 1, &avail, &bytes, &total);
    if (spc != 0xFFFF) {
        unsigned long cl = static_cast<unsigned long>(spc) * bytes;
        char buf[128];
        std::snprintf(buf, sizeof buf,
                      "\r\n%10lu bytes total disk space\r\n%10lu bytes available on disk\r\n",
                      cl * total, cl * avail);
        say(buf);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    mach_start(MACH_TTY);
    int drive = -1;
    bool ask_label = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = upper(argv[i]);
        // Switches may be run together with the drive: "A:/V".
        size_t slash;
        while ((slash = a.rfind('/')) != std::string::npos) {
            std::string sw = a.substr(slash);
            a = a.substr(0, slash);
            if (sw == "/V") {
                ask_label = true;
            } else {
                say("Invalid parameter\r\n");
                mach_exit(1);
            }
        }
        if (a.empty())
            continue;
        if (a.size() == 2 && a[1] == ':' && a[0] >= 'A' && a[0] <= 'Z' && drive < 0) {
            drive = a[0] - 'A';
        } else {
            say("Invalid parameter\r\n");
            mach_exit(1);
        }
    }
    if (drive < 0) {
        say("Drive letter must be specified\r\n");
        mach_exit(1);
    }
    char letter = static_cast<char>('A' + drive);
    dos_drive info;
    if (dos_driveinfo(drive, &info) != 0 || !info.present) {
        say(std::string(kBadDrive) + "\r\n");
        mach_exit(1);
    }
    int fixed = 1;
    if (dos_ioctl_removable(drive + 1, &fixed) != 0 || fixed || !info.removable) {
        say(std::string("Drive ") + letter +
            ": is not a removable drive: FORMAT formats diskettes only, and this drive is a\r\n"
            "directory of the host. Nothing was changed.\r\n");
        mach_exit(1);
    }
    if (info.readonly) {
        say(std::string("Drive ") + letter + ": is write-protected. Nothing was changed.\r\n");
        mach_exit(1);
    }
    if (info.root.empty()) {
        say(std::string("Drive ") + letter +
            ": has no directory for its diskettes (give it one in DOSDRIVES).\r\n");
        mach_exit(1);
    }
    if (precious(drive, info.root)) {
        say(std::string("Drive ") + letter + ": stands for " + info.root +
            ", which holds more than a diskette.\r\nNothing was changed.\r\n");
        mach_exit(1);
    }
    for (;;) {
        if (format_once(drive, info, ask_label))
            mach_exit(1);
        if (!ask_yn("\r\nFormat another (Y/N)?", 8))
            break;
        say("\r\n");
    }
    mach_exit(0);
}
