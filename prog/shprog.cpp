// The Program Setup Table: the table and its look-ups, the Programs menu, the Program
// Setup form, and config.vnt.
#include "prog/shprog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/alloc.h"
#include "dos/dos.h"
#include "dos/text.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/beep.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "state/shellstate.h"
#include "toolkit/help.h"
#include "toolkit/menu.h"
#include "toolkit/message.h"
#include "toolkit/prompt.h"
#include "dos/syserr.h"

PROGREC progtable[PROGRECS];

namespace {

int selected = -1;   // the record the last progfind found

const char CONFIGNAME[] = "CONFIG.VNT";
const char HEADER[] = "Vantor program setup";
enum { VERSION = 1 };

// Where config.vnt is saved: where start-up looked for it, as a full path.
char savepath[sizeof shellstate.configpath];

int alnum(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
int blank(int c) { return c == ' ' || c == '\t'; }

// The first word of a text: after leading blanks, the run of letters and digits, upper
// case, in a buffer of 10 bytes. 0 when the run is empty or longer than 9 characters.
int firstword(const char* s, char* word) {
    while (*s == ' ')
        ++s;
    int n = 0;
    for (; alnum(static_cast<unsigned char>(*s)); ++s) {
        if (n == 9)
            return 0;
        word[n++] = static_cast<char>(upper(static_cast<unsigned char>(*s)));
    }
    word[n] = 0;
    return n > 0;
}

int emptyrec(const PROGREC& r) {
    return !r.name[0] && !r.ext[0] && !r.mem && !r.menu && !r.prompt && !r.command[0];
}

// Copy at most max characters of text into a field of max + 1 bytes, zeros after it.
void cut(char* to, const char* text, size_t max) {
    size_t n = strlen(text);
    if (n > max)
        n = max;
    memset(to, 0, max + 1);
    memcpy(to, text, n);
}

// ---------------------------------------------------------------------------
// The form's fields, in order: column in the table area, width, field type, header.

struct FIELD {
    int col;
    int width;
    int type;
    const char* header;
};

const FIELD FIELDS[PROGFIELDS] = {
    {4, PROGNAMELEN, FT_ALNUM, "Name"},   {17, PROGEXTLEN, FT_ALNUM, "Ext"},
    {24, 3, FT_NUM, "Mem(K)"},            {34, 1, FT_YESNO, "Menu?"},
    {43, 1, FT_YESNO, "Prompt?"},         {54, PROGCMDLEN, FT_ANY, "Command"},
};

enum { F_NAME, F_EXT, F_MEM, F_MENU, F_PROMPT, F_COMMAND };

// The text a field shows; buf holds 22 bytes.
void fieldtext(const PROGREC& r, int col, char* buf) {
    switch (col) {
    case F_NAME: strcpy(buf, r.name); break;
    case F_EXT: strcpy(buf, r.ext); break;
    case F_MEM: snprintf(buf, 22, "%d", r.mem); break;
    case F_MENU: strcpy(buf, r.menu ? "y" : "n"); break;
    case F_PROMPT: strcpy(buf, r.prompt ? "y" : "n"); break;
    case F_COMMAND: strcpy(buf, r.command); break;
    default: syserr("shprog - bad col");
    }
}

// ---------------------------------------------------------------------------
// The form's windows: the frame with the headers, the table area of 30 rows, the hint.

enum {
    TABLECOLS = 74,   // the Command field ends at column 73
    EDITLEN = 50,     // the edit buffer
};

const char F1HINT[] = "If you're not sure how to fill out this form, press F1 for help.";
const char KEYHINT[] = "Use \x18, \x19, \x1a, and \x1b to move highlight for editing.  Press Esc when done.";

int primary() { return curpalette[PAL_PRIMARY]; }

void drawfield(int vs, int row, int col) {
    char text[22];
    fieldtext(progtable[row], col, text);
    Vputs(vs, row, FIELDS[col].col, FIELDS[col].width, text, primary());
}

void drawrow(int vs, int row) {
    char num[4];
    snprintf(num, sizeof num, "%2d.", row + 1);
    Vputs(vs, row, 0, 3, num, brightattr);
    for (int f = 0; f < PROGFIELDS; ++f)
        drawfield(vs, row, f);
}

// The three windows, or -1 in each after "Can't create window.".
int openform(int* frame, int* table, int* hint) {
    const RECT framer = {1, 1, 21, 78};
    const RECT tabler = {3, 4, 19, 4 + TABLECOLS - 1};
    const RECT hintr = {23, 0, 24, 79};
    *frame = Vnew(21, 78, &framer, "Program Setup", primary());
    *table = *frame < 0 ? -1 : Vnew(PROGRECS, TABLECOLS, &tabler, nullptr, primary());
    *hint = *table < 0 ? -1 : Vnew(2, 80, &hintr, nullptr, curpalette[PAL_BACKGROUND]);
    if (*hint < 0) {
        if (*table >= 0)
            Vdispose(*table);
        if (*frame >= 0)
            Vdispose(*frame);
        *frame = *table = -1;
        TKnowindow();
        return 0;
    }
    int hattr = palnum == PAL_MONO ? 0x01 : primary();
    for (const FIELD& f : FIELDS)
        Vputs(*frame, 0, f.col + 3, VKEEP, f.header, hattr);
    Vputs(*frame, 20, 1, VKEEP, F1HINT, brightattr);
    for (int r = 0; r < PROGRECS; ++r)
        drawrow(*table, r);
    Vputs(*hint, 0, 1, VKEEP, KEYHINT, hintattr);
    return 1;
}

// Trim blanks from both ends, in place.
char* trim(char* s) {
    while (blank(static_cast<unsigned char>(*s)))
        ++s;
    size_t n = strlen(s);
    while (n > 0 && blank(static_cast<unsigned char>(s[n - 1])))
        s[--n] = 0;
    return s;
}

// ---------------------------------------------------------------------------
// config.vnt.

enum { LINEMAX = 128 };

// One line of the file, without its end; 0 at the end of the file (or at a Ctrl+Z,
// which ends a text file). A line that does not fit, or that holds a NUL or another
// control character, comes back marked bad.
int readline(FILE* f, char* line, int* bad) {
    int n = 0, c, any = 0;
    *bad = 0;
    while ((c = getc(f)) != EOF && c != 0x1A) {
        any = 1;
        if (c == '\n')
            break;
        if (c == '\t')
            c = ' ';
        if (n < LINEMAX - 1)
            line[n++] = static_cast<char>(c);
        else
            *bad = 1;
    }
    if (c == 0x1A)
        fseek(f, 0, SEEK_END);
    // A CR at the end is what is left of a CR LF that the stream did not translate.
    if (n > 0 && line[n - 1] == '\r')
        --n;
    line[n] = 0;
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7F)
            *bad = 1;
    return any;
}

// A flag field: y or n in either case; empty is n.
int flagfield(const char* s, int* flag) {
    if (!s[0] || ((s[0] == 'n' || s[0] == 'N') && !s[1])) {
        *flag = 0;
        return 1;
    }
    if ((s[0] == 'y' || s[0] == 'Y') && !s[1]) {
        *flag = 1;
        return 1;
    }
    return 0;
}

// A name or extension: letters and digits, at most max of them.
int wordfield(const char* s, size_t max) {
    if (strlen(s) > max)
        return 0;
    for (; *s; ++s)
        if (!alnum(static_cast<unsigned char>(*s)))
            return 0;
    return 1;
}

// The memory field as the form takes it: up to three characters, digits after an
// optional minus sign; empty is 0.
int memfield(const char* s, int* mem) {
    size_t n = strlen(s);
    if (n > 3 || (n == 1 && s[0] == '-'))
        return 0;
    for (size_t i = 0; i < n; ++i)
        if (!(s[i] >= '0' && s[i] <= '9') && !(i == 0 && s[i] == '-'))
            return 0;
    *mem = atoi(s);
    return 1;
}

// A record line into its row of the table: 1 taken (or a record with nothing in it),
// 0 not. A row the table holds already is not taken again.
int recordline(char* line, PROGREC table[PROGRECS]) {
    char* part[PROGFIELDS + 1];
    char* p = line;
    for (int i = 0; i < PROGFIELDS; ++i) {
        char* bar = strchr(p, '|');
        if (!bar)
            return 0;
        *bar = 0;
        part[i] = trim(p);
        p = bar + 1;
    }
    part[PROGFIELDS] = trim(p);
    const char* row = part[0];
    size_t rn = strlen(row);
    if (rn < 1 || rn > 2 || !(row[0] >= '0' && row[0] <= '9') ||
        (rn == 2 && !(row[1] >= '0' && row[1] <= '9')))
        return 0;
    int r = atoi(row);
    if (r < 1 || r > PROGRECS)
        return 0;
    PROGREC rec;
    memset(&rec, 0, sizeof rec);
    int mem = 0, menu = 0, prompt = 0;
    if (!wordfield(part[1], PROGNAMELEN) || !wordfield(part[2], PROGEXTLEN) ||
        !memfield(part[3], &mem) || !flagfield(part[4], &menu) || !flagfield(part[5], &prompt) ||
        strlen(part[6]) > PROGCMDLEN)
        return 0;
    rec.mem = static_cast<int16_t>(mem);
    rec.menu = static_cast<uint8_t>(menu);
    rec.prompt = static_cast<uint8_t>(prompt);
    strcpy(rec.name, part[1]);
    strcpy(rec.ext, part[2]);
    strcpy(rec.command, part[6]);
    if (emptyrec(rec))
        return 1;
    if (!emptyrec(table[r - 1]))
        return 0;
    table[r - 1] = rec;
    return 1;
}

// The first line: the format's name and version 1.
int headerline(const char* line) {
    size_t n = strlen(HEADER);
    if (strncmp(line, HEADER, n) != 0 || line[n] != ' ')
        return 0;
    const char* v = line + n + 1;
    return v[0] == '0' + VERSION && !v[1];
}


// The save failed: say so and why, unless the critical-error dialog has told the user
// already.
int savefailed(const char* what, const char* path, int cancelled) {
    if (!cancelled) {
        const char* why = dosreason();
        TKprintf("Can't %s \"%s\"%s%s.", what, path, why ? ": " : "", why ? why : "");
    }
    return 0;
}

// The row (1-30) of a line of config.vnt that holds a record the reader takes, else 0.
int recordrow(const char* raw, size_t n) {
    if (n >= LINEMAX)
        return 0;
    char line[LINEMAX];
    memcpy(line, raw, n);
    line[n] = 0;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 && line[i] != '\t')
            return 0;
    for (size_t i = 0; i < n; ++i)
        if (line[i] == '\t')
            line[i] = ' ';
    char* s = trim(line);
    int r = atoi(s);
    static PROGREC scratch[PROGRECS];
    memset(scratch, 0, sizeof scratch);
    return r >= 1 && r <= PROGRECS && recordline(s, scratch) ? r : 0;
}

}  // namespace

