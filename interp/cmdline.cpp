// Command lines: splitting into name and tail, the commands the shell carries out
// itself (they act on the shell's own process: drive, directory, environment), and
// handing the rest on to be run as a program or by COMMAND.COM.
#include "interp/cmdline.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dir/dir.h"
#include "dos/dos.h"
#include "dos/syserr.h"
#include "dos/text.h"
#include "interp/env.h"
#include "interp/exec.h"
#include "machine/console/console.h"
#include "prog/history.h"
#include "screen/display.h"
#include "state/cmdscreen.h"
#include "tree/tree.h"

namespace {

// DOS built-in commands, carried out by COMMAND.COM.
const char* const kBuiltin[] = {
    "BREAK", "CD",     "CHDIR", "CLS",   "COPY",  "CTTY",   "DATE", "DEL",
    "DIR",   "ECHO",   "ERASE", "EXIT",  "FOR",   "GOTO",   "IF",   "MD",
    "MKDIR", "PATH",   "PAUSE", "PROMPT", "REM",  "REN",    "RENAME", "RD",
    "RMDIR", "SET",    "SHIFT", "TIME",  "TYPE",  "VER",    "VERIFY", "VOL",
};
static_assert(sizeof kBuiltin / sizeof kBuiltin[0] == 32);

// Programs that may stay resident.
const char* const kStayres[] = {
    "ASSIGN", "GRAFTABL", "GRAPHICS", "JOIN", "MODE", "PRINT", "SHARE", "SUBST",
};
static_assert(sizeof kStayres / sizeof kStayres[0] == 8);

// Where a command name ends. The second set lacks backslash and point, so that a path
// such as ..\BIN\TOOL.EXE stays one name.
const char kSepFirst[] = " \t,;=/<>|\"[]+\\.";
const char kSepSecond[] = " \t,;=/<>|\"[]+";
static_assert(sizeof kSepFirst - 1 == 15 && sizeof kSepSecond - 1 == 13);

int isletter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int intable(const char* const* table, int count, const char* name) {
    for (int i = 0; i < count; ++i) {
        const char* t = table[i];
        const char* n = name;
        while (*t && upper(static_cast<unsigned char>(*n)) == *t) {
            ++t;
            ++n;
        }
        if (*t == 0 && *n == 0)
            return 1;
    }
    return 0;
}

// Copy n characters of src upper-cased into dst and end it.
void uppercopy(char* dst, const char* src, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<char>(upper(static_cast<unsigned char>(src[i])));
    dst[n] = 0;
}

// A value for PATH or PROMPT: an "=" straight after the command name (PATH=C:\DOS) is a
// separator, as at the DOS prompt, not part of the value.
const char* setvalue(const char* tail) {
    if (*tail == '=') {
        ++tail;
        while (*tail == ' ')
            ++tail;
    }
    return tail;
}

void cmdset(const char* tail) {
    if (*tail == 0) {
        envlist();
        return;
    }
    char name[CMDTAILBUF];
    char value[CMDTAILBUF];
    const char* eq = std::strchr(tail, '=');
    size_t n = eq ? static_cast<size_t>(eq - tail) : std::strlen(tail);
    if (n >= sizeof name)
        n = sizeof name - 1;
    uppercopy(name, tail, n);
    const char* v = nullptr;
    if (eq) {
        const char* p = eq + 1;
        while (*p == '=')
            ++p;
        size_t m = 0;
        while (p[m] && p[m] != 1 && m < sizeof value - 1)
            ++m;
        std::memcpy(value, p, m);
        value[m] = 0;
        if (m)
            v = value;
    }
    if (!envset(name, v))
        conputs("Can't assign\n");
}

// DOS's answer to a drive letter that names no drive.
const char kBadDrive[] = "Invalid drive specification\n";

void cmdcd(const char* tail) {
    size_t len = std::strlen(tail);
    if (len == 0 || tail[len - 1] == ':') {
        int drive = len == 0 ? dosgetdrive() : upper(static_cast<unsigned char>(tail[0]));
        const char* dir = dosgetcwd(drive);
        if (dir[0] == '.')
            return;   // a critical error, cancelled: already told
        if (dir[0] == 0)
            conputs(kBadDrive);
        else
            conprintf("%c:%s\n", drive, dir);
        return;
    }
    if (isletter(static_cast<unsigned char>(tail[0])) && tail[1] == ':' &&
        upper(static_cast<unsigned char>(tail[0])) != dosgetdrive()) {
        // Another drive's current directory: the current drive stays as it is.
        if (doschdir(tail) == -1)
            conputs("Invalid directory\n");
        return;
    }
    if (!setcwd(tail) && !critflag)
        conputs("Invalid directory\n");
}

void cmddrive(int letter) {
    if (!drvvalid(letter)) {
        conputs(kBadDrive);
        return;
    }
    critflag = 0;
    if (drivetype(letter) == 'N') {
        if (!critflag)
            conputs("Nonexistent drive\n");
        return;
    }
    if (!setdrive(letter) && !critflag)
        conputs(kBadDrive);
}

void cmdmd(const char* tail) {
    int r = dosmkdir(tail);
    if (r == DOSCANCELLED)
        return;
    if (r != 0) {
        conputs("Unable to create directory\n");
        return;
    }
    treeupdate(tail, 1);
}

void cmdrd(const char* tail) {
    int r = dosrmdir(tail);
    if (r == DOSCANCELLED)
        return;
    if (r != 0) {
        conputs("Invalid path, not directory, or directory not empty\n");
        return;
    }
    treeupdate(tail, 0);
}

}  // namespace

