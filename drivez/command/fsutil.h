// Files for the built-in commands: searches collected in one go (so that a command
// may search again while it works through the names), and tests on names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Found {
    std::string name;  // as the machine shows it (upper case, 8.3)
    int attr = 0;
    unsigned time = 0, date = 0;
    uint32_t size = 0;
};

// Every entry matching the pattern with the attribute mask (as find first/next take
// it). Returns 0 (out may be empty), or the DOS error when the search could not be
// made (an invalid drive, path not found ...). "File not found" / "no more files"
// give 0 with nothing found.
int find_all(const std::string& pattern, int attr, std::vector<Found>* out);

bool is_directory(const std::string& path);  // an existing directory (or a root)
bool file_exists(const std::string& path);   // an existing file (not a directory)

// CON, NUL, AUX, PRN, LPT1-3, COM1-4, CLOCK$ (with or without a colon or extension).
bool is_device_name(const std::string& path);

// The canonical path ("C:\DIR\NAME"), or "" for an invalid one.
std::string canonical(const std::string& path);

// Append a name to a directory part ("" , "C:", "SUB\" or "SUB").
std::string join_path(const std::string& dir, const std::string& name);

// The drive a path is on (0 = A), or -1 when its drive letter is not a valid drive.
int path_drive(const std::string& path);
