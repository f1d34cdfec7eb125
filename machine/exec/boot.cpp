#include "machine/exec/boot.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "machine/exec/exec.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"

extern char** environ;

namespace {

// Names the boot file does not take back from the command processor: the terminal it
// ran on was the machine's (TERM, its size), not this program's.
bool keephost(const std::string& name) {
    for (const char* n : {"TERM", "COLUMNS", "LINES"})
        if (strcasecmp(name.c_str(), n) == 0)
            return true;
    return false;
}

std::string nameof(const std::string& e) {
    return e.substr(0, e.find('='));
}

// Make the host environment the one the boot file left.
void takeenv(const std::vector<std::string>& left) {
    std::vector<std::string> drop;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = nameof(entry);
        if (mach_issetting(entry.c_str()) || keephost(name))
            continue;
        bool kept = false;
        for (const std::string& l : left)
            kept = kept || nameof(l) == name;
        if (!kept)
            drop.push_back(name);
    }
    for (const std::string& n : drop)
        ::unsetenv(n.c_str());
    for (const std::string& l : left) {
        std::string name = nameof(l);
        if (name.empty() || name.size() == l.size() || mach_issetting(l.c_str()) || keephost(name))
            continue;
        std::string value = l.substr(name.size() + 1);
        if (strcasecmp(name.c_str(), "PATH") == 0) {
            // DOS names it PATH whatever case the host used; host programs want it so.
            ::unsetenv(name.c_str());
            name = "PATH";
            value = exec_hostpathvar(value.c_str());
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    dos_envreload();
}

// The boot file this program is to run, or false.
bool bootfile(std::string* file) {
    if (!dos_sessionfirst())
        return false;
    const char* setting = mach_setting("DOSBOOT");
    *file = setting ? setting : "C:\\AUTOEXEC.BAT";
    if (file->empty() || strcasecmp(file->c_str(), "off") == 0)
        return false;
    // No such file (or a folder; or a floppy drive with no diskette, which is never
    // asked about at boot): the PC boots without it.
    std::string host;
    struct stat st;
    return dos_tohost(file->c_str(), &host) == 0 && ::stat(host.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

}  // namespace

int mach_bootfile(char* out, size_t cap) {
    const char* setting = mach_setting("DOSBOOT");
    std::string file = setting ? setting : "C:\\AUTOEXEC.BAT";
    if (file.empty() || strcasecmp(file.c_str(), "off") == 0 || file.size() >= cap)
        return 0;
    std::memcpy(out, file.c_str(), file.size() + 1);
    return 1;
}

bool mach_bootpending() {
    std::string file;
    return bootfile(&file);
}

int mach_boot() {
    std::string file;
    if (!bootfile(&file))
        return 0;
    const char* comspec = dos_getenv("COMSPEC");
    std::string cmd = comspec && *comspec ? comspec : "Z:\\COMMAND.COM";

    // The command processor writes what it leaves into a file with no name, which it
    // opens through this program's descriptor.
    int fd = ::memfd_create("vantor-boot-env", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    char chan[64];
    std::snprintf(chan, sizeof chan, "/proc/%d/fd/%d", static_cast<int>(::getpid()), fd);
    ::setenv("DOSBOOTENV", chan, 1);

    std::string tail = " /C " + file;
    if (tail.size() > 126)
        tail.resize(126);
    uint8_t buf[128];
    buf[0] = static_cast<uint8_t>(tail.size());
    std::memcpy(buf + 1, tail.data(), tail.size());
    buf[1 + tail.size()] = '\r';
    EXECPARM pb{};
    pb.tail = buf;
    int ran = dos_exec(cmd.c_str(), &pb) == 0;
    dos_getretcode();   // the boot's end is nobody's return code
    ::unsetenv("DOSBOOTENV");

    std::string block;
    char b[4096];
    off_t off = 0;
    for (;;) {
        ssize_t n = ::pread(fd, b, sizeof b, off);
        if (n <= 0)
            break;
        block.append(b, static_cast<size_t>(n));
        off += n;
    }
    ::close(fd);
    if (!block.empty()) {
        std::vector<std::string> left;
        for (size_t i = 0; i < block.size();) {
            size_t end = block.find('\0', i);
            if (end == std::string::npos)
                end = block.size();
            if (end > i)
                left.push_back(block.substr(i, end - i));
            i = end + 1;
        }
        takeenv(left);
    }
    return ran;
}