// ---------------------------------------------------------------------------

void progwhere(const char* path) {
    // A plain name stands for the current folder of start-up, not of the save.
    char full[FULLPATHLEN];
    full[0] = 0;
    if (path && path[0])
        fullpath(path, full);
    snprintf(savepath, sizeof savepath, "%s",
             full[0] && strlen(full) < sizeof savepath ? full : path ? path : "");
}

void proginit() {
    memset(progtable, 0, sizeof progtable);
    selected = -1;
    const char* path = shellstate.configpath;
    if (path[0]) {
        FILE* f = dosfopen(path, "r");
        if (!f) {
            if (!critflag)
                TKprintf("Can't read \"%s\".", CONFIGNAME);
        } else {
            int bad = progread(f, progtable);
            fclose(f);
            if (bad)
                TKprintf("\"%s\" has errors - the programs that could be read are set up.",
                         CONFIGNAME);
        }
    }
    progmenu();
}

MENUITEM* progitems = nullptr;
int progversion = 0;

void progmenu() {
    static MENUITEM menu[1 + PROGMENUMAX + 2];
    static char labels[PROGMENUMAX][PROGNAMELEN + 1];
    int n = 0;
    menu[n++] = {"Programs", nullptr, 1, ' ', 0};
    for (int i = 0; i < PROGRECS && n <= PROGMENUMAX; ++i) {
        const PROGREC& r = progtable[i];
        // A record without a name would give an item without a label.
        if (!r.menu || !r.name[0])
            continue;
        char* label = labels[n - 1];
        strcpy(label, r.name);
        menu[n++] = {label, nullptr, 1, ' ', 0};
    }
    menu[n++] = {"Setup...", "Set up program information", 1, ' ', 0};
    menu[n] = {nullptr, nullptr, 0, ' ', 0};
    progitems = menu;
    progversion++;
}

