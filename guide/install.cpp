// The guide's installer: it checks that it can run, refuses to load twice, turns the
// user's DOS prompt into the pattern by which the resident part knows a command line,
// lays out the resident data, hooks the keyboard and stays resident.
#include "guide/install.h"

#include <cstdio>
#include <getopt.h>

#include <cstring>

#include "guide/helpdata.h"
#include "guide/helpfmt.h"
#include "guide/popup.h"
#include "guide/resdata.h"
#include "machine/console/console.h"
#include "machine/exec/boot.h"
#include "machine/exec/exec.h"
#include "machine/exec/resident.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"

namespace {

const char kPcjr[] = "\r\nThe standard version of KELDA will not\r\nrun on the PCJr - sorry\r\n";
const char kDos1[] = "\r\nKELDA will not run under DOS 1.0 or 1.1 - sorry";
const char kAlready[] = "\r\nKELDA already in memory: Hold down Alt and press enter.\r\n";
const char kRefused[] = "KELDA NOT installed: e or p meta character in last prompt line";
// Written character by character up to the '&': it holds '$'.
const char kSolution[] =
    "\r\n\nSOLUTION: Create multi-line prompt by adding $_$n$g\r\n"
    "          to prompt in AUTOEXEC.BAT file.\r\n&";
const char kEnter[] = "\r\n\n TO ENTER KELDA: Hold down Alt and press enter\r\n";

const char kVersion[] = "kelda 1.0";
const char kHelp[] =
    "Usage: kelda [-h | --help | --version]\n"
    "\n"
    "Kelda, a resident guide to DOS commands. Started from a Linux shell it starts a\n"
    "machine session with the guide resident and gives the DOS prompt (Z:\\COMMAND.COM);\n"
    "EXIT there ends the session. Started within a session (at COMMAND.COM's prompt or\n"
    "the shell's typing line) it stays resident in that session.\n"
    "\n"
    "Type a command, hold down Alt and press Enter: the command's syntax and an\n"
    "explanation of each part. In the pop-up: Right/Space and Left/Backspace step\n"
    "through the parts, PgUp/PgDn through the commands, F1-F7 show help pages, F8 the\n"
    "index of commands, Esc gives the screen back, Alt+Esc keeps the help on screen.\n"
    "\n"
    "Exit codes: 0 installed (or already resident), 9 when the last line of PROMPT\n"
    "holds $e or $p, which cannot be matched against the screen.\n";

// What 0 (any one character) stands in for in the $D and $T texts (and the number of $V).
const uint8_t kDate[14] = {0, 0, 0, 0, 0, 0, '-', 0, 0, '-', 0, 0, 0, 0};
const uint8_t kTime[11] = {0, 0, ':', 0, 0, ':', 0, 0, '.', 0, 0};

// DOS function 09h: the text up to its end (a '$' never occurs in these texts).
void say(const char* s) {
    dos_conputs(s);
}

const char* envvalue(const char* name) {
    size_t n = std::strlen(name);
    for (int i = 0; const char* e = dos_envstr(i); ++i)
        if (std::strncmp(e, name, n) == 0 && e[n] == '=')
            return e + n + 1;
    return nullptr;
}

// The installation banner: a framed title on rows 2 to 9, columns 5 to 73.
const char* const kBanner[8] = {
    "",
    "  K E L D A",
    "  a resident guide to DOS commands",
    "",
    "  At the DOS prompt type a command, then hold down Alt and press",
    "  Enter: its syntax and what each part of it means.",
    "",
    "",
};

void bannerline(int r, uint8_t* line) {
    const int w = 73 - 5 + 1;
    std::memset(line, ' ', w);
    line[0] = r == 0 ? 0xC9 : r == 7 ? 0xC8 : 0xBA;
    line[w - 1] = r == 0 ? 0xBB : r == 7 ? 0xBC : 0xBA;
    if (r == 0 || r == 7)
        std::memset(line + 1, 0xCD, w - 2);
    else
        std::memcpy(line + 2, kBanner[r], std::strlen(kBanner[r]));
}

void banner() {
    const int w = 73 - 5 + 1;
    uint8_t line[w];
    if (mach_mode() == MACH_TTY) {
        say("\x1b[H\x1b[2J\r\n\r\n");
        for (int r = 0; r < 8; ++r) {
            bannerline(r, line);
            say("     ");
            dos_conwrite(reinterpret_cast<const char*>(line), w);
            say("\r\n");
        }
        return;
    }
    bios_setcursorpos(0, 0);
    bios_scroll(1, 0, 0x07, 0, 0, 24, 79);
    bios_scroll(1, 0, 0x0F, 2, 5, 9, 73);
    uint8_t* v = vram();
    for (int r = 0; r < 8; ++r) {
        bannerline(r, line);
        for (int c = 0; c < w; ++c)
            v[2 * ((2 + r) * VID_COLS + 5 + c)] = line[c];
    }
    bios_setcursorpos(10, 0);
}

// Start the session's command processor, interactive.
int runcomspec() {
    const char* comspec = envvalue("COMSPEC");
    if (!comspec || !*comspec)
        comspec = "Z:\\COMMAND.COM";
    static const uint8_t tail[2] = {0, '\r'};
    EXECPARM pb = {nullptr, tail, nullptr, nullptr};
    int err = dos_exec(comspec, &pb);
    if (err) {
        say("\r\nKELDA: cannot start the command processor ");
        say(comspec);
        say("\r\n");
        return 1;
    }
    return 0;
}

}  // namespace

