// The tagged-file operation dialog: the modeless dialog at the foot of the directory
// window that builds the source list and the destination, and the run of the engine's
// operation over the list.
#include "fileops/shfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "dir/dir.h"
#include "dir/shdir.h"
#include "dir/tags.h"
#include "dos/alloc.h"
#include "dos/dos.h"
#include "dos/text.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/beep.h"
#include "screen/border.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "state/shellstate.h"
#include "toolkit/help.h"
#include "toolkit/message.h"
#include "toolkit/prompt.h"
#include "dos/syserr.h"
#include "tree/tree.h"
#include "tree/treewin.h"

namespace {

using OPFN = int (*)(const char*, const char*);

// --- the dialog's state ------------------------------------------------------------

struct FIELD {
    char* text;       // FIELDBUF bytes at first, kept until the program ends
    unsigned size;    // bytes of text
    int pos;          // cursor in the text
    int edited;       // 1 once the user changed the text; else the default shows
};

struct DIALOG {
    OPFN op;
    int hasto;            // the operation takes a "To" field
    char title[24];
    FIELD field[2];       // source, "To"
    int current;          // 0 source, 1 "To"
    char** list;          // SRCMAX + 1 name pointers, or null
    int16_t* tags;        // or, for the tagged files, their entries in listing order
    unsigned tagsof;      // the listing they were taken from (dirgeneration)
    int count;
    int refreshdue;       // re-read the listing when the dialog closes
    int frame;            // border, -1 while closed
    int area;             // inner virtual screen
    int open;
};
DIALOG dlg = {filecopy, 1, "Copy", {{nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}}, 0, nullptr, nullptr, 0, 0, 0, -1, -1, 0};

const char TAGGED[] = "Tagged Files";
const int JUNCTIONS[3] = {22, 36, 49};   // where the listing's information separators meet

int labelwidth() { return static_cast<int>(std::strlen(dlg.title)) + 1; }
int fieldwidth() { return 76 - static_cast<int>(std::strlen(dlg.title)); }

// --- small helpers -------------------------------------------------------------------

// The final name of a path: what follows its last backslash or colon.
const char* finalname(const char* path) { return dos::basename(path); }

int isdots(const char* path) {
    const char* n = finalname(path);
    return std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0;
}

void fieldset(FIELD& f, const char* text) {
    if (!f.text) {
        f.text = static_cast<char*>(zalloc(FIELDBUF));
        f.size = FIELDBUF;
    }
    std::snprintf(f.text, f.size, "%s", text);
}

// --- the source list -----------------------------------------------------------------

void listnew() {
    filefree();
    dlg.list = static_cast<char**>(zalloc((SRCMAX + 1) * sizeof(char*)));
    dlg.count = 0;
}

int srcfail() {
    filefree();
    return 0;
}

// --- the dialog's screen -------------------------------------------------------------

void drawfield(int which, int attr) {
    FIELD& f = dlg.field[which];
    Vputs(dlg.area, which, labelwidth(), fieldwidth(), f.text ? f.text : "", attr);
}

// The field's default when the user has not edited it.
void setdefault(int which) {
    FIELD& f = dlg.field[which];
    if (f.edited)
        return;
    if (which == 0) {
        if ((shellstate.screenflags & SF_TREE)) {
            fieldset(f, treepath());   // the directory selected in the tree
        } else if (anytagged()) {
            fieldset(f, TAGGED);
        } else {
            if (dlg.op != fileren && dlg.op != filedel)
                SCdirskip();
            fieldset(f, SCdirname());
        }
    }
    // The "To" field keeps its previous text, or takes the tree's selected directory.
    if (which == 1 && (shellstate.screenflags & SF_TREE))
        fieldset(f, treepath());
    f.pos = 0;
}

}  // namespace

// Re-read the listing; re-reading it closes the tree, so a tree that was shown is
// drawn again afterwards.
static void refreshlisting() {
    int tree = (shellstate.screenflags & SF_TREE) != 0;
    SCdirrefresh();
    if (tree)
        treeredraw();
}

