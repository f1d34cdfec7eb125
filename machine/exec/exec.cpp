// The machine's load and execute: a host program started from a DOS path, a command
// tail and an environment block, run in the machine's pseudo-terminal (owner and
// headless mode) or on the inherited terminal (tty mode); its end kept for 4Dh.
#include "machine/exec/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"
#include "machine/exec/prestart.h"
#include "machine/exec/resident.h"
#include "machine/dosprog/dosprog.h"

extern char** environ;

namespace {

// The exit status with which a program of the machine says it stayed resident; it
// counts only together with the note the program leaves for its parent (keepnote).
constexpr int kKeepStatus = 251;

// The TERM a program's pseudo-terminal answers to.
constexpr const char* kPtyTerm = "xterm-256color";

unsigned g_retcode = 0;
std::string g_testinput;

// The note a program that stays resident leaves for its parent: a small file named
// after the user, the parent and the program.
std::string keepnote(pid_t parent, pid_t child) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "/tmp/.vantor-keep.%u.%ld.%ld", static_cast<unsigned>(getuid()),
                  static_cast<long>(parent), static_cast<long>(child));
    return buf;
}

// The return code a resident end left, or -1 when the program left no note.
int readkeepnote(pid_t child) {
    std::string path = keepnote(getpid(), child);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int code = -1;
    struct stat st;
    char buf[32] = {};
    if (::fstat(fd, &st) == 0 && st.st_uid == getuid() && S_ISREG(st.st_mode)) {
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        int v;
        if (n > 0 && std::sscanf(buf, "KEEP %d", &v) == 1)
            code = v & 0xFF;
    }
    ::close(fd);
    ::unlink(path.c_str());
    return code;
}

// The 4Dh word for a wait status.
unsigned endcode(int status, pid_t child) {
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        if (sig == SIGINT)
            return TERM_BREAK << 8;
        return (TERM_CRITICAL << 8) | (sig & 0xFF);
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    if (code == kKeepStatus) {
        int kept = readkeepnote(child);
        if (kept >= 0)
            return (TERM_RESIDENT << 8) | static_cast<unsigned>(kept);
    }
    return static_cast<unsigned>(code & 0xFF);
}

int doserr_errno(int e) {
    switch (e) {
    case ENOENT: return DOSERR_NOFILE;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return DOSERR_NOPATH;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return DOSERR_ACCESS;
    case ENOMEM:
    case EAGAIN: return DOSERR_NOMEM;
    case E2BIG: return 10;   // bad environment
    default: return 11;      // bad format: nothing the host can start
    }
}

bool nameis(const std::string& entry, const char* name) {
    size_t n = std::strlen(name);
    return entry.size() >= n && entry[n] == '=' && strncasecmp(entry.c_str(), name, n) == 0;
}

