// Splitting command lines as COMMAND.COM does: pipes, redirections, the command name
// and its tail, the words of a tail, and DOS names with their wild cards.
#pragma once
#include <string>
#include <vector>

// The separators between the words of a DOS command: blank, tab, comma, semicolon,
// equals sign.
bool is_delim(char c);

// Uppercase in the DOS way (ASCII letters only).
std::string upper(std::string s);
bool same_text(const std::string& a, const std::string& b);  // without regard to case

// Split a line into the pieces of a pipeline at "|" (double quotes protect).
std::vector<std::string> split_pipes(const std::string& line);

// Take the redirections out of one command: "< file", "> file", ">> file" (the last
// of each kind wins). Returns the command without them; `bad` is set when a
// redirection has no file name.
struct Redirs {
    std::string in, out;
    bool append = false;
    bool bad = false;
};
std::string take_redirs(const std::string& cmd, Redirs* r);

// The command name and the tail: the name ends at a blank or another separator (so
// "dir/w" is DIR and "/w", "cd\" is CD and "\", "echo." is ECHO and "."), while a name
// that is not a built-in command keeps its points and backslashes
// ("..\bin\tool.exe /x"). The name comes back upper-cased; the tail keeps the
// separator that ended the name. Leading blanks, tabs and separators are skipped.
// `raw` (if not null) receives the name as it was typed.
void split_name(const std::string& line, std::string* name, std::string* tail,
                std::string* raw = nullptr);

// The words of a tail for a built-in command: separated by delimiters; a "/" starts a
// switch of its own ("*.txt/w" gives "*.txt" and "/W"). Switches come back
// upper-cased with their slash.
std::vector<std::string> split_words(const std::string& tail);
// The same without treating "/" specially (the arguments of a batch file).
std::vector<std::string> split_plain(const std::string& tail);

// The tail with leading delimiters removed.
std::string skip_delims(const std::string& s);

// DOS names. `fcb_form` gives the 11-character blank-padded form of the last path
// component with "*" widened to "?", as DOS matches names.
bool has_wild(const std::string& name);
std::string fcb_form(const std::string& name);
bool wild_match(const std::string& pattern, const std::string& name);
// Build a name from a template with wild cards and a source name, as REN and COPY
// do: "?" takes the source's character at that place, "*" the rest of its field.
std::string wild_build(const std::string& tmpl, const std::string& name);

// Path pieces. `dir_part` is everything up to and including the last "\" or ":";
// `file_part` the rest.
std::string dir_part(const std::string& path);
std::string file_part(const std::string& path);
