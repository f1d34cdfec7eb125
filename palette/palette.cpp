// Colour palettes: the three built-in palettes, the choice at start-up, PALETTES.CFG,
// palette.tmp and the colour editor.
#include "palette/palette.h"

#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "dos/pathopen.h"
#include "machine/console/console.h"
#include "machine/exec/boot.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/settingsdir.h"
#include "machine/kernel/dosenv.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/beep.h"
#include "toolkit/message.h"
#include "dos/syserr.h"

namespace {

const char CFGNAME[] = "palettes.cfg";
const int CFGBYTES = static_cast<int>(sizeof(PALETTE)) * PAL_COUNT;  // 78
const char TMPNAME[] = "palette.tmp";

// The editor's usage table: name, key in palette.tmp, word in the current palette.
struct USAGE {
    const char* name;
    const char* key;
    int16_t* word;
};

USAGE usages[PAL_USAGES + 1] = {
    {"Background", "background", nullptr},
    {"Typing Area", "typing", nullptr},
    {"Typed Text", "typed", nullptr},
    {"Menu Bar", "menubar", nullptr},
    {"Menu Item", "menuitem", nullptr},
    {"Unavailable Item", "unavail", nullptr},
    {"Help Window", "help", nullptr},
    {"Info Window", "info", nullptr},
    {"Dialog Window", "dialog", nullptr},
    {"Error Window", "error", nullptr},
    {"Primary Window", "primary", nullptr},
    {"Primary Highlight", "highlight", nullptr},
    {"Primary Frame", "frame", nullptr},
    {nullptr, nullptr, nullptr},
};

const char* const PALNAMES[PAL_COUNT] = {
    "Monochrome Display and Printer Adapter",
    "Color Graphics/Monitor Adapter with Full-Color Monitor",
    "Color Graphics/Monitor Adapter with Gray-Scale Monochrome Monitor",
};

const char SAMPLE[] = "The quick brown fox jumped over the lazy dogs.";

// The fixed attributes of the editor's own texts.
const int EDTEXT = 0x0F;
const int EDMARK = 0x8F;

// 1 if a critical error was reported to the user during the last file operation.
int critreported() {
    return critflag != 0;
}

// The user's own folder for PALETTES.CFG, looked in first; empty when there is none.
char homedir[FULLPATHLEN];

// Candidate i for PALETTES.CFG, joined with the name into path (>= FULLPATHLEN bytes):
// 0 the home folder, 1 the current directory, then the PATH entries (empty entries do
// not count). 0 when there is no candidate i, -1 when it is passed over (no home folder,
// too long to use).
int cfgplace(int i, char* path) {
    const char* dir = homedir;
    size_t len = strlen(homedir);
    if (i == 1) {
        strcpy(path, CFGNAME);
        return 1;
    }
    if (i > 1) {
        const char* p = dos_getenv("PATH");
        for (int n = 1; p && (p = pathnext(p, &dir, &len)); n++)
            if (n + 1 == i)
                break;
        if (!p)
            return 0;
    }
    if (len == 0)
        return -1;
    return pathjoin(path, FULLPATHLEN - 1, dir, len, CFGNAME) ? 1 : -1;
}

enum { CFG_OK = 0, CFG_CANTMAKE = 1, CFG_CANTWRITE = 2 };

// Write the palettes whole to target: a new file takes its place only once complete.
int writecfg(const char* target, const uint8_t* buf) {
    int r = doswritewhole(target, [&](int handle) {
        unsigned done = 0;
        return dos_write(handle, buf, CFGBYTES, &done) != 0 || done != CFGBYTES ? -1 : 0;
    });
    if (r == 0)
        return CFG_OK;
    return r == DOSWHOLE_CANTWRITE ? CFG_CANTWRITE : CFG_CANTMAKE;
}

// Keep the colour answer in the boot file: a copy of it with "SET FULLCOLOR=y" (or n)
// added at its end (the file made when missing) takes its place only once it is whole.
// 0, or -1 when it could not be read or written (the old file is as it was).
int keepanswer(const char* boot, int yes) {
    critflag = 0;
    int in = -1;
    if (dos_open(boot, DOSOPEN_READ, &in) != 0) {
        in = -1;
        int attr;
        if (dos_getattr(boot, &attr) == 0)
            return -1;  // there, but it cannot be read: left alone
    }
    int r = doswritewhole(boot, [&](int out) {
        int bad = 0;
        unsigned char last = '\n';  // an empty file needs no line end before the new line
        int held = -1;              // the last byte read, written once the next one comes
        char buf[512];
        auto put = [&](const void* p, unsigned k) {
            unsigned done = 0;
            if (k && (dos_write(out, p, k, &done) != 0 || done != k))
                bad = 1;
        };
        while (in >= 0 && !bad) {
            unsigned got = 0;
            if (dos_read(in, buf, sizeof buf, &got) != 0) {
                bad = 1;
                break;
            }
            if (got == 0)
                break;
            if (held >= 0) {
                char h = static_cast<char>(held);
                put(&h, 1);
                last = static_cast<unsigned char>(held);
            }
            put(buf, got - 1);
            if (got > 1)
                last = static_cast<unsigned char>(buf[got - 2]);
            held = static_cast<unsigned char>(buf[got - 1]);
        }
        // A closing end-of-file mark (1Ah) goes; the new line follows the last one.
        if (held >= 0 && held != 0x1A) {
            char h = static_cast<char>(held);
            put(&h, 1);
            last = static_cast<unsigned char>(held);
        }
        if (last != '\n')
            put("\r\n", 2);
        const char* line = yes ? "SET FULLCOLOR=y\r\n" : "SET FULLCOLOR=n\r\n";
        put(line, static_cast<unsigned>(strlen(line)));
        return bad ? -1 : 0;
    });
    if (in >= 0)
        dos_close(in);
    return r == 0 ? 0 : -1;
}

void setderived() {
    int bright = palnum == PAL_MONO ? 0x08 : 0;
    hintattr = curpalette[PAL_BACKGROUND] | bright;
    brightattr = curpalette[PAL_PRIMARY] | bright;
}

// One usage line of the editor: marker, numbers, name and sample.
void drawusage(int vs, int i, int current) {
    int attr = *usages[i].word;
    int bg = (attr >> 4) & 0x0F;
    int fg = attr & 0x0F;
    int row = i + 4;
    char num[4];
    Vputs(vs, row, 1, 1, current ? "\x10" : " ", EDMARK);
    snprintf(num, sizeof num, "%2d", bg);
    Vputs(vs, row, 3, 2, num, EDTEXT);
    snprintf(num, sizeof num, "%2d", fg);
    Vputs(vs, row, 9, 2, num, EDTEXT);
    Vputs(vs, row, 14, VKEEP, usages[i].name, EDTEXT);
    Vputs(vs, row, 32, VKEEP, SAMPLE, attr);
    if (i == PAL_BACKGROUND)
        vsetborder(bg);
}

}  // namespace

