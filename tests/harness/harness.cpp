// The end-to-end harness: a pseudo-terminal, a child program in it, libvterm reading
// what the program writes, and the terminal's answers to its queries.
#include "tests/harness/harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The harness's own environment, an array ending in a null pointer. The Term constructor filters
// it for the child unless cleanEnv is set.
extern char** environ;

namespace e2e {

#ifndef BUILD_DIR
// The fallback is a relative path, so fixture() and built() then depend on the directory the tests
// are started from.
#define BUILD_DIR "build"
#endif

std::string fixture(const char* name) { return std::string(BUILD_DIR) + "/fixtures/" + name; }
std::string built(const char* name) { return std::string(BUILD_DIR) + "/" + name; }

// Stretches a timeout by E2E_TIMEOUT_SCALE: with 2.5, 2000 ms become 5000. The variable is read at
// the first call and kept in a static, so changing it later in the same process has no effect.
int Term::scaled(int ms) {
    static double scale = [] {
        const char* s = getenv("E2E_TIMEOUT_SCALE");
        // atof gives 0 for text that is no number, so such a value, like zero or a negative one,
        // falls back to 1.0 on the next line instead of making every wait end at once.
        double v = s ? atof(s) : 1.0;
        return v > 0 ? v : 1.0;
    }();
    return (int)(ms * scale);
}

namespace {

using Clock = std::chrono::steady_clock;

// Built on the steady clock, so a change of the system's time cannot shorten or stretch a wait.
long msSince(Clock::time_point t) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// ---------------------------------------------------------------------------
// Colours

const uint8_t kVga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// ANSI order (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white)
// to PC order (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey).
const int kAnsiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Indexed in PC order, as kVga is, not in ANSI order: entry 1 is blue and entry 4 is red.
const char* const kPcNames[16] = {
    "black", "blue", "green", "cyan", "red", "magenta", "brown", "grey",
    "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta",
    "yellow", "white",
};

// ---------------------------------------------------------------------------
// Code page 437

const uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

// Only the low four bits of pc count, so 17 gives the same blue as 1 and no value reads past the
// table.
void vgaRgb(int pc, uint8_t* r, uint8_t* g, uint8_t* b) {
    pc &= 15;
    *r = kVga[pc][0];
    *g = kVga[pc][1];
    *b = kVga[pc][2];
}

// The number in ANSI order, or -1 for a default colour, an RGB colour and palette entries from 16
// up.
int Colour::ansi() const { return kind == Indexed && index >= 0 && index < 16 ? index : -1; }

// Maps any colour to one of the 16 PC colours, with -1 kept for the terminal's default. The first
// 16 palette entries go through the table (ANSI 1, red, becomes PC 4); the rest, palette entries
// from 16 up included, are matched by their r, g and b, which Term::cell fills in for every kind.
int Colour::pc() const {
    if (kind == Default) return -1;
    if (kind == Indexed && index >= 0 && index < 16) return kAnsiToPc[index];
    int best = 0;
    // -1 means that nothing has been compared yet, so black is taken first whatever its distance.
    // After that only a strictly smaller distance wins, and a tie keeps the lower number.
    long bestd = -1;
    for (int i = 0; i < 16; ++i) {
        long dr = r - kVga[i][0], dg = g - kVga[i][1], db = b - kVga[i][2];
        // Squared distance, with no root needed for comparing. For #800000, black is 128*128 =
        // 16384 away and red (AA) 42*42 = 1764, so the answer is 4.
        long d = dr * dr + dg * dg + db * db;
        if (bestd < 0 || d < bestd) {
            bestd = d;
            best = i;
        }
    }
    return best;
}

// An exact match of a colour sent as RGB. An indexed colour is never one here, even when it would
// be shown with the same three bytes; pc() is the tolerant test.
bool Colour::isVga(int p) const {
    return kind == Rgb && r == kVga[p & 15][0] && g == kVga[p & 15][1] && b == kVga[p & 15][2];
}

std::string Colour::describe() const {
    char buf[96];
    int p = pc();
    // pc() is -1 for the default colour, which has no entry in the name table, so it must be
    // caught before indexing.
    const char* name = p >= 0 ? kPcNames[p] : "default";
    switch (kind) {
    case Default: snprintf(buf, sizeof buf, "default(#%02x%02x%02x)", r, g, b); break;
    case Indexed: snprintf(buf, sizeof buf, "idx %d=PC %d %s", index, p, name); break;
    default: snprintf(buf, sizeof buf, "#%02x%02x%02x~PC %d %s", r, g, b, p, name); break;
    }
    return buf;
}

// Bytes below 32 give their pictures rather than control codes (1 is U+263A). Both 0 and 32 give a
// plain space, and 255 the no-break space, which Cell::blank also counts as blank.
uint32_t cp437(uint8_t ch) { return kCp437[ch]; }

// Encodes one code point in one to four bytes, six bits in each byte after the first. U+2551, the
// double vertical line, becomes E2 95 91.
std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | (cp >> 6));
        s += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += (char)(0xE0 | (cp >> 12));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xF0 | (cp >> 18));
        s += (char)(0x80 | ((cp >> 12) & 0x3F));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
    return s;
}

// An empty cell (0), a space and a no-break space look alike on the screen, so tests need not care
// which of them the program wrote.
bool Cell::blank() const { return ch == 0 || ch == ' ' || ch == 0xA0; }

// Whether a person would see something here: a glyph that is concealed, or drawn in the colour of
// its background, counts as not visible.
bool Cell::visible() const { return !blank() && !conceal && !(shownFg() == shownBg()); }

// An empty cell gives a space, so that in the rows Term::text builds the later cells keep their
// places.
std::string Cell::utf8() const { return ch == 0 ? std::string(" ") : e2e::utf8(ch); }

