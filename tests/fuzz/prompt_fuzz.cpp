// The PROMPT language: any text as PROMPT, drawn by the shell on its command screen
// (with $! and the history's event number) and rendered by COMMAND.COM.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivez/command/prompt.h"
#include "interp/env.h"
#include "interp/prompt.h"
#include "screen/vscreen.h"
#include "tests/fuzz/fuzzmachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int vs = -1;
    if (vs < 0) {
        fuzzmachine::start();
        Vinit();
        RECT r = {0, 0, 24, 79};
        vs = Vnew(25, 80, &r, nullptr, 7);
        if (vs < 0)
            return 0;
    }
    std::string p = fuzzmachine::text(data, size, 1000);
    (void)render_prompt(p.c_str());
    if (envset("PROMPT", p.c_str())) {
        int col = drawprompt(vs, 24);
        if (col < 0 || col > 80)
            __builtin_trap();
    }
    return 0;
}
