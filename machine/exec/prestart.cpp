// A program's process made ahead while the shell waits for a key (see prestart.h).
#include "machine/exec/prestart.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#if defined(__x86_64__) && defined(__linux__)

namespace {

// What the waiting process and the shell share. The process reads it only while the
// shell waits for it (after `go`, until it has run execve or ended).
struct Shared {
    int go = 0;           // 0 wait, 1 start the job, 2 end, 3 stand by (a start comes)
    pid_t tid = 0;        // its pid while it runs in this memory; 0 once it has left it
    int own = 0;          // it has its own descriptors now
    int started = 0;      // it went as far as execve
    int err = 0;          // why execve failed
    int slave = -1;
    pid_t owner = 0;      // the shell that made it
    const PrestartJob* job = nullptr;
};
Shared g;
pid_t g_pid = -1;         // the waiting process, or -1
void* g_stack = nullptr;
constexpr size_t kStack = 64 << 10;
// How long a process told to stand by watches for its start, in time-stamp counts (a
// few milliseconds at the clock rates of today): more than a search and a start take.
constexpr unsigned long long kStandby = 8ull << 20;

// A system call without the C library: the waiting process shares the caller's thread
// area, so it must not touch errno or anything else of the library's.
[[gnu::always_inline]] inline long sys(long n, long a = 0, long b = 0, long c = 0, long d = 0) {
    long ret;
    register long r10 asm("r10") = d;
    asm volatile("syscall"
                 : "=a"(ret)
                 : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10)
                 : "rcx", "r11", "memory");
    return ret;
}

// The kernel's form of a signal action.
struct KAction {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
};

// The waiting process. Every signal is held off from its start (the shell holds them
// all around the clone) until execve, and each is put back to its default first, so
// nothing of the shell's ever runs here.
__attribute__((no_sanitize("address", "undefined"))) int waiter(void*) {
    KAction dfl = {reinterpret_cast<void*>(SIG_DFL), 0, nullptr, 0};
    for (long sig = 1; sig <= 64; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&dfl), 0, 8);
    sys(SYS_setsid);
    sys(SYS_ioctl, g.slave, TIOCSCTTY, 0);
    sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
    if (sys(SYS_getppid) != g.owner)
        sys(SYS_exit, 0);   // the shell went before it could say so
    for (;;) {
        int v = __atomic_load_n(&g.go, __ATOMIC_ACQUIRE);
        if (v == 1 || v == 2)
            break;
        if (v == 3) {
            // A start is on its way: watched for without sleeping, for a while, so that
            // it is seen at once; then back to sleep unless it has come.
            unsigned long long until = __builtin_ia32_rdtsc() + kStandby;
            while (__atomic_load_n(&g.go, __ATOMIC_ACQUIRE) == 3 && __builtin_ia32_rdtsc() < until)
                __builtin_ia32_pause();
            int three = 3;
            __atomic_compare_exchange_n(&g.go, &three, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
            continue;
        }
        sys(SYS_futex, reinterpret_cast<long>(&g.go), FUTEX_WAIT_PRIVATE, 0, 0);
    }
    if (__atomic_load_n(&g.go, __ATOMIC_ACQUIRE) != 1)
        sys(SYS_exit, 0);
    // The descriptors, folder and umask the shell has now, as its own.
    sys(SYS_unshare, CLONE_FILES | CLONE_FS);
    __atomic_store_n(&g.own, 1, __ATOMIC_RELEASE);
    sys(SYS_prctl, PR_SET_PDEATHSIG, 0);
    const PrestartJob& j = *g.job;
    for (long i = 0; i < 3; ++i)
        sys(SYS_dup2, g.slave, i);
    // A redirected standard handle: moved out of the way first, so that one dup2 cannot
    // close another's source.
    long tmp[3];
    for (int i = 0; i < 3; ++i)
        tmp[i] = j.fds[i] >= 0 ? sys(SYS_fcntl, j.fds[i], F_DUPFD_CLOEXEC, 10) : -1;
    for (long i = 0; i < 3; ++i)
        if (tmp[i] >= 0)
            sys(SYS_dup2, tmp[i], i);
    if (j.hostfd >= 0)
        sys(SYS_close, j.hostfd);
    if (j.cwd)
        sys(SYS_chdir, reinterpret_cast<long>(j.cwd));   // gone: it starts where the shell is
    unsigned long none = 0;
    sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, 8);
    __atomic_store_n(&g.started, 1, __ATOMIC_RELEASE);
    long r = sys(SYS_execve, reinterpret_cast<long>(j.path), reinterpret_cast<long>(j.argv),
                 reinterpret_cast<long>(j.envp));
    __atomic_store_n(&g.err, static_cast<int>(-r), __ATOMIC_RELEASE);
    sys(SYS_exit, 127);
    return 127;
}

