// DOS paths and wild cards of any text: the machine's parsing (true names, file
// control blocks, host identity, find first over the scratch drive), the shell's path
// split and full path, and the wild-card matcher of the directory window.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dir/tags.h"
#include "dos/dos.h"
#include "tests/fuzz/fuzzmachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzmachine::start();
    // Two texts: a path and, after the first newline, a name to match.
    std::string all = fuzzmachine::text(data, size, 400);
    size_t nl = all.find('\n');
    std::string path = all.substr(0, nl);
    std::string name = nl == std::string::npos ? "NAME.TXT" : all.substr(nl + 1);

    char out[128];
    (void)dos_truename(path.c_str(), out);
    uint8_t fcb[37] = {};
    const char* end = nullptr;
    (void)dos_parsefcb(path.c_str(), static_cast<int>(size & 15), fcb, &end);
    dos_hostid id;
    (void)dos_fileid(path.c_str(), &id);
    int attr = 0;
    (void)dos_getattr(path.c_str(), &attr);
    DOSDTA dta;
    dos_setdta(&dta);
    for (int e = dos_findfirst(path.c_str(), 0x37), n = 0; e == 0 && n < 4; e = dos_findnext(), n++) {
    }

    char buf[400];
    std::snprintf(buf, sizeof buf, "%s", path.c_str());
    char *drive = nullptr, *dir = nullptr, *file = nullptr;
    pathsplit(buf, &drive, &dir, &file);
    char full[FULLPATHLEN];
    if (path.size() < 64)
        fullpath(path.c_str(), full);
    char pat[13];
    std::snprintf(pat, sizeof pat, "%s", path.c_str());
    (void)wcmatch(pat, name.substr(0, 12).c_str());
    (void)wcpart(pat, name.substr(0, 12).c_str());
    return 0;
}