int filerun(int todir) {
    if (!dlg.list)
        return 0;
    // Tagged entries taken from a listing read again since (a menu command in between)
    // are taken again from what is tagged now, never from the old places.
    if (dlg.tags && dlg.tagsof != dirgeneration() && !srcval())
        return 0;
    const char* to = dlg.field[1].text ? dlg.field[1].text : "";
    int done = 0;
    int ok = 1;
    for (int i = 0; i < dlg.count && (dlg.tags || dlg.list[i]); ++i) {
        char tagged[13];
        const char* src = dlg.tags ? tagged : dlg.list[i];
        if (dlg.tags && dlg.tagsof != dirgeneration()) {
            ok = 0;   // the listing was read again under the run: its places are gone
            break;
        }
        if (dlg.tags)
            std::snprintf(tagged, sizeof tagged, "%s", entname(entget(dlg.tags[i])->line));
        char dst[FULLPATHLEN + 16];
        if (dlg.hasto && todir) {
            size_t n = std::strlen(to);
            const char* sep = n && (to[n - 1] == '\\' || to[n - 1] == ':') ? "" : "\\";
            std::snprintf(dst, sizeof dst, "%s%s%s", to, sep, finalname(src));
        } else {
            std::snprintf(dst, sizeof dst, "%s", to);
        }
        if (dlg.tags)
            SCdirmove(dlg.tags[i]);
        else
            SCdirfind(src);
        Dflush();
        if (isdots(src)) {
            TKmessage("You can't operate on the current or parent directories.");
            ok = 0;
            break;
        }
        if (!dlg.op(src, dst)) {
            ok = 0;
            break;
        }
        ++done;
    }
    // The folders the run put files in reach the disk, once for the run.
    doswholesync();
    if (!ok) {
        // What ran before the failure, or a move that copied and could not delete,
        // changed the disk.
        if (done > 0 || dlg.op == filemove || dlg.op == fileren)
            dlg.refreshdue = 1;
        return 0;
    }
    filefree();
    refreshlisting();
    return 1;
}

// ---------------------------------------------------------------------------------
// The dialog.

void fileop(int code) {
    if (dlg.open)
        fileclose();
    dlg.refreshdue = 0;
    if (!(shellstate.screenflags & SF_DIR))
        SCdirinit("*.*");
    switch (code) {
    case 'C': dlg.op = filecopy; dlg.hasto = 1; std::strcpy(dlg.title, "Copy"); break;
    case 'D': dlg.op = filedel; dlg.hasto = 0; std::strcpy(dlg.title, "Delete"); break;
    case 'M': dlg.op = filemove; dlg.hasto = 1; std::strcpy(dlg.title, "Move"); break;
    case 'R': dlg.op = fileren; dlg.hasto = 1; std::strcpy(dlg.title, "Rename"); break;
    case 'A': break;   // attrop has set the operation and the title
    default: syserr("fileop");
    }

    int fattr = curpalette[PAL_FRAME];
    RECT outer{20, 0, static_cast<int16_t>(dlg.hasto ? 23 : 22), 78};
    dlg.frame = Bnew(&outer, 2, fattr);
    RECT inner{21, 1, static_cast<int16_t>(dlg.hasto ? 22 : 21), 77};
    dlg.area = dlg.frame >= 0 ? Vnew(dlg.hasto ? 2 : 1, 77, &inner, nullptr, fattr) : -1;
    if (dlg.area < 0) {
        if (dlg.frame >= 0)
            Bdispose(dlg.frame);
        dlg.frame = -1;
        TKnowindow();
        return;
    }
    Bwrite(dlg.frame, 0, 0, 1, "\xC6", fattr);
    Bwrite(dlg.frame, 0, 78, 1, "\xB5", fattr);
    for (int c : JUNCTIONS)
        Bwrite(dlg.frame, 0, c, 1, "\xCF", fattr);

    for (FIELD& f : dlg.field) {
        if (!f.text)
            fieldset(f, "");
        f.pos = 0;
        f.edited = 0;
    }
    dlg.current = 0;
    Vcursor(dlg.area, 0);
    Vputs(dlg.area, 0, 0, VKEEP, dlg.title, fattr);
    if (dlg.hasto)
        Vputs(dlg.area, 1, labelwidth() - 3, VKEEP, "To", fattr);
    dlg.open = 1;
    shellstate.screenflags |= SF_FILEOP;
}

