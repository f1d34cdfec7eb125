// The user's own folder for a program's settings, as Linux programs keep them:
// $XDG_CONFIG_HOME/<name> (an absolute XDG_CONFIG_HOME only), else ~/.config/<name>.
#pragma once
#include <cstddef>
#include <string>

// The folder's host path into *host; with make, the folder is made when missing (the
// last level private to the user, 0700). 0, or -1 when there is no home folder to put
// it in (or make could not make it).
int mach_settingsdir(const char* name, bool make, std::string* host);

// The same folder as a DOS path, as the drives show it, into out (cap bytes): 0, or -1
// when there is none, no drive holds it or the path does not fit.
int mach_settingsdir_dos(const char* name, bool make, char* out, size_t cap);

// The host path of a DOS path into out (cap bytes), for telling the user where a file is
// on this machine: 0, or -1 when no drive holds it or it does not fit.
int mach_hostpath(const char* dospath, char* out, size_t cap);