std::string entryname(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Everything the child needs, made before fork (nothing is allocated after it).
struct Prepared {
    std::vector<char*> argv, envp;
    const char* path = nullptr;
    const char* cwd = nullptr;
    int hostfd = -1;    // the host link's channel, not for children
    int fds[3] = {-1, -1, -1};  // what the child's 0, 1, 2 become (-1: unchanged)
    int devnull = -1;           // for a handle on a device such as NUL
    ~Prepared() {
        if (devnull >= 0)
            ::close(devnull);
    }
};

void makeprepared(const ExecLaunch& l, Prepared* p) {
    for (const std::string& a : l.argv)
        p->argv.push_back(const_cast<char*>(a.c_str()));
    p->argv.push_back(nullptr);
    for (const std::string& e : l.envp)
        p->envp.push_back(const_cast<char*>(e.c_str()));
    p->envp.push_back(nullptr);
    p->path = l.hostpath.c_str();
    p->cwd = l.cwd.empty() ? nullptr : l.cwd.c_str();
    if (const char* h = mach_setting("DOSHOST")) {
        char* end;
        long v = std::strtol(h, &end, 10);
        if (end != h && *end == 0 && v > 2 && v < 65536)
            p->hostfd = static_cast<int>(v);
    }
}

// In the child, after fork: the program's own signals, directory and file descriptors.
// Why execve failed goes to errfd, or (a child that shares the caller's memory until
// then) into *errslot.
[[noreturn]] void childexec(const Prepared& p, int errfd, volatile int* errslot = nullptr) {
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A redirected standard handle: move its descriptor out of the way first, so that
    // one dup2 cannot close another's source.
    int tmp[3];
    for (int i = 0; i < 3; ++i)
        tmp[i] = p.fds[i] >= 0 ? ::fcntl(p.fds[i], F_DUPFD_CLOEXEC, 10) : -1;
    for (int i = 0; i < 3; ++i)
        if (tmp[i] >= 0)
            ::dup2(tmp[i], i);
    if (p.hostfd >= 0)
        ::close(p.hostfd);
    if (p.cwd && ::chdir(p.cwd) != 0) {
        // The directory went away: the program starts where the caller is.
    }
    ::execve(p.path, p.argv.data(), p.envp.data());
    int e = errno;
    if (errslot) {
        *errslot = e;
    } else {
        ssize_t n = ::write(errfd, &e, sizeof e);
        (void)n;
    }
    ::_exit(127);
}

// After fork, in the parent: did execve work? 0, or the DOS error after reaping the child.
int execresult(int errrd, pid_t pid) {
    int e = 0;
    ssize_t n;
    do
        n = ::read(errrd, &e, sizeof e);
    while (n < 0 && errno == EINTR);
    ::close(errrd);
    if (n == static_cast<ssize_t>(sizeof e)) {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return doserr_errno(e);
    }
    return 0;
}

// The standard handles the caller redirected (the command processor's < > and pipes):
// a file's descriptor, or /dev/null for a device such as NUL; the console stays the
// child's terminal.
void stdhandles(Prepared* p) {
    for (int h = 0; h < 3; ++h) {
        int fd = dos_hostfd(h);
        if (fd == -2) {
            if (p->devnull < 0)
                p->devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            fd = p->devnull;
        }
        p->fds[h] = fd;
    }
}

// ---------------------------------------------------------------------------
// A run in the machine's pseudo-terminal.
struct PtyRun {
    int master = -1;
    std::string out;   // bytes for the program's terminal: keys, answers to its queries
    bool wrote = false;
};

void pty_queue(const char* bytes, size_t n, void* ctx) {
    static_cast<PtyRun*>(ctx)->out.append(bytes, n);
}

void pty_send(PtyRun& r) {
    while (!r.out.empty()) {
        ssize_t n = ::write(r.master, r.out.data(), r.out.size());
        if (n > 0) {
            r.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            r.out.clear();  // the terminal is gone: nobody reads the keys any more
        break;
    }
}

// The pseudo-terminal programs run in, kept from one program to the next (making one
// costs more than the rest of a start). It is taken again only when nothing holds its
// program's end any more -- no process left behind can write there -- and it starts as a
// new one does: the modes of a new terminal, 80 x 25, nothing queued either way, output
// not stopped.
struct KeptPty {
    int master = -1;
    int slave = -1;   // its program's end, opened while the shell waited for a key
    struct termios modes {};   // a new terminal's, as programs get it
    bool havemodes = false;
};
KeptPty g_pty;

// The kept terminal's program end, opened and made new: the modes of a new terminal,
// 80 x 25, nothing queued either way, output not stopped.
bool reusepty(int master, int* slave) {
#ifdef TIOCGPTPEER
    int s = static_cast<int>(::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (s < 0)
        return false;
    struct winsize ws = {};
    ws.ws_row = VID_ROWS;
    ws.ws_col = VID_COLS;
    int disc = -1;
    struct termios now;
    bool same = ::tcgetattr(s, &now) == 0 && std::memcmp(&now, &g_pty.modes, sizeof now) == 0;
    if (g_pty.havemodes && ::ioctl(s, TIOCGETD, &disc) == 0 && disc == N_TTY &&
        (same || ::tcsetattr(s, TCSANOW, &g_pty.modes) == 0) && ::ioctl(s, TIOCSWINSZ, &ws) == 0 &&
        ::tcflush(s, TCIOFLUSH) == 0 && ::tcflow(s, TCOON) == 0) {
        *slave = s;
        return true;
    }
    ::close(s);
#else
    (void)master;
    (void)slave;
#endif
    return false;
}

bool g_ptyhook = false;   // a terminal has been kept: make it ready while the shell waits

// A DOS program started from a DOS program may start a host program: through here.
int hostexec(const char* path, const char* env, const uint8_t* tail, unsigned* code) {
    EXECPARM pb{env, tail, nullptr, nullptr};
    int err = dos_exec(path, &pb);
    if (!err)
        *code = dos_getretcode();
    return err;
}

// While the shell waits for a key: the kept terminal is made ready for the next program
// then, not when it starts, and so is the program's screen. Nothing holds the terminal
// meanwhile (it is kept only when every holder of its program end has closed it, and the
// shell writes nothing to it between programs), so it is as new when the program starts.
bool g_ahead = false;   // a terminal is made for the first program too
bool takepty(int* master, int* slave);

void readyrun() {
    dosprog_ready();   // and the x86 core for a DOS program
    if (!g_ptyhook && g_ahead) {
        // No terminal kept yet: one for the first program, as one is kept for the next.
        g_ahead = false;
        int m = -1, s = -1;
        if (g_pty.master < 0 && takepty(&m, &s)) {
            g_pty.master = m;
            g_pty.slave = s;
            g_ptyhook = true;
            execscreen_ready();
        }
        if (g_pty.slave >= 0)
            prestart_make(g_pty.slave);
        // The folders the first command is looked for in, the current one and those of
        // PATH, are read now, and so is what its start makes of PATH and the session.
        dos_holdfolders(true);
        dos_noprogram("VNTRNONE");
        if (const char* path = dos_getenv("PATH")) {
            for (const char* p = path; *p;) {
                const char* end = std::strchr(p, ';');
                size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
                if (n > 0 && n < 100) {
                    std::string probe(p, n);
                    if (probe.back() != '\\')
                        probe += '\\';
                    dos_noprogram((probe + "VNTRNONE").c_str());
                }
                p += n;
                if (*p == ';')
                    ++p;
            }
            exec_hostpathvar(path);
        }
        // A start gone through up to the fork, on the command processor's file on the
        // machine's own drive (always ready: no drive is asked for): the first command's
        // start then runs as later ones do, not through code and tables met for the
        // first time.
        const char* comspec = dos_getenv("COMSPEC");
        if (comspec && (comspec[0] == 'Z' || comspec[0] == 'z') && comspec[1] == ':') {
            int attr = 0;
            std::string host, stem = comspec;
            ExecLaunch l;
            size_t dot = stem.rfind('.');
            if (dot != std::string::npos && dot > stem.rfind('\\'))
                dos_noprogram(stem.substr(0, dot).c_str());   // found by its name, as typed
            if (dos_getattr(comspec, &attr) == 0 && dos_tohost(comspec, &host) == 0)
                dosprog_isdos(comspec, host.c_str());
            exec_prepare(comspec, nullptr, kPtyTerm, &l);
        }
        dos_childenv();
        dos_arenaenv();
        resident_childenv();
        dos_holdfolders(false);
        return;
    }
    if (!g_ptyhook)
        return;
    if (g_pty.master >= 0 && g_pty.slave < 0 && !reusepty(g_pty.master, &g_pty.slave)) {
        // It cannot be made new: the next program gets a new one, as it would have.
        ::close(g_pty.master);
        g_pty.master = g_pty.slave = -1;
    }
    execscreen_ready();
    // And the program's process, waiting in its session on that terminal.
    if (g_pty.slave >= 0)
        prestart_make(g_pty.slave);
}

// A terminal for the next program: the kept one, or a new one. Both ends close on exec,
// the master does not block.
bool takepty(int* master, int* slave) {
    if (g_pty.master >= 0) {
        int m = g_pty.master;
        int s = g_pty.slave;
        g_pty.master = g_pty.slave = -1;
        if (s >= 0) {
            *master = m;
            *slave = s;
            return true;
        }
        if (reusepty(m, slave)) {
            *master = m;
            return true;
        }
        ::close(m);
    }
    struct winsize ws = {};
    ws.ws_row = VID_ROWS;
    ws.ws_col = VID_COLS;
    if (::openpty(master, slave, nullptr, nullptr, &ws) != 0)
        return false;
    struct termios t;
    if (::tcgetattr(*slave, &t) == 0) {
        // A terminal as a new one starts, in UTF-8; Ctrl+Z is a character (end of file
        // to DOS programs) and suspends nothing: DOS has no jobs to suspend.
        t.c_iflag |= IUTF8;
        t.c_cc[VSUSP] = _POSIX_VDISABLE;
        if (::tcsetattr(*slave, TCSANOW, &t) == 0) {
            g_pty.modes = t;
            g_pty.havemodes = true;
        }
    }
    ::fcntl(*master, F_SETFD, FD_CLOEXEC);
    ::fcntl(*slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(*master, F_SETFL, ::fcntl(*master, F_GETFL) | O_NONBLOCK);
    return true;
}

// After a program: its terminal is kept when every holder of the program's end has
// closed it (the master then reads end of file), else it goes.
void givebackpty(int master, bool othersclosed) {
    if (othersclosed && g_pty.master < 0) {
        g_pty.master = master;
        g_ptyhook = true;
    } else
        ::close(master);
}

int run_pty(Prepared& p, unsigned* code) {
    int master, slave;
    if (!takepty(&master, &slave))
        return DOSERR_NOHANDLES;

    // The process made while the shell waited for a key, if it is still there: it starts
    // the program while this one makes its screen. It takes this process's descriptors as
    // they are when it starts: the terminal's end is closed here only after that. (The
    // job stays put until the process has been reaped, below.)
    PrestartJob job = {p.path, p.argv.data(), p.envp.data(), p.cwd,
                       {p.fds[0], p.fds[1], p.fds[2]}, p.hostfd};
    pid_t pid = prestart_waiting(slave) ? prestart_go(job) : -1;
    const bool ahead = pid > 0;
    if (!ahead) {
        // The child borrows this process's memory until it has run execve (or failed
        // to): no copy of the address space is made only to be thrown away. It runs
        // nothing but system calls meanwhile, with every signal held off until it has
        // put the program's own signals in place. Why execve failed, if it did, it
        // leaves in execerr.
        volatile int execerr = 0;
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        pid = ::vfork();
        if (pid != 0)
            ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (pid < 0) {
            ::close(master);
            ::close(slave);
            return DOSERR_NOMEM;
        }
        if (pid == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (int i = 0; i < 3; ++i)
                ::dup2(slave, i);
            childexec(p, -1, &execerr);
        }
        ::close(slave);
        slave = -1;
        if (execerr) {
            int st;
            while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            ::close(master);
            return doserr_errno(execerr);
        }
    }
    auto closeslave = [&] {
        if (slave >= 0 && prestart_ownfds()) {
            ::close(slave);
            slave = -1;
        }
    };
    closeslave();

    // The program's screen, made while it starts.
    PtyRun run;
    run.master = master;
    ExecScreen* scr = execscreen_new(pty_queue, &run);
    int mode = mach_mode();
    int infd = mode == MACH_OWNER ? mach_inputfd() : -1;
    // The console's wake-up: a resize of the terminal redraws the program's screen at
    // once, not at the next key.
    int wakefd = mode == MACH_OWNER ? mach_wakefd() : -1;
    if (mode == MACH_OWNER)
        mach_setinputsink(pty_queue, &run);
    std::string testinput;
    if (mode == MACH_HEADLESS)
        testinput.swap(g_testinput);
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    bool open = true, exited = false, pending = false;
    int status = 0;
    long long lastflush = now_ms();
    char buf[65536];
    const int kFrame = 16;  // ms between screen updates while output streams in
    // The keys' plain forms go to the terminal with the program's first update, and after
    // a frame's time at the latest: a program that ends sooner costs no write for them.
    long long keysdue = mode == MACH_OWNER ? lastflush + kFrame : -1;

    auto flush = [&] {
        if (execscreen_flush(scr))
            mach_update();
        pending = false;
        lastflush = now_ms();
    };
    auto drain = [&](size_t budget) {
        while (budget) {
            ssize_t n = ::read(master, buf, std::min(sizeof buf, budget));
            if (n > 0) {
                budget -= static_cast<size_t>(n);
                execscreen_feed(scr, buf, static_cast<size_t>(n));
                pending = true;
                if (!run.wrote) {
                    run.wrote = true;
                    run.out += testinput;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (n < 0 && errno != EAGAIN))
                open = false;  // every holder of the program's terminal has closed it
            break;
        }
    };
    auto reap = [&](int flags) {
        if (exited)
            return;
        int st;
        pid_t w = ::waitpid(pid, &st, flags);
        if (w == pid) {
            exited = true;
            status = st;
        }
    };

    unsigned long kept = mach_residentkept();
    while (!exited) {
        closeslave();
        struct pollfd fds[5];
        int n = 0, im = -1, ii = -1, ip = -1, iw = -1, il = -1;
        int lfd = resident_listenfd();
        if (lfd >= 0) {
            il = n;
            fds[n++] = {lfd, POLLIN, 0};
        }
        if (open) {
            im = n;
            fds[n++] = {master, static_cast<short>(POLLIN | (run.out.empty() ? 0 : POLLOUT)), 0};
        }
        if (infd >= 0) {
            ii = n;
            fds[n++] = {infd, POLLIN, 0};
        }
        if (pidfd >= 0) {
            ip = n;
            fds[n++] = {pidfd, POLLIN, 0};
        }
        if (wakefd >= 0) {
            iw = n;
            fds[n++] = {wakefd, POLLIN, 0};
        }
        int timeout = -1;
        if (pending)
            timeout = static_cast<int>(std::max(0LL, kFrame - (now_ms() - lastflush)));
        if (pidfd < 0 && (timeout < 0 || timeout > 20))
            timeout = 20;
        if (keysdue >= 0) {
            int left = static_cast<int>(std::max(0LL, keysdue - now_ms()));
            if (timeout < 0 || left < timeout)
                timeout = left;
        }
        int held = infd >= 0 ? mach_inputwait() : -1;  // a key half decoded for a resident
        if (held >= 0 && (timeout < 0 || held < timeout))
            timeout = held;
        int r = ::poll(fds, static_cast<nfds_t>(n), timeout);
        if (r < 0 && errno != EINTR)
            break;
        if (keysdue >= 0 && now_ms() >= keysdue) {
            mach_sendkeymodes();
            keysdue = -1;
        }
        if (held >= 0 && mach_inputwait() == 0)
            mach_readinput();
        if (r > 0 && il >= 0 && (fds[il].revents & POLLIN))
            resident_accept();
        if (r > 0) {
            if (im >= 0 && (fds[im].revents & (POLLIN | POLLHUP | POLLERR)))
                drain(256u << 10);  // then see to the keys and the screen
            if ((ii >= 0 && (fds[ii].revents & POLLIN)) ||
                (iw >= 0 && (fds[iw].revents & POLLIN))) {
                // A resident handler sees the screen the user sees.
                if (pending && mach_hasresident())
                    flush();
                mach_readinput();
                if (mach_residentkept() != kept) {
                    kept = mach_residentkept();
                    execscreen_retake(scr);  // the program finds the screen as it was left
                }
                if (infd >= 0)
                    infd = mach_inputfd();  // -1 once the terminal's input has ended
            }
            if (ii >= 0 && (fds[ii].revents & (POLLHUP | POLLERR | POLLNVAL)))
                infd = -1;
            if (iw >= 0 && (fds[iw].revents & (POLLERR | POLLNVAL)))
                wakefd = -1;
            if (open)
                pty_send(run);
            if (ip >= 0 && (fds[ip].revents & POLLIN))
                reap(0);
        }
        if (pidfd < 0)
            reap(WNOHANG);
        if (pending && now_ms() - lastflush >= kFrame)
            flush();
    }
    if (!exited)
        reap(0);
    closeslave();   // it is gone: its copy of the descriptors with it
    if (ahead) {
        int e = 0;
        if (prestart_result(&e) == 0 && e != 0) {
            // The program could not be started: nothing ran, as when the start is made
            // by a fork.
            if (mode == MACH_OWNER)
                mach_setinputsink(nullptr, nullptr);
            if (pidfd >= 0)
                ::close(pidfd);
            ::close(master);
            execscreen_free(scr);
            return doserr_errno(e);
        }
    }
    // Its last words: what it wrote before it ended is still in the terminal. (A
    // program it left running may go on writing: that is not waited for.)
    if (open)
        drain(4u << 20);
    flush();
    if (mode == MACH_OWNER)
        mach_setinputsink(nullptr, nullptr);
    if (pidfd >= 0)
        ::close(pidfd);
    givebackpty(master, !open);
    execscreen_free(scr);
    mach_update();
    *code = endcode(status, pid);
    return 0;
}

// ---------------------------------------------------------------------------
// A run on the inherited terminal: the child is the terminal's foreground job.
int run_tty(Prepared& p, unsigned* code) {
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    bool job = tty >= 0 && ::tcgetpgrp(tty) == ::getpgrp();
    mach_suspend();
    struct termios saved;
    bool havetio = tty >= 0 && ::tcgetattr(tty, &saved) == 0;
    int errp[2];
    if (::pipe2(errp, O_CLOEXEC) != 0) {
        if (tty >= 0)
            ::close(tty);
        mach_resume();
        return DOSERR_NOHANDLES;
    }
    // While the child runs, a Ctrl+C that reaches this process too (no job control)
    // does not end it: the programs of the machine are never ended from the keyboard.
    struct sigaction ign = {}, oldint, oldquit, oldttou;
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &oldint);
    ::sigaction(SIGQUIT, &ign, &oldquit);
    ::sigaction(SIGTTOU, &ign, &oldttou);

    pid_t pid = ::fork();
    if (pid == 0) {
        if (job) {
            ::setpgid(0, 0);
            ::tcsetpgrp(tty, ::getpid());
        }
        childexec(p, errp[1]);
    }
    int err = 0;
    int status = 0;
    if (pid < 0) {
        err = DOSERR_NOMEM;
        ::close(errp[0]);
    } else {
        if (job) {
            ::setpgid(pid, pid);
            ::tcsetpgrp(tty, pid);
        }
        ::close(errp[1]);
        errp[1] = -1;
        err = execresult(errp[0], pid);
        if (!err) {
            for (;;) {
                int st;
                pid_t w = ::waitpid(pid, &st, WUNTRACED);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w == pid && WIFSTOPPED(st)) {
                    // DOS has no jobs to suspend: the program goes on.
                    if (job)
                        ::tcsetpgrp(tty, pid);
                    ::kill(job ? -pid : pid, SIGCONT);
                    continue;
                }
                if (w == pid)
                    status = st;
                break;
            }
        }
    }
    if (errp[1] >= 0)
        ::close(errp[1]);
    if (job)
        ::tcsetpgrp(tty, ::getpgrp());
    if (havetio)
        ::tcsetattr(tty, TCSADRAIN, &saved);
    ::sigaction(SIGINT, &oldint, nullptr);
    ::sigaction(SIGQUIT, &oldquit, nullptr);
    ::sigaction(SIGTTOU, &oldttou, nullptr);
    if (tty >= 0)
        ::close(tty);
    mach_resume();
    if (!err)
        *code = endcode(status, pid);
    return err;
}

}  // namespace

// ---------------------------------------------------------------------------
std::vector<std::string> exec_splitargs(const char* text, size_t n) {
    std::vector<std::string> args;
    std::string cur;
    bool inarg = false, quoted = false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '"') {
            quoted = !quoted;
            inarg = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inarg)
                args.push_back(cur);
            cur.clear();
            inarg = false;
        } else {
            cur += c;
            inarg = true;
        }
    }
    if (inarg)
        args.push_back(cur);
    return args;
}

