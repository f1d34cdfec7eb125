// The directory, drive and diskette commands of the menus.
#include "shell/diskcmd.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dir/dir.h"
#include "dir/shdir.h"
#include "dos/dos.h"
#include "dos/text.h"
#include "shell/menutree.h"
#include "shell/shell.h"
#include "state/shellstate.h"
#include "toolkit/message.h"
#include "toolkit/prompt.h"
#include "tree/search.h"
#include "tree/tree.h"
#include "tree/treewin.h"

namespace {

// Runs the menu commands that make, change and remove directories, change drive, format a diskette
// and search for files. The commands ask through a dialog, act through the DOS layer, then bring
// the visible views up to date; removedir takes its path from the caller and does not ask. A
// cancelled dialog ends a command without a change. Failures that critflag or DOSCANCELLED marks
// get no further message here.
int shown(int flag) {
    return (shellstate.screenflags & flag) != 0;
}

// Bring the directory window up to date after a command changed the disk, and the
// tree window when it was shown as the command started.
void refreshviews(int tree) {
    // With the directory window hidden nothing is redrawn, not even the tree.
    if (!shown(SF_DIR))
        return;
    SCdirrefresh();
    if (tree)
        treeredraw();
}

}  // namespace

void makedir() {
    int tree = shown(SF_TREE);
    // Declared outside the loop and passed to the prompt both times, so a rejected name is there
    // to be corrected on the next round.
    char name[MKDIRLEN + 1] = "";
    const char* const lines[] = {"Type the name of the directory you want to make.",
                                 "It will become a subdirectory of the current directory.", nullptr};
    for (;;) {
        if (!TKprompt(lines, nullptr, MKDIRLEN, FT_FNAME, "subdir", name, name, 0))
            return;
        // Mode 0 tests only for existence, so a file of that name blocks the directory as well.
        if (dos::access(name, 0) == 0) {
            TKprintf("A file or directory named \"%s\" already exists.", name);
            continue;
        }
        // The check itself may have failed on the drive, so its answer says nothing about the
        // name; ask again without trying to create it.
        if (critflag)
            continue;
        int r = dosmkdir(name);
        if (r == DOSCANCELLED)
            continue;
        if (r != 0) {
            TKprintf("Can't make directory \"%s\".", name);
            continue;
        }
        // The stored tree gets the new directory before the views are redrawn from it.
        treeupdate(name, 1);
        refreshviews(tree);
        return;
    }
}

void changedir() {
    int tree = shown(SF_TREE);
    char path[CHDIRLEN + 1] = "";
    const char* const lines[] = {"Type the name of the directory you want to change to.",
                                 "It will become the current directory.", nullptr};
    for (;;) {
        if (!TKprompt(lines, nullptr, CHDIRLEN, FT_PATH, "chdir", path, path, 0))
            return;
        if (!isdirpath(path)) {
            if (!critflag)
                TKprintf("Directory \"%s\" doesn't exist.", path);
            continue;
        }
        if (!setcwd(path)) {
            if (!critflag)
                TKprintf("Can't change to directory \"%s\".", path);
            continue;
        }
        // With C current, "d:\work" changes only the directory remembered for D, so the views need
        // no refresh. The letter is raised to upper case before the comparison.
        if (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
            upper(path[0]) != dosgetdrive()) {
            // Another drive's directory changed; the current drive and its listing stay.
            TKprintf("You changed the current directory for drive %c.", upper(path[0]));
            return;
        }
        refreshviews(tree);
        return;
    }
}

void changedrive() {
    int tree = shown(SF_TREE);
    // One button per usable drive, at most the ten a button dialog holds.
    static char letters[26][2];
    // Ten labels and the closing null. They point into letters, where each entry is a
    // one-character string.
    const char* labels[11];
    int n = 0;
    for (int d = 'A'; d <= 'Z' && n < 10; d++) {
        if (drivetype(d) == 'N')
            continue;
        letters[n][0] = static_cast<char>(d);
        letters[n][1] = 0;
        labels[n] = letters[n];
        n++;
    }
    labels[n] = nullptr;
    if (n == 0)
        return;
    const char* const lines[] = {"Which drive do you want to be the default drive?", nullptr};
    int chosen = 0;
    if (!TKbutton(lines, "drive", labels, 0, &chosen))
        return;
    // The dialog gives back an index, not a letter. With drives A, C and D, choice 1 is C.
    int drive = labels[chosen][0];
    if (!setdrive(drive)) {
        if (!critflag)
            TKprintf("Can't change to drive %c.", drive);
        return;
    }
    if (shown(SF_DIR))
        SCdirrefresh();
    // Unlike refreshviews, this redraws the tree even when the directory window is hidden.
    if (tree)
        treeredraw();
}

void formatdisk() {
    int drive = 'A';
    // Drive B is offered only when its type is 'F'; otherwise the question is a plain yes or no
    // for A.
    if (drivetype('B') != 'F') {
        const char* const lines[] = {"Format diskette in drive A?",
                                     "(For other formatting options, use the DOS command FORMAT.)",
                                     nullptr};
        if (TKyesno(lines, nullptr) != 1)
            return;
    } else {
        const char* const lines[] = {"Format diskette in drive A or B?",
                                     "(For other formatting options, use the DOS command FORMAT.)",
                                     nullptr};
        const char* const labels[] = {"A", "B", nullptr};
        int chosen = 0;
        if (!TKbutton(lines, nullptr, labels, 0, &chosen))
            return;
        drive = labels[chosen][0];
    }
    // The machine's own program by its full path: a "format" in the browsed folder is
    // never the one that runs.
    char line[24];
    // The finished command has 16 characters and a null, so it fits in the 24 bytes.
    snprintf(line, sizeof line, "Z:\\FORMAT.COM %c:", drive);
    runline(line, 0);
}

void searchcmd() {
    if (shown(SF_SEARCH)) {
        // One search runs at a time. Any answer but yes leaves the current one running; after yes
        // it is ended before the new pattern is asked for, so cancelling that prompt does not
        // bring it back.
        if (TKconfirm("Cancel search in progress?", nullptr) != 1)
            return;
        searchend();
    }
    char pattern[PATTERNLEN + 1];
    if (!askpattern(pattern, "Directories will be searched for files matching the pattern you enter."))
        return;
    searchstart(pattern);
}
