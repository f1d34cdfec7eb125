// The shell's menu tree and the dispatch of the commands chosen in it.
#include "shell/menutree.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dir/dir.h"
#include "dir/shdir.h"
#include "dir/sysinfo.h"
#include "dos/dos.h"
#include "dos/text.h"
#include "fileops/shfile.h"
#include "interp/exec.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "prog/history.h"
#include "prog/shprog.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/beep.h"
#include "shell/diskcmd.h"
#include "shell/shell.h"
#include "state/shellstate.h"
#include "toolkit/help.h"
#include "toolkit/message.h"
#include "toolkit/prompt.h"
#include "tree/treewin.h"
#include "view/fileview.h"

namespace {

const char SEP[] = "-";

// A label with its description; separators are disabled and have no description.
#define ITEM(label, desc) {label, desc, 1, ' ', 0}
// The zero makes the item start out disabled. The Tag menu is built this way and stays unavailable
// until tagmenu(1) enables it.
#define OFF(label, desc) {label, desc, 0, ' ', 0}
#define MARKED(label, desc) {label, desc, 1, MARKCHAR, 0}
#define SEPARATOR {SEP, nullptr, 0, ' ', 0}
#define TITLE(label) {label, nullptr, 1, ' ', 0}
// The null label ends a table; no item count is kept anywhere, so a menu without this entry would
// be read past its end.
#define END {nullptr, nullptr, 0, ' ', 0}

// A menu command's handler, by the second letter of the command (the item's initial),
// which it is given; ANYITEM stands for every item of its menu.
struct MENUCMD {
    char item;
    void (*run)(int item);
};
const char ANYITEM = '*';

void about();
void colours();

// The first letters of title and item form the command that menucmd switches on: Command and Run
// give "CR". Changing an initial therefore needs a matching case there, and two items of one menu
// must not share an initial.
MENUITEM commandmenu[] = {
    TITLE("Command"),
    ITEM("Run... (F5)", "Run a program"),
    SEPARATOR,
    ITEM("History", "Display command history"),
    ITEM("Save History...", "Write command history to file"),
    SEPARATOR,
    ITEM("Quit", "Exit from this program"),
    END,
};

// The Command menu's commands, by the second letter.
const MENUCMD commandcmds[] = {
    {'R', [](int) { runcurrent(); }},
    {'H', [](int) {
         dosnewline();
         histlist();
         dosnewline();
     }},
    {'S', [](int) { histsave(); }},
    {'Q', [](int) { quitask(); }},
    {0, nullptr},
};

MENUITEM directorymenu[] = {
    TITLE("Directory"),
    ITEM("Change...", "Change current directory "),
    ITEM("Delete...", "Delete (remove) empty directory"),
    ITEM("Make...", "Make directory"),
    ITEM("Rename...", "Rename directory"),
    ITEM("Search...", "Search directories for matching file names"),
    SEPARATOR,
    ITEM("View", "List all file names"),
    ITEM("Partial...", "List file names that match wild-card pattern"),
    ITEM("Tree View", "Show directory tree"),
    END,
};

// The Directory menu's commands, by the second letter.
const MENUCMD directorycmds[] = {
    {'C', [](int) { changedir(); }},
    {'D', [](int) { fileop('D'); }},
    {'M', [](int) { makedir(); }},
    {'R', [](int) { fileop('R'); }},
    {'S', [](int) { searchcmd(); }},
    {'V', [](int) { SCdirinit("*.*"); }},
    {'P', [](int) {
         char pattern[PATTERNLEN + 1];
         if (askpattern(pattern, "File names matching the pattern you enter will be listed."))
             SCdirinit(pattern);
     }},
    {'T', [](int) { treeopen(dosgetdrive()); }},
    {0, nullptr},
};

MENUITEM filemenu[] = {
    TITLE("File"),
    ITEM("Attrib...", "Change attribute of file(s)"),
    ITEM("Copy...", "Copy file(s)"),
    ITEM("Delete...", "Delete (erase) file(s)"),
    ITEM("Edit...", "Edit file"),
    ITEM("Move...", "Move file(s), overwrite existing targets"),
    ITEM("Rename...", "Rename file(s), preserve existing targets"),
    ITEM("View...", "View contents of file"),
    END,
};

// The File menu's commands, by the second letter.
const MENUCMD filecmds[] = {
    {'A', [](int) { attrmenu(); }},
    {'C', fileop},
    {'D', fileop},
    {'E', [](int) { progitem(); }},
    {'M', fileop},
    {'R', fileop},
    {'V', [](int) { menucmd(viewfile()); }},
    {0, nullptr},
};

MENUITEM infomenu[] = {
    TITLE("Info"),
    ITEM("About...", "Information about this program"),
    ITEM("Config...", "Information about hardware configuration"),
    ITEM("Disk/Mem...", "Information about disk and memory usage"),
    ITEM("Help... (F1)", "Get help on using this shell"),
    ITEM("Time/Date...", "Set time and date"),
    END,
};

// The Info menu's commands, by the second letter.
const MENUCMD infocmds[] = {
    {'A', [](int) { about(); }},
    {'C', [](int) { SCconfig(); }},
    {'D', [](int) { SCdiskinfo(dosgetdrive()); }},
    {'H', [](int) { TKhelp("top"); }},
    {'T', [](int) {
         if (runline("DATE", 0))
             runline("TIME", 1);
     }},
    {0, nullptr},
};

// Items of the Options menu by index, for the marks.
enum {
    // The title takes index 0 and separators count too: Date is 1, the first separator 5, Brief 6,
    // the second separator 8, Resident 9. Moving a row in optionsmenu means changing these values,
    // or marks land on the wrong items.
    OPT_DATE = 1, OPT_NAME, OPT_SIZE, OPT_TYPE,
    OPT_BRIEF = 6, OPT_FULL,
    OPT_RESIDENT = 9, OPT_OVERLAID,
};

// The marks preset here agree with the 'N' order and brief listing that initstate sets. Resident
// and Overlaid start unmarked because shellstart calls setresident, which marks one of them.
MENUITEM optionsmenu[] = {
    TITLE("Options"),
    ITEM("Date", "Show directory sorted by date"),
    MARKED("Name", "Show directory sorted by name"),
    ITEM("Size", "Show directory sorted by size"),
    ITEM("Type", "Show directory sorted by type"),
    SEPARATOR,
    MARKED("Brief", "Brief directory listing"),
    ITEM("Full", "Full directory listing"),
    SEPARATOR,
    ITEM("Resident", "Shell remains in memory while external commands run"),
    ITEM("Overlaid", "Shell is overlaid when external commands run"),
    SEPARATOR,
    ITEM("Color...", "Choose screen colors"),
    END,
};

// The Options menu's commands, by the second letter.
const MENUCMD optioncmds[] = {
    {'D', setorder},
    {'N', setorder},
    {'S', setorder},
    {'T', setorder},
    {'B', [](int) { setbrief(1); }},
    {'F', [](int) { setbrief(0); }},
    {'R', [](int) { setresident(1, 1); }},
    {'O', [](int) { setresident(0, 1); }},
    {'C', [](int) { colours(); }},
    {0, nullptr},
};

// The Programs menu until the Program Setup Table builds its own.
MENUITEM programsmenu[] = {
    TITLE("Programs"),
    ITEM("Setup", "Set up program information"),
    END,
};

// The Programs menu's commands, by the second letter.
const MENUCMD programcmds[] = {
    {ANYITEM, [](int) { progitem(); }},   // every item runs its program, Setup the form
    {0, nullptr},
};

MENUITEM tagitems[] = {
    TITLE("Tag"),
    OFF("All", "Tag all files"),
    OFF("Clear", "Clear all tags"),
    OFF("One (F2)", "Tag/untag current file"),
    OFF("Partial...", "Tag/untag files that match wild-card pattern"),
    OFF("Reverse", "Reverse tags"),
    END,
};

// The Tag menu's commands, by the second letter.
const MENUCMD tagcmds[] = {
    {'A', [](int) { SCdirtag('S', nullptr); }},
    {'C', [](int) { SCdirtag('C', nullptr); }},
    {'O', [](int) { SCdirtag('T', nullptr); }},
    {'P', [](int) {
         char pattern[PATTERNLEN + 1];
         if (askpattern(pattern, "Names matching the pattern you enter will be tagged or untagged."))
             SCdirtag('P', pattern);
     }},
    {'R', [](int) { SCdirtag('I', nullptr); }},
    {0, nullptr},
};

MENUITEM volumemenu[] = {
    TITLE("Volume/Disk"),
    ITEM("Change...", "Change default drive"),
    ITEM("Format...", "Format floppy"),
    ITEM("Label...", "Create, change, or delete a volume label"),
    END,
};

// The Volume/Disk menu's commands, by the second letter.
const MENUCMD volumecmds[] = {
    {'C', [](int) { changedrive(); }},
    {'F', [](int) { formatdisk(); }},
    {'L', [](int) { runline("Z:\\LABEL.COM", 0); }},   // the machine's, never one in the folder
    {0, nullptr},
};

// The commands of each menu of the bar, by its initial.
const struct {
    char menu;
    const MENUCMD* commands;
} menucmds[] = {
    {'C', commandcmds},
    {'D', directorycmds},
    {'F', filecmds},
    {'I', infocmds},
    {'O', optioncmds},
    {'P', programcmds},
    {'T', tagcmds},
    {'V', volumecmds},
};

#undef ITEM
#undef OFF
#undef MARKED
#undef SEPARATOR
#undef TITLE
#undef END

// A zero-based index into menutree, where Command is 0. It must follow any change in the order of
// that array, or setprogmenu replaces another menu.
enum { PROGMENU = 5 };   // the Programs menu's place in the bar

// Changes the table only. Callers finish with Mreset on "O*" once their marks are set.
void mark(int item, int on) {
    optionsmenu[item].mark = static_cast<uint8_t>(on ? static_cast<int>(MARKCHAR) : ' ');
}

// The sort order and listing marks follow shellstate.
void optionmarks() {
    // Any value other than 1 counts as Full, so exactly one of the two carries the mark.
    mark(OPT_BRIEF, shellstate.brief == 1);
    mark(OPT_FULL, shellstate.brief != 1);
    // The order is stored as the initial of its label: 'S' marks Size and clears Date, Name and
    // Type. Renaming one of these items to another initial would lose its mark.
    for (int i = OPT_DATE; i <= OPT_TYPE; i++)
        mark(i, optionsmenu[i].text[0] == shellstate.sortorder);
    Mreset(menutree, "O*");
}

// Re-read the listing in the new order or form, keeping the cursor on its entry; with
// no listing shown, open one.
void relist() {
    if (!(shellstate.screenflags & SF_DIR)) {
        SCdirinit("*.*");
        return;
    }
    char name[PATTERNLEN + 2];
    // The entry's name is taken before SCdirinit re-reads the listing, since the cursor may stand
    // elsewhere afterwards; SCdirfind then looks the name up again.
    snprintf(name, sizeof name, "%s", SCdirname());
    char pattern[sizeof shellstate.pattern];
    // An entry such as "B:" shows that the window lists drives, which is reopened with ":" instead
    // of a file pattern. The pattern is copied so that SCdirinit is not handed a pointer into
    // shellstate itself.
    snprintf(pattern, sizeof pattern, "%s", name[0] && name[1] == ':' ? ":" : shellstate.pattern);
    SCdirinit(pattern);
    SCdirfind(name);
}

// A menu command that comes with a later part of the shell.
void unknown(const char* cmd) {
    char text[64];
    snprintf(text, sizeof text, "Unknown command: %s\n", cmd);
    // The message window shows one line: the line end is not drawn.
    size_t n = strlen(text);
    // The last character is tested because a long command loses its line end to the cut at 63
    // characters: the fixed text takes 17, so up to 45 characters of cmd still leave room for it.
    if (n && text[n - 1] == '\n')
        text[n - 1] = 0;
    TKmessage(text);
}

// The About window.
// Options Color...: the editor, then everything drawn again in the new colours.
void colours() {
    fileclose();
    Pedit(1);
    menubar();
    SCdirclose();
    SCdirrefresh();
    if (shellstate.screenflags & SF_TREE)
        treeredraw();
}

// The About window.
void about() {
    static char machine[72];
    // The major version is in the low byte and the minor in the high byte: 0x1E03 gives 3 and 30,
    // shown as "3.30".
    unsigned v = dos_version();
    snprintf(machine, sizeof machine, "on the machine: an IBM PC AT with DOS %u.%02u, played over",
             v & 0xFF, (v >> 8) & 0xFF);
    const char* const lines[] = {
        "                     Vantor 1.0",
        "",
        "A full-screen, menu-driven command shell for DOS. It runs",
        machine,
        "this terminal, with your own directories and programs.",
        "",
        "Press / for the menus, F1 for help at any time, or choose",
        "Help... from the Info menu.",
        nullptr,
    };
    TKinfo(lines);
}

}  // namespace