void Phome(const char* dir) {
    size_t n = dir ? strlen(dir) : 0;
    if (n >= sizeof homedir)
        n = 0;  // a folder too long to name the file in is no folder
    if (n)
        memcpy(homedir, dir, n);
    homedir[n] = 0;
}

int Pfind(char* path) {
    critflag = 0;
    char first[FULLPATHLEN];
    first[0] = 0;
    for (int i = 0;; i++) {
        int c = cfgplace(i, path);
        if (c == 0)
            break;
        if (c < 0)
            continue;
        if (!first[0])
            strcpy(first, path);
        if (dos::access(path, 0) == 0)
            return 1;
        if (critflag)
            return -1;
    }
    strcpy(path, first);
    return 0;
}

void Pload() {
    char path[FULLPATHLEN];
    if (Pfind(path) != 1)
        return;
    FILE* f = dosfopen(path, "rb");
    if (!f)
        return;
    uint8_t buf[CFGBYTES];
    int got = static_cast<int>(fread(buf, 1, CFGBYTES, f));
    fclose(f);
    if (got <= 0)
        return;
    // A short file replaces only the bytes it holds; a longer one gives its first 78.
    PALETTE loaded[PAL_COUNT];
    memcpy(loaded, palettes, sizeof loaded);
    for (int i = 0; i < got; i++) {
        int16_t& w = loaded[i / 26][(i % 26) / 2];
        uint16_t u = static_cast<uint16_t>(w);
        if (i % 2 == 0)
            u = static_cast<uint16_t>((u & 0xFF00) | buf[i]);
        else
            u = static_cast<uint16_t>((u & 0x00FF) | (buf[i] << 8));
        w = static_cast<int16_t>(u);
    }
    // An attribute is one byte: a word beyond it means the file is not a palette file.
    for (int p = 0; p < PAL_COUNT; p++) {
        for (int u = 0; u < PAL_USAGES; u++) {
            if (loaded[p][u] < 0 || loaded[p][u] > 0xFF) {
                TKmessage("\"PALETTES.CFG\" is damaged - the standard colors are used.");
                return;
            }
        }
    }
    memcpy(palettes, loaded, sizeof loaded);
}

