// The boot of a machine session: as a PC runs AUTOEXEC.BAT before anything else, the
// program that begins a session runs the boot file through the command processor
// before its own work, and the environment the command processor leaves (SET, PATH,
// PROMPT) becomes the session's.
#pragma once
#include <cstddef>

// Run the boot file, when this program began its session and the file is there: the
// DOSBOOT setting names it (a DOS path; C:\AUTOEXEC.BAT without it) or turns the boot
// off (DOSBOOT=off, or empty). The command processor (COMSPEC, else Z:\COMMAND.COM)
// runs "/C file" as the console's mode runs a program: on the screen of the program
// that owns the terminal, or on the terminal itself (MACH_TTY). Afterwards the host
// environment of this program holds the variables the boot file left (PATH in host
// form), which its DOS environment and every program it starts see. Returns 1 when a
// boot file ran, else 0.
int mach_boot();

// mach_boot would run a boot file (before a program that does not own the terminal
// takes it for the boot).
bool mach_bootpending();

// The DOS path of the boot file a session runs (DOSBOOT, else C:\AUTOEXEC.BAT), whether
// it exists or not, into out: 1, or 0 when the boot is off (or the name does not fit).
// For a program that offers to keep a setting there.
int mach_bootfile(char* out, size_t cap);