const char* extprog(const char* ext) {
    for (const PROGREC& r : progtable) {
        if (!r.ext[0] || !r.command[0])
            continue;
        const char* a = r.ext;
        const char* b = ext;
        while (*a && upper(static_cast<unsigned char>(*a)) == *b) {
            ++a;
            ++b;
        }
        if (!*a && !*b)
            return r.command;
    }
    return nullptr;
}

int progfind(const char* name) {
    char want[10], have[10];
    if (!name || !firstword(name, want))
        return 0;
    for (int i = 0; i < PROGRECS; ++i) {
        if ((firstword(progtable[i].name, have) && !strcmp(have, want)) ||
            (firstword(progtable[i].command, have) && !strcmp(have, want))) {
            selected = i;
            return 1;
        }
    }
    return 0;
}

const char* progcmd(const char* name) {
    // A record without a command has nothing to run.
    if (!progfind(name) || !progtable[selected].command[0])
        return nullptr;
    return progtable[selected].command;
}

int progprompt() {
    return selected >= 0 ? progtable[selected].prompt : 0;
}

int progmem(const char* name) {
    if (!progfind(name))
        return 2;
    long largest = 0;
    dosmem(&largest);
    return progtable[selected].mem > largest / 1024 ? 1 : 0;
}

void storefield(PROGREC* rec, int col, const char* text) {
    char buf[EDITLEN + 1];
    snprintf(buf, sizeof buf, "%s", text ? text : "");
    char* s = trim(buf);
    switch (col) {
    case F_NAME: cut(rec->name, s, PROGNAMELEN); break;
    case F_EXT: cut(rec->ext, s, PROGEXTLEN); break;
    case F_MEM: rec->mem = static_cast<int16_t>(atoi(s)); break;
    case F_MENU: rec->menu = s[0] == 'y' || s[0] == 'Y'; break;
    case F_PROMPT: rec->prompt = s[0] == 'y' || s[0] == 'Y'; break;
    case F_COMMAND: cut(rec->command, s, PROGCMDLEN); break;
    default: syserr("shprog - bad col");
    }
}