void attrop(int choice) {
    static const char* const titles[4] = {"Set to READ-ONLY", "Set to WRITABLE", "Set to BACKED-UP",
                                          "Set to NOT-BACKED-UP"};
    static const ATTRSET settings[4] = {{0x0001, 0}, {0xFFFE, 1}, {0xFFDF, 1}, {0x0020, 0}};
    if (choice < 0 || choice > 3)
        syserr("attrop");
    attrset = settings[choice];
    std::strcpy(dlg.title, titles[choice]);
    dlg.op = fileattr;
    dlg.hasto = 0;
    fileop('A');
}

int fileshow() {
    if (!dlg.open) {
        Dflush();
        return Kget();
    }
    if (!dlg.field[0].text)
        syserr("fileshow - srcval");
    for (;;) {
        int win = Vwindow(dlg.area);
        if (Wtopmost() != win) {
            Wtop(Bwindow(dlg.frame));
            Wtop(win);
            TKstatusraise();
        }
        int which = dlg.current;
        FIELD& f = dlg.field[which];
        setdefault(which);
        drawfield(which, curpalette[PAL_TYPING]);
        Vgoto(dlg.area, which, labelwidth() + f.pos);
        Vcursor(dlg.area, 1);
        Dflush();
        int key = Kget();
        Vcursor(dlg.area, 0);
        TKstatus("");

        switch (key) {
        case K_F1:
            TKhelp("fdp");
            continue;
        case K_UP:
        case K_DOWN:
        case K_LEFT:
        case K_RIGHT:
            return key;
        case K_F2:
            if (which == 0)
                return key;
            beep();
            continue;
        default:
            break;
        }
        // Extended keys go back to the main loop, but for the editor's moving keys; Del
        // (127) is an editing key like Backspace.
        int printable = key >= 32 && key <= 126;
        if (key > K_DEL && key != K_CLEFT && key != K_CRIGHT)
            return key;

        // Editing: typing replaces the default.
        if (printable && !f.edited) {
            f.text[0] = 0;
            f.pos = 0;
        }
        char before[ENTRYMAX + 1];
        std::snprintf(before, sizeof before, "%s", f.text);
        Kunget(key);
        int width = fieldwidth();
        int end = entryx(dlg.area, which, labelwidth(), &f.pos, width, 0, FT_WILDS, &f.text, 0, '/',
                         K_CLEFT, K_CRIGHT);
        if (f.size < static_cast<unsigned>(width + 1))
            f.size = static_cast<unsigned>(width + 1);
        rtrim(f.text);
        if (!f.text[0])
            f.edited = 0;
        else if (std::strcmp(before, f.text) != 0)
            f.edited = 1;

        switch (end) {
        case '/':
            // A slash is never part of a name; in a field the user has not typed into it
            // opens the menus, as on the typing line.
            if (!f.edited)
                return end;
            beep();
            continue;
        case K_ENTER: {
            if (!f.text[0]) {
                beep();
                continue;
            }
            drawfield(which, curpalette[PAL_TYPED]);
            if (which == 0) {
                if (!srcval())
                    continue;
                if (dlg.hasto) {
                    dlg.current = 1;
                    continue;
                }
            } else if (!dlg.list && !srcval()) {
                continue;
            }
            int todir = 0;
            if (dlg.hasto) {
                critflag = 0;
                todir = isdirpath(dlg.field[1].text);
                if (critflag)
                    continue;
                if (dlg.count > 1 && !todir) {
                    TKmessage("\"To\" name must be a directory.");
                    continue;
                }
            }
            if (TKconfirm("Proceed?", nullptr) != 1)
                continue;
            if (!filerun(todir)) {
                TKstatus("");
                continue;
            }
            fileclose();
            return 0;
        }
        case K_TAB:
            if (which == 1) {
                drawfield(1, curpalette[PAL_TYPED]);
                dlg.current = 0;
            } else {
                beep();
            }
            continue;
        case K_ESC:
            if ((shellstate.screenflags & SF_TREE)) {
                treeclose();   // the tree goes first, the dialog stays
                continue;
            }
            if (f.edited) {
                f.text[0] = 0;
                f.edited = 0;
                continue;
            }
            fileclose();
            return 0;
        default:
            return end;
        }
    }
}