void conputs(const char* text) {
    // Text-mode output: a newline goes out as carriage return and line feed.
    const char* p = text;
    while (*p) {
        const char* nl = std::strchr(p, '\n');
        if (!nl) {
            dos_conputs(p);
            return;
        }
        if (nl > p)
            dos_conwrite(p, static_cast<size_t>(nl - p));
        dos_conwrite("\r\n", 2);
        p = nl + 1;
    }
}

void conprintf(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    conputs(buf);
}

int isbuiltin(const char* name) { return intable(kBuiltin, 32, name); }
int isstayres(const char* name) { return intable(kStayres, 8, name); }
int hasredir(const char* tail) { return std::strpbrk(tail, "><|") != nullptr; }

void splitcmd(const char* line, char* name, char* tail) {
    name[0] = 0;
    tail[0] = 0;
    while (*line == ' ')
        ++line;
    size_t n = std::strcspn(line, kSepFirst);
    if (line[n] == '\\' || line[n] == '.') {
        // CD\DOS and ECHO. end the name at the separator; any other name goes on to
        // the next separator of the second set (..\BIN\TOOL.EXE).
        int builtin = 0;
        if (n <= CMDNAMEMAX) {
            uppercopy(name, line, n);
            builtin = isbuiltin(name);
        }
        if (!builtin)
            n = std::strcspn(line, kSepSecond);
    }
    if (n > CMDNAMEMAX) {
        conputs("Command name too long\n");
        name[0] = 0;
        return;
    }
    size_t first = 0, last = n;
    while (first < last && line[first] == ' ')
        ++first;
    while (last > first && line[last - 1] == ' ')
        --last;
    uppercopy(name, line + first, last - first);
    size_t m = std::strlen(line + n);
    if (m > CMDTAILBUF - 1)
        m = CMDTAILBUF - 1;
    std::memcpy(tail, line + n, m);
    tail[m] = 0;
}

int intcmd(const char* name, const char* tail) {
    while (*tail == ' ')
        ++tail;
    if (std::strcmp(name, "SET") == 0) {
        cmdset(tail);
    } else if (std::strcmp(name, "CD") == 0 || std::strcmp(name, "CHDIR") == 0) {
        cmdcd(tail);
    } else if (isletter(static_cast<unsigned char>(name[0])) && name[1] == ':' && name[2] == 0) {
        cmddrive(name[0]);
    } else if (std::strcmp(name, "HISTORY") == 0) {
        histlist();
        Dflush();
    } else if (std::strcmp(name, "MD") == 0 || std::strcmp(name, "MKDIR") == 0) {
        cmdmd(tail);
    } else if (std::strcmp(name, "RD") == 0 || std::strcmp(name, "RMDIR") == 0) {
        cmdrd(tail);
    } else if (std::strcmp(name, "CTTY") == 0) {
        conputs("CTTY not supported\n");
    } else if (std::strcmp(name, "PATH") == 0) {
        if (*tail == 0) {
            const char* v = envget("PATH");
            conputs("PATH=");
            conputs(v ? v : "");
            conputs("\n");
        } else if (!envset("PATH", setvalue(tail))) {
            conputs("Can't assign\n");
        }
    } else if (std::strcmp(name, "PROMPT") == 0) {
        if (!envset("PROMPT", setvalue(tail)))
            conputs("Can't assign\n");
    } else if (std::strcmp(name, "EXIT") == 0) {
        runcleanup();
        mach_exit(0);
    } else {
        return 0;
    }
    return 1;
}

void docmd(const char* line) {
    if (std::strlen(line) > CMDLINEMAX) {
        conputs("Command too long\n");
        sweepscreen();
        return;
    }
    char name[CMDNAMEBUF];
    char tail[CMDTAILBUF];
    splitcmd(line, name, tail);
    if (name[0] == 0 || intcmd(name, tail)) {
        sweepscreen();
        return;
    }
    // A DOS built-in, or a line with redirection or a pipe, goes to COMMAND.COM; the
    // run-mode decision tells a built-in from a line that needs COMMAND.COM only for
    // its redirection.
    runexternal(name, tail, isbuiltin(name) && !hasredir(tail));
}