void progsetup() {
    int frame, table, hint;
    if (!openform(&frame, &table, &hint))
        return;
    char* buf = static_cast<char*>(zalloc(EDITLEN));
    int row = 0, col = 0, pos = 0;
    int changed = 1;
    for (;;) {
        if (changed) {
            char text[22];
            fieldtext(progtable[row], col, text);
            snprintf(buf, EDITLEN, "%s", text);
            pos = 0;
            changed = 0;
        }
        const FIELD& f = FIELDS[col];
        int key = entryx(table, row, f.col, &pos, f.width, 0, f.type, &buf, 0, 0, K_CLEFT,
                         K_CRIGHT);
        storefield(&progtable[row], col, buf);
        drawfield(table, row, col);
        int r0 = row, c0 = col;
        switch (key) {
        case K_RIGHT:
            if (col < PROGFIELDS - 1)
                ++col;
            break;
        case K_LEFT:
            if (col > 0)
                --col;
            break;
        case K_DOWN:
            if (row < PROGRECS - 1)
                ++row;
            break;
        case K_UP:
            if (row > 0)
                --row;
            break;
        case K_TAB:
        case K_ENTER:
            if (++col == PROGFIELDS) {
                col = 0;
                row = row + 1 < PROGRECS ? row + 1 : 0;
            }
            break;
        case K_F1:
            TKhelp("pset");
            break;
        case K_ESC:
            // A save that failed keeps the form open with its edits: the user may try
            // again, or leave with NO.
            if (TKconfirm("Do you want to save this program setup?", nullptr) == 1 && !progsave())
                break;
            dfree(buf);
            Vdispose(hint);
            Vdispose(table);
            Vdispose(frame);
            progmenu();
            return;
        default:
            beep();
            break;
        }
        changed = row != r0 || col != c0;
    }
}

int progread(FILE* f, PROGREC table[PROGRECS]) {
    memset(table, 0, sizeof(PROGREC) * PROGRECS);
    char line[LINEMAX];
    int bad = 0, first = 1, damaged;
    while (readline(f, line, &damaged)) {
        int wasfirst = first;
        first = 0;
        if (damaged) {
            ++bad;
            continue;
        }
        char* s = trim(line);
        if (wasfirst && headerline(s))
            continue;
        // Without its first line the file may still hold records: take them.
        if (wasfirst)
            ++bad;
        if (!s[0] || s[0] == '#')
            continue;
        if (!recordline(s, table))
            ++bad;
    }
    return bad;
}

