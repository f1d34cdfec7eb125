// Small text helpers every room of the shell shares.
#pragma once

// A character in upper case as DOS folds names: ASCII letters only, every other byte
// (code page 437's accented letters included) as it is.
inline int upper(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Cut the blanks at the end of s in place: spaces and tabs, the characters DOS takes
// as blanks between words.
void rtrim(char* s);