int srcval() {
    listnew();
    const char* text = dlg.field[0].text ? dlg.field[0].text : "";
    if (std::strcmp(text, TAGGED) == 0) {
        // The tagged files are taken as the entries they are, as many as the listing
        // holds; the listing stays as it is until the run is over.
        dlg.tags = static_cast<int16_t*>(zalloc(static_cast<unsigned>((tagcount + 1) * sizeof(int16_t))));
        dlg.count = tagorder(dlg.tags, tagcount);
        dlg.tagsof = dirgeneration();
        return 1;
    }
    if (std::strlen(text) >= SRCTEXTMAX) {
        TKmessage("Source entry too long.");
        return srcfail();
    }
    char words[SRCTEXTMAX];
    std::snprintf(words, sizeof words, "%s", text);
    int dirnamed = 0;
    char* save = nullptr;
    for (char* w = strtok_r(words, " \t", &save); w; w = strtok_r(nullptr, " \t", &save)) {
        if (dlg.op == fileren && dirnamed && dlg.count > 0) {
            TKmessage("Only one directory can be specified.");
            return srcfail();
        }
        if (!std::strpbrk(w, "*?")) {
            if (std::strlen(w) == 2 && w[1] == ':') {
                TKprintf("\"%s\" is a disk drive.", w);
                return srcfail();
            }
            critflag = 0;
            if (dos::access(w, 0) != 0) {
                if (!critflag)
                    TKprintf("\"%s\" doesn't exist.", w);
                return srcfail();
            }
            if (isdirpath(w)) {
                dirnamed = 1;
                if (dlg.op != fileren && dlg.op != filedel) {
                    TKprintf("\"%s\" is a directory - only files can be specified.", w);
                    return srcfail();
                }
            }
            if (critflag)
                return srcfail();
        }
        const char* argv[2] = {"", w};
        int room = SRCMAX - dlg.count;
        int made = 0;
        if (!arglist(2, argv, &made, dlg.list + dlg.count, room, 0)) {
            // The names made so far are freed with the list.
            dlg.count += made;
            dlg.list[dlg.count] = nullptr;
            if (!critflag && made >= room)
                TKmessage("Too many file names.");
            return srcfail();
        }
        dlg.count += made;
    }
    dlg.list[dlg.count] = nullptr;
    return 1;
}

int fileclose() {
    if (!dlg.open)
        return 0;
    dlg.open = 0;
    if (dlg.refreshdue) {
        refreshlisting();
        dlg.refreshdue = 0;
    }
    shellstate.screenflags &= static_cast<uint16_t>(~SF_FILEOP);
    Vdispose(dlg.area);
    Bdispose(dlg.frame);
    dlg.area = -1;
    dlg.frame = -1;
    return 1;
}

void filefree() {
    if (dlg.tags)
        dfree(dlg.tags);
    dlg.tags = nullptr;
    if (!dlg.list)
        return;
    for (int i = 0; i <= SRCMAX && dlg.list[i]; ++i)
        dfree(dlg.list[i]);
    dfree(dlg.list);
    dlg.list = nullptr;
    dlg.count = 0;
}

void filesettext(int field, const char* text) {
    FIELD& f = dlg.field[field ? 1 : 0];
    if (!f.text || std::strlen(text) + 1 > f.size) {
        if (f.text)
            dfree(f.text);
        size_t want = std::strlen(text) + 1;
        f.size = static_cast<unsigned>(want > static_cast<size_t>(FIELDBUF) ? want : static_cast<size_t>(FIELDBUF));
        f.text = static_cast<char*>(zalloc(f.size));
    }
    std::snprintf(f.text, f.size, "%s", text);
    f.edited = text[0] ? 1 : 0;
}

const char* filesource(int i) {
    if (i < 0 || i >= dlg.count)
        return nullptr;
    return dlg.tags ? entname(entget(dlg.tags[i])->line) : dlg.list[i];
}

char* const* filelist(int* count) {
    if (count)
        *count = dlg.count;
    return dlg.list;
}
