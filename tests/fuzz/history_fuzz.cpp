// History event references: lines taken into the history, then "!" references of any
// form looked up and substituted (!n, !-n, !!, !text), and the recall keys.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "prog/history.h"
#include "screen/keyboard.h"
#include "state/shellstate.h"
#include "tests/fuzz/fuzzmachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzmachine::start();
    std::memset(shellstate.history, 0, sizeof shellstate.history);
    shellstate.event = 1;
    // Lines end at newlines; the last line is the reference.
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t from = 0;
    std::string ref;
    for (;;) {
        size_t nl = all.find('\n', from);
        std::string line = all.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        line = line.substr(0, line.find('\0'));
        if (nl == std::string::npos) {
            ref = line;
            break;
        }
        if (line.size() > 127)
            line.resize(127);
        histadd(line.c_str());
        from = nl + 1;
    }
    char buf[130] = {};
    std::snprintf(buf, sizeof buf, "!%s", ref.c_str());
    (void)histsubst(buf);
    if (std::strlen(buf) >= sizeof buf)
        __builtin_trap();
    (void)histprefix(ref.c_str());
    (void)histfind(static_cast<int>(size));
    char line[130] = {};
    recall(line, K_F3);
    recall(line, K_F4);
    return 0;
}
