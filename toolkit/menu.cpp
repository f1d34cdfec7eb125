// Menu bar, pull-down menus, the hint line and the fake selection shown by help.
#include "toolkit/menu.h"

#include <cstring>

#include "dos/text.h"
#include "screen/colors.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "toolkit/help.h"
#include "toolkit/message.h"
#include "dos/syserr.h"

namespace {

MENUITEM** tree = nullptr;     // installed tree, null when none
MENUINFO info[MAXMENUS];
int lastmenu = -1;             // index of the last menu
int barvs = -1;                // the bar's virtual screen
int pullvs = -1;               // virtual screen of the open pull-down
int hintvs = -1;               // hint line, only during a menu dialogue
int curmenu = 0;
// What each pull-down was last drawn from (its size, colours and items), while its
// virtual screen still shows exactly that: drawn again, it would come out the same.
enum { SNAPBYTES = 2048 };
char snap[MAXMENUS][SNAPBYTES];
int16_t snaplen[MAXMENUS];   // 0: nothing known of the pull-down's virtual screen
int curitem = 0;
int closed = 0;                // help closed the menus
int noflush = 0;               // a fake selection is being drawn
int fakeshown = 0;
int fakeitem = -1;             // item highlighted by the fake selection
char fakeletter = 0;           // second letter of the fake selection
char result[3];
const char* chosentext = "";   // label of the item chosen last

int colour(int usage) { return curpalette ? curpalette[usage] : 7; }

int inverse(int a) { return (((a & 0x0F) << 4) | (a >> 4)) & 0x7F; }

int isletter(int key) {
    return key < 126 && ((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z'));
}

int slen(const char* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}

int issep(const MENUITEM* it) { return it->text[0] == '-'; }

// Menu whose title begins with the letter (case ignored), or -1.
int findmenu(MENUITEM** t, int letter) {
    for (int m = 0; m < MAXMENUS && t[m]; m++)
        if (t[m][0].text && upper((unsigned char)t[m][0].text[0]) == upper(letter)) return m;
    return -1;
}

// Lay out the pull-down of menu m: marks, count and rectangle.
void layout(int m) {
    MENUINFO* mi = &info[m];
    MENUITEM* items = tree[m];
    int longest = 0, marks = 0, count = 0;
    for (int i = 1; items[i].text; i++) {
        int l = slen(items[i].text);
        if (l > longest) longest = l;
        if (items[i].mark != ' ') marks = 1;
        count++;
    }
    int width = longest + 2 + marks;  // text area
    mi->marks = (int16_t)marks;
    mi->count = (int16_t)count;
    int left = mi->barcol;
    int right = left + width + 1;
    // A pull-down that would run off the right edge moves left so that all of it shows.
    if (right > 79) {
        left -= right - 79;
        right = 79;
        if (left < 0) left = 0;
    }
    mi->rect.top = 1;
    mi->rect.left = (int16_t)left;
    mi->rect.bottom = (int16_t)(count + 1);
    mi->rect.right = (int16_t)right;
}

int pullwidth(int m) { return info[m].rect.right - info[m].rect.left + 1; }

// Create and draw the pull-down of menu m (hidden).
void createpull(int m) {
    snaplen[m] = 0;
    layout(m);
    MENUINFO* mi = &info[m];
    mi->pulldown = (int16_t)Vnew(mi->count + 1, pullwidth(m), &mi->rect, nullptr, 7);
    if (mi->pulldown < 0) {
        mi->pulldown = -1;
        TKnowindow();
        return;
    }
    drawmenu(m);
}

void disposepull(int m) {
    snaplen[m] = 0;
    if (info[m].pulldown >= 0) {
        if (pullvs == info[m].pulldown) pullvs = -1;
        Vdispose(info[m].pulldown);
        info[m].pulldown = -1;
    }
}

int itemattr(const MENUITEM* it) { return colour(it->enabled ? PAL_MENUITEM : PAL_UNAVAIL); }

// Draw row i - 1 of the open pull-down, in inverse colours when lit.
void drawitem(int i, int lit) {
    if (i < 1 || i > info[curmenu].count) return;
    snaplen[curmenu] = 0;
    int vs = info[curmenu].pulldown;
    const MENUITEM* it = &tree[curmenu][i];
    int w = pullwidth(curmenu);
    int row = i - 1;
    int textattr = itemattr(it);
    int rowattr = lit ? inverse(textattr) : colour(PAL_MENUITEM);
    if (lit) textattr = inverse(textattr);
    if (issep(it) && !lit) {
        RECT r = {(int16_t)row, 1, (int16_t)row, (int16_t)(w - 2)};
        Vfill(vs, &r, 0xC4, colour(PAL_MENUITEM));
        return;
    }
    RECT r = {(int16_t)row, 1, (int16_t)row, (int16_t)(w - 2)};
    Vfill(vs, &r, ' ', rowattr);
    int col = 2;
    if (info[curmenu].marks) {
        char mk[2] = {(char)it->mark, 0};
        Vputs(vs, row, 2, 1, mk, rowattr);
        col = 3;
    }
    Vputs(vs, row, col, VKEEP, it->text, textattr);
}

void highlight(int i) {
    drawitem(i, 1);
    if (i >= 1 && i <= info[curmenu].count) Mhint(&tree[curmenu][i]);
}

void unhighlight(int i) {
    drawitem(i, 0);
    Mhint(nullptr);
}

void bartitle(int m, int attr) {
    if (m < 0 || m > lastmenu) return;
    Vputs(barvs, 0, info[m].barcol, VKEEP, tree[m][0].text, attr);
}

void closepull() {
    if (pullvs >= 0) Whide(Vwindow(pullvs));
    pullvs = -1;
}

// Make menu m current: its title lit and its pull-down open.
void selectmenu(int m) {
    closepull();
    bartitle(curmenu, colour(PAL_MENUBAR));
    Mhint(nullptr);
    curmenu = m;
    curitem = 0;
    bartitle(m, inverse(colour(PAL_MENUITEM)));
    if (info[m].pulldown < 0) createpull(m);
    if (info[m].pulldown >= 0) {
        pullvs = info[m].pulldown;
        Wtop(Vwindow(pullvs));
    }
    Mhint(&tree[m][0]);
}

// Take the menu display down: title, pull-down and hint line.
void closedisplay() {
    bartitle(curmenu, colour(PAL_MENUBAR));
    closepull();
    Vdispose(hintvs);
    hintvs = -1;
    closed = 1;
}

// Next or previous item from i, passing over separators.
int step(int i, int dir) {
    int count = info[curmenu].count;
    for (int n = 0; n < count; n++) {
        i += dir;
        if (i > count) i = 1;
        if (i < 1) i = count;
        if (!issep(&tree[curmenu][i])) break;
    }
    return i;
}

}  // namespace

void Minstall(MENUITEM** t) {
    // The same tree installed again (after every command): a pull-down laid out as
    // before keeps its virtual screen and is drawn afresh, and the bar is kept; each
    // comes to the top in turn, where newly made ones would be placed.
    int again = t && t == tree && barvs >= 0;
    int kept[MAXMENUS];
    RECT keptrect[MAXMENUS];
    for (int m = 0; m < MAXMENUS; m++) kept[m] = -1;
    closepull();
    for (int m = 0; m <= lastmenu; m++) {
        if (again && info[m].pulldown >= 0) {
            kept[m] = info[m].pulldown;
            keptrect[m] = info[m].rect;
            info[m].pulldown = -1;
        } else {
            disposepull(m);
        }
    }
    if (!again) {
        Vdispose(barvs);
        barvs = -1;
    }
    Vdispose(hintvs);
    hintvs = -1;
    fakeshown = 0;
    fakeitem = -1;
    tree = t;
    lastmenu = -1;
    curmenu = 0;
    curitem = 0;
    if (!t) return;
    for (int m = 0; m < MAXMENUS && t[m] && t[m][0].text; m++) {
        info[m].barcol = (int16_t)(m == 0 ? 0 : info[m - 1].barcol + slen(t[m - 1][0].text) + 2);
        info[m].pulldown = -1;
        lastmenu = m;
    }
    for (int m = 0; m <= lastmenu; m++) {
        if (kept[m] >= 0) {
            layout(m);
            const RECT& a = info[m].rect;
            const RECT& b = keptrect[m];
            if (a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right) {
                info[m].pulldown = (int16_t)kept[m];
                kept[m] = -1;
                Wtop(Vwindow(info[m].pulldown));   // where a new one would be placed,
                drawmenu(m);                       // and out of sight as a new one is
                continue;
            }
        }
        createpull(m);
    }
    for (int m = 0; m < MAXMENUS; m++)
        if (kept[m] >= 0) Vdispose(kept[m]);
    if (again) {
        Wtop(Vwindow(barvs));
    } else {
        RECT r = {0, 0, 0, 79};
        barvs = Vnew(1, 80, &r, nullptr, colour(PAL_MENUBAR));
        if (barvs < 0) {
            barvs = -1;
            TKnowindow();
        }
    }
    Mbar();
}

void Mbar() {
    if (barvs < 0 || !tree) return;
    Vfill(barvs, &ALLRECT, ' ', colour(PAL_MENUBAR));
    for (int m = 0; m <= lastmenu; m++) bartitle(m, colour(PAL_MENUBAR));
}

// What drawmenu draws pull-down m from, in out (at most SNAPBYTES): its length, or 0 when
// it does not fit.
int snapshot(int m, char* out) {
    int n = 0;
    auto put = [&](const void* p, int len) {
        if (n < 0 || n + len > SNAPBYTES) {
            n = -1;
            return;
        }
        memcpy(out + n, p, (size_t)len);
        n += len;
    };
    int16_t head[6] = {info[m].count, (int16_t)pullwidth(m), info[m].marks,
                       (int16_t)colour(PAL_MENUITEM), (int16_t)colour(PAL_UNAVAIL), 0};
    put(head, (int)sizeof head);
    const MENUITEM* items = tree[m];
    for (int i = 1; i <= info[m].count; i++) {
        const MENUITEM* it = &items[i];
        char flags[2] = {(char)(it->enabled != 0), (char)it->mark};
        put(flags, 2);
        put(it->text, slen(it->text) + 1);
    }
    return n > 0 ? n : 0;
}

void drawmenu(int m) {
    if (!tree || m < 0 || m > lastmenu || info[m].pulldown < 0) syserr("menu.c - drawmenu");
    int vs = info[m].pulldown;
    static char now[SNAPBYTES];
    int len = snapshot(m, now);
    if (len && len == snaplen[m] && memcmp(now, snap[m], (size_t)len) == 0) {
        Whide(Vwindow(vs));
        return;   // its virtual screen shows exactly this already
    }
    snaplen[m] = 0;
    int h = info[m].count + 1;
    int w = pullwidth(m);
    int attr = colour(PAL_MENUITEM);
    Vfill(vs, &ALLRECT, ' ', attr);
    RECT l = {0, 0, (int16_t)(h - 1), 0};
    Vfill(vs, &l, 0xB3, attr);
    RECT rt = {0, (int16_t)(w - 1), (int16_t)(h - 1), (int16_t)(w - 1)};
    Vfill(vs, &rt, 0xB3, attr);
    RECT b = {(int16_t)(h - 1), 1, (int16_t)(h - 1), (int16_t)(w - 2)};
    Vfill(vs, &b, 0xC4, attr);
    Vputs(vs, h - 1, 0, 1, "\xC0", attr);
    Vputs(vs, h - 1, w - 1, 1, "\xD9", attr);
    const MENUITEM* items = tree[m];
    for (int i = 1; i <= info[m].count; i++) {
        const MENUITEM* it = &items[i];
        int row = i - 1;
        if (issep(it)) {
            RECT s = {(int16_t)row, 1, (int16_t)row, (int16_t)(w - 2)};
            Vfill(vs, &s, 0xC4, attr);
            Vputs(vs, row, 0, 1, "\xC3", attr);
            Vputs(vs, row, w - 1, 1, "\xB4", attr);
            continue;
        }
        int col = 2;
        if (info[m].marks) {
            char mk[2] = {(char)it->mark, 0};
            Vputs(vs, row, 2, 1, mk, attr);
            col = 3;
        }
        Vputs(vs, row, col, VKEEP, it->text, itemattr(it));
    }
    if (len) {
        memcpy(snap[m], now, (size_t)len);
        snaplen[m] = (int16_t)len;
    }
    Whide(Vwindow(vs));
}

void Mhint(const MENUITEM* item) {
    if (!noflush) Dflush();
    Vfill(hintvs, &ALLRECT, ' ', colour(PAL_BACKGROUND));
    if (item && item->description) {
        Vputs(hintvs, 0, 1, VKEEP, item->description, hintattr);
        if (!item->enabled) Vputs(hintvs, 0, 1 + slen(item->description), VKEEP, " (inactive)", hintattr);
        Vputs(hintvs, 0, 59, VKEEP, "Press F1 for details.", hintattr);
    }
    if (!noflush) Dflush();
}

int Mpull(int atlast) {
    MENUITEM* items = tree[curmenu];
    int count = info[curmenu].count;
    result[0] = (char)upper((unsigned char)items[0].text[0]);
    if (count == 0) return K_ESC;
    curitem = atlast ? count : 1;
    if (issep(&items[curitem])) curitem = step(curitem, atlast ? -1 : 1);
    for (;;) {
        highlight(curitem);
        Dflush();
        int key = Kget();
        if (key != K_F1) unhighlight(curitem);
        if (isletter(key)) {
            for (int i = 1; i <= count; i++) {
                if (upper((unsigned char)items[i].text[0]) == upper(key) && items[i].enabled) {
                    curitem = i;
                    result[1] = (char)upper(key);
                    result[2] = 0;
                    chosentext = items[i].text;
                    return 0;
                }
            }
            continue;
        }
        switch (key) {
        case K_ENTER:
            if (!items[curitem].enabled) return K_ESC;
            result[1] = (char)upper((unsigned char)items[curitem].text[0]);
            result[2] = 0;
            chosentext = items[curitem].text;
            return 0;
        case K_DOWN:
            curitem = step(curitem, 1);
            break;
        case K_UP:
            curitem = step(curitem, -1);
            break;
        case K_F1: {
            char topic[3] = {result[0], (char)upper((unsigned char)items[curitem].text[0]), 0};
            TKhelp(topic);
            if (closed) return K_ESC;
            break;
        }
        case K_LEFT:
        case K_RIGHT:
        case K_ESC:
            return key;
        default:
            break;
        }
    }
}

char* Mrun(int first, int pull) {
    closed = 0;
    result[0] = 0;
    if (!tree) syserr("no menu bar");
    if (first < 0 || first > lastmenu) return result;
    // A bar that could not be created was reported by Minstall; the dialogue still runs,
    // its writes to the missing bar having no effect.
    RECT r = {24, 0, 24, 79};
    hintvs = Vnew(1, 80, &r, nullptr, colour(PAL_BACKGROUND));
    if (hintvs < 0) {
        hintvs = -1;
        TKnowindow();
    }
    selectmenu(first);
    int done = 0;
    int enter = 0;   // 0 stay in the bar, 1 enter at the first item, 2 at the last
    int key = pull ? K_DOWN : 0;
    while (!done) {
        if (!key) {
            Dflush();
            key = Kget();
        }
        enter = 0;
        if (isletter(key)) {
            for (int m = 0; m <= lastmenu; m++) {
                if (upper((unsigned char)tree[m][0].text[0]) == upper(key) && tree[m][0].enabled) {
                    selectmenu(m);
                    enter = 1;
                    break;
                }
            }
        } else {
            switch (key) {
            case K_RIGHT:
                selectmenu(curmenu >= lastmenu ? 0 : curmenu + 1);
                break;
            case K_LEFT:
                selectmenu(curmenu <= 0 ? lastmenu : curmenu - 1);
                break;
            case K_DOWN:
                enter = 1;
                break;
            case K_UP:
                enter = 2;
                break;
            case K_F1: {
                char topic[3] = {(char)tree[curmenu][0].text[0], '*', 0};
                TKhelp(topic);
                if (closed) {
                    result[0] = 0;
                    done = 1;
                }
                break;
            }
            case K_ESC:
                result[0] = 0;
                done = 1;
                break;
            default:
                break;
            }
        }
        key = 0;
        // Inside a pull-down: Left and Right go on into the neighbour's pull-down.
        while (enter && !done && info[curmenu].count > 0) {
            int k = Mpull(enter == 2);
            if (k == 0) {
                done = 1;
            } else if (k == K_LEFT || k == K_RIGHT) {
                if (k == K_RIGHT) selectmenu(curmenu >= lastmenu ? 0 : curmenu + 1);
                else selectmenu(curmenu <= 0 ? lastmenu : curmenu - 1);
                enter = 1;
            } else {
                result[0] = 0;
                done = 1;
            }
        }
    }
    if (!closed) {
        bartitle(curmenu, colour(PAL_MENUBAR));
        closepull();
        Vdispose(hintvs);
        hintvs = -1;
    }
    return result;
}

char* Mchoose() { return Mrun(0, 0); }

const char* Mitemtext() { return chosentext; }

void Menable(MENUITEM** t, const char* sel, int value) {
    int m = t && sel ? findmenu(t, (unsigned char)sel[0]) : -1;
    if (m < 0) syserr("Menable - no match");
    for (int i = 1; t[m][i].text; i++)
        if (sel[1] == '*' || upper((unsigned char)t[m][i].text[0]) == upper((unsigned char)sel[1]))
            t[m][i].enabled = (int16_t)value;
    if (barvs >= 0 && t == tree && m <= lastmenu) disposepull(m);
}

void Mreset(MENUITEM** t, const char* sel) {
    if (barvs < 0) return;
    int m = t && sel ? findmenu(t, (unsigned char)sel[0]) : -1;
    if (m < 0) syserr("Mreset - no match");
    if (t == tree && m <= lastmenu) disposepull(m);
}

void Mfake(const char* sel) {
    if (barvs < 0) syserr("Mfake");
    if (pullvs >= 0 && !fakeshown) {
        Wtop(Vwindow(barvs));
        Wtop(Vwindow(pullvs));
    } else {
        showfake(sel);
    }
}

void showfake(const char* sel) {
    noflush = 1;
    fakeshown = 1;
    if (fakeitem >= 0) drawitem(fakeitem, 0);
    fakeitem = -1;
    if (barvs < 0) syserr("showfake");
    Wtop(Vwindow(barvs));
    int found = -1;
    for (int m = 0; m <= lastmenu; m++) {
        if (upper((unsigned char)tree[m][0].text[0]) == upper((unsigned char)sel[0]) && tree[m][0].enabled) {
            selectmenu(m);
            found = m;
        }
    }
    fakeletter = sel[0] ? sel[1] : 0;
    if (found >= 0 && fakeletter) {
        for (int i = 1; i <= info[found].count; i++) {
            if (upper((unsigned char)tree[found][i].text[0]) == upper((unsigned char)fakeletter)) {
                highlight(i);
                fakeitem = i;
            }
        }
    }
    noflush = 0;
}

void Munfake() {
    if (!fakeshown && pullvs >= 0) {
        unhighlight(curitem);
        closedisplay();
    } else if (fakeshown) {
        // Every item the fake selection lit goes back to its normal colours.
        if (fakeitem >= 0) {
            for (int i = 1; i <= info[curmenu].count; i++)
                if (upper((unsigned char)tree[curmenu][i].text[0]) == upper((unsigned char)fakeletter))
                    drawitem(i, 0);
            Mhint(nullptr);
        }
        closedisplay();
        fakeshown = 0;
        fakeitem = -1;
    }
}

int Mbarvs() { return barvs; }
int Mhintvs() { return hintvs; }
int Mcurmenu() { return curmenu; }
int Mcuritem() { return curitem; }
const MENUINFO* Minfo(int m) { return (m >= 0 && m <= lastmenu) ? &info[m] : nullptr; }
