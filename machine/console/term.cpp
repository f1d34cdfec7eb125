#include "machine/console/term.h"

#include "machine/kernel/doskernel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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

const char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b=\x1b[0m\x1b[H\x1b[2J";
const char kQuery[] = "\x1b[?u\x1b[c";
const char kKittyOn[] = "\x1b[>1u";
const char kKittyOff[] = "\x1b[<u";
const char kLeave[] = "\x1b>\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";
// The Linux console has no DECSCUSR (it would print the "q").
const char kLeaveLinux[] = "\x1b>\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
bool linux_console = false;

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
        if (linux_console)
            rawwrite(kLeaveLinux, sizeof kLeaveLinux - 1);
        else
            rawwrite(kLeave, sizeof kLeave - 1);
    }
    if (T.tty)
        tcsetattr(0, TCSAFLUSH, &T.saved);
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
        tcsetattr(0, TCSAFLUSH, &t);
    }
    if (T.owner) {
        rawwrite(kEnter, sizeof kEnter - 1);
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

void on_fatal(int sig) {
    restore();
    run_cleanup();
    dos_sigcleanup();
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

int term_open(int owner) {
    if (T.opened)
        return T.tty;
    T.opened = true;
    T.owner = owner != 0;
    const char* term = std::getenv("TERM");
    linux_console = term && std::strncmp(term, "linux", 5) == 0;
    T.tty = isatty(0) && tcgetattr(0, &T.saved) == 0;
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
    return 0;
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
    struct pollfd p[2] = {{0, POLLIN, 0}, {T.pipe_r, POLLIN, 0}};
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
        ssize_t k = ::read(0, buf, cap);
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

// Terminal types by TERM: the first row that matches decides (a name, or a prefix when
// it ends in '*'). A terminal that cannot address the cursor or take escape sequences
// is refused with the reason; every other is taken as one that follows xterm.
struct TermKind {
    const char* name;
    const char* refused;
    bool linux_console;
    bool line_drawing;  // has the DEC line-drawing set (for a locale without UTF-8)
};
const TermKind kTermKinds[] = {
    {"", "TERM is not set, so the type of this terminal is unknown", false, false},
    {"dumb", "this terminal (TERM=dumb) cannot show a full screen", false, false},
    {"unknown", "the type of this terminal is unknown (TERM=unknown)", false, false},
    {"emacs", "this terminal (TERM=emacs) cannot show a full screen", false, false},
    {"linux*", nullptr, true, true},
    {"*", nullptr, false, true},
};

const TermKind& termkind(const char* term) {
    if (!term)
        term = "";
    for (const TermKind& k : kTermKinds) {
        size_t n = std::strlen(k.name);
        if (n && k.name[n - 1] == '*' ? std::strncmp(term, k.name, n - 1) == 0
                                      : std::strcmp(term, k.name) == 0)
            return k;
    }
    return kTermKinds[sizeof kTermKinds / sizeof kTermKinds[0] - 1];
}

// The locale's character set is UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is
// set names it ("en_US.UTF-8", "C.utf8"); none at all is the C locale, which is not.
bool utf8_locale() {
    const char* loc = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            loc = v;
            break;
        }
    }
    if (!loc)
        return false;
    const char* dot = std::strchr(loc, '.');
    if (!dot)
        return false;
    char cs[16];
    size_t n = 0;
    for (const char* p = dot + 1; *p && *p != '@' && n + 1 < sizeof cs; ++p)
        if (*p != '-' && *p != '_')
            cs[n++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    cs[n] = 0;
    return std::strcmp(cs, "utf8") == 0;
}

}  // namespace

TermProfile term_profile() {
    const TermKind& k = termkind(std::getenv("TERM"));
    TermProfile p{};
    p.refused = k.refused;
    p.linux_console = k.linux_console;
    const char* ct = std::getenv("COLORTERM");
    p.truecolor = ct && (strcasecmp(ct, "truecolor") == 0 || strcasecmp(ct, "24bit") == 0);
    const char* nc = std::getenv("NO_COLOR");
    p.mono = nc && *nc;
    p.glyphs = utf8_locale() ? TERM_GLYPHS_UTF8
                             : k.line_drawing ? TERM_GLYPHS_LINES : TERM_GLYPHS_ASCII;
    return p;
}

bool term_linux_console() {
    return term_profile().linux_console;
}
