// The DOS environment of the running program: the host environment without the
// machine's own settings, as NAME=value strings.
#pragma once
#include <string>
#include <vector>

// The machine's settings (DOSVIDEO, DOSQUIET, DOSDRIVES, DOSVER, DOSHOST, DOSMENU, ...)
// are never part of the DOS environment.
int mach_issetting(const char* name_or_entry);

// The value of a DOS environment variable (name compared without regard to case, as
// DOS upper-cases names), or null.
const char* dos_getenv(const char* name);

// The DOS environment block: entry i (NAME=value), null after the last.
const char* dos_envstr(int i);

// A machine setting (a host environment variable of the machine's own), or null.
const char* mach_setting(const char* name);

// The host environment changed (the boot file set variables): the DOS environment is
// read from it again at the next look.
void dos_envreload();

// The environment a command processor leaves when it ends, for the program that booted
// the session (the descriptor of the parent that DOSBOOTENV names as /proc/PID/fd/N;
// nothing without it, nor for any other file): entries NAME=value, each ended by a NUL.
void dos_leaveenv(const std::vector<std::string>& env);
