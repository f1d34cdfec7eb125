// The key decoder over any byte stream a terminal might send: cut into reads at the
// points the input's first bytes choose, with Esc waits between some of them, and the
// reply filter over the same bytes, which may only take bytes out; the mouse reports
// taken apart on the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/console/keydecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint8_t how = data[0], step = static_cast<uint8_t>(data[1] % 16 + 1);
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    size_t n = size - 2;

    KeyDecoder d;
    d.set_linux_console(how & 1);
    d.set_expect_replies(how & 2);
    std::vector<DecodedKey> keys;
    for (size_t at = 0; at < n; at += step) {
        size_t len = n - at < step ? n - at : step;
        d.feed(bytes + at, len, keys);
        if ((how & 4) && d.pending())
            d.timeout(keys);
        (void)d.holding_reply();
    }
    d.timeout(keys);
    for (const DecodedKey& k : keys)
        (void)key_implied_shift(k.key);
    // Mouse reports: cells from 0, a button code of one byte, never more than are kept.
    std::vector<MouseReport> mice = d.take_mouse();
    if (mice.size() > 256)
        std::abort();
    for (const MouseReport& m : mice)
        if (m.col < 0 || m.row < 0 || m.code < 0 || m.code > 255)
            std::abort();
    if (how & 8)
        (void)d.take_held();

    ReplyFilter f;
    std::string pass;
    for (size_t at = 0; at < n; at += step)
        f.feed(bytes + at, n - at < step ? n - at : step, pass);
    std::string held = f.take_held();
    // The filter only takes answers out: what passes plus what it holds is never more
    // than what came.
    if (pass.size() + held.size() > n)
        std::abort();
    (void)reply_prefix(bytes, n);
    return 0;
}
