// The headless console the unit tests stand on: video memory and the key queue live
// in the process, no terminal is touched; a key read when none can come ends the
// program (a test's idle hook hands them over).
#include "machine/console/console_internal.h"

namespace con {
namespace {

void start(Console&) {}

void show(Console&, bool) {}

void bell(Console&) {}

}  // namespace

const ConsoleMode headlessmode = {MACH_HEADLESS, false, false, start, deliverkeys, show, screenconout, nullptr, bell};

}  // namespace con
