// The environment table: ENVSLOTS name/value pairs on the heap, in listing order.
#include "interp/env.h"

#include <cstring>

#include "dos/alloc.h"
#include "interp/cmdline.h"
#include "machine/kernel/dosenv.h"

ENVSLOT envtable[ENVSLOTS];

namespace {

// A fresh heap copy of s, or null without memory.
char* copystr(const char* s) {
    unsigned n = static_cast<unsigned>(std::strlen(s)) + 1;
    char* p = static_cast<char*>(dmalloc(n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

}  // namespace

int envset(const char* name, const char* value) {
    // Scan every slot: an equal name is taken at once, otherwise the first free one.
    int slot = -1;
    for (int i = 0; i < ENVSLOTS; ++i) {
        if (envtable[i].name) {
            if (std::strcmp(envtable[i].name, name) == 0) {
                slot = i;
                break;
            }
        } else if (slot < 0) {
            slot = i;
        }
    }
    if (slot >= 0 && envtable[slot].name == nullptr && value == nullptr)
        return 1;   // removing a variable that is not set: nothing to do
    if (slot < 0)
        return value == nullptr ? 1 : 0;
    ENVSLOT* s = &envtable[slot];
    if (value == nullptr) {
        dfree(s->name);
        s->name = nullptr;
        return 1;
    }
    // Replace both strings; the old one goes first, so a failed copy leaves the slot
    // free (no name) or without a value (reads as not set).
    if (s->name)
        dfree(s->name);
    s->name = copystr(name);
    if (s->value)
        dfree(s->value);
    s->value = nullptr;
    if (!s->name)
        return 0;
    s->value = copystr(value);
    return s->value != nullptr;
}

const char* envget(const char* name) {
    for (int i = 0; i < ENVSLOTS; ++i)
        if (envtable[i].name && std::strcmp(envtable[i].name, name) == 0)
            return envtable[i].value;
    return nullptr;
}

void envlist() {
    for (int i = 0; i < ENVSLOTS; ++i) {
        if (!envtable[i].name || !envtable[i].value)
            continue;
        conputs(envtable[i].name);
        conputs("=");
        conputs(envtable[i].value);
        conputs("\n");
    }
}

int envinit() {
    // NAME=value strings of the process's own DOS environment, in order. Names keep
    // their case; a name too long for the buffer is passed over.
    char name[128];
    for (int i = 0;; ++i) {
        const char* e = dos_envstr(i);
        if (!e || !*e)
            return 1;
        const char* eq = std::strchr(e, '=');
        if (!eq)
            continue;
        size_t n = static_cast<size_t>(eq - e);
        if (n >= sizeof name)
            continue;
        std::memcpy(name, e, n);
        name[n] = 0;
        if (!envset(name, eq + 1))
            return 0;
    }
}
