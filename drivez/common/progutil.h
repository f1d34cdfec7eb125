// Small pieces the machine's own programs for drive Z: (FORMAT, LABEL, COMMAND, the
// filters SORT, FIND and MORE) share: console messages, a typed line, a Y/N question,
// upper case, volume labels, the command tail, text read from a handle.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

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

// The command tail as DOS passed it (quotes and blanks as typed), or without one the
// arguments joined by blanks.
std::string command_tail(int argc, char** argv);

// Every byte of a DOS handle to its end (or up to a Ctrl+Z): false on a read error.
bool read_handle(int handle, std::string* out);

// A text cut into its lines: at LF, a CR before it dropped, up to the first Ctrl+Z; a
// last line without its end counts as a line.
std::vector<std::string> text_lines(const std::string& text);

// Write to a DOS handle (1: the standard output): false when not all of it went.
bool write_handle(int handle, const std::string& s);

// A volume label takes letters, digits, blanks and the characters DOS allows in names.
bool valid_label(const std::string& s);

}  // namespace progutil
