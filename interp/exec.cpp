// Program execution: the run-mode decision, finding the program file in the current
// directory or along PATH, COMMAND.COM for built-in commands, batch files and lines
// with redirection, the command tail, file control blocks and environment block of a
// start, the start itself (resident, or overlaid through the host), the report of how
// the program ended, and the hand-over to the menu program.
#include "interp/exec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dir/shdir.h"
#include "dos/alloc.h"
#include "dos/dos.h"
#include "dos/pathopen.h"
#include "dos/text.h"
#include "interp/cmdline.h"
#include "interp/env.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/exec/exec.h"
#include "machine/exec/hostlink.h"
#include "palette/palette.h"
#include "prog/shprog.h"
#include "screen/vscreen.h"
#include "state/cmdscreen.h"
#include "state/shellstate.h"
#include "toolkit/message.h"
#include "dos/syserr.h"

static_assert(int(HOSTSTATE_SIZE) == int(SS_SIZE), "the host keeps the whole state record");
static_assert(offsetof(SHELLSTATE, hostflags) == HOSTSTATE_HOSTFLAGS);
static_assert(offsetof(SHELLSTATE, overlaidfree) == HOSTSTATE_OVERLAIDFREE);
static_assert(offsetof(SHELLSTATE, homedir) == HOSTSTATE_HOMEDIR);
static_assert(sizeof(SHELLSTATE::homedir) == HOSTSTATE_HOMEDIRLEN);
static_assert(offsetof(SHELLSTATE, hosted) == HOSTSTATE_HOSTED);
static_assert(int(HF_TORVMENU) == int(HOSTFLAG_MENU));

