// vantor: the shell's entry. --help and --version are answered before the machine
// takes the terminal; whatever else follows the program's name is ignored.
#include <stdio.h>
#include <string.h>

#include "machine/console/console.h"
#include "machine/exec/boot.h"
#include "shell/shell.h"

#ifndef VANTOR_VERSION
// Applies when the build passes no version of its own. It has to be a string literal, because the
// --version branch pastes it between two others.
#define VANTOR_VERSION "0"
#endif

static const char USAGE[] =
    "Usage: vantor [--help | --version]\n"
    "\n"
    "A full-screen, menu-driven DOS command shell. It runs on a machine that plays an\n"
    "IBM PC with DOS 3.3 over this terminal (80 x 25): the drives are folders, the\n"
    "programs you start are your own. Press F1 in the shell for help.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Settings (environment): DOSDRIVES (the drive table), DOSVIDEO=mono, DOSVER,\n"
    "DOSQUIET, DOSZDIR, DOSBOOT (the boot file, or off), FULLCOLOR=y|n, NO_COLOR.\n"
    "Exit status: 0 after Quit or EXIT, 1 after a fatal error, 152 after the\n"
    "hand-over to the menu program. See vantor(1).\n";

int main(int argc, char** argv) {
    // Testing argc first keeps strcmp away from a null argv[1] when the program is started without
    // arguments.
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        fputs("vantor " VANTOR_VERSION "\n", stdout);
        return 0;
    }
    // The order matters: shellstart sets up drives, hooks and the screen on the machine started
    // and booted here. shellloop never returns, so nothing follows it; Quit leaves through
    // mach_exit.
    mach_start(MACH_OWNER);
    mach_boot();
    shellstart();
    shellloop();
}