void Psave() {
    uint8_t buf[CFGBYTES];
    for (int i = 0; i < CFGBYTES; i++) {
        uint16_t u = static_cast<uint16_t>(palettes[i / 26][(i % 26) / 2]);
        buf[i] = static_cast<uint8_t>(i % 2 == 0 ? u & 0xFF : u >> 8);
    }
    // The file is written back where it was found; a new one goes to the first folder
    // of the lookup where it can be made.
    char path[FULLPATHLEN];
    // What went wrong at the first place tried, where the user looks for the file.
    char first[FULLPATHLEN] = "";
    char why[64] = "";
    int firstr = CFG_OK;
    auto tried = [&](int r) {
        if (r != CFG_OK && !first[0] && !critflag) {
            fullpath(path, first);
            const char* reason = dosreason();
            snprintf(why, sizeof why, "%s", reason ? reason : "");
            firstr = r;
        }
        return r;
    };
    int found = Pfind(path);
    int r = found > 0 ? tried(writecfg(path, buf)) : CFG_CANTMAKE;
    for (int i = 0; found == 0 && r == CFG_CANTMAKE && !critflag; i++) {
        int c = cfgplace(i, path);
        if (c == 0)
            break;
        if (c > 0)
            r = tried(writecfg(path, buf));
    }
    if (r == CFG_OK || (critreported() && !first[0]))
        return;   // saved, or the critical error told of the one place tried
    // The colours stay as chosen; the message says where and why the save failed.
    char msg[FULLPATHLEN + 96];
    snprintf(msg, sizeof msg, "Can't %s \"%s\"%s%s.", firstr == CFG_CANTWRITE ? "write" : "create",
             first[0] ? first : CFGNAME, why[0] ? ": " : "", why);
    TKmessage(msg);
}

void Pchoose(int ask) {
    int mode = 0;
    vgetmode(&mode, nullptr, nullptr);
    if (mode == 7) {
        palnum = PAL_MONO;
        return;
    }
    // A terminal that shows no colour (NO_COLOR, or none in its terminfo entry) shows
    // the monochrome palette best, and no one needs to be asked.
    if (mach_colourless()) {
        palnum = PAL_MONO;
        return;
    }
    const char* env = dos_getenv("FULLCOLOR");
    if (env) {
        palnum = env[0] == 'Y' || env[0] == 'y' ? PAL_COLOR : PAL_GREY;
        return;
    }
    if (!ask) {
        palnum = PAL_GREY;
        return;
    }
    static const char* const question[] = {
        "Your computer has a Color/Graphics Adapter.",
        "This program needs to know whether your display can",
        "show true colors, or only monochrome shades.",
        "",
        "Can your display show true colors?",
        nullptr,
    };
    int yes = TKyesno(question, nullptr);
    palnum = yes ? PAL_COLOR : PAL_GREY;
    const char* setline = yes ? "          set fullcolor=y" : "          set fullcolor=n";
    char boot[FULLPATHLEN];
    if (!mach_bootfile(boot, sizeof boot)) {
        // No boot file is run: the advice alone.
        const char* advice[] = {
            "To avoid answering the previous question each time you start",
            "this program, put this command in your AUTOEXEC.BAT file:",
            "",
            setline,
            nullptr,
        };
        TKmessages(advice);
        return;
    }
    // The advice, and the offer to follow it: the boot file runs at every start.
    char where[80], offer[80];
    char host[FULLPATHLEN];
    where[0] = 0;
    if (mach_hostpath(boot, host, sizeof host) == 0 && strlen(host) + 14 < sizeof where &&
        strlen(host) <= 56)
        snprintf(where, sizeof where, "(on Linux: %s)", host);
    snprintf(offer, sizeof offer, "Put it into %.50s now?", boot);
    const char* advice[] = {
        "To avoid answering the previous question each time you start",
        "this program, put this command in your AUTOEXEC.BAT file:",
        "",
        setline,
        "",
        offer,
        where[0] ? where : nullptr,
        nullptr,
    };
    if (TKyesno(advice, nullptr)) {
        dosreasonclear();
        if (keepanswer(boot, yes) != 0) {
            const char* why = dosreason();
            char msg[FULLPATHLEN + 96];
            snprintf(msg, sizeof msg, "Can't write \"%s\"%s%s.", boot, why ? ": " : "", why ? why : "");
            TKmessage(msg);
        }
    }
}