std::string Cell::describe() const {
    char buf[64];
    snprintf(buf, sizeof buf, "U+%04X '", ch);
    std::string s = buf + utf8() + "' fg " + fg.describe() + " bg " + bg.describe();
    if (bold) s += " bold";
    if (underline) s += " underline";
    if (italic) s += " italic";
    if (blink) s += " blink";
    if (reverse) s += " reverse";
    if (conceal) s += " conceal";
    return s;
}

// Matches by the start of the name, so "screen-256color" is Tmux and "linux-16color" is Linux. Any
// other name, an empty one included, is treated as Xterm.
Flavour flavourOf(const std::string& term) {
    if (term.rfind("linux", 0) == 0) return Flavour::Linux;
    if (term.rfind("screen", 0) == 0 || term.rfind("tmux", 0) == 0) return Flavour::Tmux;
    return Flavour::Xterm;
}

// ---------------------------------------------------------------------------
// Keys as terminals send them

namespace {

// A key with modifiers in xterm's form: Ctrl+Up is num "1", m 5 and fin 'A', giving Esc [ 1 ; 5 A.
std::string csiMod(const char* num, int m, char fin) {
    return std::string("\x1b[") + num + ";" + std::to_string(m) + fin;
}

}  // namespace

// Gives the bytes a terminal of this flavour sends for a key under the modes the program has set.
// An empty string means that the combination cannot be sent there; Term::key then writes nothing,
// so a test waiting for a reaction to it would time out.
std::string keyBytes(Flavour f, Key k, int mods, bool appCursor, bool appKeypad, int kittyFlags) {
    const bool lin = f == Flavour::Linux;
    // Only the lowest flag matters here; it changes Esc and the keypad keys below, while the other
    // keys keep their older forms.
    const bool kitty = (kittyFlags & 1) != 0;
    // The modifier number xterm and kitty share: 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl, so
    // Shift+Ctrl is 6.
    const int m = 1 + ((mods & SHIFT) ? 1 : 0) + ((mods & ALT) ? 2 : 0) + ((mods & CTRL) ? 4 : 0);
    // On the Linux console Alt is an Esc in front; Shift and Ctrl change nothing for
    // most keys, so those combinations cannot be sent.
    auto linuxOnly = [&](const std::string& plain) -> std::string {
        if (mods == NONE) return plain;
        if (mods == ALT) return "\x1b" + plain;
        return "";
    };

    switch (k) {
    case Key::Up:
    case Key::Down:
    case Key::Right:
    case Key::Left: {
        // Needs Up, Down, Right and Left to follow each other in this order in the Key enum, since
        // the distance from Up picks the final letter.
        char l = "ABCD"[(int)k - (int)Key::Up];
        std::string plain = std::string(appCursor ? "\x1bO" : "\x1b[") + l;
        if (lin) return linuxOnly(plain);
        return mods == NONE ? plain : csiMod("1", m, l);
    }
    // Home and End differ by flavour: Linux and tmux send the numbered form with a tilde, xterm a
    // letter that also follows the cursor key mode. With modifiers, tmux and xterm both use the
    // letter form.
    case Key::Home:
    case Key::End: {
        char l = k == Key::Home ? 'H' : 'F';
        const char* tilde = k == Key::Home ? "\x1b[1~" : "\x1b[4~";
        if (lin) return linuxOnly(tilde);
        if (mods != NONE) return csiMod("1", m, l);
        if (f == Flavour::Tmux) return tilde;
        return std::string(appCursor ? "\x1bO" : "\x1b[") + l;
    }
    case Key::Ins:
    case Key::Del:
    case Key::PgUp:
    case Key::PgDn: {
        const char* n = k == Key::Ins ? "2" : k == Key::Del ? "3" : k == Key::PgUp ? "5" : "6";
        std::string plain = std::string("\x1b[") + n + "~";
        if (lin) return linuxOnly(plain);
        return mods == NONE ? plain : csiMod(n, m, '~');
    }
    case Key::F1:
    case Key::F2:
    case Key::F3:
    case Key::F4:
    case Key::F5:
    case Key::F6:
    case Key::F7:
    case Key::F8:
    case Key::F9:
    case Key::F10:
    case Key::F11:
    case Key::F12: {
        // F1 to F12 must be consecutive in the Key enum, as this index picks entries from the
        // tables below.
        int i = (int)k - (int)Key::F1;  // 0 for F1
        // The numbers have gaps (16 and 22 are not used), so they cannot be computed from i.
        static const char* const num[12] = {"11", "12", "13", "14", "15", "17",
                                            "18", "19", "20", "21", "23", "24"};
        if (lin) {
            // The kernel's default keymap: Shift+F1-F10 are F11-F20.
            static const char* const shifted[12] = {"23", "24", "25", "26", "28", "29",
                                                    "31", "32", "33", "34", nullptr, nullptr};
            if (mods == NONE) {
                // The Linux console sends F1 to F5 with a second bracket, Esc [ [ A to Esc [ [ E;
                // F6 onwards use the numbered form.
                if (i < 5) return std::string("\x1b[[") + (char)('A' + i);
                return std::string("\x1b[") + num[i] + "~";
            }
            // The last two entries are null, so Shift+F11 and Shift+F12 fall through to the empty
            // string.
            if (mods == SHIFT && shifted[i]) return std::string("\x1b[") + shifted[i] + "~";
            return "";  // Ctrl+Fn is Fn, Alt+Fn switches consoles
        }
        // F1 to F4 have letters P to S: Esc O P for plain F1, but Esc [ 1 ; 2 P with Shift,
        // because the Esc O form has no place for a modifier.
        if (i < 4) {
            char l = (char)('P' + i);
            if (mods == NONE) return std::string("\x1bO") + l;
            return csiMod("1", m, l);
        }
        if (mods == NONE) return std::string("\x1b[") + num[i] + "~";
        return csiMod(num[i], m, '~');
    }
    case Key::Enter:
        // Only plain Enter and Alt+Enter have bytes of their own; Shift or Ctrl gives the empty
        // string instead of passing for a plain Enter.
        return mods == ALT ? "\x1b\r" : mods == NONE ? "\r" : "";
    case Key::Tab:
        if (mods == NONE) return "\t";
        if (mods == SHIFT) return lin ? "\x1b\t" : "\x1b[Z";
        if (mods == ALT) return "\x1b\t";
        return "";
    case Key::Backspace:
        if (mods == NONE) return "\x7f";
        if (mods == ALT) return "\x1b\x7f";
        // Ctrl+Backspace is the BS byte, distinct from the DEL byte of the plain key. On the Linux
        // flavour it is not sent at all.
        if (mods == CTRL && !lin) return "\x08";
        return "";
    case Key::Esc:
        // With the kitty flag Esc arrives as a complete sequence, so the program need not wait to
        // see whether more bytes follow. In the older form below, a lone Esc byte is also how
        // every other sequence starts.
        if (kitty) return mods == NONE ? "\x1b[27u" : "\x1b[27;" + std::to_string(m) + "u";
        if (mods == NONE) return "\x1b";
        if (mods == ALT) return "\x1b\x1b";
        return "";
    case Key::KpPlus:
    case Key::KpMinus:
    case Key::KpStar:
    case Key::KpSlash:
    case Key::KpEnter: {
        // The four tables below are in the enum's order: plus, minus, star, slash, Enter.
        // Reordering the enum would send the wrong key.
        int i = (int)k - (int)Key::KpPlus;
        static const char plainCh[5] = {'+', '-', '*', '/', '\r'};
        static const char xtermApp[5] = {'k', 'm', 'j', 'o', 'M'};
        static const char linuxApp[5] = {'l', 'S', 'R', 'Q', 'M'};
        static const int kittyCode[5] = {57413, 57412, 57411, 57410, 57414};
        // The kitty form comes before the keypad mode: while the flag is set, appKeypad makes no
        // difference.
        if (kitty) {
            std::string s = "\x1b[" + std::to_string(kittyCode[i]);
            if (mods != NONE) s += ";" + std::to_string(m);
            return s + "u";
        }
        // Without kitty there is no form here for a keypad key with modifiers.
        if (mods != NONE) return "";
        if (!appKeypad) return std::string(1, plainCh[i]);
        return std::string("\x1bO") + (lin ? linuxApp[i] : xtermApp[i]);
    }
    }
    return "";
}