int kelda_promptpat(const char* value, uint8_t* out, int* len) {
    *len = 0;
    out[0] = 0;
    out[1] = '>';
    if (!value || !*value) {   // PROMPT= alone is no PROMPT
        *len = 2;
        return 0;
    }
    // The last line the prompt shows: after the last $_.
    size_t n = std::strlen(value);
    const char* line = value;
    for (size_t i = 0; i + 1 < n; ++i)
        if (value[i] == '$') {
            if (value[i + 1] == '_')
                line = value + i + 2;
            ++i;
        }
    if (line != value && *line == 0) {
        *len = 2;
        return 0;
    }
    int k = 0;
    auto add = [&](const uint8_t* b, int m) {
        for (int i = 0; i < m && k < PAT_MAX; ++i)
            out[k++] = b[i];
    };
    for (const char* p = line; *p; ++p) {
        if (*p != '$') {
            add(reinterpret_cast<const uint8_t*>(p), 1);
            continue;
        }
        char c = p[1];
        if (c == 0)
            break;
        ++p;
        uint8_t one;
        switch (c >= 'a' && c <= 'z' ? c - 32 : c) {
        case '$': one = '$'; add(&one, 1); break;
        case 'G': one = '>'; add(&one, 1); break;
        case 'L': one = '<'; add(&one, 1); break;
        case 'B': one = '|'; add(&one, 1); break;
        case 'Q': one = '='; add(&one, 1); break;
        case 'N': one = 0; add(&one, 1); break;
        case 'D': add(kDate, sizeof kDate); break;
        case 'T': add(kTime, sizeof kTime); break;
        case 'V': {
            // As the prompt shows it: the machine's own words, the number, a blank.
            add(reinterpret_cast<const uint8_t*>(DOS_VERSIONTEXT),
                static_cast<int>(sizeof DOS_VERSIONTEXT - 1));
            static const uint8_t num[6] = {0, 0, '.', 0, 0, ' '};
            add(num, 6);
            break;
        }
        case 'H':
            if (k > 0)
                --k;
            break;
        case 'E':
        case 'P': return -1;
        default: break;
        }
    }
    *len = k;
    return 0;
}

int kelda_resident() {
    unsigned psp = dos_pspseg();
    for (unsigned p = psp - 2; p >= 1 && p < psp; --p) {  // down to paragraph 1
        const uint8_t* m = dos_segptr(p);
        if (!m || m[0] != 'M' || static_cast<unsigned>(m[1] | (m[2] << 8)) != p + 1)
            continue;
        if (help_word(m + 0x110) == RES_SIGNATURE)
            return 1;
    }
    return 0;
}

