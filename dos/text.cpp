// Small text helpers every room of the shell shares.
#include "dos/text.h"

#include <cstring>

#include "machine/kernel/doskernel.h"

int upper(int c) {
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    return c >= 0x80 && c <= 0xFF ? dos_casemap(c) : c;
}

void rtrim(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        s[--n] = 0;
}
