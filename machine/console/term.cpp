#include "machine/console/term.h"

#include "machine/console/terminfo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <langinfo.h>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>

namespace {

struct Term {
    bool opened = false;
    bool owner = false;
    bool tty = false;  // input is a terminal whose modes we changed
    struct termios saved {};
    volatile sig_atomic_t active = 0;
    volatile sig_atomic_t kitty = 0;
    volatile sig_atomic_t plain = 0;  // keys in their plain forms for a child
    // The keys' forms the terminal was last told: the change to `plain` goes with the
    // next write (or before the next wait for input), so a program that ends before
    // anything is written costs no write for it at all.
    std::atomic<int> sentplain{0};
    int pipe_r = -1, pipe_w = -1;
};

Term T;
int g_infd = 0;  // where the keys come from: the standard input unless told otherwise

const char kQuery[] = "\x1b[?u\x1b[c";
const char kKittyOn[] = "\x1b[>1u";
const char kKittyOff[] = "\x1b[<u";
// What takes the terminal and gives it back, made from its terminfo entry when it is
// opened (the alternate screen and the cursor shape only where the terminal has them), read by the signal handlers.
char g_enter[160];
char g_leave[160];
size_t g_enterlen = 0, g_leavelen = 0;

void makeseqs(const TermProfile& p) {
    std::string e, l;
    if (p.altscreen)
        e += p.smcup;
    e += "\x1b[?7l";
    e += "\x1b=";  // the application keypad is a VT100's: every terminal of the kind takes it
    e += "\x1b[0m\x1b[H\x1b[2J";
    l += "\x1b>";
    l += "\x1b[0m";
    if (p.shapes)
        l += "\x1b[0 q";
    l += "\x1b[?25h\x1b[?7h";
    l += "\x1b[?1006l\x1b[?1003l";   // a DOS program's mouse reports, if it asked for them
    if (p.altscreen)
        l += p.rmcup;
    else
        l += "\x1b[H\x1b[2J";  // no screen of its own to go back to: leave it blank
    g_enterlen = e.size() < sizeof g_enter ? e.size() : 0;
    g_leavelen = l.size() < sizeof g_leave ? l.size() : 0;
    std::memcpy(g_enter, e.data(), g_enterlen);
    std::memcpy(g_leave, l.data(), g_leavelen);
}

void rawwrite(const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(1, s, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                struct pollfd p = {1, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
        s += w;
        n -= static_cast<size_t>(w);
    }
}

// Give the terminal back using only async-signal-safe calls.
void restore() {
    if (!T.active)
        return;
    T.active = 0;
    if (T.owner) {
        if (T.kitty && !T.sentplain)
            rawwrite(kKittyOff, sizeof kKittyOff - 1);
        rawwrite(g_leave, g_leavelen);
    }
    if (T.tty)
        tcsetattr(g_infd, TCSAFLUSH, &T.saved);
}

void take() {
    if (T.active)
        return;
    if (T.tty) {
        struct termios t = T.saved;
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                            ICRNL | IXON | IXOFF);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        if (T.owner) {
            t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
            t.c_cflag |= CS8;
        }
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(g_infd, TCSAFLUSH, &t);
    }
    if (T.owner) {
        rawwrite(g_enter, g_enterlen);
        if (T.plain)
            rawwrite("\x1b>", 2);
        else if (T.kitty)
            rawwrite(kKittyOn, sizeof kKittyOn - 1);
        T.sentplain = T.plain;
    }
    T.active = 1;
}

// The bytes that tell the terminal the keys' forms asked for, when it has not been told
// yet: at most 9, into out; their count.
size_t keymodes(char* out) {
    if (!T.active || !T.owner)
        return 0;
    int want = T.plain;
    if (T.sentplain.exchange(want) == want)
        return 0;
    size_t n = 0;
    auto put = [&](const char* s, size_t k) {
        std::memcpy(out + n, s, k);
        n += k;
    };
    if (want) {
        if (T.kitty)
            put(kKittyOff, sizeof kKittyOff - 1);
        put("\x1b>", 2);
    } else {
        put("\x1b=", 2);
        if (T.kitty)
            put(kKittyOn, sizeof kKittyOn - 1);
    }
    return n;
}

void wake(char why) {
    if (T.pipe_w >= 0) {
        int saved = errno;
        ssize_t r = ::write(T.pipe_w, &why, 1);
        (void)r;
        errno = saved;
    }
}

// Files to remove when a signal ends the program (the clean-up that exit would do).
// Filled in normal context, read by the signal handler: a slot's path and owner are
// written before it is marked used.
enum { CLEANSLOTS = 8 };
struct CleanSlot {
    volatile sig_atomic_t used;
    pid_t owner;  // only the process that registered it removes it (not a forked child)
    char path[PATH_MAX];
};
CleanSlot cleanslots[CLEANSLOTS];

void run_cleanup() {
    pid_t self = getpid();
    for (CleanSlot& s : cleanslots)
        if (s.used && s.owner == self)
            unlink(s.path);
}

void (*sigcleanup)() = nullptr;

void on_fatal(int sig) {
    restore();
    run_cleanup();
    if (sigcleanup)
        sigcleanup();
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_winch(int) {
    wake('W');
}

void on_tstp(int) {
    int saved = errno;
    bool was = T.active;
    restore();
    signal(SIGTSTP, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    raise(SIGTSTP);
    // continued
    struct sigaction sa {};
    sa.sa_handler = on_tstp;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    if (was)
        take();
    wake('C');
    errno = saved;
}

void at_exit() {
    restore();
}

// The signals that end the program: the terminal is given back and the registered
// files removed first. A signal the program was started with ignored (nohup) stays
// ignored. SIGPIPE and SIGXFSZ are ignored instead: the write to a closed pipe or past
// the file-size limit then fails, and the program says so and goes on.
void fatal_handlers() {
    static bool done = false;
    if (done)
        return;
    done = true;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_fatal;
    auto catchunlessignored = [&sa](int sig) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            return;
        sigaction(sig, &sa, nullptr);
    };
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                    SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPWR, SIGIO})
        catchunlessignored(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        catchunlessignored(sig);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        sigaction(sig, &sa, nullptr);
    struct sigaction ign {};
    sigemptyset(&ign.sa_mask);
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, nullptr);
    sigaction(SIGXFSZ, &ign, nullptr);
}

