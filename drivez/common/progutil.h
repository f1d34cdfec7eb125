// Small pieces the machine's own programs for drive Z: (FORMAT, LABEL, COMMAND) share:
// console messages, a typed line, a Y/N question, upper case, volume labels.
#pragma once
#include <cstddef>
#include <string>

namespace progutil {

// DOS's answer to a drive letter that names no drive, in the words DOS uses.
inline constexpr const char* kBadDrive = "Invalid drive specification";

// Write text to the console.
void say(const std::string& s);

// The text with a..z in upper case.
std::string upper(std::string s);

// A line typed at the console: printable characters echoed (a bell past max),
// Backspace takes one back, Enter ends it. False when Ctrl+C abandoned it.
bool read_line(std::string* out, size_t max);

// Ask question until an answer line starts with Y or N: true for Y; false for N and
// when Ctrl+C abandoned the answer. max is the longest answer line taken.
bool ask_yn(const char* question, size_t max);

// A volume label takes letters, digits, blanks and the characters DOS allows in names.
bool valid_label(const std::string& s);

}  // namespace progutil
