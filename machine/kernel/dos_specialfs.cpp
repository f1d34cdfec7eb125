// The machine's DOS: the special file systems of the host (proc, sysfs, devtmpfs ...),
// known by their device numbers.
#include "machine/kernel/kernel_internal.h"

#include "machine/console/cp437.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <thread>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;

namespace dosi {

// ---------------------------------------------------------------------------
// Special file systems.
namespace {

// Collects the device numbers of the special file systems when it is built, so that specialdev
// needs one lookup.
struct Specials {
    std::unordered_set<dev_t> devs;
    Specials() {
        static const char* const kinds[] = {
            "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs",
            "debugfs", "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs",
            "fusectl", "binfmt_misc", "autofs", "efivarfs", "selinuxfs", "rpc_pipefs",
            "nsfs",
        };
        std::ifstream in("/proc/self/mountinfo");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string id, parent, mm, field;
            ls >> id >> parent >> mm;
            // The optional fields before the lone "-" vary in number, so they are skipped up to it
            // and the type is read next. From "25 30 0:23 / /sys rw shared:7 - sysfs sysfs rw"
            // come 0:23 and sysfs.
            while (ls >> field && field != "-") {
            }
            std::string type;
            ls >> type;
            bool special = false;
            for (const char* k : kinds)
                if (type == k)
                    special = true;
            unsigned ma = 0, mi = 0;
            if (special && std::sscanf(mm.c_str(), "%u:%u", &ma, &mi) == 2)
                devs.insert(makedev(ma, mi));
        }
        // /dev is a plain tmpfs in some containers: leave it out when it is a mount.
        struct stat sdev, sroot;
        // The numbers are compared because a /dev that is a plain folder has the root's own
        // device, and adding that would mark the whole root file system as special.
        if (::stat("/dev", &sdev) == 0 && ::stat("/", &sroot) == 0 && sdev.st_dev != sroot.st_dev)
            devs.insert(sdev.st_dev);
    }
};

}  // namespace

// The list is made at the first call and kept, so a file system mounted later is not in it.
bool specialdev(dev_t dev) {
    static Specials sp;
    return sp.devs.count(dev) != 0;
}

}  // namespace dosi
