#include "machine/console/keydecode.h"

#include <cstdlib>
#include <cstring>

#include "machine/console/cp437.h"

namespace {

// Modifier bits as xterm counts them (parameter - 1).
enum { M_SHIFT = 1, M_ALT = 2, M_CTRL = 4 };

// Scan codes of the US keyboard for the printable ASCII characters 20h-7Eh.
const uint8_t kScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

// The shifted character of each unshifted key of the US keyboard.
char shifted(char c) {
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 32);
    static const char from[] = "1234567890-=[]\\;',./`";
    static const char to[] = "!@#$%^&*()_+{}|:\"<>?~";
    const char* f = std::strchr(from, c);
    return f && c ? to[f - from] : c;
}

// The functional keys (those with no character of their own or with fixed codes).
enum Fn {
    K_NONE, K_UP, K_DOWN, K_RIGHT, K_LEFT, K_HOME, K_END, K_PGUP, K_PGDN, K_INS, K_DEL,
    K_F1, K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10, K_F11, K_F12,
    K_TAB, K_ENTER, K_ESC, K_BKSP, K_KPPLUS, K_KPMINUS, K_KPSTAR, K_KPSLASH, K_KPENTER,
    K_KP5, K_COUNT
};

// PC codes of each functional key: plain, Shift, Ctrl, Alt (0: no code, dropped).
const uint16_t kFnCodes[K_COUNT][4] = {
    {0, 0, 0, 0},
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {0x011B, 0x011B, 0x011B, 0x0100},  // Esc
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // keypad +
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // keypad -
    {0x372A, 0x372A, 0x9600, 0x3700},  // keypad *
    {0x352F, 0x352F, 0x9500, 0xA400},  // keypad /
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // keypad Enter
    {0, 0, 0, 0},                      // keypad 5 (no code from interrupt 16h AH=00h)
};

uint8_t flags_of(int mods) {
    uint8_t f = 0;
    if (mods & M_SHIFT)
        f |= KF_LSHIFT;
    if (mods & M_CTRL)
        f |= KF_CTRL;
    if (mods & M_ALT)
        f |= KF_ALT;
    return f;
}

DecodedKey fnkey(int fn, int mods) {
    int col = (mods & M_ALT) ? 3 : (mods & M_CTRL) ? 2 : (mods & M_SHIFT) ? 1 : 0;
    return {kFnCodes[fn][col], flags_of(mods)};
}

// A character key (ASCII 00h-7Fh as the terminal sends it) with modifiers.
DecodedKey charkey(unsigned c, int mods) {
    uint8_t fl = flags_of(mods);
    if (c == 0x1B)
        return fnkey(K_ESC, mods);
    if (c == 0x0D)
        return fnkey(K_ENTER, mods);
    if (c == 0x09)
        return fnkey(K_TAB, mods);
    if (c == 0x7F || c == 0x08)
        return fnkey(K_BKSP, mods);
    if (c == 0x0A)  // Ctrl+J, Ctrl+Enter
        return {0x1C0A, static_cast<uint8_t>(fl | KF_CTRL)};
    if (c < 0x20) {
        // A control character: Ctrl with a letter or one of @ [ \ ] ^ _.
        char base = static_cast<char>(c + 0x60);  // 01h -> 'a'
        if (c == 0)
            base = '@';
        else if (c >= 0x1B)
            base = "[\\]^_"[c - 0x1B];
        if (mods & M_ALT)
            return charkey(static_cast<unsigned char>(base), mods | M_CTRL);
        if (c == 0)
            return {0x0300, static_cast<uint8_t>(fl | KF_CTRL)};
        return {static_cast<uint16_t>(kScan[base - 0x20] << 8 | c),
                static_cast<uint8_t>(fl | KF_CTRL)};
    }
    if (c >= 0x80)
        return {0, 0};
    char ch = static_cast<char>(c);
    if (mods & M_SHIFT)
        ch = shifted(ch);
    uint8_t scan = kScan[ch - 0x20];
    if (ch >= 'A' && ch <= 'Z' && !(mods & (M_ALT | M_CTRL)))
        fl |= KF_LSHIFT;
    if (mods & M_ALT) {
        // Alt+= and Alt+- stand for the keypad's grey + and -, which some terminals
        // cannot tell from the main keys.
        if (ch == '=' || ch == '+')
            return {0x4E2B, fl};
        if (ch == '-' || ch == '_')
            return {0x4A2D, fl};
        if (ch >= '0' && ch <= '9')
            return {static_cast<uint16_t>((ch == '0' ? 0x81 : 0x77 + (ch - '0')) << 8), fl};
        if (ch == ' ')
            return {0x3920, fl};
        return {static_cast<uint16_t>(scan << 8), fl};
    }
    if (mods & M_CTRL) {
        char lower = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
        if (lower >= 'a' && lower <= 'z')
            return {static_cast<uint16_t>(scan << 8 | (lower - 'a' + 1)), fl};
        switch (ch) {
            case '@': case '2': return {0x0300, fl};
            case '[': case '{': return {0x1A1B, fl};
            case '\\': case '|': return {0x2B1C, fl};
            case ']': case '}': return {0x1B1D, fl};
            case '^': case '6': return {0x071E, fl};
            case '_': case '-': return {0x0C1F, fl};
            case ' ': return {0x3920, fl};
            default: return {0, 0};
        }
    }
    return {static_cast<uint16_t>(scan << 8 | static_cast<unsigned char>(ch)), fl};
}

