// Small text helpers every room of the shell shares.
#include "dos/text.h"

#include <cstring>

void rtrim(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        s[--n] = 0;
}
