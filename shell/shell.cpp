// The shell's start-up, its command screen, the main key loop with the typing line, and
// the running of command lines.
#include "shell/shell.h"

#include <cstdint>
#include <cstring>

#include "dir/dir.h"
#include "dir/shdir.h"
#include "dos/dos.h"
#include "dos/text.h"
#include "fileops/shfile.h"
#include "interp/cmdline.h"
#include "interp/env.h"
#include "interp/exec.h"
#include "interp/prompt.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/settingsdir.h"
#include "palette/palette.h"
#include "prog/history.h"
#include "prog/shprog.h"
#include "screen/border.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "screen/beep.h"
#include "shell/cleanup.h"
#include "shell/menutree.h"
#include "state/shellstate.h"
#include "toolkit/help.h"
#include "toolkit/message.h"
#include "toolkit/prompt.h"
#include "dos/syserr.h"
#include "tree/search.h"
#include "tree/treewin.h"

char* typeline = nullptr;

namespace {

int bgattr() { return curpalette ? curpalette[PAL_BACKGROUND] : 7; }

uint16_t& flags() { return shellstate.screenflags; }

// The folder of the user's settings (config.vnt, PALETTES.CFG) into dir (FULLPATHLEN
// bytes): under a host its home folder; without one the user's own folder as the host
// makes it ($XDG_CONFIG_HOME/vantor, else ~/.config/vantor), made on first use, so the
// settings are the same files however the shell was started. False when there is none
// (no drive holds it; a shell without a terminal, which has no user).
bool usersettings(char* dir) {
    dir[0] = 0;
    if (shellstate.hosted) {
        size_t n = strnlen(shellstate.homedir, sizeof shellstate.homedir);
        memcpy(dir, shellstate.homedir, n);
        dir[n] = 0;
    } else if (mach_mode() == MACH_OWNER) {
        if (mach_settingsdir_dos("vantor", true, dir, FULLPATHLEN) != 0)
            dir[0] = 0;
    }
    return dir[0] != 0;
}

// A file of the user's settings that C:'s root already holds: a DOS user's own file is
// used where it is. Its path into path (FULLPATHLEN bytes).
bool onrootc(const char* name, char* path) {
    snprintf(path, FULLPATHLEN, "C:\\%s", name);
    critflag = 0;
    bool there = dos::access(path, 0) == 0;
    critflag = 0;
    return there;
}

// Copy the file from to to (written whole beside to, then put in its place), then remove
// from: 0, or -1 with to as it was (from is removed only after a good copy).
int movefile(const char* from, const char* to) {
    const char* cut = strrchr(to, '\\');
    size_t n = cut ? static_cast<size_t>(cut - to + 1) : 0;
    char dir[FULLPATHLEN];
    char temp[FULLPATHLEN];
    if (n + 13 > sizeof temp)
        return -1;
    memcpy(dir, to, n);
    dir[n] = 0;
    int in = -1, out = -1;
    if (dos_open(from, DOSOPEN_READ, &in) != 0)
        return -1;
    if (dos_creattemp(dir, 0, temp, &out) != 0) {
        dos_close(in);
        return -1;
    }
    char buf[512];
    int bad = 0;
    for (;;) {
        unsigned got = 0, done = 0;
        if (dos_read(in, buf, sizeof buf, &got) != 0) {
            bad = 1;
            break;
        }
        if (got == 0)
            break;
        if (dos_write(out, buf, got, &done) != 0 || done != got) {
            bad = 1;
            break;
        }
    }
    dos_close(in);
    if (dos_close(out) != 0)
        bad = 1;
    if (bad || critflag || dos_replace(temp, to) != 0) {
        uint8_t crit = critflag;
        dosunlink(temp);
        critflag = crit;
        return -1;
    }
    dosunlink(from);
    return 0;
}

// A config.vnt that an older version kept in the folder the shell starts from is not
// read once the settings folder is the place: the user is asked whether it goes there
// (nothing is moved without a YES). target is config.vnt in the settings folder.
void offermove(const char* target) {
    char old[FULLPATHLEN];
    fullpath("config.vnt", old);
    critflag = 0;
    bool ask = target[0] && dos::access(target, 0) != 0 && critflag == 0 &&
               dos::access(old, 0) == 0;
    critflag = 0;
    if (!ask)
        return;
    char from[80], to[80];
    snprintf(from, sizeof from, "  %.70s", old);
    snprintf(to, sizeof to, "  %.70s", target);
    const char* lines[] = {
        "The program setup of an older version is here:",
        from,
        "This version keeps it in your settings folder:",
        to,
        "",
        "Move it there?",
        nullptr,
    };
    if (TKyesno(lines, nullptr) && movefile(old, target) != 0)
        TKmessage("Can't move \"config.vnt\"; it is left where it is.");
}

// The paths of the help and configuration files: the help file from the host's home
// directory or from the current directory; config.vnt from C:'s root when it is there,
// else from the user's settings folder, else from the current directory.
void filepaths() {
    static const char* const names[2] = {"help.vnt", "config.vnt"};
    char* fields[2] = {shellstate.helppath, shellstate.configpath};
    char home[FULLPATHLEN];
    bool settings = usersettings(home);
    for (int i = 0; i < 2; i++) {
        char path[FULLPATHLEN];
        path[0] = 0;
        bool mine = i == 1 ? settings : shellstate.hosted != 0;
        if (i == 1 && onrootc(names[i], path)) {
            // kept where the user has it
        } else if (mine) {
            size_t n = strlen(home);
            if (n + 1 + strlen(names[i]) < sizeof path) {
                memcpy(path, home, n);
                path[n] = 0;
                if (n > 3)
                    strcat(path, "\\");
                strcat(path, names[i]);
            }
        } else {
            fullpath(names[i], path);
        }
        // A path that does not fit the field is no path at all.
        if (strlen(path) >= sizeof shellstate.helppath)
            path[0] = 0;
        strcpy(fields[i], path);
    }
    char onroot[FULLPATHLEN];
    if (settings && !onrootc(names[1], onroot))
        offermove(shellstate.configpath);
    // A table saved when no config.vnt exists yet goes where start-up looked.
    progwhere(shellstate.configpath);
    critflag = 0;
    if (shellstate.helppath[0] && dos::access(shellstate.helppath, 0) != 0)
        shellstate.helppath[0] = 0;
    if (critflag || !shellstate.configpath[0] || dos::access(shellstate.configpath, 0) != 0)
        shellstate.configpath[0] = 0;
}

// PALETTES.CFG is looked for in C:'s root when it is there, else in the user's settings
// folder first.
void palettehome() {
    char dir[FULLPATHLEN];
    char path[FULLPATHLEN];
    if (onrootc("palettes.cfg", path))
        Phome("C:\\");
    else if (usersettings(dir))
        Phome(dir);
    else
        Phome("");
}

// The shell's own fields of the state record, after the host's copy came in.
void initstate() {
    // Without a host the record reads as zeros.
    SHELLSTATE* hoststate = nullptr;
    hostgetstate(&hoststate);
    if (hoststate)
        memcpy(&shellstate, hoststate, sizeof shellstate);
    else
        memset(&shellstate, 0, sizeof shellstate);
    shellstate.magic = SS_MAGIC;
    shellstate.resident = 1;
    shellstate.screenflags = SF_START;
    shellstate.sortorder = 'N';
    shellstate.brief = 1;
    strcpy(shellstate.pattern, "*.*");
    shellstate.event = 1;
    memset(shellstate.history, 0, sizeof shellstate.history);
}

// --- Ctrl-Break -------------------------------------------------------------------

int breakinstalled = 0;
int breaksaved = 0;
dos_breakhandler oldbreak = nullptr;
kbd_hook oldkbd = nullptr;

// DOS goes on after Ctrl-Break and Ctrl-C: the shell does not end.
int onbreak() { return 0; }

// Ctrl-C and Ctrl-Break at the keyboard reach the shell's break handler, as DOS hands
// them to interrupt 23h, instead of turning up as characters in the typing line.
int breakkey(uint16_t key) {
    if (key == 0x2E03 || key == 0x0000) {
        dos_ctrlbreak();
        return 1;
    }
    return oldkbd ? oldkbd(key) : 0;
}

// --- The typing line ---------------------------------------------------------------

// Edit the typing line in the typing area, looking like plain DOS text: the Typing
// Area colour becomes the Background colour and the status line keeps quiet.
int editline(int* pos) {
    int16_t typing = curpalette[PAL_TYPING];
    int16_t status = statuson;
    curpalette[PAL_TYPING] = curpalette[PAL_BACKGROUND];
    statuson = 0;
    int key = entryx(cmdscreen, TYPEROW, promptlen, pos, 78, 0, FT_ANY, &typeline, 1, '/',
                     K_CLEFT, K_CRIGHT);
    curpalette[PAL_TYPING] = typing;
    statuson = status;
    rtrim(typeline);
    return key;
}

// Cut the typing line to what fits after the prompt.
void fitline() {
    int room = 79 - promptlen;
    if (room < 0)
        room = 0;
    if (static_cast<int>(strlen(typeline)) > room)
        typeline[room] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------

void getcurdir() {
    int d = dosgetdrive();
    const char* dir = dosgetcwd(d);
    shellstate.curdrive = static_cast<char>(d);
    if (dir && strcmp(dir, ".") != 0 && dir[0]) {
        strncpy(shellstate.curdir, dir, sizeof shellstate.curdir - 1);
        shellstate.curdir[sizeof shellstate.curdir - 1] = 0;
    }
}

void breakhook(int on) {
    if (on) {
        if (!breaksaved) {
            oldbreak = dos_getvect23();
            breaksaved = 1;
        }
        dos_setvect23(onbreak);
        if (!breakinstalled)
            oldkbd = mach_setkbdhook(breakkey);
        breakinstalled = 1;
        return;
    }
    if (!breakinstalled)
        syserr("can't set break fcn");
    dos_setvect23(oldbreak);
    mach_setkbdhook(oldkbd);
    oldkbd = nullptr;
    breakinstalled = 0;
}

void showprompt(int draw) {
    if (Wtopmost() != cmdwin)
        Wtop(cmdwin);
    if (draw)
        promptlen = drawprompt(cmdscreen, TYPEROW);
    else
        Vgoto(cmdscreen, TYPEROW, promptlen);
    Vcursor(cmdscreen, 1);
}

void chkdrive() {
    if (drivetype(dosgetdrive()) != 'N')
        return;
    Dflush();
    dossetdrive('A');
    getcurdir();
    // Before the command screen exists there is nothing to take the screen into.
    if (cmdscreen >= 0)
        sweepscreen();
}

void quitask() {
    if (TKconfirm("Do you want to exit this program?", nullptr) != 1)
        return;
    if (flags() & SF_DIR)
        SCdirterm();
    if (flags() & SF_TREE)
        treeclose();
    Dflush();
    cleanup();
    mach_exit(0);
}

int runline(const char* line, int draw) {
    if (flags() & SF_SEARCH) {
        TKmessage("You can't run a program while searching is in progress.");
        return 0;
    }
    showprompt(draw);
    Vputs(cmdscreen, TYPEROW, promptlen, VKEEP, line, bgattr());
    runcmd(line);
    return 1;
}

// A resident program's pop-up closed and left its own screen (the guide's Alt+Esc keeps
// its help above the command line): as after a program, the shell takes what is on the
// screen into the command screen and draws its own windows, the menu bar first, over it.
static void residentback() {
    if (cmdscreen < 0 || !Dchanged())
        return;
    sweepscreen();
    const RECT all = {0, 0, 24, 79};
    Wrepair(&all);
    Dflush();
}

int runcmd(const char* line) {
    // The interpreter works on its own copy: the caller's line may be the typing
    // buffer or a menu's text. Longer than the interpreter takes is still too long.
    char cmd[2 * TYPELEN];
    size_t n = strlen(line);
    if (n >= sizeof cmd)
        n = sizeof cmd - 1;
    memcpy(cmd, line, n);
    cmd[n] = 0;

    setlayout(1);
    dosnewline();
    histadd(cmd);
    Dflush();
    int tree = (flags() & SF_TREE) != 0;
    if (tree)
        treeclose();
    Vcursor(cmdscreen, 1);
    docmd(cmd);
    Vcursor(cmdscreen, 0);
    getcurdir();
    chkdrive();
    dosnewline();
    menubar();
    if (flags() & SF_DIR)
        SCdirrefresh();
    if (tree)
        treeredraw();
    return 1;
}

void shellstart() {
    setcleanup(cleanup);
    setcritask(TKcritask);
    mach_setresidenthook(residentback);
    setbreakhook(breakhook);
    drvinit();
    crithook(1);
    breakhook(1);
    chkdrive();
    typeline = static_cast<char*>(zalloc(TYPELEN));
    Vinit();
    Binit();
    Kinit();
    // The host's state comes first: its folder of the user's files holds PALETTES.CFG.
    initstate();
    palettehome();
    Pinit(1);
    setlayout(0);
    cmdwin = Vwindow(cmdscreen);

    if (!envinit())
        syserr("can't initialize environment");
    filepaths();
    shellstate.hasdriveb = static_cast<uint16_t>(drvvalid('B') ? 1 : 0);
    getcurdir();
    hintline();
    setresident(shellstate.resident, 0);
    helppath = shellstate.helppath;

    if (palnum == PAL_COLOR)
        envset("FULLCOLOR", "y");
    else if (palnum == PAL_GREY)
        envset("FULLCOLOR", "n");
    TKstatus("");
    proginit();
    menubar();
    vsetborder(curpalette[PAL_BACKGROUND] >> 4);
    showprompt(1);
}

namespace {

// What a key's handler in the main loop sees and may change: the key (a recall leaves
// 0), the mode bits when it came, whether the loop dispatches the key again without
// reading one (the zoom keys), whether the next prompt is drawn anew, and whether the
// key goes on to the typing line.
struct LOOPKEY {
    int key;
    uint16_t sf;
    int redispatch;
    int newprompt;
    int typing;
};

// F3, F4: the history into the typing line.
void recallkey(LOOPKEY& k) {
    if (k.sf & (SF_FILEOP | SF_SEARCH)) {
        beep();
        return;
    }
    recall(typeline, k.key);
    k.key = 0;
    k.typing = 1;
}

void helpkey(LOOPKEY&) {
    TKhelp("top");
}

void enterkey(LOOPKEY& k) {
    if (k.sf & SF_SEARCH)
        beep();
    else
        dosnewline();
}

// Grey -: zoom out of the directory window, or the tree's key.
void zoomoutkey(LOOPKEY& k) {
    if (k.sf & SF_TREE)
        treekey(k.key);
    else if (k.sf & SF_DIR)
        zoomout();
    else
        beep();
}

// Grey +: zoom into the entry under the pointer, or open the directory window.
void zoominkey(LOOPKEY& k) {
    if (k.sf & SF_TREE)
        treekey(k.key);
    else if (k.sf & SF_DIR)
        zoomin(&k.redispatch, &k.key);
    else
        SCdirinit("*.*");
}

// Esc closes the tree, the search or the directory window, the topmost first.
void esckey(LOOPKEY& k) {
    if (k.sf & SF_TREE)
        treeclose();
    else if (k.sf & SF_SEARCH)
        searchend();
    else if (k.sf & SF_DIR)
        SCdirterm();
    else
        beep();
}

// The cursor keys and F2 move in the tree or the directory window.
void movekey(LOOPKEY& k) {
    k.newprompt = 0;
    if (k.sf & SF_TREE)
        treekey(k.key);
    else if (k.sf & SF_DIR)
        SCdirkey(k.key);
    else
        beep();
}

// PgDn shows a search's next folder, else it moves.
void pgdnkey(LOOPKEY& k) {
    if (k.sf & SF_SEARCH)
        searchnext();
    else
        movekey(k);
}

// F9: the hand-over to the menu program.
void handkey(LOOPKEY& k) {
    if (k.sf & SF_SEARCH)
        beep();
    else
        torvhand();
}

void runkey(LOOPKEY&) {
    runcurrent();
}

// "/": the menu bar, and the command chosen there.
void menukey(LOOPKEY&) {
    const char* sel = Mchoose();
    Dflush();
    if (sel && sel[0]) {
        char cmd[3] = {sel[0], sel[1], 0};
        menucmd(cmd);
    }
}

struct KEYACTION {
    int key;
    void (*run)(LOOPKEY& k);
};

const KEYACTION keyactions[] = {
    {K_F3, recallkey},   {K_F4, recallkey},  {K_F1, helpkey},     {K_ENTER, enterkey},
    {K_PMINUS, zoomoutkey}, {K_PPLUS, zoominkey}, {K_ESC, esckey}, {K_PGDN, pgdnkey},
    {K_F2, movekey},     {K_UP, movekey},    {K_DOWN, movekey},   {K_LEFT, movekey},
    {K_RIGHT, movekey},  {K_PGUP, movekey},  {K_HOME, movekey},   {K_END, movekey},
    {K_CHOME, movekey},  {K_CEND, movekey},  {K_F9, handkey},     {K_F5, runkey},
    {'/', menukey},      {0, nullptr},
};

}  // namespace

[[noreturn]] void shellloop() {
    int key = 0;
    int redispatch = 0;
    int keepline = 0;
    int newprompt = 0;
    for (;;) {
        // The file-operation dialog takes the keys while SF_FILEOP is set; what it
        // hands back is dispatched below.
        int fromdialog = 0;
        if ((flags() & SF_FILEOP) && !redispatch) {
            TKstatus("");
            key = fileshow();
            if (!key)
                continue;
            fromdialog = 1;
        }
        if (!fromdialog) {
            if (!(flags() & SF_SEARCH)) {
                setlayout(0);
                if (!keepline)
                    typeline[0] = 0;
                else
                    keepline = 0;
                showprompt(newprompt);
                TKstatusraise();   // what the last command said stays readable until a key
            }
            Dflush();
            if (!redispatch) {
                key = Kget();
                TKstatus("");
            }
        }

        Vcursor(cmdscreen, 0);
        menusync();
        newprompt = 1;
        redispatch = 0;
        uint16_t sf = flags();
        LOOPKEY k = {key, sf, redispatch, newprompt, 0};
        const KEYACTION* act = keyactions;
        while (act->run && act->key != key)
            act++;
        if (act->run)
            act->run(k);
        else
            k.typing = 1;   // every other key goes to the typing line
        key = k.key;
        redispatch = k.redispatch;
        newprompt = k.newprompt;
        int typing = k.typing;
        if (!typing)
            continue;

        // Typing: the key starts a new line, or the recalled line is edited.
        fitline();
        if (key > 0xFF || (flags() & SF_SEARCH)) {
            beep();
            continue;
        }
        if (key == K_BS || key == K_DEL)
            continue;
        if (key != 0) {
            typeline[0] = static_cast<char>(key);
            typeline[1] = 0;
        }
        int pos = static_cast<int>(strlen(typeline));
        for (;;) {
            int end = editline(&pos);
            if (end == K_F3 || end == K_F4 || end == '/') {
                key = end;
                redispatch = 1;
                break;
            }
            if (end == K_ENTER && typeline[0] == '!') {
                dosnewline();
                if (histsubst(typeline)) {
                    key = 0;
                    redispatch = 1;
                    keepline = 1;
                }
                break;
            }
            if (end == K_ENTER) {
                if (runline(typeline, 0))
                    break;
                continue;
            }
            if (end == K_ESC && typeline[0]) {
                typeline[0] = 0;
                pos = 0;
                continue;
            }
            if (!typeline[0]) {
                key = end;
                redispatch = 1;
                break;
            }
            beep();
        }
    }
}