// The order is that of the bar, and PROGMENU depends on it. The Programs entry is the one that
// changes at run time, which is why the array is not const.
MENUITEM* menutree[] = {
    commandmenu, directorymenu, filemenu, infomenu, optionsmenu,
    programsmenu, tagitems, volumemenu, nullptr,
};

namespace {

int progshown = -1;   // the Programs menu in the bar: progversion when it was put there

// Enable or disable the items that sel names, only when one of them changes (a
// changed menu's pull-down is drawn anew when it opens next).
void enable(const char* sel, int flag) {
    for (MENUITEM** m = menutree; *m; m++) {
        if (upper(static_cast<unsigned char>((*m)[0].text[0])) != sel[0])
            continue;
        for (int i = 1; (*m)[i].text; i++) {
            int match = sel[1] == '*' || upper(static_cast<unsigned char>((*m)[i].text[0])) == sel[1];
            if (match && ((*m)[i].enabled != 0) != (flag != 0)) {
                Menable(menutree, sel, flag);
                return;
            }
        }
        return;
    }
}

// The Programs menu in the bar is the one built last: 1 when it changed.
int syncprograms() {
    MENUITEM* want = progitems ? progitems : programsmenu;
    if (menutree[PROGMENU] == want && progshown == progversion)
        return 0;
    menutree[PROGMENU] = want;
    progshown = progversion;
    return 1;
}

void syncitems() {
    uint16_t sf = shellstate.screenflags;
    enable("T*", (sf & SF_DIR) != 0);
    enable("P*", !(sf & SF_SEARCH));
    static const char* const fileitems[] = {"FC", "FD", "FM", "FR", "FV"};
    for (const char* sel : fileitems)
        enable(sel, !(sf & SF_FILEOP));
}

}  // namespace