namespace {

// The path the menu program is handed over under.
const char TORVMENU[] = "torvmenu";

// What a start hands DOS: the command tail, the two file control blocks and the
// parameter block. They stay put after the start, for the host of an overlaid run.
DOSTAIL cmdtail;
uint8_t fcb1[FCBSIZE];
uint8_t fcb2[FCBSIZE];
EXECPARM execparm;

// The environment block, kept from one start to the next: the allocation, the
// paragraph boundary inside it where the block starts, and the bytes it can hold.
void* envalloc = nullptr;
char* envstart = nullptr;
unsigned envcap = 0;

// Said once per run of the shell: overlaid mode without a host runs programs resident.
int toldnohost = 0;

int sameext(const char* a, const char* b) {
    while (*a && upper(static_cast<unsigned char>(*a)) == *b) {
        ++a;
        ++b;
    }
    return *a == 0 && *b == 0;
}

// Does a program file exist at the path? A directory of that name is not one. Returns
// 1 yes, 0 no, DOSCANCELLED when the user cancelled a critical error.
int exists(const char* path) {
    int attr = 0;
    int r = getmode(path, &attr);
    if (r == DOSCANCELLED)
        return DOSCANCELLED;
    return r == 0 && !(attr & DOSATTR_DIR);
}

// The run mode for a program that goes through the decision's last step.
int decidemode(const char* name) {
    // The Program Setup Table knows what the program needs (0 fits in the largest free
    // block, 1 needs more), or does not know it (2).
    switch (progmem(name)) {
    case 0:
        return RUN_RESIDENT;
    case 1:
        return shellstate.hosted ? RUN_OVERLAID : RUN_RESIDENT;
    default:
        return shellstate.resident ? RUN_RESIDENT : RUN_OVERLAID;
    }
}

// The command-screen line of the report: a new line, then the text at row 24, column 0
// in the Error Window colour.
void reportline(const char* text) {
    dosnewline();
    int attr = curpalette ? curpalette[PAL_ERROR] : 0x4F;
    Vputs(cmdscreen, TYPEROW, 0, VKEEP, text, attr);
}

// The file control blocks from the first two words of the tail, as DOS fills them
// for a program it starts.
void fillfcbs(const char* tail) {
    critflag = 0;
    std::memset(fcb1, 0, sizeof fcb1);
    std::memset(fcb2, 0, sizeof fcb2);
    const char* p = tail;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '/') {
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    const char* end = p;
    dos_parsefcb(p, 1, fcb1, &end);
    if (critflag) {
        critcancel();
        syserr("System failure.");
    }
    dos_parsefcb(end, 1, fcb2, &end);
    if (critflag) {
        critcancel();
        syserr("System failure.");
    }
}

// The environment block from the shell's table; 0 after "Can't build environment".
int buildenv() {
    unsigned long size = 1;
    for (const ENVSLOT& s : envtable)
        if (s.name && s.value)
            size += std::strlen(s.name) + std::strlen(s.value) + 2;
    if (size > envcap) {
        if (envalloc)
            dfree(envalloc);
        envalloc = nullptr;
        envstart = nullptr;
        envcap = 0;
        if (size + 16 <= 0xFFFF)
            envalloc = dmalloc(static_cast<unsigned>(size + 16));
        if (!envalloc) {
            conputs("Can't build environment\n");
            return 0;
        }
        uintptr_t a = reinterpret_cast<uintptr_t>(envalloc);
        envstart = reinterpret_cast<char*>((a + 15) & ~static_cast<uintptr_t>(15));
        envcap = static_cast<unsigned>(size);
    }
    char* p = envstart;
    for (const ENVSLOT& s : envtable) {
        if (!s.name || !s.value)
            continue;
        size_t n = std::strlen(s.name);
        std::memcpy(p, s.name, n);
        p += n;
        *p++ = '=';
        n = std::strlen(s.value);
        std::memcpy(p, s.value, n);
        p += n;
        *p++ = 0;
    }
    *p = 0;
    return 1;
}

// Overlaid without a host: the program runs with the shell in memory, which gives it
// its own blocks meanwhile, and the user is told so the first time.
void nohost() {
    if (!toldnohost) {
        conputs("No host to run programs overlaid: Vantor lends them its memory\n");
        toldnohost = 1;
    }
}

void runresident(const char* path, EXECPARM* pb) {
    crithook(0);
    // The program starts with DOS's own critical-error handler, the one in force when
    // the shell was started (crithook has put it back).
    int r = dos_exec(path, pb);
    if (r == DOSERR_NOMEM)
        conputs("Program too big to fit in memory");
    else if (r != 0)
        conprintf("Command failed with error code %d\n", r);
    crithook(1);
}

}  // namespace

// ---------------------------------------------------------------------------------

static int g_setupsearch = 0;

void setupsearch(int on) { g_setupsearch = on; }

// Look for a program file for name in the folders of PATH alone: 1 and its path in name.
static int findalongpath(char* name, int* batch);

void runexternal(char* name, char* tail, int builtin) {
    if (!builtin)
        exec_soon();   // the start's process wakes while the program is looked for
    int setup = g_setupsearch;
    g_setupsearch = 0;
    if (setup && !builtin && !std::strchr(name, '\\')) {
        // Found along PATH now, so that nothing after (COMMAND.COM for a redirection or a
        // batch file, the start itself) looks in the current folder.
        int batch = 0;
        dos_holdfolders(true);
        critflag = 0;
        int found = findalongpath(name, &batch);
        dos_holdfolders(false);
        if (!found) {
            if (!critflag)
                conputs("Bad command or file name\n");
            sweepscreen();
            return;
        }
    }
    // A DOS built-in, or any line with redirection or a pipe, goes to COMMAND.COM.
    if (builtin || hasredir(tail)) {
        if (!viacomspec(name, tail))
            return;
    }
    int mode;
    if (!builtin && isstayres(name)) {
        if (!shellstate.hosted) {
            conputs("Stay-Resident program can't be executed from Vantor\n");
            sweepscreen();
            return;
        }
        mode = RUN_OVERLAID;
    } else if (builtin) {
        mode = RUN_RESIDENT;
    } else {
        mode = decidemode(name);
    }
    runprog(name, tail, mode);
    sweepscreen();
    termreport(dos_getretcode(), 0);
}