std::string exec_hostpathvar(const char* dospath) {
    std::string out;
    std::string all = dospath ? dospath : "";
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos)
            end = all.size();
        std::string el = all.substr(pos, end - pos);
        pos = end + 1;
        if (el.empty())
            continue;
        std::string host;
        if (el[0] == '/')
            host = el;
        else if (dos_tohost(el.c_str(), &host) != 0)
            continue;
        while (host.size() > 1 && host.back() == '/')
            host.pop_back();
        if (!out.empty())
            out += ':';
        out += host;
    }
    return out;
}

namespace {

int prepare(const char* path, const EXECPARM* pb, const char* term, ExecLaunch* out) {
    std::string host;
    int err = dos_tohost(path, &host);
    if (err)
        return err;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0)
        return errno == ENOENT ? DOSERR_NOFILE : doserr_errno(errno);
    if (S_ISDIR(st.st_mode) || ::access(host.c_str(), X_OK) != 0)
        return DOSERR_ACCESS;
    out->hostpath = host;

    // The arguments: the program's host name, then the tail split at blanks.
    out->argv.clear();
    size_t slash = host.rfind('/');
    out->argv.push_back(slash == std::string::npos ? host : host.substr(slash + 1));
    if (pb && pb->tail) {
        size_t n = pb->tail[0];
        if (n > 128)
            n = 128;
        const char* t = reinterpret_cast<const char*>(pb->tail + 1);
        const void* cr = std::memchr(t, '\r', n);
        if (cr)
            n = static_cast<size_t>(static_cast<const char*>(cr) - t);
        for (std::string& a : exec_splitargs(t, n))
            out->argv.push_back(std::move(a));
    }