void handlers() {
    static bool done = false;
    if (done)
        return;
    done = true;
    std::atexit(at_exit);
    int p[2];
    if (pipe2(p, O_NONBLOCK | O_CLOEXEC) == 0) {
        T.pipe_r = p[0];
        T.pipe_w = p[1];
    }
    fatal_handlers();
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_winch;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
    sa.sa_handler = on_tstp;
    sa.sa_flags = 0;
    sigaction(SIGTSTP, &sa, nullptr);
}

}  // namespace

void term_setsigcleanup(void (*fn)()) {
    sigcleanup = fn;
}

int term_open(int owner) {
    if (T.opened)
        return T.tty;
    T.opened = true;
    T.owner = owner != 0;
    if (T.owner)
        makeseqs(term_profile());
    T.tty = isatty(g_infd) && tcgetattr(g_infd, &T.saved) == 0;
    handlers();
    take();
    if (T.owner)
        rawwrite(kQuery, sizeof kQuery - 1);
    return T.tty;
}

void term_close() {
    restore();
}

void term_reopen() {
    if (T.opened)
        take();
}

bool term_active() {
    return T.active;
}

void term_enable_kitty() {
    if (T.kitty)
        return;
    T.kitty = 1;
    if (T.active && T.owner && !T.sentplain)
        rawwrite(kKittyOn, sizeof kKittyOn - 1);
}

void term_plain_keys(bool on) {
    T.plain = on;
    if (!T.active || !T.owner)
        T.sentplain = T.plain;   // taking the terminal tells it
}

void term_send_keymodes() {
    char m[16];
    if (size_t k = keymodes(m))
        rawwrite(m, k);
}

void term_write(const char* bytes, size_t n) {
    char m[16];
    size_t k = keymodes(m);
    if (!k) {
        rawwrite(bytes, n);
        return;
    }
    std::string all(m, k);   // one write
    all.append(bytes, n);
    rawwrite(all.data(), all.size());
}

bool term_size(int* cols, int* rows) {
    struct winsize ws {};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        *cols = ws.ws_col;
        *rows = ws.ws_row;
        return true;
    }
    *cols = 80;
    *rows = 25;
    return false;
}

int term_infd() {
    return g_infd;
}

void term_setinfd(int fd) {
    if (!T.opened && fd >= 0)
        g_infd = fd;
}

int term_wakefd() {
    return T.active ? T.pipe_r : -1;
}

int term_cleanup_add(const char* path) {
    if (!path || !*path || std::strlen(path) >= PATH_MAX)
        return -1;
    term_cleanup_remove(path);
    pid_t self = getpid();
    CleanSlot* free_slot = nullptr;
    for (CleanSlot& s : cleanslots) {
        if (!s.used) {
            if (!free_slot)
                free_slot = &s;
            continue;
        }
        // A file that is gone, or one of a process we were forked from, needs no slot.
        struct stat st;
        if (s.owner != self || lstat(s.path, &st) != 0) {
            s.used = 0;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (!free_slot)
                free_slot = &s;
        }
    }
    if (!free_slot)
        return -1;
    std::strcpy(free_slot->path, path);
    free_slot->owner = self;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    free_slot->used = 1;
    fatal_handlers();
    return 0;
}

