// The work of DOS's filters SORT and FIND, apart from their input and output: the
// switches of a command tail, the order of SORT, the lines FIND keeps.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace filters {

// SORT [/R] [/+n]
struct SortArgs {
    bool reverse = false;
    size_t column = 1;  // the first column compared, from 1
};
// The switches of the tail: empty, or the message for a bad one.
std::string sort_args(const std::string& tail, SortArgs* a);
// In character order with lower and upper case alike, from the column on (a shorter
// line sorts as empty), reversed with /R; lines that sort alike keep their order.
void sort_lines(std::vector<std::string>* lines, const SortArgs& a);

// FIND [/V] [/C] [/N] "string" [files...]
struct FindArgs {
    bool invert = false, count = false, number = false;
    bool have = false;  // the string was given
    std::string text;
    std::vector<std::string> files;
};
// The tail: switches, the string in double quotes (a quote in it typed twice), the
// files. Empty, or the message.
std::string find_args(const std::string& tail, FindArgs* a);
// The lines of text FIND writes for it into out (none with /C), as CR LF lines with
// their numbers under /N; the count of them.
long find_lines(const FindArgs& a, const std::string& text, std::string* out);

}  // namespace filters
