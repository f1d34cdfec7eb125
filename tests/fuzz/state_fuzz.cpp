// The shell's 848-byte state record as a host hands it over, with any bytes in any
// field (no terminators, any event number): what the shell reads from it at once
// (the history with its event numbers, the paths and the pattern).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "prog/history.h"
#include "screen/keyboard.h"
#include "shell/shellstate.h"
#include "tests/fuzz/fuzzmachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzmachine::start();
    std::memset(&shellstate, 0, sizeof shellstate);
    std::memcpy(&shellstate, data, size < sizeof shellstate ? size : sizeof shellstate);
    for (int n = -2; n < 4; n++)
        (void)histfind(shellstate.event + n);
    (void)histprefix("");
    char line[130] = "!!";
    (void)histsubst(line);
    std::strcpy(line, "!-3");
    (void)histsubst(line);
    recall(line, K_F3);
    histadd("dir");
    return 0;
}
