// The shell's 848-byte state record and the host link that carries it. The record as a
// host hands it over, with any bytes in any field: the shell keeps the host's fields
// and the paths, and starts its history afresh (an empty buffer, event 1), so the
// history is then filled by the shell alone, here from the record's own bytes. The
// same bytes are also read as a message on the host link's channel, as the host reads
// the shell's requests (save state, set program).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "machine/exec/hostlink.h"
#include "prog/history.h"
#include "screen/keyboard.h"
#include "state/shellstate.h"
#include "tests/fuzz/fuzzmachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzmachine::start();
    std::memset(&shellstate, 0, sizeof shellstate);
    std::memcpy(&shellstate, data, size < sizeof shellstate ? size : sizeof shellstate);
    char history[HISTSIZE];
    std::memcpy(history, shellstate.history, sizeof history);
    std::memset(shellstate.history, 0, sizeof shellstate.history);
    shellstate.event = 1;
    for (size_t at = 0; at < sizeof history;) {
        std::string line(history + at, strnlen(history + at, sizeof history - at));
        at += line.size() + 1;
        if (line.size() > 127)
            line.resize(127);
        histadd(line.c_str());
    }
    for (int n = -2; n < 4; n++)
        (void)histfind(shellstate.event + n);
    char line[130] = "!!";
    (void)histsubst(line);
    std::strcpy(line, "!-3");
    (void)histsubst(line);
    recall(line, K_F3);
    (void)strnlen(shellstate.homedir, sizeof shellstate.homedir);

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
        size_t n = size < 65536 ? size : 65536;
        bool sent = ::write(sv[0], data, n) == static_cast<ssize_t>(n);
        ::close(sv[0]);
        HostRequest rq;
        if (sent)
            while (hostlink_recv(sv[1], &rq) == 0) {
            }
        ::close(sv[1]);
    }
    return 0;
}
