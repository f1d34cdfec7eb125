// vantor: the shell's entry. The options are answered before the machine takes the
// terminal; an unknown option or any argument is an error (exit code 2).
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include "machine/console/console.h"
#include "machine/exec/boot.h"
#include "machine/exec/exec.h"
#include "shell/shell.h"

#ifndef VANTOR_VERSION
// Applies when the build passes no version of its own. It has to be a string literal, because the
// --version branch pastes it between two others.
#define VANTOR_VERSION "0"
#endif

static const char USAGE[] =
    "Usage: vantor [-h | --help | --version]\n"
    "\n"
    "A full-screen, menu-driven DOS command shell. It runs on a machine that plays an\n"
    "IBM PC with DOS 3.3 over this terminal (80 x 25): the drives are folders, the\n"
    "programs you start are your own. Press F1 in the shell for help.\n"
    "\n"
    "  -h, --help show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Settings (environment): DOSDRIVES (the drive table), DOSVIDEO=mono, DOSVER,\n"
    "DOSQUIET, DOSZDIR, DOSBOOT (the boot file, or off), FULLCOLOR=y|n, NO_COLOR.\n"
    "Exit status: 0 after Quit or EXIT, 1 after a fatal error, 152 after the\n"
    "hand-over to the menu program. See vantor(1).\n";

static const char USAGELINE[] = "Usage: vantor [-h | --help | --version]\n";

int main(int argc, char** argv) {
    static const struct option longopts[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 1;  // getopt names the option it does not know
    int what = 0, opt;
    while ((opt = getopt_long(argc, argv, "h", longopts, nullptr)) != -1) {
        if (opt == '?') {
            fputs(USAGELINE, stderr);
            return 2;
        }
        if (!what)
            what = opt;
    }
    if (optind < argc) {
        fprintf(stderr, "vantor: unexpected argument '%s'\n%s", argv[optind], USAGELINE);
        return 2;
    }
    if (what == 'h') {
        fputs(USAGE, stdout);
        return 0;
    }
    if (what == 'V') {
        fputs("vantor " VANTOR_VERSION "\n", stdout);
        return 0;
    }
    mach_start(MACH_OWNER);
    mach_boot();
    exec_readyahead();   // the first command's terminal made while the prompt waits
    shellstart();
    shellloop();
}