// The bytes for a typed character. Without modifiers it is sent as it is; an empty result means
// that the combination has no byte form. The flavour makes no difference.
std::string charBytes(Flavour, char c, int mods, int kittyFlags) {
    const bool kitty = (kittyFlags & 1) != 0;
    unsigned char uc = (unsigned char)c;
    if (mods == NONE) return std::string(1, c);
    if (kitty && (mods & (ALT | CTRL))) {
        // Kitty names a key by its unshifted letter, so a capital is sent as the small letter with
        // Shift added to the modifiers. Ctrl with 'A' gives code 97 and modifier 1+1+4 = 6: Esc [
        // 97 ; 6 u.
        int code = (uc >= 'A' && uc <= 'Z') ? uc - 'A' + 'a' : uc;
        int m = 1 + ((mods & SHIFT) || (uc >= 'A' && uc <= 'Z') ? 1 : 0) + ((mods & ALT) ? 2 : 0) +
                ((mods & CTRL) ? 4 : 0);
        return "\x1b[" + std::to_string(code) + ";" + std::to_string(m) + "u";
    }
    std::string s;
    // Alt is an Esc in front of whatever the rest gives, so Alt+Ctrl+C is Esc followed by byte 3.
    if (mods & ALT) s += '\x1b';
    if (mods & CTRL) {
        // Ctrl maps '@' to '_' onto 0 to 31 and small letters onto the same values as capitals, so
        // 'C' and 'c' both give 3; Ctrl+Space gives 0. A character outside these ranges, such as a
        // digit, gives the empty string, and the Esc of Alt is dropped with it.
        if (uc >= '@' && uc <= '_') uc = (unsigned char)(uc - '@');
        else if (uc >= 'a' && uc <= 'z') uc = (unsigned char)(uc - 'a' + 1);
        else if (uc == ' ') uc = 0;
        else return "";
    } else if (mods & SHIFT) {
        // Shift changes only small letters. For a shifted digit or sign the caller must pass the
        // resulting character, as that depends on the keyboard layout.
        if (uc >= 'a' && uc <= 'z') uc = (unsigned char)(uc - 'a' + 'A');
    }
    s += (char)uc;
    return s;
}

// Joins everything left unrestored with semicolons, so a failed test names all of it at once;
// "restored" when nothing is.
std::string Restore::describe() const {
    std::string s;
    auto add = [&](bool ok, const char* what) {
        if (!ok) {
            if (!s.empty()) s += "; ";
            s += what;
        }
    };
    add(normalScreen, "still on the alternate screen");
    add(cursorVisible, "cursor hidden");
    add(keypadNormal, "application keypad still on");
    add(cursorKeysNormal, "application cursor keys still on");
    add(kittyOff, "kitty keyboard flags still set");
    // The joined text is a temporary that lives until the end of this statement; add copies it
    // into s before then.
    if (!termiosSame) add(false, ("pty modes changed: " + termiosDiff).c_str());
    return s.empty() ? "restored" : s;
}

// ---------------------------------------------------------------------------
// libvterm callbacks