// A Unicode character typed (UTF-8 or a kitty key code): its code page 437 byte, with
// the scan code of the US key for ASCII, scan 0 otherwise (as Alt+keypad digits give).
DecodedKey unikey(uint32_t cp, int mods) {
    if (cp < 0x80)
        return charkey(cp, mods);
    if (mods & (M_ALT | M_CTRL))
        return {0, 0};
    int b = cp437_from_unicode(cp);
    if (b < 0x20)  // no match, or a glyph of a control byte: not something typed
        return {0, 0};
    return {static_cast<uint16_t>(b), flags_of(mods)};
}

// xterm's modifier parameter (1 + bits); kitty adds Super, Hyper, Meta, Caps and Num
// Lock bits above Ctrl: Meta counts as Alt, the rest is ignored.
int mods_of(long param) {
    if (param < 1)
        return 0;
    long m = param - 1;
    int r = static_cast<int>(m & 7);
    if (m & 32)
        r |= M_ALT;
    return r;
}

// Kitty's key codes for keys without a character.
DecodedKey kittykey(long code, int mods) {
    static const struct { int code; uint16_t key; } keypad[] = {
        {57399, 0x5230}, {57400, 0x4F31}, {57401, 0x5032}, {57402, 0x5133}, {57403, 0x4B34},
        {57404, 0x4C35}, {57405, 0x4D36}, {57406, 0x4737}, {57407, 0x4838}, {57408, 0x4939},
        {57409, 0x532E}, {57415, 0x0D3D}, {57416, 0x332C},
    };
    switch (code) {
        case 9: return fnkey(K_TAB, mods);
        case 13: return fnkey(K_ENTER, mods);
        case 27: return fnkey(K_ESC, mods);
        case 8: case 127: return fnkey(K_BKSP, mods);
        case 57410: return fnkey(K_KPSLASH, mods);
        case 57411: return fnkey(K_KPSTAR, mods);
        case 57412: return fnkey(K_KPMINUS, mods);
        case 57413: return fnkey(K_KPPLUS, mods);
        case 57414: return fnkey(K_KPENTER, mods);
        case 57417: return fnkey(K_LEFT, mods);
        case 57418: return fnkey(K_RIGHT, mods);
        case 57419: return fnkey(K_UP, mods);
        case 57420: return fnkey(K_DOWN, mods);
        case 57421: return fnkey(K_PGUP, mods);
        case 57422: return fnkey(K_PGDN, mods);
        case 57423: return fnkey(K_HOME, mods);
        case 57424: return fnkey(K_END, mods);
        case 57425: return fnkey(K_INS, mods);
        case 57426: return fnkey(K_DEL, mods);
        default: break;
    }
    for (const auto& k : keypad)
        if (k.code == code)
            return mods & (M_ALT | M_CTRL) ? DecodedKey{0, 0} : DecodedKey{k.key, flags_of(mods)};
    if (code >= 57344 && code < 63744)  // the private-use range: modifiers, media keys ...
        return {0, 0};
    if (code < 0 || code > 0x10FFFF)
        return {0, 0};
    return unikey(static_cast<uint32_t>(code), mods);
}

