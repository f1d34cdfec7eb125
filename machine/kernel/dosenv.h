// The DOS environment of the running program: the host environment without the
// machine's own settings, as NAME=value strings.
#pragma once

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