void menubar() {
    syncprograms();
    syncitems();
    Minstall(menutree);
}

void menusync() {
    if (syncprograms()) {
        menubar();
        return;
    }
    syncitems();
}

// The order is stored first because optionmarks and relist work from shellstate. With no directory
// window open, choosing an order opens one through relist.
void setorder(int order) {
    shellstate.sortorder = static_cast<char>(order);
    optionmarks();
    relist();
}

void setbrief(int flag) {
    shellstate.brief = static_cast<uint16_t>(flag);
    optionmarks();
    relist();
}

// With announce 0 the marks and the state are set without a message, as shellstart needs. Any
// nonzero flag is stored as 1.
void setresident(int flag, int announce) {
    mark(OPT_RESIDENT, flag);
    mark(OPT_OVERLAID, !flag);
    if (announce)
        TKmessage(flag ? "Vantor will remain resident while running external programs."
                       : "Vantor will be overlaid by external programs.");
    shellstate.resident = static_cast<uint16_t>(flag ? 1 : 0);
    Mreset(menutree, "O*");
}

int askpattern(char* result, const char* line) {
    const char* const lines[] = {line, "Type a filename and extension, using wild-cards (* and ?).",
                                 nullptr};
    return TKprompt(lines, nullptr, PATTERNLEN, FT_PATTERN, "wild", "", result, 0);
}