int viacomspec(char* name, char* tail) {
    const char* comspec = envget("COMSPEC");
    size_t clen = comspec ? std::strlen(comspec) : 0;
    int found = comspec && clen > 0 && clen <= CMDNAMEMAX ? dos::access(comspec, 0) : -1;
    if (found != 0) {
        // A cancelled critical error has been reported by its dialog already.
        if (found != DOSCANCELLED)
            conputs("Can't locate COMMAND.COM\n");
        sweepscreen();
        return 0;
    }
    size_t nlen = std::strlen(name);
    size_t tlen = std::strlen(tail);
    int blank = tail[0] != ' ';
    if (3 + nlen + blank + tlen > CMDTAILBUF - 1) {
        conputs("Command too long\n");
        sweepscreen();
        return 0;
    }
    char newtail[CMDTAILBUF];
    std::memcpy(newtail, "/C ", 3);
    std::memcpy(newtail + 3, name, nlen);
    size_t n = 3 + nlen;
    if (blank)
        newtail[n++] = ' ';
    std::memcpy(newtail + n, tail, tlen);
    newtail[n + tlen] = 0;
    std::memcpy(tail, newtail, n + tlen + 1);
    for (size_t i = 0; i <= clen; ++i)
        name[i] = static_cast<char>(upper(static_cast<unsigned char>(comspec[i])));
    return 1;
}

void runprog(char* name, char* tail, int mode) {
    // One search, up to the start: each folder is looked at once, however many names are
    // tried in it and however often the start needs it (the folders on PATH again).
    dos_holdfolders(true);
    int batch = 0;
    if (!findprog(name, &batch)) {
        // After a critical error the dialog has told the user already.
        if (!critflag)
            conputs("Bad command or file name\n");
    } else if (!batch || viacomspec(name, tail)) {
        execprog(name, tail, mode);
    }
    dos_holdfolders(false);
}

int tryprog(char* path, int* batch) {
    static const char* const kExt[3] = {".COM", ".EXE", ".BAT"};
    *batch = 0;
    char* file = dos::basename(path);
    char* dot = std::strchr(file, '.');
    if (dot) {
        *batch = sameext(dot, ".BAT");
        for (const char* e : kExt)
            if (sameext(dot, e))
                return exists(path) == 1;
        return 0;
    }
    size_t len = std::strlen(path);
    if (len + 4 > CMDNAMEMAX)
        return 0;   // no room for an extension: no program file can be named so
    if (dos_noprogram(path))
        return 0;   // the folder holds none of them: no need to try each
    for (int i = 0; i < 3; ++i) {
        std::memcpy(path + len, kExt[i], 5);
        int r = exists(path);
        if (r == 1) {
            *batch = i == 2;
            return 1;
        }
        if (i == 0 && (r == DOSCANCELLED || critflag))
            break;
    }
    path[len] = 0;
    return 0;
}

int findprog(char* name, int* batch) {
    critflag = 0;
    if (tryprog(name, batch))
        return 1;
    if (critflag)
        return 0;   // the drive named failed: nothing is run from elsewhere instead
    return findalongpath(name, batch);
}

static int findalongpath(char* name, int* batch) {
    const char* path = envget("PATH");
    if (!path || std::strchr(name, '\\') || std::strlen(name) > 12)
        return 0;
    const char* prog = name;
    if (name[0] && name[1] == ':')
        prog = name + 2;
    // A candidate that the name buffer cannot hold (with room for an extension) is no
    // candidate.
    const char* dir = nullptr;
    size_t dlen = 0;
    for (const char* p = path; (p = pathnext(p, &dir, &dlen));) {
        char cand[CMDNAMEBUF];
        if (!pathjoin(cand, CMDNAMEMAX, dir, dlen, prog))
            continue;
        if (tryprog(cand, batch)) {
            std::strcpy(name, cand);
            return 1;
        }
    }
    return 0;
}

