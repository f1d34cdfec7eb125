// SORT's and FIND's command tails and the text they read: the first line of the input is
// the tail, the rest the text sorted and searched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drivez/common/filters.h"
#include "drivez/common/progutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t nl = in.find('\n');
    std::string tail = in.substr(0, nl);
    std::string text = nl == std::string::npos ? std::string() : in.substr(nl + 1);

    filters::SortArgs s;
    if (filters::sort_args(tail, &s).empty()) {
        if (s.column < 1)
            __builtin_trap();
        std::vector<std::string> lines = progutil::text_lines(text);
        size_t count = lines.size();
        filters::sort_lines(&lines, s);
        if (lines.size() != count)
            __builtin_trap();
    }
    filters::FindArgs f;
    if (filters::find_args(tail, &f).empty()) {
        std::string out;
        long n = filters::find_lines(f, text, &out);
        if (n < 0 || n > static_cast<long>(progutil::text_lines(text).size()))
            __builtin_trap();
    }
    return 0;
}