void term_cleanup_remove(const char* path) {
    if (!path)
        return;
    pid_t self = getpid();
    for (CleanSlot& s : cleanslots)
        if (s.used && s.owner == self && std::strcmp(s.path, path) == 0) {
            s.used = 0;
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
}

int term_wait(int timeout_ms, char* buf, size_t cap, size_t* got) {
    *got = 0;
    term_send_keymodes();   // what comes in from here on is in the forms asked for
    struct pollfd p[2] = {{g_infd, POLLIN, 0}, {T.pipe_r, POLLIN, 0}};
    int n = ::poll(p, T.pipe_r >= 0 ? 2 : 1, timeout_ms);
    if (n < 0)
        return 0;  // interrupted: the caller looks again
    int r = 0;
    if (T.pipe_r >= 0 && (p[1].revents & POLLIN)) {
        char why[16];
        ssize_t k;
        while ((k = ::read(T.pipe_r, why, sizeof why)) > 0)
            for (ssize_t i = 0; i < k; ++i)
                r |= why[i] == 'W' ? TERM_RESIZED : TERM_CONTINUED;
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t k = ::read(g_infd, buf, cap);
        if (k > 0) {
            *got = static_cast<size_t>(k);
            r |= TERM_INPUT;
        } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
            r |= TERM_EOF;
        }
    }
    return r;
}

namespace {

// Terminal types by TERM that are refused whatever terminfo says (a name, or a prefix
// when it ends in '*'); every other is asked of terminfo, and one that cannot move its
// cursor is refused as well.
struct TermKind {
    const char* name;
    const char* refused;
};
const TermKind kRefused[] = {
    {"", "TERM is not set, so the type of this terminal is unknown"},
    {"dumb", "this terminal (TERM=dumb) cannot show a full screen"},
    {"unknown", "the type of this terminal is unknown (TERM=unknown)"},
    {"emacs", "this terminal (TERM=emacs) cannot show a full screen"},
};

const char* refusedkind(const char* term) {
    for (const TermKind& k : kRefused) {
        size_t n = std::strlen(k.name);
        if (n && k.name[n - 1] == '*' ? std::strncmp(term, k.name, n - 1) == 0
                                      : std::strcmp(term, k.name) == 0)
            return k.refused;
    }
    return nullptr;
}

// The locale's character set is UTF-8, as the C library's locale says it
// (setlocale from LC_ALL, LC_CTYPE and LANG, then nl_langinfo(CODESET)). The program's
// own locale is put back as it was.
bool utf8_locale() {
    const char* was = setlocale(LC_CTYPE, nullptr);
    std::string saved = was ? was : "C";
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "")) {
        const char* cs = nl_langinfo(CODESET);
        utf8 = cs && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
    }
    setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

// The caps of the last TERM asked for: terminfo is read once per name.
std::mutex g_capsmutex;
std::string g_capsterm;
TermCaps g_caps{};
bool g_capsknown = false;

TermCaps caps_of(const char* term) {
    std::lock_guard<std::mutex> lk(g_capsmutex);
    if (!g_capsknown || g_capsterm != term) {
        g_caps = terminfo_caps(term);
        g_capsterm = term;
        g_capsknown = true;
    }
    return g_caps;
}

}  // namespace

TermProfile term_profile() {
    const char* term = std::getenv("TERM");
    if (!term)
        term = "";
    TermProfile p{};
    p.refused = refusedkind(term);
    TermCaps caps = p.refused ? TermCaps{} : caps_of(term);
    if (!p.refused && caps.known && !caps.addressing)
        p.refused = "this terminal cannot move its cursor, so it cannot show a full screen";
    p.linux_console = std::strncmp(term, "linux", 5) == 0;
    const char* ct = std::getenv("COLORTERM");
    const char* nc = std::getenv("NO_COLOR");
    p.colours = caps.colours;
    p.truecolor = caps.colours >= 8 &&
                  ct && (strcasecmp(ct, "truecolor") == 0 || strcasecmp(ct, "24bit") == 0);
    p.mono = (nc && *nc) || caps.colours < 8;
    p.altscreen = caps.altscreen;
    std::memcpy(p.smcup, caps.smcup, sizeof p.smcup);
    std::memcpy(p.rmcup, caps.rmcup, sizeof p.rmcup);
    p.shapes = caps.shapes && !p.linux_console;
    p.glyphs = utf8_locale() ? TERM_GLYPHS_UTF8
                             : caps.linedrawing ? TERM_GLYPHS_LINES : TERM_GLYPHS_ASCII;
    return p;
}

bool term_linux_console() {
    const char* term = std::getenv("TERM");
    return term && std::strncmp(term, "linux", 5) == 0;
}

bool term_locale_utf8() {
    return utf8_locale();
}