    // The environment: the block in its order (PATH in host form), then the machine's
    // own settings -- which no DOS variable of the same name overrides -- and what the
    // child needs to join this machine session.
    std::vector<std::string> env;
    const bool ownterm = term != nullptr;
    auto add = [&](const std::string& e) {
        if (mach_issetting(e.c_str()))
            return;
        if (nameis(e, "PATH")) {
            env.push_back("PATH=" + exec_hostpathvar(e.c_str() + 5));
            return;
        }
        if (ownterm && (nameis(e, "COLUMNS") || nameis(e, "LINES")))
            return;  // the program's terminal says its size itself
        if (ownterm && nameis(e, "TERM")) {
            if (term)
                env.push_back(std::string("TERM=") + term);
            term = nullptr;  // one TERM only
            return;
        }
        env.push_back(e);
    };
    if (pb && pb->env) {
        for (const char* e = pb->env; *e; e += std::strlen(e) + 1)
            add(e);
    } else {
        for (int i = 0; const char* e = dos_envstr(i); ++i)
            add(e);
    }
    if (term)
        env.push_back(std::string("TERM=") + term);
    std::vector<std::string> mine;
    for (char** e = environ; e && *e; ++e)
        if (mach_issetting(*e) && !nameis(*e, "DOSHOST") && !nameis(*e, "DOSTAIL") &&
            !(ownterm && nameis(*e, "DOSSCREEN")))
            mine.push_back(*e);
    // A program in the machine's pseudo-terminal may ask it for its screen (to draw a
    // DOS program's video memory over it), and so may those it starts on it.
    if (ownterm)
        mine.push_back("DOSSCREEN=1");
    // The machine's own programs get the command tail exactly as DOS passed it, with its
    // quotes and runs of blanks, which the split into arguments cannot keep.
    std::string zdir;
    if (pb && pb->tail && dos_tohost("Z:\\", &zdir) == 0) {
        while (zdir.size() > 1 && zdir.back() == '/')
            zdir.pop_back();
        if (host.compare(0, zdir.size() + 1, zdir + "/") == 0) {
            size_t n = pb->tail[0] > 128 ? 128 : pb->tail[0];
            const char* t = reinterpret_cast<const char*>(pb->tail + 1);
            const void* cr = std::memchr(t, '\r', n);
            if (cr)
                n = static_cast<size_t>(static_cast<const char*>(cr) - t);
            mine.push_back("DOSTAIL=" + std::string(t, n));
        }
    }
    std::vector<std::string> joins = dos_childenv();
    if (std::string arena = dos_arenaenv(); !arena.empty())
        joins.push_back(arena);
    for (const std::string& e : resident_childenv())
        joins.push_back(e);
    for (const std::string& e : joins) {
        std::string name = entryname(e);
        for (size_t i = 0; i < mine.size(); ++i)
            if (entryname(mine[i]) == name) {
                mine.erase(mine.begin() + static_cast<long>(i));
                break;
            }
        mine.push_back(e);
    }
    for (std::string& e : mine)
        env.push_back(std::move(e));
    out->envp = std::move(env);
    out->cwd = dos_hostcwd();
    return 0;
}

}  // namespace