unsigned kelda_layout(uint8_t* ds, const uint8_t* pat, int patlen) {
    std::memcpy(ds, help_image, help_imagesize);
    res.ds = ds;
    res.save = help_imagesize;
    res.vars = res.save + RES_SAVE;
    res.pattern = res.vars + static_cast<unsigned>(sizeof(KVars));
    KVars* k = kv();
    std::memset(k, 0, sizeof *k);
    k->current = static_cast<uint16_t>(help_indexoff + 2);
    k->patlen = static_cast<uint16_t>(patlen);
    std::memcpy(ds + res.pattern, pat, static_cast<size_t>(patlen));
    // The page records behind the pattern: the placeholder once, then each slot's.
    unsigned end = res.pattern + static_cast<unsigned>(patlen);
    auto copy = [&](int rec) {
        const uint8_t* r = help_pagerecs + help_pageoff[rec];
        unsigned size = PAGE_HEAD + r[9] * r[10];
        std::memcpy(ds + end, r, size);
        unsigned at = end;
        end += size;
        return at;
    };
    unsigned placeholder = copy(0);
    for (int s = 0; s < PAGE_SLOTS; ++s)
        k->pagetab[s] = static_cast<uint16_t>(help_slots[s] == 0 ? placeholder : copy(help_slots[s]));
    k->resend = static_cast<uint16_t>(end);
    return end;
}

int kelda_main(int argc, char** argv) {
    static const struct option longopts[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    static const char usageline[] = "Usage: kelda [-h | --help | --version]\n";
    opterr = 1;
    optind = 1;
    int what = 0, opt;
    while ((opt = getopt_long(argc, argv, "h", longopts, nullptr)) != -1) {
        if (opt == '?') {
            std::fputs(usageline, stderr);
            return 2;
        }
        if (!what)
            what = opt;
    }
    if (optind < argc) {
        std::fprintf(stderr, "kelda: unexpected argument '%s'\n%s", argv[optind], usageline);
        return 2;
    }
    if (what == 'h') {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (what == 'V') {
        std::puts(kVersion);
        return 0;
    }
    // Within a session the guide writes on the terminal of the program that started it;
    // from a Linux shell it owns the terminal for the session it starts, unless it only
    // has a refusal to give.
    uint8_t pat[PAT_MAX];
    int patlen;
    int refused = kelda_promptpat(envvalue("PROMPT"), pat, &patlen);
    bool first = !dos_sessionchild();
    if (first)
        mach_requireterminal();  // the session it would begin needs one
    bool cannot = bios_machineid() == 0xFD || dos_major() < 2 || refused != 0;
    mach_start(first && !cannot ? MACH_OWNER : MACH_TTY);
    // A session the guide begins boots as a PC does; the PROMPT the boot file leaves is
    // the one the guide must read.
    if (first && mach_boot())
        refused = kelda_promptpat(envvalue("PROMPT"), pat, &patlen);

    if (bios_machineid() == 0xFD) {
        say(kPcjr);
        return 0;
    }
    if (dos_major() < 2) {
        say(kDos1);
        return 0;
    }
    if (kelda_resident()) {
        say(kAlready);
        return 0;
    }
    banner();
    if (refused) {
        say(kRefused);
        for (const char* p = kSolution; *p != '&'; ++p)
            dos_conout(*p);
        return 9;
    }
    uint8_t* block = dos_segptr(dos_pspseg());
    std::memset(block + RES_CODE, 0x90, RES_CODESIZE);
    block[RES_CODE] = RES_SIGNATURE & 0xFF;       // push ax
    block[RES_CODE + 1] = RES_SIGNATURE >> 8;     // push ds
    unsigned end = kelda_layout(block + RES_DATAPARA * 16, pat, patlen);
    say(kEnter);
    dos_vector old = dos_getvect(0x09);
    std::memcpy(&kv()->oldvec, &old, sizeof old);
    dos_setvect(0x09, reinterpret_cast<dos_vector>(kelda_key));
    unsigned bytes = (RES_DATAPARA + 1) * 16 + end;
    dos_keepresident((bytes + 15) / 16, 0);
    // The session's first program goes on: the command processor, with the guide in
    // force; its end ends the session.
    return runcomspec();
}
