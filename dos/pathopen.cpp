// Opening a file found in the current directory or along PATH.
#include "dos/pathopen.h"

#include <cstring>

#include "dos/dos.h"
#include "machine/kernel/dosenv.h"

namespace {

enum { PATHMAX = 128 };

// Candidate i (0 the current directory, then the PATH entries) joined with name into
// buf; 0 when there is no candidate i, -1 when it is too long to use.
int candidate(int i, const char* name, char* buf) {
    if (i == 0) {
        if (strlen(name) >= PATHMAX)
            return -1;
        strcpy(buf, name);
        return 1;
    }
    const char* p = dos_getenv("PATH");
    const char* dir = nullptr;
    size_t len = 0;
    for (int n = 1; p && (p = pathnext(p, &dir, &len)); n++)
        if (n == i)
            return pathjoin(buf, PATHMAX - 1, dir, len, name) ? 1 : -1;
    return 0;
}

}  // namespace

const char* pathnext(const char* p, const char** dir, size_t* len) {
    while (*p == ';')
        p++;
    if (!*p)
        return nullptr;
    *dir = p;
    *len = strcspn(p, ";");
    return p + *len;
}

int pathjoin(char* buf, size_t room, const char* dir, size_t len, const char* name) {
    int slash = len > 0 && dir[len - 1] != '\\';
    size_t n = strlen(name);
    if (len + slash + n > room)
        return 0;
    memcpy(buf, dir, len);
    if (slash)
        buf[len++] = '\\';
    memcpy(buf + len, name, n + 1);
    return 1;
}

FILE* pathopen(const char* name, const char* mode) {
    critflag = 0;
    if (strchr(name, ':') || strchr(name, '\\'))
        return dosfopen(name, mode);
    char path[PATHMAX];
    for (int i = 0;; i++) {
        int c = candidate(i, name, path);
        if (c == 0)
            break;
        if (c < 0)
            continue;
        if (dos::access(path, 0) == 0)
            return dosfopen(path, mode);
        if (critflag)
            return nullptr;
    }
    for (int i = 0;; i++) {
        int c = candidate(i, name, path);
        if (c == 0)
            break;
        if (c < 0)
            continue;
        FILE* f = dosfopen(path, mode);
        if (f)
            return f;
        if (critflag)
            return nullptr;
    }
    return nullptr;
}