void execprog(const char* path, const char* tail, int mode) {
    size_t tlen = std::strlen(tail);
    if (tlen > DOSTAILMAX) {
        conputs("Command too long\n");
        return;
    }
    cmdtail.count = static_cast<uint8_t>(tlen);
    std::memcpy(cmdtail.text, tail, tlen);
    cmdtail.text[tlen] = '\r';

    fillfcbs(tail);
    if (!buildenv())
        return;

    execparm.env = envstart;
    execparm.tail = reinterpret_cast<const uint8_t*>(&cmdtail);
    execparm.fcb1 = fcb1;
    execparm.fcb2 = fcb2;
    doexec(path, &execparm, mode);
}

namespace {

void (*breakfn)(int on) = nullptr;

void breakhook(int on) {
    if (breakfn)
        breakfn(on);
}

}  // namespace

void setbreakhook(void (*fn)(int on)) {
    breakfn = fn;
}

void doexec(const char* path, EXECPARM* pb, int mode) {
    breakhook(0);
    if (mode == RUN_OVERLAID) {
        const char* last = (shellstate.screenflags & SF_DIR) ? SCdirname() : "";
        std::strncpy(shellstate.lastname, last ? last : "", sizeof shellstate.lastname - 1);
        shellstate.lastname[sizeof shellstate.lastname - 1] = 0;
        int menu = std::strcmp(path, TORVMENU) == 0;
        if (shellstate.hosted && hostsavestate(&shellstate) == 0 && hostsetprog(path, pb) == 0) {
            runcleanup();
            mach_exit(menu ? HOSTLINK_EXITMENU : HOSTLINK_EXITRUN);
        }
        // No host took the program.
        if (menu) {
            breakhook(1);
            TKmessage("TorvMenu is not installed.");
            return;
        }
        // The program runs in the shell's place: the shell's own memory is given to it
        // while it runs and taken again after (its state is in the record kept above).
        nohost();
        dos_lendmem();
        runresident(path, pb);
        dos_retakemem();
        breakhook(1);
        return;
    }
    runresident(path, pb);
    breakhook(1);
}

void termreport(unsigned code, int quiet) {
    if (code == 0)
        return;
    static const char* const kType[5] = {
        nullptr,
        "Ctrl-Break Termination",
        "Critical Device Error Termination",
        "Stay-Resident Termination",
        "Unknown Error Termination",
    };
    unsigned type = (code >> 8) & 0xFF;
    unsigned ret = code & 0xFF;
    const char* text = kType[type > 4 ? 4 : type];
    if (type == TERM_RESIDENT && !quiet) {
        static const char* const kWarn[] = {
            "Stay-Resident program should have been executed before Vantor.",
            "Its permanent location in memory will prevent Vantor from expanding.",
            "Run the program in Overlaid mode instead, or quit Vantor, reboot,",
            "and then execute the Stay-Resident program.",
            nullptr,
        };
        TKmessages(kWarn);
    }
    if (text)
        reportline(text);
    if (ret != 0) {
        char line[32];
        std::snprintf(line, sizeof line, "Return Code = %u", ret);
        reportline(line);
    }
    dosnewline();
}

void torvhand() {
    if (!(shellstate.hostflags & HF_TORVMENU)) {
        TKmessage("TorvMenu is not installed.");
        return;
    }
    execprog(TORVMENU, "", RUN_OVERLAID);
}

// ---------------------------------------------------------------------------------
// The host link.

int hostgetstate(SHELLSTATE** state) {
    uint8_t* rec = nullptr;
    int present = hostlink_getstate(&rec);
    if (state)
        *state = reinterpret_cast<SHELLSTATE*>(rec);
    return present;
}

int hostsavestate(const SHELLSTATE* state) {
    return hostlink_savestate(reinterpret_cast<const uint8_t*>(state), SS_SIZE);
}

int hostsetprog(const char* path, const EXECPARM* pb) { return hostlink_setprog(path, pb); }

const EXECPARM* lastexec() { return &execparm; }
unsigned envblockcap() { return envcap; }