// CSI n ~ (vt220 and xterm), with rxvt's $ ^ @ finals carrying Shift, Ctrl, both.
int tildekey(long n, bool linux_console, int* mods) {
    switch (n) {
        case 1: case 7: return K_HOME;
        case 2: return K_INS;
        case 3: return K_DEL;
        case 4: case 8: return K_END;
        case 5: return K_PGUP;
        case 6: return K_PGDN;
        case 11: return K_F1;
        case 12: return K_F2;
        case 13: return K_F3;
        case 14: return K_F4;
        case 15: return K_F5;
        case 17: return K_F6;
        case 18: return K_F7;
        case 19: return K_F8;
        case 20: return K_F9;
        case 21: return K_F10;
        case 23:
            if (linux_console) {
                *mods |= M_SHIFT;
                return K_F1;
            }
            return K_F11;
        case 24:
            if (linux_console) {
                *mods |= M_SHIFT;
                return K_F2;
            }
            return K_F12;
        default: break;
    }
    // F13-F20 of rxvt and the Linux console are Shift+F3-F10 on their keyboards.
    static const int shiftf[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i)
        if (shiftf[i] == n) {
            *mods |= M_SHIFT;
            return K_F3 + i;
        }
    return K_NONE;
}

}  // namespace

uint8_t key_implied_shift(uint16_t key) {
    uint8_t scan = key >> 8, ch = key & 0xFF;
    if (ch == 0 && scan != 0) {
        if ((scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
            (scan >= 0x2C && scan <= 0x32) || (scan >= 0x68 && scan <= 0x71) ||
            (scan >= 0x78 && scan <= 0x83) || (scan >= 0x97 && scan <= 0xA6) ||
            scan == 0x01 || scan == 0x1C || scan == 0x0E || scan == 0x8B || scan == 0x8C ||
            scan == 0x1A || scan == 0x1B || (scan >= 0x27 && scan <= 0x29) || scan == 0x2B ||
            (scan >= 0x33 && scan <= 0x35) || scan == 0x37 || scan == 0x4A || scan == 0x4E)
            return KF_ALT;
        if ((scan >= 0x5E && scan <= 0x67) || (scan >= 0x73 && scan <= 0x77) || scan == 0x84 ||
            (scan >= 0x89 && scan <= 0x8A) || (scan >= 0x8D && scan <= 0x96) || scan == 0x03)
            return KF_CTRL;
        if ((scan >= 0x54 && scan <= 0x5D) || scan == 0x87 || scan == 0x88 || scan == 0x0F)
            return KF_LSHIFT;
        return 0;
    }
    if (scan == 0x39 && ch == 0x20)
        return 0;
    if (ch < 0x20 && scan != 0x01 && scan != 0x1C && scan != 0x0F && scan != 0x0E)
        return KF_CTRL;
    if (ch == 0x0A || ch == 0x7F)
        return KF_CTRL;
    if ((ch >= 'A' && ch <= 'Z') || (ch < 0x80 && std::strchr("!@#$%^&*()_+{}|:\"<>?~", ch) && ch))
        return scan >= 0x37 && scan <= 0x53 ? 0 : KF_LSHIFT;
    return 0;
}

size_t KeyDecoder::ss3(const char* p, size_t n, DecodedKey* key) {
    // ESC O [digits] final
    size_t i = 2;
    long param = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9' && i < 8)
        param = param * 10 + (p[i++] - '0');
    if (i >= n)
        return 0;
    char f = p[i];
    int mods = mods_of(param);
    *key = {0, 0};
    if (linux_) {
        // The Linux console's application keypad: + - * / are SS3 l S R Q (its F1-F5
        // are CSI [A-[E, so there is no clash).
        switch (f) {
            case 'l': *key = fnkey(K_KPPLUS, mods); return i + 1;
            case 'S': *key = fnkey(K_KPMINUS, mods); return i + 1;
            case 'R': *key = fnkey(K_KPSTAR, mods); return i + 1;
            case 'Q': *key = fnkey(K_KPSLASH, mods); return i + 1;
            default: break;
        }
    }
    switch (f) {
        case 'A': *key = fnkey(K_UP, mods); break;
        case 'B': *key = fnkey(K_DOWN, mods); break;
        case 'C': *key = fnkey(K_RIGHT, mods); break;
        case 'D': *key = fnkey(K_LEFT, mods); break;
        case 'a': *key = fnkey(K_UP, mods | M_CTRL); break;  // rxvt's Ctrl+arrows
        case 'b': *key = fnkey(K_DOWN, mods | M_CTRL); break;
        case 'c': *key = fnkey(K_RIGHT, mods | M_CTRL); break;
        case 'd': *key = fnkey(K_LEFT, mods | M_CTRL); break;
        case 'H': *key = fnkey(K_HOME, mods); break;
        case 'F': *key = fnkey(K_END, mods); break;
        case 'P': *key = fnkey(K_F1, mods); break;
        case 'Q': *key = fnkey(K_F2, mods); break;
        case 'R': *key = fnkey(K_F3, mods); break;
        case 'S': *key = fnkey(K_F4, mods); break;
        case 'M': *key = fnkey(K_KPENTER, mods); break;
        case 'j': *key = fnkey(K_KPSTAR, mods); break;
        case 'k': *key = fnkey(K_KPPLUS, mods); break;
        case 'm': *key = fnkey(K_KPMINUS, mods); break;
        case 'o': *key = fnkey(K_KPSLASH, mods); break;
        case 'l': *key = {0x332C, flags_of(mods)}; break;
        case 'n': *key = {0x532E, flags_of(mods)}; break;
        case 'X': *key = {0x0D3D, flags_of(mods)}; break;
        case 'I': *key = fnkey(K_TAB, mods); break;
        case ' ': *key = charkey(' ', mods); break;
        default:
            if (f >= 'p' && f <= 'y') {
                static const uint16_t digits[10] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34,
                                                    0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
                *key = {digits[f - 'p'], flags_of(mods)};
            }
            break;
    }
    return i + 1;
}

size_t KeyDecoder::csi(const char* p, size_t n, DecodedKey* key) {
    *key = {0, 0};
    if (n < 3)
        return 0;
    if (p[2] == '[') {
        // The Linux console's F1-F5: ESC [ [ A ... ESC [ [ E.
        if (n < 4)
            return 0;
        if (p[3] >= 'A' && p[3] <= 'E')
            *key = fnkey(K_F1 + (p[3] - 'A'), 0);
        return 4;
    }
    // Parameter bytes 30h-3Fh, intermediates 20h-2Fh, final 40h-7Eh.
    size_t i = 2;
    char priv = 0;
    if (p[i] >= '<' && p[i] <= '?')
        priv = p[i++];
    long params[8] = {0};
    int np = 0;
    bool sub = false;  // inside a colon sub-parameter (kitty): ignored
    bool any = false;
    for (; i < n; ++i) {
        char c = p[i];
        if (c >= '0' && c <= '9') {
            if (!sub && np < 8 && params[np] < 100000000)
                params[np] = params[np] * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            if (np < 7)
                ++np;
            sub = false;
        } else if (c == ':') {
            sub = true;
        } else if (c >= 0x20 && c <= 0x3F) {
            // other parameter or intermediate bytes: kept going, not understood
        } else {
            break;
        }
        if (i > 64)  // far too long: not a key
            return i + 1;
    }
    if (i >= n)
        return 0;
    unsigned char f = static_cast<unsigned char>(p[i]);
    size_t len = i + 1;
    if (f < 0x40 || f > 0x7E)
        return i;  // broken off by a control byte: drop what came, decode the byte anew
    int count = any || np ? np + 1 : 0;
    if (priv == '?') {
        if (f == 'u')
            kitty_ = static_cast<int>(params[0]);
        else if (f == 'c')
            da_ = true;
        return len;
    }
    if (priv == '<' && (f == 'M' || f == 'm') && count == 3) {
        if (mouse_.size() < 256 && params[1] >= 1 && params[2] >= 1)
            mouse_.push_back({static_cast<int>(params[0] & 0xFF), static_cast<int>(params[1] - 1),
                              static_cast<int>(params[2] - 1), f == 'm'});
        return len;
    }
    if (priv)
        return len;
    int mods = count >= 2 ? mods_of(params[1]) : 0;
    int fn = K_NONE;
    switch (f) {
        case 'A': fn = K_UP; break;
        case 'B': fn = K_DOWN; break;
        case 'C': fn = K_RIGHT; break;
        case 'D': fn = K_LEFT; break;
        case 'H': fn = K_HOME; break;
        case 'F': fn = K_END; break;
        case 'E': case 'G': fn = K_KP5; break;
        case 'P': fn = K_F1; break;
        case 'Q': fn = K_F2; break;
        case 'R': fn = K_F3; break;
        case 'S': fn = K_F4; break;
        case 'Z': fn = K_TAB; mods |= M_SHIFT; break;
        case 'a': fn = K_UP; mods |= M_SHIFT; break;  // rxvt's Shift+arrows
        case 'b': fn = K_DOWN; mods |= M_SHIFT; break;
        case 'c': fn = K_RIGHT; mods |= M_SHIFT; break;
        case 'd': fn = K_LEFT; mods |= M_SHIFT; break;
        case 'u':
            *key = kittykey(count ? params[0] : 0, mods);
            return len;
        case '~': case '$': case '^': case '@':
            if (f == '$') mods |= M_SHIFT;
            if (f == '^') mods |= M_CTRL;
            if (f == '@') mods |= M_SHIFT | M_CTRL;
            if (f == '~' && params[0] == 27 && count >= 3) {  // modifyOtherKeys
                *key = kittykey(params[2], mods_of(params[1]));
                return len;
            }
            fn = tildekey(params[0], linux_, &mods);
            break;
        default: break;
    }
    if (fn != K_NONE)
        *key = fnkey(fn, mods);
    return len;
}

size_t KeyDecoder::escape(const char* p, size_t n, DecodedKey* key) {
    *key = {0, 0};
    if (n < 2)
        return 0;
    unsigned char c = static_cast<unsigned char>(p[1]);
    if (c == '[')
        return csi(p, n, key);
    if (c == 'O') {
        if (n < 3)
            return 0;
        return ss3(p, n, key);
    }
    if (c == 0x1B) {
        // Esc Esc: Alt+Esc, or Alt with a sequence (older terminals send Alt+Up so).
        if (n < 3)
            return 0;
        if (p[2] == '[' || p[2] == 'O') {
            size_t m = escape(p + 1, n - 1, key);
            if (m == 0)
                return 0;
            if (key->key) {
                int mods = M_ALT;
                if (key->shift & KF_CTRL) mods |= M_CTRL;
                if (key->shift & KF_LSHIFT) mods |= M_SHIFT;
                // Look the key up again with Alt: find which functional key it was.
                for (int fn = K_UP; fn < K_COUNT; ++fn)
                    for (int col = 0; col < 4; ++col)
                        if (kFnCodes[fn][col] == key->key) {
                            *key = fnkey(fn, mods);
                            return m + 1;
                        }
                *key = {0, 0};
            }
            return m + 1;
        }
        *key = fnkey(K_ESC, M_ALT);
        return 2;
    }
    if (c == '\t' && linux_) {
        *key = fnkey(K_TAB, M_SHIFT);  // the Linux console's Shift+Tab is Esc Tab
        return 2;
    }
    if (c < 0x80) {
        *key = charkey(c, M_ALT);
        return 2;
    }
    uint32_t cp;
    int m = utf8_decode(p + 1, n - 1, &cp);
    if (m == 0)
        return 0;
    return m < 0 ? 1 : 1 + static_cast<size_t>(m);  // Alt with a non-ASCII key: no code
}

void KeyDecoder::feed(const char* bytes, size_t n, std::vector<DecodedKey>& out) {
    buf_.append(bytes, n);
    size_t i = 0;
    while (i < buf_.size()) {
        const char* p = buf_.data() + i;
        size_t left = buf_.size() - i;
        unsigned char b = static_cast<unsigned char>(*p);
        DecodedKey k{0, 0};
        size_t m;
        if (b == 0x1B) {
            m = escape(p, left, &k);
        } else if (b < 0x80) {
            k = charkey(b, 0);
            m = 1;
        } else {
            uint32_t cp;
            int r = utf8_decode(p, left, &cp);
            if (r == 0) {
                m = 0;
            } else if (r < 0) {
                m = 1;
            } else {
                k = unikey(cp, 0);
                m = static_cast<size_t>(r);
            }
        }
        if (m == 0)
            break;
        if (k.key)
            out.push_back(k);
        i += m;
    }
    buf_.erase(0, i);
}

bool reply_prefix(const char* p, size_t n) {
    if (n < 3 || p[0] != 0x1B || p[1] != '[' || p[2] != '?' || n > 64)
        return false;
    for (size_t i = 3; i < n; ++i)
        if (!((p[i] >= '0' && p[i] <= '9') || p[i] == ';'))
            return false;
    return true;
}

bool KeyDecoder::holding_reply() const {
    return expecting_replies() && reply_prefix(buf_.data(), buf_.size());
}

void KeyDecoder::timeout(std::vector<DecodedKey>& out) {
    if (buf_.empty() || holding_reply())
        return;
    if (buf_[0] == 0x1B) {
        if (buf_.size() == 1)
            out.push_back(fnkey(K_ESC, 0));
        else if (buf_.size() == 2 && buf_[1] == 0x1B)
            out.push_back(fnkey(K_ESC, M_ALT));
        else if (buf_.size() == 2)
            out.push_back(charkey(static_cast<unsigned char>(buf_[1]), M_ALT));  // Alt+[ Alt+O
        // a longer unfinished sequence is dropped
    }
    buf_.clear();
}

void ReplyFilter::feed(const char* bytes, size_t n, std::string& pass) {
    std::string data;
    data.swap(held_);
    data.append(bytes, n);
    size_t i = 0, from = 0;
    while (i < data.size()) {
        if (data[i] != 0x1B || i + 2 >= data.size() || data[i + 1] != '[' || data[i + 2] != '?') {
            // A lone ESC or ESC [ at the end passes: keys never start with ESC [ ?, so
            // only the three together are held as the start of an answer.
            ++i;
            continue;
        }
        size_t j = i + 3;
        while (j < data.size() && ((data[j] >= '0' && data[j] <= '9') || data[j] == ';'))
            ++j;
        if (j == data.size()) {
            if (reply_prefix(data.data() + i, j - i)) {
                pass.append(data, from, i - from);
                held_.assign(data, i, std::string::npos);
                return;
            }
            break;
        }
        if (data[j] == 'u' || data[j] == 'c') {
            if (data[j] == 'u')
                kitty_ = std::atoi(data.c_str() + i + 3);
            else
                da_ = true;
            pass.append(data, from, i - from);
            i = from = j + 1;
            continue;
        }
        ++i;
    }
    pass.append(data, from, std::string::npos);
}
