// LABEL.COM: LABEL [d:][label] shows, sets, changes or deletes a drive's volume label.
// Without a label it shows the current one and asks for the new one; ENTER alone on a
// labelled drive asks whether to delete the label.
#include <string>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "drivez/common/progutil.h"

namespace {

using progutil::ask_yn;
using progutil::kBadDrive;
using progutil::read_line;
using progutil::say;
using progutil::upper;
using progutil::valid_label;

void show(int drive, const char* label) {
    if (label[0])
        say(std::string(" Volume in drive ") + static_cast<char>('A' + drive) + " is " + label + "\r\n");
    else
        say(std::string(" Volume in drive ") + static_cast<char>('A' + drive) + " has no label\r\n");
}

int set_label(int drive, const std::string& text) {
    // Drives count from 0 for A here, but from 1 in dos_setlabel. The result of this function is
    // the program's exit code.
    int err = dos_setlabel(drive + 1, text.c_str());
    if (err) {
        say("Cannot make directory entry\r\n");
        return 1;
    }
    return 0;
}

}  // namespace

// Relies on mach_exit not returning: each call ends its branch, and the prompt below is reached
// only when no label was given.
int main(int argc, char** argv) {
    mach_start(MACH_TTY);
    std::string args;
    for (int i = 1; i < argc; ++i) {
        // The arguments are joined again with blanks, so that LABEL B:MY DISK sets the label "MY
        // DISK".
        if (!args.empty())
            args += ' ';
        args += argv[i];
    }
    size_t s = args.find_first_not_of(" \t");
    args = s == std::string::npos ? std::string() : args.substr(s);
    int drive = dos_getdrive();
    if (args.size() >= 2 && args[1] == ':') {
        // Clearing bit 0x20 raises a lower-case letter: "b" (0x62) becomes "B" (0x42), drive 1.
        // Other characters are not sorted out here; "1" gives 0x11 and drive -48, which the range
        // test below refuses.
        char c = static_cast<char>(args[0] & ~0x20);
        drive = c - 'A';
        args = args.substr(2);
        s = args.find_first_not_of(" \t");
        args = s == std::string::npos ? std::string() : args.substr(s);
    }
    dos_drive info;
    if (drive < 0 || drive > 25 || dos_driveinfo(drive, &info) != 0 || !info.present) {
        say(std::string(kBadDrive) + "\r\n");
        mach_exit(1);
    }
    while (!args.empty() && (args.back() == ' ' || args.back() == '\t'))
        args.pop_back();
    if (!args.empty()) {
        // A longer label is cut, not refused: "verylonglabel" becomes "VERYLONGLAB".
        std::string l = upper(args).substr(0, 11);
        if (!valid_label(l)) {
            say("Invalid characters in volume label\r\n");
            mach_exit(1);
        }
        mach_exit(set_label(drive, l));
    }

    // Starts as zeros, and an empty first byte is later read as "no label".
    char label[16] = {};
    if (dos_getlabel(drive + 1, label) != 0) {
        say(std::string(kBadDrive) + "\r\n");
        mach_exit(1);
    }
    show(drive, label);
    for (;;) {
        say("\r\nVolume label (11 characters, ENTER for none)? ");
        std::string l;
        if (!read_line(&l, 11))
            mach_exit(1);
        size_t a = l.find_first_not_of(" ");
        // A line of blanks counts as empty. Otherwise leading blanks stay and trailing ones go: "
        // ab " becomes "  AB".
        l = a == std::string::npos ? std::string() : upper(l);
        while (!l.empty() && l.back() == ' ')
            l.pop_back();
        if (l.empty()) {
            // Without a current label there is nothing to delete and no question. N or Ctrl+C
            // leaves the label alone and still ends with code 0.
            if (label[0] && ask_yn("\r\nDelete current volume label (Y/N)? ", 20))
                mach_exit(set_label(drive, ""));
            mach_exit(0);
        }
        if (!valid_label(l)) {
            say("Invalid characters in volume label\r\n");
            continue;
        }
        mach_exit(set_label(drive, l));
    }
}
