// The host link over its channel: a request is a header (magic, function, length) and
// its data; the answer a header (magic, status, length) and its data.
#include "machine/exec/hostlink.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/kernel/dosenv.h"

namespace {

// Carries requests to an outside host over a stream socket and, in the last two functions, reads
// and answers them on the host's side. A client function packs its arguments into a byte string;
// call() sends it and reads the whole answer before returning, so requests and answers alternate.
// The descriptor is looked for on first use and kept in g_fd. A transport or framing failure in
// call() closes it, and later requests then report no host. Numbers are written lowest byte first,
// so the magic leaves as the bytes V, H, L, 1.
constexpr uint32_t kMagic = 0x314C4856;  // "VHL1"
constexpr uint32_t kMaxData = 1u << 20;

uint8_t g_state[HOSTSTATE_SIZE];
int g_fd = -2;  // -2: not looked for yet; -1: no host

bool sendall(int fd, const void* p, size_t n) {
    const char* b = static_cast<const char*>(p);
    while (n) {
        // A stream socket may take only part of the buffer, hence the loop. MSG_NOSIGNAL makes a
        // closed peer an error here instead of a SIGPIPE that would end the process.
        ssize_t w = ::send(fd, b, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        b += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool recvall(int fd, void* p, size_t n) {
    char* b = static_cast<char*>(p);
    while (n) {
        ssize_t r = ::recv(fd, b, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the stream, so a message cut short counts as a failure.
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Length first, then the bytes without a terminator: "AB" becomes 02 00 00 00 41 42.
void putstr(std::string& s, const std::string& v) {
    put32(s, static_cast<uint32_t>(v.size()));
    s += v;
}

bool get32(const std::string& s, size_t& pos, uint32_t* v) {
    if (pos + 4 > s.size())
        return false;
    *v = 0;
    // The step through uint8_t keeps a byte of 0x80 or above from being sign-extended into the
    // higher bits.
    for (int i = 0; i < 4; ++i)
        *v |= static_cast<uint32_t>(static_cast<uint8_t>(s[pos + i])) << (8 * i);
    pos += 4;
    return true;
}

bool getstr(const std::string& s, size_t& pos, std::string* v) {
    uint32_t n;
    // When the length reads but the text is cut short, pos has already moved by 4, so a caller
    // must give up the whole message.
    if (!get32(s, pos, &n) || pos + n > s.size())
        return false;
    v->assign(s, pos, n);
    pos += n;
    return true;
}

bool getlist(const std::string& s, size_t& pos, std::vector<std::string>* v) {
    uint32_t n;
    if (!get32(s, pos, &n) || n > kMaxData)
        return false;
    v->clear();
    for (uint32_t i = 0; i < n; ++i) {
        std::string e;
        if (!getstr(s, pos, &e))
            return false;
        v->push_back(std::move(e));
    }
    return true;
}

// The channel named by DOSHOST, looked for once.
int channel() {
    if (g_fd != -2)
        return g_fd;
    // Set before the checks, so every early return below makes "no host" the lasting answer.
    g_fd = -1;
    const char* h = mach_setting("DOSHOST");
    if (!h || !*h)
        return g_fd;
    char* end;
    long v = std::strtol(h, &end, 10);
    // Refuses trailing text such as "7x" and the standard streams 0 to 2.
    if (*end != 0 || v < 3 || v > 65535)
        return g_fd;
    int fd = static_cast<int>(v);
    struct stat st;
    if (::fcntl(fd, F_GETFD) < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return g_fd;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // for this process only, never for its children
    g_fd = fd;
    return g_fd;
}

void dropchannel() {
    if (g_fd >= 0)
        ::close(g_fd);
    // Not -2: a new search could find the same number reused for another socket.
    g_fd = -1;
}

// One request and its answer. Returns the status (0 or -1), -2 when the host is gone.
int call(uint32_t fn, const std::string& data, std::string* answer) {
    int fd = channel();
    if (fd < 0)
        return -2;
    std::string msg;
    put32(msg, kMagic);
    put32(msg, fn);
    put32(msg, static_cast<uint32_t>(data.size()));
    msg += data;
    uint32_t hdr[3];
    if (!sendall(fd, msg.data(), msg.size()) || !recvall(fd, hdr, sizeof hdr) ||
        hdr[0] != kMagic || hdr[2] > kMaxData) {
        // The position in the stream is now unknown; leftover bytes would be taken for the next
        // header.
        dropchannel();
        return -2;
    }
    std::string a(hdr[2], '\0');
    if (hdr[2] && !recvall(fd, a.data(), a.size())) {
        dropchannel();
        return -2;
    }
    if (answer)
        *answer = std::move(a);
    return hdr[1] == 0 ? 0 : -1;
}

}  // namespace

int hostlink_getstate(uint8_t** state) {
    std::string a;
    int r = call(HOSTFN_GETSTATE, std::string(), &a);
    // Cleared before the copy, so a failed call or a short answer leaves zeros, not the previous
    // record.
    std::memset(g_state, 0, sizeof g_state);
    if (r == 0)
        std::memcpy(g_state, a.data(), a.size() < sizeof g_state ? a.size() : sizeof g_state);
    if (state)
        *state = g_state;
    return r == 0 ? 1 : 0;
}

int hostlink_savestate(const uint8_t* state, unsigned size) {
    std::string d(HOSTSTATE_SIZE, '\0');
    if (size > HOSTSTATE_SIZE)
        size = HOSTSTATE_SIZE;
    if (state && size)
        std::memcpy(d.data(), state, size);
    return call(HOSTFN_SAVESTATE, d, nullptr) == 0 ? 0 : -1;
}

int hostlink_setprog(const char* path, const EXECPARM* pb) {
    if (channel() < 0)
        return -1;
    ExecLaunch l;
    if (exec_prepare(path, pb, nullptr, &l) != 0)
        l = ExecLaunch();  // names no program: the host gets the path as it is
    std::string d;
    putstr(d, path ? path : "");
    putstr(d, l.hostpath);
    putstr(d, l.cwd);
    put32(d, static_cast<uint32_t>(l.argv.size()));
    for (const std::string& a : l.argv)
        putstr(d, a);
    put32(d, static_cast<uint32_t>(l.envp.size()));
    for (const std::string& e : l.envp)
        putstr(d, e);
    return call(HOSTFN_SETPROG, d, nullptr) == 0 ? 0 : -1;
}

int hostlink_present() {
    // This sends a real request and so overwrites the record an earlier hostlink_getstate handed
    // out.
    return hostlink_getstate(nullptr);
}

int hostlink_recv(int fd, HostRequest* rq) {
    uint32_t hdr[3];
    if (!recvall(fd, hdr, sizeof hdr) || hdr[0] != kMagic || hdr[2] > kMaxData)
        return -1;
    std::string d(hdr[2], '\0');
    if (hdr[2] && !recvall(fd, d.data(), d.size()))
        return -1;
    *rq = HostRequest();
    rq->fn = static_cast<int>(hdr[1]);
    size_t pos = 0;
    switch (rq->fn) {
    case HOSTFN_GETSTATE:
        return 0;
    case HOSTFN_SAVESTATE:
        rq->state.assign(d.begin(), d.end());
        rq->state.resize(HOSTSTATE_SIZE);
        return 0;
    case HOSTFN_SETPROG:
        // The order must match the packing in hostlink_setprog, since the fields carry no tags.
        if (getstr(d, pos, &rq->dospath) && getstr(d, pos, &rq->prog.hostpath) &&
            getstr(d, pos, &rq->prog.cwd) && getlist(d, pos, &rq->prog.argv) &&
            getlist(d, pos, &rq->prog.envp))
            return 0;
        return -1;
    default:
        return 0;  // an unknown function: the host answers it with -1
    }
}

int hostlink_reply(int fd, int status, const uint8_t* data, size_t n) {
    std::string msg;
    put32(msg, kMagic);
    // Any non-zero status travels as 1, which call() turns back into -1.
    put32(msg, status == 0 ? 0u : 1u);
    put32(msg, static_cast<uint32_t>(n));
    if (n)
        msg.append(reinterpret_cast<const char*>(data), n);
    return sendall(fd, msg.data(), msg.size()) ? 0 : -1;
}