void reap(pid_t pid) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

// Until the process has left this memory: it ran execve or ended.
void waitgone() {
    for (;;) {
        pid_t t = __atomic_load_n(&g.tid, __ATOMIC_ACQUIRE);
        if (t == 0)
            return;
        // The kernel clears the word and wakes it as a shared futex.
        ::syscall(SYS_futex, &g.tid, FUTEX_WAIT, t, nullptr, nullptr, 0);
    }
}

bool mine() {
    return g_pid > 0 && g.owner == ::getpid();
}

}  // namespace

bool prestart_make(int slave) {
    if (mine()) {
        if (g.slave == slave && __atomic_load_n(&g.tid, __ATOMIC_ACQUIRE) == g_pid)
            return true;
        prestart_drop();
    }
    g_pid = -1;
    if (!g_stack) {
        void* s = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (s == MAP_FAILED)
            return false;
        g_stack = s;
    }
    g.go = 0;
    g.started = 0;
    g.err = 0;
    g.slave = slave;
    g.owner = ::getpid();
    g.job = nullptr;
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::clone(waiter, static_cast<char*>(g_stack) + kStack,
                        CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_PARENT_SETTID |
                            CLONE_CHILD_CLEARTID | SIGCHLD,
                        nullptr, &g.tid, nullptr, &g.tid);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0)
        return false;
    g_pid = pid;
    return true;
}

bool prestart_waiting(int slave) {
    return mine() && g.slave == slave;
}

pid_t prestart_go(const PrestartJob& job) {
    if (!mine())
        return -1;
    pid_t pid = g_pid;
    g_pid = -1;
    if (__atomic_load_n(&g.tid, __ATOMIC_ACQUIRE) != pid) {
        reap(pid);   // it went meanwhile (killed from outside)
        return -1;
    }
    g.job = &job;
    g.err = 0;
    g.own = 0;
    g.started = 0;
    __atomic_store_n(&g.go, 1, __ATOMIC_RELEASE);
    ::syscall(SYS_futex, &g.go, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    return pid;
}

void prestart_standby(int slave) {
    if (!mine() || g.slave != slave)
        return;
    int zero = 0;
    if (__atomic_compare_exchange_n(&g.go, &zero, 3, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        ::syscall(SYS_futex, &g.go, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool prestart_ownfds() {
    return __atomic_load_n(&g.own, __ATOMIC_ACQUIRE) || __atomic_load_n(&g.tid, __ATOMIC_ACQUIRE) == 0;
}

int prestart_result(int* err) {
    waitgone();   // reaped: it has left long since
    *err = __atomic_load_n(&g.err, __ATOMIC_ACQUIRE);
    return __atomic_load_n(&g.started, __ATOMIC_ACQUIRE) ? 0 : -1;
}

void prestart_drop() {
    if (!mine()) {
        g_pid = -1;   // not this process's (or none)
        return;
    }
    pid_t pid = g_pid;
    g_pid = -1;
    __atomic_store_n(&g.go, 2, __ATOMIC_RELEASE);
    ::syscall(SYS_futex, &g.go, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    waitgone();
    reap(pid);
}

#else

bool prestart_make(int) { return false; }
bool prestart_waiting(int) { return false; }
void prestart_standby(int) {}
pid_t prestart_go(const PrestartJob&) { return -1; }
bool prestart_ownfds() { return true; }
int prestart_result(int* err) {
    *err = 0;
    return -1;
}
void prestart_drop() {}

#endif