void runcurrent() {
    if (!(shellstate.screenflags & SF_DIR)) {
        TKmessage("To run a program, type its name at the DOS prompt.");
        return;
    }
    char name[PATTERNLEN + 2];
    snprintf(name, sizeof name, "%s", SCdirname());
    char base[PATTERNLEN + 2];
    strcpy(base, name);
    char ext[PATTERNLEN + 2] = "";
    if (char* dot = strchr(base, '.')) {
        *dot = 0;
        strcpy(ext, dot + 1);
    }
    for (char* p = ext; *p; p++)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));

    if (!strcmp(ext, "EXE") || !strcmp(ext, "COM") || !strcmp(ext, "BAT")) {
        runset(base, 0);
        return;
    }
    if (!ext[0] || ext[0] == ' ') {
        TKprintf("\"%s\" has a blank extension.", name);
        return;
    }
    const char* cmd = extprog(ext);
    if (!cmd) {
        TKprintf("No program is associated with extension \"%s\".", ext);
        return;
    }
    char line[2 * TYPELEN];
    snprintf(line, sizeof line, "%s %s", cmd, name);
    setupsearch(1);   // the program the table names, never one in the document's folder
    runline(line, 0);
    setupsearch(0);
}

void runset(const char* name, int usecurrent) {
    const char* cmd = progcmd(name);
    if (!cmd) {
        runline(name, 0);
        return;
    }
    char arg[PATTERNLEN + 2] = "";
    if (usecurrent && (shellstate.screenflags & SF_DIR))
        snprintf(arg, sizeof arg, "%s", SCdirname());
    char line[2 * TYPELEN];
    if (progprompt()) {
        const char* const lines[] = {"Complete this DOS command line, and then press ENTER to run it.",
                                     nullptr};
        char answer[61];
        if (!TKprompt(lines, cmd, 60, FT_ANY, "cprompt", arg, answer, 1))
            return;
        snprintf(line, sizeof line, "%s %s", cmd, answer);
    } else {
        snprintf(line, sizeof line, "%s %s", cmd, arg);
    }
    setupsearch(1);   // the program the table names, never one in the browsed folder
    runline(line, 0);
    setupsearch(0);
}