struct TermAccess {
    // Keeps the latest value of the properties tests ask about. The writer is libvterm, working on
    // program output inside pump(), so these fields are only as fresh as the last pump.
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        Term* t = static_cast<Term*>(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN: t->altScreen_ = val->boolean != 0; break;
        case VTERM_PROP_CURSORVISIBLE: t->cursorVisible_ = val->boolean != 0; break;
        case VTERM_PROP_CURSORBLINK: t->cursorBlink_ = val->boolean != 0; break;
        case VTERM_PROP_CURSORSHAPE: t->cursorShape_ = val->number; break;
        case VTERM_PROP_TITLE: t->title_ = val->string ? val->string : ""; break;
        default: break;
        }
        return 1;
    }
    static int bell(void* user) {
        static_cast<Term*>(user)->bells_++;
        return 1;
    }
    // Bytes libvterm wants to send to the program: answers to queries, and the key bytes that
    // probe() makes it produce. The latter are caught in probeOut_, or else asking about a mode
    // would type a key into the program.
    static void output(const char* s, size_t len, void* user) {
        Term* t = static_cast<Term*>(user);
        if (t->probing_) t->probeOut_.append(s, len);
        else t->reply(s, len);
    }
};

namespace {

// Filled by position, so the entries must keep the order of libvterm's struct. Nothing is needed
// for damage or cursor moves, because cells and cursor are read when a test asks for them.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                      // damage
    nullptr,                      // moverect
    nullptr,                      // movecursor
    &TermAccess::settermprop,     // settermprop
    &TermAccess::bell,            // bell
    nullptr,                      // resize
    nullptr,                      // sb_pushline
    nullptr,                      // sb_popline
};

// Variables that describe the terminal the tests themselves run in. Passed on, they could make the
// program act for that terminal instead of the one named in opts.term. The LC_ names go too, since
// they take precedence over the LANG set by the constructor.
bool dropFromEnv(const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    static const char* const names[] = {
        "TERM", "COLORTERM", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "TMUX", "TMUX_PANE",
        "STY", "WINDOW", "KITTY_WINDOW_ID", "KITTY_PID", "VTE_VERSION", "WT_SESSION",
        "KONSOLE_VERSION", "LINES", "COLUMNS", "LANG", "LANGUAGE",
    };
    for (const char* n : names)
        if (name == n) return true;
    if (name.rfind("LC_", 0) == 0) return true;
    if (name.rfind("DOS", 0) == 0) return true;  // the machine's own settings
    return false;
}