namespace {

// A DOS program (by its content) runs on the machine's x86 core in this process: 0 or a
// DOS error when it was one, -1 when the file is for the host.
void hookwaits() {
    static bool hooked = [] {
        dosprog_sethostexec(hostexec);
        mach_setwaithook(readyrun);
        return true;
    }();
    (void)hooked;
}

int rundos(const char* path, const EXECPARM* pb) {
    hookwaits();
    if (!path || !*path)
        return -1;
    std::string host;
    dos_holdfolders(true);
    int err = dos_tohost(path, &host);
    bool dos = !err && dosprog_isdos(path, host.c_str());
    dos_holdfolders(false);
    if (!dos)
        return -1;
    unsigned code = 0;
    dos_releasefolders();   // the program may change any folder
    // On someone else's terminal the program's screen is drawn there while it runs.
    mach_drawbegin();
    err = dosprog_exec(path, host.c_str(), pb ? pb->env : nullptr, pb ? pb->tail : nullptr,
                       pb ? pb->fcb1 : nullptr, pb ? pb->fcb2 : nullptr, &code);
    mach_drawend();
    if (err)
        return err;
    g_retcode = code;
    return 0;
}

}  // namespace

int exec_prepare(const char* path, const EXECPARM* pb, const char* term, ExecLaunch* out) {
    if (!path || !*path)
        return DOSERR_NOFILE;
    // The program's folder and those on PATH: each looked at once.
    dos_holdfolders(true);
    int err = prepare(path, pb, term, out);
    dos_holdfolders(false);
    return err;
}

