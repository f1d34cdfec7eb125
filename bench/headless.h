// The shell's layers started on the headless machine for a benchmark: the drive table
// dtab, the host's current folder cwd, the DOS layer with its critical-error handler,
// the screen and the full-colour palette.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "toolkit/message.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/border.h"
#include "screen/vscreen.h"

namespace bench {

inline void headlessshell(const std::string& dtab, const std::filesystem::path& cwd) {
    ::setenv("DOSDRIVES", dtab.c_str(), 1);
    ::unsetenv("DOSSTATE");
    std::filesystem::current_path(cwd);
    dos_reset();
    mach_start(MACH_HEADLESS);
    drvinit();
    setcritask(TKcritask);
    crithook(1);
    Vinit();
    Binit();
    curpalette = palettes[PAL_COLOR];
}

}  // namespace bench