// Replaces a variable or adds it. An entry without '=' only removes: "HOME" drops the variable,
// while "HOME=" leaves it set to nothing.
void setEnv(std::vector<std::string>& env, const std::string& entry) {
    size_t eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    for (size_t i = 0; i < env.size(); ++i) {
        // The '=' is part of the comparison, so that "TERM" does not match "TERMINFO=...".
        if (env[i].compare(0, name.size() + 1, name + "=") == 0) {
            env.erase(env.begin() + (long)i);
            break;
        }
    }
    if (eq != std::string::npos) env.push_back(entry);
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and end

Term::Term(const Options& opts) : opts_(opts), rows_(opts.rows), cols_(opts.cols) {
    // A failed start does not throw: error_ says why and the constructor returns without a running
    // child. Tests should look at it before using the terminal.
    if (opts_.argv.empty()) {
        error_ = "no program given";
        return;
    }
    // The environment.
    std::vector<std::string> env;
    if (opts_.cleanEnv) {
        for (const char* n : {"PATH", "HOME"})
            if (const char* v = getenv(n)) env.push_back(std::string(n) + "=" + v);
    } else {
        for (char** e = environ; *e; ++e)
            if (!dropFromEnv(*e)) env.push_back(*e);
    }
    // TERM and LANG come before the caller's entries, so opts.env can replace or remove them
    // through setEnv.
    env.push_back("TERM=" + opts_.term);
    env.push_back("LANG=C.UTF-8");
    for (const std::string& e : opts_.env) setEnv(env, e);
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not change from here until the
    // exec. Everything is built before the fork, leaving the child little to do.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& a : opts_.argv) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The Linux console shows bold text in the bright colour, so this flavour turns the option on
    // whatever the caller chose.
    if (flavourOf(opts_.term) == Flavour::Linux) opts_.boldIsBright = true;

    // The pseudo-terminal, in the kernel's standard modes (canonical, echo) with UTF-8.
    struct winsize ws {};
    ws.ws_row = (unsigned short)rows_;
    ws.ws_col = (unsigned short)cols_;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
        error_ = std::string("openpty: ") + strerror(errno);
        return;
    }
    tcgetattr(slave_, &initialTermios_);
    initialTermios_.c_iflag |= IUTF8;
    tcsetattr(slave_, TCSANOW, &initialTermios_);
    // Read back after setting, so that the baseline restored() compares with is what the kernel
    // really keeps.
    tcgetattr(slave_, &initialTermios_);
    // Neither end may leak into the program through exec; its own descriptors 0 to 2 are made by
    // dup2, which does not copy this flag. The parent keeps the slave open on purpose: restored()
    // reads the modes through it, even after the program has ended.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // writeAll counts on EAGAIN when the pty is full; a blocking write could hang the test
    // together with the program.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    int errp[2] = {-1, -1};
    if (opts_.stderrToPipe && pipe2(errp, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + strerror(errno);
        return;
    }

    // The screen, before the program can write anything.
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    // The callbacks must be in place before the reset below, which already reports properties such
    // as the cursor's visibility to them.
    vterm_output_set_callback(vt_, &TermAccess::output, this);
    state_ = vterm_obtain_state(vt_);
    vterm_state_set_bold_highbright(state_, opts_.boldIsBright ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    // Without this libvterm ignores a switch to the alternate screen, and altScreen_ would never
    // become true.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_reset(screen_, 1);

    pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + strerror(errno);
        return;
    }
    if (pid == 0) {
        // The child: its own session with the pty as controlling terminal, default
        // signal handling, then the program itself (no shell in between).
        setsid();
        // Only a session leader without a terminal can take one, hence after setsid. It is what
        // makes Ctrl+C and size changes on the pty reach the program as signals.
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(opts_.stderrToPipe ? errp[1] : slave_, 2);
        // Ignored signals stay ignored across exec, so those the test runner ignores are put back
        // to default. The calls for SIGKILL and SIGSTOP simply fail.
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        sigset_t all;
        // The set is emptied, not filled: the program starts with no signal blocked, as a blocked
        // mask would also survive exec.
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        // Done before the exec, so a relative program path containing a slash is looked up from
        // the new directory.
        if (!opts_.cwd.empty() && chdir(opts_.cwd.c_str()) != 0) {
            dprintf(2, "chdir %s: %s\n", opts_.cwd.c_str(), strerror(errno));
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise run or be written twice. The parent sees a failed chdir or exec as exit
            // code 127 with the message on standard error, not in error_.
            _exit(127);
        }
        execvpe(argv[0], argv.data(), envp.data());
        dprintf(2, "exec %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    pid_ = pid;
    if (opts_.stderrToPipe) {
        // The parent must drop its copy of the writing end, or drainStderr would never see the end
        // of the pipe.
        close(errp[1]);
        errPipe_ = errp[0];
        // Non-blocking, so that drainStderr stops when the pipe is empty instead of waiting for
        // the program.
        fcntl(errPipe_, F_SETFL, fcntl(errPipe_, F_GETFL) | O_NONBLOCK);
    }
}

// The child is killed and reaped first, so no process outlives its Term and none is left as a
// zombie.
Term::~Term() {
    kill();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (errPipe_ >= 0) close(errPipe_);
    if (vt_) vterm_free(vt_);
}

// The child made itself a group leader with setsid, so the negative number reaches its own
// children in that group as well. The second call covers a child that has not got as far as
// setsid. SIGKILL cannot be caught, so the blocking reap can follow directly.
void Term::kill() {
    if (pid_ > 0 && !exited_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

// Collects the child's status once; later calls return the stored result, since a second waitpid
// would fail. Without block it returns false while the child still runs.
bool Term::reap(bool block) {
    if (pid_ <= 0 || exited_) return exited_;
    int st = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return false;
    exited_ = true;
    // Either the exit code or the signal is set, never both, so a test can tell a crash from a
    // normal end.
    if (WIFEXITED(st)) exitCode_ = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) termSignal_ = WTERMSIG(st);
    return true;
}

// Signals the program alone, unlike kill(), which takes its whole group. Nothing is sent once it
// has been reaped, as the kernel may have given its number to another process.
void Term::signal(int sig) {
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

// Returns false if the program is still running at the timeout; it is not killed then.
bool Term::waitExit(int timeoutMs) {
    if (pid_ <= 0) return false;
    auto start = Clock::now();
    int limit = scaled(timeoutMs);
    while (!reap(false)) {
        if (msSince(start) > limit) return false;
        // Output is read while waiting: a program blocked on a full pty or a full error pipe would
        // never get to its exit.
        pump(10);
        drainStderr();
    }
    // What the program wrote last may still be on its way through the pty.
    settle(40, 2000);
    drainStderr();
    return true;
}

void Term::drainStderr() {
    if (errPipe_ < 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = read(errPipe_, buf, sizeof buf);
        if (n > 0) {
            stderr_.append(buf, (size_t)n);
            continue;
        }
        // End of file: every writer has closed the pipe. With errPipe_ at -1, pump() stops polling
        // it; a closed pipe would otherwise wake every poll at once.
        if (n == 0) {
            close(errPipe_);
            errPipe_ = -1;
        }
        return;
    }
}

std::string Term::stderrText() {
    drainStderr();
    return stderr_;
}

// Compares the terminal as it is now with a fresh one, so pending output has to be read first, as
// waitExit does. The two key modes are found by probing.
Restore Term::restored() {
    Restore r;
    r.normalScreen = !altScreen_;
    r.cursorVisible = cursorVisible_;
    r.keypadNormal = !keypadApp();
    r.cursorKeysNormal = !cursorKeysApp();
    r.kittyOff = kittyFlags() == 0;
    struct termios now {};
    if (slave_ < 0 || tcgetattr(slave_, &now) != 0) {
        r.termiosDiff = "cannot read the pty's modes";
        return r;
    }
    const struct termios& was = initialTermios_;
    std::string d;
    // a is the present value and b the one at the start. A bit that was set and now differs must
    // be off: if the program cleared ICANON, the text is "ICANON off".
    auto flag = [&](tcflag_t a, tcflag_t b, tcflag_t bit, const char* name) {
        if ((a & bit) != (b & bit)) {
            d += name;
            d += (b & bit) ? " off " : " on ";
        }
    };
    flag(now.c_lflag, was.c_lflag, ICANON, "ICANON");
    flag(now.c_lflag, was.c_lflag, ECHO, "ECHO");
    flag(now.c_lflag, was.c_lflag, ISIG, "ISIG");
    flag(now.c_lflag, was.c_lflag, IEXTEN, "IEXTEN");
    flag(now.c_iflag, was.c_iflag, ICRNL, "ICRNL");
    flag(now.c_iflag, was.c_iflag, IXON, "IXON");
    flag(now.c_oflag, was.c_oflag, OPOST, "OPOST");
    flag(now.c_oflag, was.c_oflag, ONLCR, "ONLCR");
    // Catches a change in any bit not named above. The raw numbers are added only when no named
    // flag differs, to keep the usual message short.
    if (d.empty() && (now.c_lflag != was.c_lflag || now.c_iflag != was.c_iflag ||
                      now.c_oflag != was.c_oflag || now.c_cflag != was.c_cflag)) {
        char buf[160];
        snprintf(buf, sizeof buf, "flags i %x->%x o %x->%x l %x->%x c %x->%x ", was.c_iflag,
                 now.c_iflag, was.c_oflag, now.c_oflag, was.c_lflag, now.c_lflag, was.c_cflag,
                 now.c_cflag);
        d += buf;
    }
    for (int cc : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSUSP}) {
        if (now.c_cc[cc] != was.c_cc[cc]) {
            d += "control characters ";
            // One mention is enough, however many of the characters differ.
            break;
        }
    }
    r.termiosSame = d.empty();
    r.termiosDiff = d;
    return r;
}

// ---------------------------------------------------------------------------
// Input

void Term::writeAll(const char* p, size_t n) {
    // The time limit covers the whole call and is not renewed by progress. What has not been
    // written when it runs out is dropped without an error.
    auto start = Clock::now();
    while (n > 0 && master_ >= 0) {
        ssize_t w = write(master_, p, n);
        if (w > 0) {
            p += w;
            n -= (size_t)w;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // Any error other than a full pty ends the call, for instance when the other end is gone.
        if (w < 0 && errno != EAGAIN) return;
        // The pty is full: let the program read (and write) before going on.
        if (msSince(start) > scaled(5000)) return;
        // Waits at most 10 ms for room, then tries again, so the loop does not spin.
        struct pollfd pf = {master_, POLLOUT, 0};
        poll(&pf, 1, 10);
    }
}

void Term::reply(const char* p, size_t n) {
    // With holdAnswers the terminal's answers pile up in held_ until the test lets them go, as on
    // a slow connection. Keys from send() are not held, so they can overtake an answer.
    if (opts_.holdAnswers) held_.append(p, n);
    else writeAll(p, n);
}

// Hands over the first n held bytes and keeps the rest, so a test can cut an answer in the middle
// of a sequence. A larger n releases everything.
void Term::releaseAnswers(size_t n) {
    if (n > held_.size()) n = held_.size();
    std::string out = held_.substr(0, n);
    held_.erase(0, n);
    writeAll(out.data(), out.size());
}

void Term::send(std::string_view bytes) { writeAll(bytes.data(), bytes.size()); }

// The modes are those at the moment of the call, so output that switches them must have been
// pumped before. A terminal that does not offer kitty always passes 0.
std::string Term::keyBytesFor(Key k, int mods) {
    return keyBytes(flavourOf(opts_.term), k, mods, cursorKeysApp(), keypadApp(),
                    opts_.kitty ? kittyFlags() : 0);
}

void Term::key(Key k, int mods) { send(keyBytesFor(k, mods)); }

void Term::chr(char c, int mods) {
    send(charBytes(flavourOf(opts_.term), c, mods, opts_.kitty ? kittyFlags() : 0));
}

// Finds out a key mode by letting libvterm encode a key press and looking at the bytes. probing_
// must be set around the call, so that output() keeps the bytes and the program never sees the
// key.
bool Term::probe(int vtermKey, const char* appForm) {
    probing_ = true;
    probeOut_.clear();
    vterm_keyboard_key(vt_, (VTermKey)vtermKey, VTERM_MOD_NONE);
    probing_ = false;
    return probeOut_ == appForm;
}

// With the application keypad on, keypad plus is Esc O k; otherwise it is a plain '+', and the
// comparison fails.
bool Term::keypadApp() { return probe(VTERM_KEY_KP_PLUS, "\x1bOk"); }

bool Term::cursorKeysApp() { return probe(VTERM_KEY_UP, "\x1bOA"); }

// ---------------------------------------------------------------------------
// Output

size_t Term::pump(int waitMs) {
    // Reads what the program wrote and returns the number of screen bytes, 0 if none came in
    // waitMs. Bytes on standard error are collected on the way but not counted.
    if (master_ < 0) return 0;
    size_t total = 0;
    char buf[65536];
    int wait = waitMs;
    for (;;) {
        struct pollfd pf[2] = {{master_, POLLIN, 0}, {errPipe_, POLLIN, 0}};
        // The error pipe is polled only while it is open.
        int nf = errPipe_ >= 0 ? 2 : 1;
        int r = poll(pf, (nfds_t)nf, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (nf == 2 && (pf[1].revents & (POLLIN | POLLHUP))) drainStderr();
        if (!(pf[0].revents & POLLIN)) {
            if (pf[0].revents & (POLLHUP | POLLERR)) break;
            if (total > 0) break;
            // The wait is not shortened here, so each round that brings only standard error starts
            // it anew.
            continue;  // only standard error spoke: keep waiting for the screen
        }
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        total += (size_t)n;
        bytes_ += (uint64_t)n;
        // raw_ keeps the start of the output, about 1 MiB; the size is checked before appending,
        // so the last read may go past it. bytes_ goes on counting.
        if (raw_.size() < (1u << 20)) raw_.append(buf, (size_t)n);
        // Feeding may also write: a query in the output is answered from inside this call.
        feed(buf, (size_t)n);
        wait = 0;  // take what is there already, then return
    }
    return total;
}

bool Term::settle(int quietMs, int timeoutMs) {
    auto start = Clock::now();
    // Counting starts at the call, so even a program that is already silent must stay so for the
    // whole quiet spell before the result is true.
    auto last = Clock::now();
    // A slow host pauses longer between bursts of output: the quiet spell that counts as
    // the end of them stretches with the timeout.
    quietMs = scaled(quietMs);
    int limit = scaled(timeoutMs);
    for (;;) {
        long quiet = msSince(last);
        if (quiet >= quietMs) return true;
        if (msSince(start) >= limit) return false;
        // Waits only for what is left of the quiet spell. With 40 ms asked and 15 gone, the poll
        // takes up to 25; any screen output starts the 40 over.
        if (pump((int)(quietMs - quiet)) > 0) last = Clock::now();
    }
}

// The condition is tested before the clock, so it is tried at least once, even with a timeout of
// 0, and once more after the last pump.
bool Term::waitFor(const std::function<bool()>& cond, int timeoutMs) {
    auto start = Clock::now();
    int limit = scaled(timeoutMs);
    for (;;) {
        if (cond()) return true;
        if (msSince(start) >= limit) return false;
        pump(20);
    }
}

bool Term::waitForText(std::string_view s, int timeoutMs) {
    return waitFor([&] { return contains(s); }, timeoutMs);
}

bool Term::waitForRow(int row, std::string_view s, int timeoutMs) {
    // The row is read afresh on each try, as pump() changes the screen between them.
    return waitFor([&] { return rowText(row).find(s) != std::string::npos; }, timeoutMs);
}

void Term::passToVterm(const char* p, size_t n) {
    if (n > 0) vterm_input_write(vt_, p, n);
}

// The output is read through a small filter in front of libvterm: it answers the kitty
// keyboard protocol (which libvterm does not know) and carries SGR 8 (conceal), which
// libvterm drops, as font 9 (SGR 19), which it keeps per cell.
void Term::feed(const char* p, size_t n) {
    // run is where the plain bytes not yet passed on begin. fstate_ is 0 in plain text, 1 after
    // Esc and 2 inside a CSI sequence; it and seq_ outlive the call, so a sequence cut between two
    // reads is put together again.
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        switch (fstate_) {
        case 0:
            if (c == '\x1b') {
                // The text before the Esc goes out first, so libvterm sees everything in the order
                // it was written.
                passToVterm(p + run, i - run);
                seq_.assign(1, c);
                fstate_ = 1;
            }
            break;
        case 1:
            seq_ += c;
            if (c == '[') {
                fstate_ = 2;
            } else {
                // Not a CSI: the two bytes go on unchanged and the rest follows as plain bytes.
                // libvterm keeps its own state, so a title sequence still arrives whole.
                passToVterm(seq_.data(), seq_.size());
                fstate_ = 0;
                run = i + 1;
            }
            break;
        default: {
            unsigned char u = (unsigned char)c;
            if (u == 0x1b) {  // a new sequence cuts this one short
                passToVterm(seq_.data(), seq_.size());
                seq_.assign(1, c);
                fstate_ = 1;
                break;
            }
            seq_ += c;
            // A byte from 0x40 to 0x7E ends a CSI sequence; parameters and intermediates all lie
            // below that.
            if (u >= 0x40 && u <= 0x7e) {
                handleCsi();
                fstate_ = 0;
                run = i + 1;
            } else if (u < 0x20 || u > 0x7e || seq_.size() > 512) {
                // A control byte, a byte above 0x7E or more than 512 bytes: the filter gives up
                // and passes on what it has, leaving it to libvterm. The limit keeps seq_ from
                // growing without end.
                passToVterm(seq_.data(), seq_.size());
                fstate_ = 0;
                run = i + 1;
            }
            break;
        }
        }
    }
    // In the other states the last bytes are already in seq_ and wait for the next call; passing
    // them here would send them twice.
    if (fstate_ == 0 && run < n) passToVterm(p + run, n - run);
}

// Deals with one whole CSI sequence in seq_: answered here, rewritten, or passed on as it came.
void Term::handleCsi() {
    char fin = seq_.back();
    // Takes off Esc, the bracket and the final byte, three in all: of the five bytes Esc [ ? 1 u,
    // "?1" remains.
    std::string body = seq_.substr(2, seq_.size() - 3);
    char leader = 0;
    if (!body.empty() && strchr("<=>?", body[0])) {
        leader = body[0];
        body.erase(0, 1);
    }
    // An intermediate byte makes a different command of the same final letter, so such sequences
    // must not be taken for kitty or colour ones.
    bool inter = false;
    for (char c : body)
        if ((unsigned char)c >= 0x20 && (unsigned char)c <= 0x2f) inter = true;

    // The leading character is required: a bare CSI u restores the cursor and belongs to libvterm.
    // The kitty ones never reach libvterm, whether or not the option is on.
    if (fin == 'u' && leader && !inter) {
        // The kitty keyboard protocol: only a terminal that offers it answers.
        if (!opts_.kitty) return;
        int a = atoi(body.c_str());
        switch (leader) {
        case '?': {
            std::string r = "\x1b[?" + std::to_string(kittyFlags()) + "u";
            reply(r.data(), r.size());
            break;
        }
        case '>':
            // Pushes beyond 64 are ignored, so a program that pushes in a loop cannot use up
            // memory.
            if (kittyStack_.size() < 64) kittyStack_.push_back(a);
            break;
        case '<': {
            // A missing number or 0 pops one entry. Popping more than there are just empties the
            // stack.
            int count = body.empty() ? 1 : a;
            if (count < 1) count = 1;
            while (count-- > 0 && !kittyStack_.empty()) kittyStack_.pop_back();
            break;
        }
        case '=': {
            size_t semi = body.find(';');
            // Mode 1, the default, replaces the flags, 2 adds and 3 removes. From flags 1, "=4;2u"
            // gives 5, and "=1;3u" after it gives 4.
            int mode = semi == std::string::npos ? 1 : atoi(body.c_str() + semi + 1);
            // Setting flags needs an entry to change, so an empty stack first gets one with 0.
            // That entry stays, and a program that only sets flags has to clear them itself to
            // leave kittyFlags() at 0.
            if (kittyStack_.empty()) kittyStack_.push_back(0);
            int& cur = kittyStack_.back();
            if (mode == 1) cur = a;
            else if (mode == 2) cur |= a;
            else if (mode == 3) cur &= ~a;
            break;
        }
        }
        return;
    }

    if (fin == 'm' && !leader && !inter) {
        std::vector<std::string> ps;
        size_t from = 0;
        for (;;) {
            size_t semi = body.find(';', from);
            // Empty parameters are kept as empty strings, so "1;;4" is put together again with the
            // same positions and meaning.
            ps.push_back(body.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
        bool changed = false;
        for (size_t i = 0; i < ps.size(); ++i) {
            // A parameter with colons carries its whole colour or style inside itself, so none of
            // its parts can be mistaken for conceal.
            if (ps[i].find(':') != std::string::npos) continue;
            int v = atoi(ps[i].c_str());
            // An extended colour is followed by 5 and an index, or by 2 and three values. These
            // are skipped, or the 8 in "38;5;8" would be turned into a font and the colour lost.
            if (v == 38 || v == 48 || v == 58) {
                if (i + 1 < ps.size() && ps[i + 1] == "5") i += 2;
                else if (i + 1 < ps.size() && ps[i + 1] == "2") i += 4;
                continue;
            }
            // "1;8" becomes "1;19". The reveal code 28 becomes 10, the default font, which ends
            // the conceal that cell() reads from the font.
            if (ps[i] == "8") {
                ps[i] = "19";
                changed = true;
            } else if (ps[i] == "28") {
                ps[i] = "10";
                changed = true;
            }
        }
        if (changed) {
            std::string s = "\x1b[";
            for (size_t i = 0; i < ps.size(); ++i) {
                if (i) s += ';';
                s += ps[i];
            }
            s += 'm';
            // Only a changed sequence is built anew; an unchanged one goes on byte for byte at the
            // end of the method.
            passToVterm(s.data(), s.size());
            return;
        }
    }
    passToVterm(seq_.data(), seq_.size());
}

// ---------------------------------------------------------------------------
// The screen

Cell Term::cell(int row, int col) const {
    Cell c;
    // A position off the screen gives an untouched Cell rather than an error, so callers need no
    // range checks of their own.
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return c;
    VTermScreenCell vc;
    memset(&vc, 0, sizeof vc);
    VTermPos pos = {row, col};
    vterm_screen_get_cell(screen_, pos, &vc);
    // libvterm marks the right half of a wide character with -1, which becomes an empty cell here.
    // Only the first code point is kept, without combining marks.
    c.ch = vc.chars[0] == (uint32_t)-1 ? 0 : vc.chars[0];
    c.bold = vc.attrs.bold;
    c.underline = vc.attrs.underline != 0;
    c.italic = vc.attrs.italic;
    c.blink = vc.attrs.blink;
    c.reverse = vc.attrs.reverse;
    // Font 9 is what handleCsi made of conceal (SGR 19); the two must change together.
    c.conceal = vc.attrs.font == 9;
    auto conv = [&](const VTermColor& in, bool fg) {
        Colour o;
        // Default is tested first, because libvterm keeps it as a flag beside the colour's own
        // type: a default colour would also pass as RGB or indexed.
        bool def = fg ? VTERM_COLOR_IS_DEFAULT_FG(&in) : VTERM_COLOR_IS_DEFAULT_BG(&in);
        if (def) o.kind = Colour::Default;
        else if (VTERM_COLOR_IS_INDEXED(&in)) {
            o.kind = Colour::Indexed;
            o.index = in.indexed.idx;
        } else o.kind = Colour::Rgb;
        // A copy is converted, so every kind of colour gets r, g and b. Colour::pc needs them for
        // palette entries from 16 up.
        VTermColor t = in;
        vterm_screen_convert_color_to_rgb(screen_, &t);
        o.r = t.rgb.red;
        o.g = t.rgb.green;
        o.b = t.rgb.blue;
        return o;
    };
    c.fg = conv(vc.fg, true);
    c.bg = conv(vc.bg, false);
    return c;
}

std::string Term::text(int row, int col, int count) const {
    std::string s;
    // Stops at the right edge, so a count that is too large gives a shorter text.
    for (int c = col; c < col + count && c < cols_; ++c) s += cell(row, c).utf8();
    return s;
}

// Spaces at the end are cut, so a search text that ends in spaces is not found at the end of a
// row.
std::string Term::rowText(int row) const {
    std::string s = text(row, 0, cols_);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string Term::screenText() const {
    std::string s;
    for (int r = 0; r < rows_; ++r) {
        if (r) s += '\n';
        s += rowText(r);
    }
    return s;
}

// Searches row by row: a text that wraps onto the next row is not found, and the row end never
// joins two words.
bool Term::contains(std::string_view s) const {
    for (int r = 0; r < rows_; ++r)
        if (rowText(r).find(s) != std::string::npos) return true;
    return false;
}

int Term::cursorRow() const {
    VTermPos p;
    // Counted from 0, as are the rows and columns of cell().
    vterm_state_get_cursorpos(state_, &p);
    return p.row;
}

int Term::cursorCol() const {
    VTermPos p;
    vterm_state_get_cursorpos(state_, &p);
    return p.col;
}

// For failure messages. It only reports what has been read so far: being const, it neither pumps
// the screen nor drains standard error.
std::string Term::dump() const {
    char head[200];
    snprintf(head, sizeof head,
             "screen %dx%d (TERM=%s), cursor %d,%d %s, %s screen, %llu bytes read",
             cols_, rows_, opts_.term.c_str(), cursorRow(), cursorCol(),
             cursorVisible_ ? "shown" : "hidden", altScreen_ ? "alternate" : "normal",
             (unsigned long long)bytes_);
    std::string s = head;
    if (exited_) {
        snprintf(head, sizeof head, ", ended (exit %d, signal %d)", exitCode_, termSignal_);
        s += head;
    }
    s += "\n";
    for (int r = 0; r < rows_; ++r) {
        snprintf(head, sizeof head, "%2d|", r);
        // The row is not trimmed, so the bar on the right shows the screen's true width.
        s += head + text(r, 0, cols_) + "|\n";
    }
    if (!stderr_.empty()) s += "stderr: " + stderr_ + "\n";
    return s;
}

std::string Term::dumpCells(int row, int col, int count) const {
    std::string s;
    for (int c = col; c < col + count && c < cols_; ++c) {
        char head[32];
        snprintf(head, sizeof head, "  [%d,%d] ", row, c);
        s += head + cell(row, c).describe() + "\n";
    }
    return s;
}

void Term::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    // libvterm is resized before the kernel is told, so what the program draws in answer to the
    // signal meets a screen that already has the new size.
    vterm_set_size(vt_, rows, cols);
    struct winsize ws {};
    ws.ws_row = (unsigned short)rows;
    ws.ws_col = (unsigned short)cols;
    ioctl(master_, TIOCSWINSZ, &ws);
    // The kernel tells the foreground process group; tell the program itself as well,
    // as a terminal emulator does.
    if (pid_ > 0 && !exited_) ::kill(pid_, SIGWINCH);
}

}  // namespace e2e