void Pinit(int ask) {
    Pload();
    Pchoose(ask);
    curpalette = palettes[palnum];
    setderived();
}

void Pdump() {
    FILE* f = dosfopen(TMPNAME, "w");
    if (!f)
        syserr("can't open palette.tmp");
    char line[40];
    for (int i = 0; i < PAL_USAGES; i++) {
        int n = snprintf(line, sizeof line, "\t/* %10s */ 0x%x,\n", usages[i].key,
                         static_cast<unsigned>(static_cast<uint16_t>(curpalette[i])));
        fwrite(line, 1, static_cast<size_t>(n), f);
    }
    fputc(0x1A, f);
    fclose(f);
}

void Pedit(int title) {
    int count = 0;
    for (; usages[count].name; count++)
        usages[count].word = &curpalette[count];

    RECT r = {1, 0, 23, 79};
    int vs = Vnew(23, 80, &r, "", EDTEXT);
    if (vs < 0) {
        TKnowindow();
        return;
    }
    if (title) {
        Vputs(vs, 0, 0, VKEEP, "Palette for ", EDTEXT);
        Vputs(vs, 0, 12, VKEEP, PALNAMES[palnum], EDTEXT);
    }
    Vputs(vs, 2, 2, VKEEP, "BACK  FORE  USAGE", EDTEXT);
    Vputs(vs, 2, 32, VKEEP, "SAMPLE", EDTEXT);
    char text[80];
    snprintf(text, sizeof text, "Press \x18 and \x19 keys to select color usage.");
    Vputs(vs, 19, 1, VKEEP, text, EDTEXT);
    snprintf(text, sizeof text, "Press %c and \x1b keys to select foreground color.", 0x1A);
    Vputs(vs, 20, 1, VKEEP, text, EDTEXT);
    snprintf(text, sizeof text,
             "Hold down Ctrl key and press %c and \x1b keys to select background color.", 0x1A);
    Vputs(vs, 21, 1, VKEEP, text, EDTEXT);
    Vputs(vs, 22, 1, VKEEP, "Press Esc when done.", EDTEXT);

    int cur = 0;
    for (int i = 0; i < count; i++)
        drawusage(vs, i, i == cur);
    int prev = cur;
    for (;;) {
        drawusage(vs, prev, 0);
        drawusage(vs, cur, 1);
        prev = cur;
        int attr = *usages[cur].word;
        int bg = (attr >> 4) & 0x0F;
        int fg = attr & 0x0F;
        Dflush();
        int key = Kget();
        if (key == K_UP) {
            cur = cur > 0 ? cur - 1 : count - 1;
            continue;
        }
        if (key == K_DOWN) {
            cur = cur + 1 < count ? cur + 1 : 0;
            continue;
        }
        if (key == K_CF1 + 9) {  // Ctrl+F10
            Pdump();
            continue;
        }
        if (key == K_ESC)
            break;
        if (key == K_RIGHT)
            fg = fg < 15 ? fg + 1 : 0;
        else if (key == K_LEFT)
            fg = fg > 0 ? fg - 1 : 15;
        else if (key == K_CRIGHT)
            bg = bg < 7 ? bg + 1 : 0;
        else if (key == K_CLEFT)
            bg = bg > 0 ? bg - 1 : 7;
        else
            beep();
        *usages[cur].word = static_cast<int16_t>((bg * 16 + fg) & 0x7F);
    }
    if (TKconfirm("Save colors in \"PALETTES.CFG\"?", nullptr))
        Psave();
    Vdispose(vs);
    setderived();
    Dflush();
}
