// The command history. The buffer holds the remembered lines newest first, each ended
// by a NUL, and zeros after the oldest; the newest line is event `event` - 1, the one
// after it in the buffer `event` - 2, and so on.
#include "prog/history.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "palette/palette.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/beep.h"
#include "state/cmdscreen.h"
#include "state/shellstate.h"
#include "toolkit/message.h"
#include "toolkit/prompt.h"
#include "dos/syserr.h"

static_assert(sizeof shellstate.history == HISTSIZE);

int recallpos = -1;

namespace {

enum { LINEBUF = 130 };   // the typing buffer a recalled line goes into

// The walk through the buffer, newest first.
struct HISTWALK {
    int pos;   // byte position of the next line
    int num;   // its event number
};

void walkstart(HISTWALK* w) {
    w->pos = 0;
    w->num = shellstate.event - 1;
}

// The next line and its number, or null after the oldest.
const char* walknext(HISTWALK* w, int* num) {
    if (w->pos >= HISTSIZE || shellstate.history[w->pos] == 0)
        return nullptr;
    const char* line = shellstate.history + w->pos;
    *num = w->num;
    w->pos += static_cast<int>(std::strlen(line)) + 1;
    w->num -= 1;
    return line;
}

// The start of every line, oldest first; the count comes back. Each line takes at
// least two bytes.
int oldestfirst(const char* lines[HISTSIZE / 2], int nums[HISTSIZE / 2]) {
    const char* tmp[HISTSIZE / 2];
    int tnum[HISTSIZE / 2];
    int n = 0;
    HISTWALK w;
    walkstart(&w);
    int num;
    while (const char* line = walknext(&w, &num)) {
        tmp[n] = line;
        tnum[n] = num;
        ++n;
    }
    for (int i = 0; i < n; ++i) {
        lines[i] = tmp[n - 1 - i];
        nums[i] = tnum[n - 1 - i];
    }
    return n;
}

void copyline(char* buffer, const char* line) {
    std::strncpy(buffer, line, LINEBUF - 1);
    buffer[LINEBUF - 1] = 0;
}

// One attempt at writing the history to name; 1 when done (written, or the user saw
// why not and the question need not be asked again), 0 to ask again. The history goes
// into a new file beside the old one, which it replaces only once written whole: a
// failure leaves the old file as it was.
int writehistory(const char* name) {
    if (dos::access(name, 0) == 0 && TKconfirm("File exists.  OK to overwrite?", nullptr) != 1)
        return 0;
    if (critflag)
        return 0;
    TKstatus("Writing history...");
    const char* lines[HISTSIZE / 2];
    int nums[HISTSIZE / 2];
    int n = oldestfirst(lines, nums);
    int r = doswritewhole(name, [&](int handle) {
        for (int i = 0; i < n; ++i) {
            int len = static_cast<int>(std::strlen(lines[i]));
            if (doswrite(handle, lines[i], static_cast<unsigned>(len)) != len ||
                doswrite(handle, "\r\n", 2) != 2)
                return -1;
        }
        return 0;
    });
    if (r == 0) {
        TKstatus("Written OK");
        return 1;
    }
    if (r == DOSCANCELLED)
        return 0;
    const char* why = dosreason();
    const char* sep = why ? ": " : "";
    if (!why)
        why = "";
    if (r == DOSWHOLE_CANTWRITE) {
        TKprintf("Error writing file \"%s\"%s%s.", name, sep, why);
        return 1;
    }
    if (r == DOSWHOLE_CANTPUT)
        TKprintf("Can't delete \"%s\"%s%s.", name, sep, why);   // the old file stays
    else
        TKprintf("Can't create file \"%s\"%s%s.", name, sep, why);
    return 0;
}

}  // namespace

void histadd(const char* line) {
    size_t len = std::strlen(line);
    char* h = shellstate.history;
    if (len == 0 || std::strcmp(line, h) == 0 || len >= HISTSIZE) {
        recallpos = shellstate.event;
        return;
    }
    // Make room at the front; an oldest line cut at the end is removed whole.
    size_t s = len + 1;
    std::memmove(h + s, h, HISTSIZE - s);
    for (int i = HISTSIZE - 1; i >= 0 && h[i] != 0; --i)
        h[i] = 0;
    std::memcpy(h, line, s);
    shellstate.event += 1;
    recallpos = shellstate.event;
}

const char* histfind(int n) {
    if (n > shellstate.event)
        return nullptr;
    HISTWALK w;
    walkstart(&w);
    int num;
    while (const char* line = walknext(&w, &num))
        if (num == n)
            return line;
    return nullptr;
}

const char* histprefix(const char* text) {
    size_t n = std::strlen(text);
    HISTWALK w;
    walkstart(&w);
    int num;
    while (const char* line = walknext(&w, &num))
        if (std::strncmp(line, text, n) == 0)
            return line;
    return nullptr;
}

void recall(char* buffer, int key) {
    if (key != K_F3 && key != K_F4)
        syserr("recall - bad key");
    if (recallpos == -1)
        recallpos = shellstate.event;
    if (key == K_F3) {
        if (const char* line = histfind(recallpos - 1)) {
            --recallpos;
            copyline(buffer, line);
            return;
        }
        if (histfind(recallpos))
            --recallpos;   // past the oldest: F4 brings it back
    } else {
        if (const char* line = histfind(recallpos + 1)) {
            ++recallpos;
            copyline(buffer, line);
            return;
        }
        recallpos = shellstate.event;
    }
    beep();
    buffer[0] = 0;
}

int histsubst(char* line) {
    const char* ref = line + 1;
    const char* found;
    if (*ref >= '0' && *ref <= '9')
        found = histfind(std::atoi(ref));
    else if (*ref == '-')
        found = histfind(shellstate.event - std::atoi(ref + 1));
    else if (*ref == '!')
        found = histfind(shellstate.event - 1);
    else
        found = histprefix(ref);
    if (!found) {
        line[0] = 0;
        dosprint("Event not found.");
        dosnewline();
        return 0;
    }
    char copy[LINEBUF];
    copyline(copy, found);
    std::strcpy(line, copy);
    return 1;
}

void dosprint(const char* fmt, ...) {
    char buf[100];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Vputs(cmdscreen, 24, 0, VKEEP, buf, curpalette[PAL_BACKGROUND]);
    dosnewline();
}

void histlist() {
    dosnewline();
    const char* lines[HISTSIZE / 2];
    int nums[HISTSIZE / 2];
    int n = oldestfirst(lines, nums);
    for (int i = 0; i < n; ++i)
        dosprint("%4d %s", nums[i], lines[i]);
}

void histsave() {
    static char answer[70];   // the previous answer, offered again
    static const char* const lines[] = {
        "What file should the command history be written to?",
        "Use an extension of \"BAT\" if you want an executable batch file.",
        nullptr,
    };
    for (;;) {
        char name[70];
        if (!TKprompt(lines, nullptr, 69, FT_PATH, "hfile", answer, name, 0))
            return;
        std::strcpy(answer, name);
        if (writehistory(name))
            return;
    }
}