int dos_exec(const char* path, const EXECPARM* pb) {
    dos_diskreset();   // the program sees every file as this one wrote it
    if (int err = rundos(path, pb); err >= 0)
        return err;
    int mode = mach_mode();
    bool tty = mode == MACH_TTY;
    ExecLaunch l;
    int err = exec_prepare(path, pb, tty ? nullptr : kPtyTerm, &l);
    if (err)
        return err;
    Prepared p;
    makeprepared(l, &p);
    stdhandles(&p);
    unsigned code = 0;
    dos_releasefolders();   // the program may change any folder
    dos_startchild();
    err = tty ? run_tty(p, &code) : run_pty(p, &code);
    dosprog_arenatouched();
    dos_endchild(!err && (code >> 8) == TERM_RESIDENT);
    resident_accept();  // a program that stayed resident has joined by now
    if (err)
        return err;
    g_retcode = code;
    // The child may have changed drive, directory or clock.
    dos_reloadstate();
    return 0;
}

unsigned dos_getretcode() {
    unsigned c = g_retcode;
    g_retcode = 0;
    return c;
}

void dos_keep(int code) {
    std::string path = keepnote(getppid(), getpid());
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char buf[32];
        int n = std::snprintf(buf, sizeof buf, "KEEP %d\n", code & 0xFF);
        ssize_t w = ::write(fd, buf, static_cast<size_t>(n));
        (void)w;
        ::close(fd);
    }
    mach_exit(kKeepStatus);
}

void exec_droppty() {
    prestart_drop();
    if (g_pty.slave >= 0)
        ::close(g_pty.slave);
    if (g_pty.master >= 0)
        ::close(g_pty.master);
    g_pty.slave = g_pty.master = -1;
}

void exec_testinput(const char* bytes, size_t n) {
    g_testinput.assign(bytes, n);
}

void exec_soon() {
    if (g_pty.slave >= 0)
        prestart_standby(g_pty.slave);
}

void exec_readyahead() {
    g_ahead = true;
    hookwaits();
}
