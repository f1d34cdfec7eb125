/*
 * Turns the command tails of SORT and FIND into option records, then applies a record to text
 * already in memory. The parser runs first, and its record goes on to the function that does the
 * work. A parser reports failure by returning a message and prints nothing itself; options met
 * before the bad one stay set in the record.
 */
#include "drivez/common/filters.h"

#include <algorithm>
#include <cstdlib>

#include "drivez/common/progutil.h"

namespace filters {

namespace {

// The byte as SORT compares it: a to z as A to Z.
unsigned char key(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string sort_args(const std::string& tail, SortArgs* a) {
    size_t i = 0;
    while (i < tail.size()) {
        char c = tail[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        // The search starts one past the word's first character, so its own slash does not end it:
        // "/r/+3" gives "/r" and "/+3".
        size_t end = tail.find_first_of(" \t/", i + 1);
        if (end == std::string::npos)
            end = tail.size();
        std::string word = tail.substr(i, end - i);
        i = end;
        if (word.size() == 2 && word[0] == '/' && (word[1] == 'r' || word[1] == 'R')) {
            a->reverse = true;
            continue;
        }
        // Seven characters leave room for five digits, which a long holds easily. "/+123456" and
        // "/+0" both end in the error message below.
        if (word.size() > 2 && word[0] == '/' && word[1] == '+' &&
            word.find_first_not_of("0123456789", 2) == std::string::npos && word.size() <= 7) {
            long n = std::strtol(word.c_str() + 2, nullptr, 10);
            if (n >= 1) {
                a->column = static_cast<size_t>(n);
                continue;
            }
        }
        return "SORT: Invalid parameter " + word;
    }
    return "";
}

void sort_lines(std::vector<std::string>* lines, const SortArgs& a) {
    // The column must be at least 1: 0 would wrap to the largest size_t and make all lines compare
    // equal.
    size_t from = a.column - 1;
    auto less = [from](const std::string& x, const std::string& y) {
        for (size_t i = from; i < x.size() && i < y.size(); ++i) {
            unsigned char p = key(static_cast<unsigned char>(x[i]));
            unsigned char q = key(static_cast<unsigned char>(y[i]));
            if (p != q)
                return p < q;
        }
        // The shared part is equal, so the shorter remainder goes first. From column 5, "abc"
        // counts as 0 and "abcdefg" as 3; the size tests keep the subtraction from wrapping.
        return (x.size() > from ? x.size() - from : 0) < (y.size() > from ? y.size() - from : 0);
    };
    // Swapping the arguments, rather than turning the sorted list round, keeps equal lines in
    // their input order under /R as well.
    if (a.reverse)
        std::stable_sort(lines->begin(), lines->end(),
                         [&less](const std::string& x, const std::string& y) { return less(y, x); });
    else
        std::stable_sort(lines->begin(), lines->end(), less);
}

std::string find_args(const std::string& t, FindArgs* a) {
    size_t i = 0;
    auto blanks = [&] {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
            ++i;
    };
    for (;;) {
        blanks();
        if (i >= t.size())
            break;
        if (t[i] == '/') {
            char c = i + 1 < t.size() ? t[i + 1] : 0;
            if (c == 'v' || c == 'V')
                a->invert = true;
            else if (c == 'c' || c == 'C')
                a->count = true;
            else if (c == 'n' || c == 'N')
                a->number = true;
            else
                return std::string("FIND: Invalid parameter /") + (c ? std::string(1, c) : "");
            // Just the slash and one letter are taken, so "/v/n" needs no blank between its
            // switches.
            i += 2;
            continue;
        }
        // Once the string is known, a word is a file name up to the next blank. A slash inside it
        // belongs to the name, while one at its start is still read as a switch.
        if (a->have) {
            size_t end = t.find_first_of(" \t", i);
            if (end == std::string::npos)
                end = t.size();
            a->files.push_back(t.substr(i, end - i));
            i = end;
            continue;
        }
        if (t[i] != '"')
            return "FIND: Parameter format not correct";
        ++i;
        for (;;) {
            if (i >= t.size())
                return "FIND: Parameter format not correct";
            if (t[i] == '"') {
                // Two quotes in a row stand for one and the string goes on: "say ""hi""" gives say
                // "hi".
                if (i + 1 < t.size() && t[i + 1] == '"') {
                    a->text += '"';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            a->text += t[i++];
        }
        a->have = true;
    }
    if (!a->have)
        return "FIND: Invalid number of parameters";
    return "";
}

long find_lines(const FindArgs& a, const std::string& text, std::string* out) {
    long n = 0, lineno = 0;
    for (const std::string& line : progutil::text_lines(text)) {
        // Counts the dropped lines too, so /N shows a line's place in the input.
        ++lineno;
        bool has = line.find(a.text) != std::string::npos;
        if (has == a.invert)
            continue;
        ++n;
        // Tested before the number is written, so /C overrides /N.
        if (a.count)
            continue;
        if (a.number)
            *out += "[" + std::to_string(lineno) + "]";
        *out += line;
        *out += "\r\n";
    }
    return n;
}

}  // namespace filters