int progmerge(const char* old, size_t oldlen, char* buf, size_t size, const PROGREC table[PROGRECS]) {
    if (!old)
        return progformat(buf, size, table);
    size_t n = 0;
    int failed = 0;
    auto add = [&](int k) {
        if (k < 0 || static_cast<size_t>(k) >= size - n)
            failed = 1;
        else
            n += static_cast<size_t>(k);
    };
    int written[PROGRECS] = {};
    auto record = [&](int i) {
        const PROGREC& r = table[i];
        written[i] = 1;
        if (!emptyrec(r))
            add(snprintf(buf + n, size - n, "%2d|%.*s|%.*s|%d|%c|%c|%.*s\r\n", i + 1, PROGNAMELEN,
                         r.name, PROGEXTLEN, r.ext, r.mem, r.menu ? 'y' : 'n',
                         r.prompt ? 'y' : 'n', PROGCMDLEN, r.command));
    };
    add(snprintf(buf, size, "%s %d\r\n", HEADER, VERSION));
    const char* end = static_cast<const char*>(memchr(old, 0x1A, oldlen));   // Ctrl+Z ends it
    if (!end)
        end = old + oldlen;
    int first = 1;
    for (const char* p = old; p < end && !failed;) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl ? nl : end;
        size_t len = static_cast<size_t>(stop - p);
        if (len > 0 && p[len - 1] == '\r')
            --len;
        int wasfirst = first;
        first = 0;
        if (wasfirst && len < LINEMAX) {
            char line[LINEMAX];
            memcpy(line, p, len);
            line[len] = 0;
            if (headerline(trim(line))) {
                p = nl ? nl + 1 : end;
                continue;   // written above
            }
        }
        int row = recordrow(p, len);
        if (row) {
            // The rows before it that were not in the file come first, in their order.
            for (int i = 0; i < row - 1; ++i)
                if (!written[i])
                    record(i);
            if (!written[row - 1])
                record(row - 1);
        } else {
            // The user's own lines (comments, blank lines, lines the reader passes over)
            // stay where they were.
            if (len + 2 >= size - n) {
                failed = 1;
            } else {
                memcpy(buf + n, p, len);
                memcpy(buf + n + len, "\r\n", 3);
                n += len + 2;
            }
        }
        p = nl ? nl + 1 : end;
    }
    for (int i = 0; i < PROGRECS; ++i)
        if (!written[i])
            record(i);
    return failed ? -1 : static_cast<int>(n);
}

int progformat(char* buf, size_t size, const PROGREC table[PROGRECS]) {
    size_t n = 0;
    auto add = [&](int k) {
        if (k < 0 || static_cast<size_t>(k) >= size - n)
            return 0;
        n += static_cast<size_t>(k);
        return 1;
    };
    if (!add(snprintf(buf, size, "%s %d\r\n# Row | Name | Ext | Mem(K) | Menu? | Prompt? | Command\r\n",
                      HEADER, VERSION)))
        return -1;
    for (int i = 0; i < PROGRECS; ++i) {
        const PROGREC& r = table[i];
        if (emptyrec(r))
            continue;
        if (!add(snprintf(buf + n, size - n, "%2d|%.*s|%.*s|%d|%c|%c|%.*s\r\n", i + 1,
                          PROGNAMELEN, r.name, PROGEXTLEN, r.ext, r.mem, r.menu ? 'y' : 'n',
                          r.prompt ? 'y' : 'n', PROGCMDLEN, r.command)))
            return -1;
    }
    return static_cast<int>(n);
}

int progwrite(FILE* f, const PROGREC table[PROGRECS]) {
    char text[PROGTEXTMAX];
    int n = progformat(text, sizeof text, table);
    if (n < 0 || fwrite(text, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n))
        return -1;
    return 0;
}

int progsave() {
    const char* target = savepath[0] ? savepath : shellstate.configpath;
    dosreasonclear();
    if (!target[0])
        return savefailed("create", CONFIGNAME, 0);
    // The file as it is, so that the lines of the user's own it holds are kept.
    char* old = nullptr;
    size_t oldlen = 0;
    if (FILE* f = dosfopen(target, "rb")) {
        long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
        const long kMost = 256 * 1024;   // far beyond any table with its notes
        if (size >= 0 && size <= kMost && fseek(f, 0, SEEK_SET) == 0) {
            old = static_cast<char*>(zalloc(static_cast<unsigned>(size) + 1));
            oldlen = fread(old, 1, static_cast<size_t>(size), f);
        }
        fclose(f);
    }
    critflag = 0;
    size_t room = 2 * oldlen + 2 * PROGTEXTMAX;   // each line may gain a CR
    char* text = static_cast<char*>(zalloc(static_cast<unsigned>(room)));
    int n = progmerge(old, oldlen, text, room, progtable);
    if (old)
        dfree(old);
    int r = doswritewhole(target, [&](int handle) {
        return n < 0 || doswrite(handle, text, static_cast<unsigned>(n)) != n ? -1 : 0;
    });
    dfree(text);
    if (r == 0) {
        if (!shellstate.configpath[0])
            snprintf(shellstate.configpath, sizeof shellstate.configpath, "%s", target);
        return 1;
    }
    return savefailed(r == DOSWHOLE_CANTMAKE ? "create" : "write", target, r == DOSCANCELLED);
}