void progitem() {
    // The two-letter command holds just an initial, which programs in the table may share, so the
    // full label is read back from the menu. File Edit... arrives here as well, and its label is
    // passed to runset like a program's name.
    const char* label = Mitemtext();
    if (!label)
        return;
    if (!strncmp(label, "Setup", 5)) {
        progsetup();
        return;
    }
    runset(label, 1);
}

const char* viewfile() {
    char name[70] = "";
    if (shellstate.screenflags & SF_DIR)
        snprintf(name, sizeof name, "%s", SCdirname());
    for (;;) {
        const char* const lines[] = {"Type the name of the file you want to view.", nullptr};
        // name is both the default and the result, so after a rejected entry the prompt comes back
        // with that text ready for correction. The limit of 69 leaves one byte for the terminator.
        if (!TKprompt(lines, nullptr, 69, FT_PATH, "fview", name, name, 0))
            return nullptr;
        if (dos::access(name, 0) != 0) {
            // With critflag set, the check failed on a critical error, which says nothing about
            // whether the file exists, so the message is held back and the prompt simply returns.
            if (!critflag)
                TKprintf("File \"%s\" doesn't exist.", name);
            continue;
        }
        if (isdirpath(name)) {
            if (!critflag)
                TKprintf("\"%s\" is a directory.", name);
            continue;
        }
        return fileview(name);
    }
}

