// Resident programs of a machine session: the link between the console owner and the
// processes of the programs that stayed resident.
#include "machine/exec/resident.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "machine/console/console.h"
#include "machine/exec/exec.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"

namespace {

// One message each way: a key offered ('K', with the screen the user sees), a key typed
// while the handler holds one ('k'), a screen to show ('S'), the handler done ('D',
// with the screen it leaves and whether it kept the key).
struct ResMsg {
    char type;
    uint8_t shift;
    uint8_t vmode;
    uint8_t row, col;
    uint8_t kept;
    uint16_t key;
    uint8_t screen[VID_BYTES];
};

struct Link {
    int fd;
};

int g_listen = -1;
std::string g_name;             // the abstract socket's name, without its leading NUL
std::vector<Link> g_links;      // resident processes, the first connected first
int g_busy = -1;                // the link whose handler holds a key
bool g_proxy = false;

void takescreen(ResMsg& m) {
    int row, col;
    bios_getcursor(&row, &col, nullptr, nullptr);
    m.row = static_cast<uint8_t>(row);
    m.col = static_cast<uint8_t>(col);
    m.vmode = static_cast<uint8_t>(bios_getmode(nullptr, nullptr));
    m.shift = bios_shiftflags();
    std::memcpy(m.screen, vram(), VID_BYTES);
}

void showscreen(const ResMsg& m) {
    std::memcpy(vram(), m.screen, VID_BYTES);
    bios_setcursorpos(m.row, m.col);  // updates the terminal
}

bool sendmsg_all(int fd, const ResMsg& m) {
    for (;;) {
        ssize_t n = ::send(fd, &m, sizeof m, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(sizeof m))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// 1 a message, 0 the other side has gone.
int recvmsg_one(int fd, ResMsg& m) {
    for (;;) {
        ssize_t n = ::recv(fd, &m, sizeof m, 0);
        if (n == static_cast<ssize_t>(sizeof m))
            return 1;
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

void droplink(size_t i) {
    ::close(g_links[i].fd);
    g_links.erase(g_links.begin() + static_cast<long>(i));
}

// The owner's side: offer a key to one resident process and serve it until its handler
// is done. Returns 1 when it kept the key.
int offer(size_t i, uint16_t key) {
    ResMsg m{};
    m.type = 'K';
    m.key = key;
    takescreen(m);
    int fd = g_links[i].fd;
    if (!sendmsg_all(fd, m)) {
        droplink(i);
        return 0;
    }
    g_busy = fd;
    int kept = 0;
    for (;;) {
        struct pollfd p[3];
        int n = 0;
        p[n++] = {fd, POLLIN, 0};
        int in = mach_inputfd(), wake = mach_wakefd();
        if (in >= 0)
            p[n++] = {in, POLLIN, 0};
        if (wake >= 0)
            p[n++] = {wake, POLLIN, 0};
        int r = ::poll(p, static_cast<nfds_t>(n), mach_inputwait());
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0 || (n > 1 && (p[1].revents & POLLIN)) || (n > 2 && (p[2].revents & POLLIN)))
            mach_readinput();  // keys typed now go to the handler (busy)
        if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ResMsg a;
            if (!recvmsg_one(fd, a)) {
                g_busy = -1;
                for (size_t j = 0; j < g_links.size(); ++j)
                    if (g_links[j].fd == fd) {
                        droplink(j);
                        break;
                    }
                return 0;
            }
            if (a.type == 'S')
                showscreen(a);
            else if (a.type == 'D') {
                kept = a.kept;
                if (kept)
                    showscreen(a);
                break;
            }
        }
    }
    g_busy = -1;
    return kept;
}

// The owner's resident handler standing for every resident process, the last
// connected first.
int proxy(uint16_t key) {
    if (g_busy >= 0) {
        ResMsg m{};
        m.type = 'k';
        m.key = key;
        m.shift = bios_shiftflags();
        sendmsg_all(g_busy, m);
        return 1;
    }
    for (size_t i = g_links.size(); i-- > 0;)
        if (offer(i, key))
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// The resident process's side.
int g_owner = -1;

[[noreturn]] void ownergone() {
    ::_exit(0);  // the session has ended: so does its resident program
}

// Bring the owner's screen into this process's video memory.
void loadscreen(const ResMsg& m) {
    int mode = m.vmode == 7 ? 7 : 3;
    if (bios_getmode(nullptr, nullptr) != mode)
        bios_setmode(mode);
    std::memcpy(vram(), m.screen, VID_BYTES);
    bios_setcursorpos(m.row, m.col);
}

// The handler waits for a key: show the owner what it drew, then take the next key.
void waitkey() {
    ResMsg s{};
    s.type = 'S';
    takescreen(s);
    if (!sendmsg_all(g_owner, s))
        ownergone();
    ResMsg m;
    if (!recvmsg_one(g_owner, m))
        ownergone();
    mach_deliverkey(m.key, m.shift);
}

[[noreturn]] void serve() {
    mach_setidlehook(waitkey);
    for (;;) {
        ResMsg m;
        if (!recvmsg_one(g_owner, m))
            ownergone();
        if (m.type != 'K')
            continue;
        loadscreen(m);
        unsigned long before = mach_residentkept();
        mach_deliverkey(m.key, m.shift);
        ResMsg d{};
        d.type = 'D';
        d.kept = mach_residentkept() != before;
        // A key the handlers passed on is the owner's, not this process's.
        uint16_t k;
        while (bios_keyready(&k))
            (void)bios_readkey();
        takescreen(d);
        if (!sendmsg_all(g_owner, d))
            ownergone();
    }
}

int connectowner(const char* name) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    size_t n = std::strlen(name);
    if (n + 1 > sizeof a.sun_path) {
        ::close(fd);
        return -1;
    }
    std::memcpy(a.sun_path + 1, name, n);
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    // The screen goes only to the user's own console owner.
    struct ucred cr = {};
    socklen_t l = sizeof cr;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &l) != 0 || cr.uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int resident_listenfd() {
    return g_listen;
}

void resident_accept() {
    if (g_listen < 0)
        return;
    for (;;) {
        int fd = ::accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Only the user's own programs join the session.
        struct ucred cr = {};
        socklen_t l = sizeof cr;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &l) != 0 || cr.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        g_links.push_back({fd});
        if (!g_proxy) {
            g_proxy = true;
            mach_addresident(proxy);
        }
    }
}

std::vector<std::string> resident_childenv() {
    std::vector<std::string> env;
    if (const char* inh = mach_setting("DOSRESIDENT")) {
        env.push_back(std::string("DOSRESIDENT=") + inh);
        return env;
    }
    if (mach_mode() != MACH_OWNER)
        return env;
    if (g_listen < 0) {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return env;
        std::random_device rd;
        char name[64];
        std::snprintf(name, sizeof name, "vantor-resident-%d-%08x", static_cast<int>(::getpid()),
                      rd());
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        size_t n = std::strlen(name);
        std::memcpy(a.sun_path + 1, name, n);
        socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 8) != 0) {
            ::close(fd);
            return env;
        }
        g_listen = fd;
        g_name = name;
    }
    env.push_back("DOSRESIDENT=" + g_name);
    return env;
}

