// The Info menu's Disk/Mem and Config screens, and the free memory in K.
#include "dir/sysinfo.h"

#include <cstdio>

#include "dir/dir.h"
#include "dos/dos.h"
#include "screen/display.h"
#include "state/shellstate.h"
#include "toolkit/message.h"

namespace {

// Builds the text of two information screens in arrays on the stack and shows each with one TKinfo
// call; a small helper gives the largest free DOS block in K. Each screen appends its lines
// through a lambda that ties the next entry of lines to the next row of buf, and a null pointer
// ends the list before it is shown. Nothing is kept between calls.
enum { INFOLINE = 40, INFOMAX = 10 };

}  // namespace

int memfreek() {
    long largest = 0;
    dosmem(&largest);
    return static_cast<int>(largest / 1024);
}

void SCdiskinfo(int drive) {
    char buf[INFOMAX][INFOLINE];
    const char* lines[INFOMAX + 1];
    int n = 0;
    // There is no bounds check here, so the longest path has to fit INFOMAX rows: with hosted set
    // this screen makes nine lines.
    auto add = [&]() -> char* {
        lines[n] = buf[n];
        return buf[n++];
    };
    std::snprintf(add(), INFOLINE, "Volume in drive %c is %s", drive, volname(drive));
    add()[0] = 0;
    long freeb = 0, total = 0, cluster = 0;
    int r = dosdiskfree(drive, &freeb, &total, &cluster);
    // After a cancelled disk query no screen is shown, not even the volume line already built.
    if (r == DOSCANCELLED)
        return;
    if (r != 0) {
        std::snprintf(add(), INFOLINE, "Invalid drive specification");
    } else {
        std::snprintf(add(), INFOLINE, "%9ld bytes total disk space", total);
        std::snprintf(add(), INFOLINE, "%9ld bytes available on disk", freeb);
        std::snprintf(add(), INFOLINE, "%9ld bytes per cluster", cluster);
        add()[0] = 0;
        long largest = 0;
        long mem = dosmem(&largest);
        std::snprintf(add(), INFOLINE, "%9ld bytes total memory", mem);
        std::snprintf(add(), INFOLINE, "%8dK bytes free (resident)", static_cast<int>(largest / 1024));
        if (shellstate.hosted)
            std::snprintf(add(), INFOLINE, "%8dK bytes free (overlaid)", static_cast<int>(shellstate.overlaidfree));
    }
    lines[n] = nullptr;
    TKinfo(lines);
}

void SCconfig() {
    char buf[INFOMAX][INFOLINE];
    const char* lines[INFOMAX + 1];
    int n = 0;
    auto add = [&]() -> char* {
        lines[n] = buf[n];
        return buf[n++];
    };
    unsigned eq = equipment(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::snprintf(add(), INFOLINE, "%d printers", static_cast<int>((eq >> 14) & 3));
    std::snprintf(add(), INFOLINE, "%d serial ports", static_cast<int>((eq >> 9) & 7));
    // The two-bit field holds the count less one, so 0 prints as 1 and 3 as 4.
    std::snprintf(add(), INFOLINE, "%d floppies", static_cast<int>(((eq >> 6) & 3) + 1));
    std::snprintf(add(), INFOLINE, "%s display", ((eq >> 4) & 3) == 3 ? "mono" : "color");
    std::snprintf(add(), INFOLINE, "%ld bytes total memory", dosmem(nullptr));
    if (eq & 2)
        std::snprintf(add(), INFOLINE, "Math coprocessor");
    lines[n] = nullptr;
    TKinfo(lines);
}