void attrmenu() {
    const char* const lines[] = {"Choose the attribute you want to set.", nullptr};
    const char* const labels[] = {"READ-ONLY", "WRITABLE", "BACKED-UP", "NOT-BACKED-UP", nullptr};
    int chosen = 0;
    if (!TKbutton(lines, "attr", labels, 0, &chosen))
        return;
    // The button's number is passed on unchanged, so the order of labels must match what attrop
    // expects.
    attrop(chosen);
}

void zoomin(int* redispatch, int* key) {
    *redispatch = 0;
    char name[PATTERNLEN + 2];
    snprintf(name, sizeof name, "%s", SCdirname());
    // The parent entry is handed back to shellloop as the keypad minus key. It is dispatched again
    // without a key being read and reaches zoomout, which also puts the cursor on the directory
    // just left.
    if (!strcmp(name, "..")) {
        *redispatch = 1;
        *key = K_PMINUS;
        return;
    }
    if (name[0] && name[1] == ':') {
        int drive = toupper(static_cast<unsigned char>(name[0]));
        // The current drive is read back as well, so a change that did not take hold ends here
        // with the listing untouched.
        if (!setdrive(drive) || dosgetdrive() != drive) {
            if (!critflag)
                beep();
            return;
        }
        // On the new drive its own current directory is wanted; "." lets the setcwd below succeed
        // there and the listing be read.
        strcpy(name, ".");
    }
    // This call doubles as the test for a directory: when it fails, the entry is taken to be a
    // file and goes to the viewer.
    if (setcwd(name)) {
        SCdirinit("*.*");
        return;
    }
    // A file: show it, then carry out what was chosen inside the viewer.
    menucmd(fileview(name));
}

void zoomout() {
    const char* current = SCdirname();
    // A drive entry under the cursor means the list of drives is showing, and there is no level
    // above it.
    if (current[0] && current[1] == ':') {
        beep();
        return;
    }
    int drive = dosgetdrive();
    char path[FULLPATHLEN];
    snprintf(path, sizeof path, "%s", dosgetcwd(drive));
    if (!path[0] || !strcmp(path, ".")) {
        beep();
        return;
    }
    char* name = nullptr;
    pathsplit(path, nullptr, nullptr, &name);
    if (!name[0]) {
        SCdirinit(":");
        char entry[3] = {static_cast<char>(drive), ':', 0};
        SCdirfind(entry);
        return;
    }
    // Saved before the directory changes, for the cursor: going up from C:\DOS\UTIL lists C:\DOS
    // and looks for UTIL in it.
    char left[PATTERNLEN + 2];
    snprintf(left, sizeof left, "%s", name);
    if (setcwd("..")) {
        SCdirinit("*.*");
        SCdirfind(left);
    } else {
        beep();
    }
}

void menucmd(const char* cmd) {
    if (!cmd || !cmd[0])
        return;
    char a = static_cast<char>(toupper(static_cast<unsigned char>(cmd[0])));
    char b = static_cast<char>(toupper(static_cast<unsigned char>(cmd[1])));
    for (const auto& m : menucmds) {
        if (m.menu != a)
            continue;
        for (const MENUCMD* c = m.commands; c->run; c++) {
            if (c->item == b || (c->item == ANYITEM && b)) {
                c->run(b);
                return;
            }
        }
    }
    // Everything else.
    unknown(cmd);
}