int dos_keepresident(unsigned paragraphs, int code) {
    unsigned big = 0;
    dos_setblock(dos_pspseg(), paragraphs, &big);
    kbd_hook hook = reinterpret_cast<kbd_hook>(dos_getvect(0x09));
    if (!dos_sessionchild()) {
        // The session's first program: its handler runs here, in the console's owner.
        mach_addresident(hook);
        return 0;
    }
    const char* name = mach_setting("DOSRESIDENT");
    int fd = name && hook ? connectowner(name) : -1;
    if (fd < 0)
        dos_keep(code);  // no owner to serve: the memory stays, the handler sees no keys
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        dos_keep(code);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The resident process: off the terminal, alive until the session ends.
        ::close(ready[0]);
        ::setsid();
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int i = 0; i < 3; ++i)
            if (null >= 0)
                ::dup2(null, i);
        int tfd = mach_inputfd();
        if (tfd > 2)
            ::close(tfd);
        exec_droppty();
        mach_detach();
        mach_addresident(hook);
        g_owner = fd;
        char ok = 1;
        ssize_t w = ::write(ready[1], &ok, 1);
        (void)w;
        ::close(ready[1]);
        serve();
    }
    ::close(ready[1]);
    ::close(fd);
    if (pid > 0) {
        char ok;
        while (::read(ready[0], &ok, 1) < 0 && errno == EINTR) {
        }
    }
    ::close(ready[0]);
    dos_keep(code);
}
