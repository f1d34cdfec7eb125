// The shell's state record as the host sees it: the size and the offsets of the fields
// the host writes, which the host link knows by number only (the record's own layout
// is checked where it is declared).
#include <gtest/gtest.h>

#include <cstddef>

#include "machine/exec/hostlink.h"
#include "state/shellstate.h"

namespace {

// Compares the compiled layout of SHELLSTATE with the host link's separate constants, so a field
// moved, resized or inserted on one side only fails here instead of making the two sides read
// different bytes.
TEST(ShellState, HostFieldsWhereTheHostWritesThem) {
    // The record is handed over as one block of bytes, so both sides must agree on its full
    // length.
    EXPECT_EQ(sizeof(SHELLSTATE), static_cast<size_t>(HOSTSTATE_SIZE));
    EXPECT_EQ(offsetof(SHELLSTATE, hostflags), static_cast<size_t>(HOSTSTATE_HOSTFLAGS));
    EXPECT_EQ(offsetof(SHELLSTATE, overlaidfree), static_cast<size_t>(HOSTSTATE_OVERLAIDFREE));
    EXPECT_EQ(offsetof(SHELLSTATE, homedir), static_cast<size_t>(HOSTSTATE_HOMEDIR));
    EXPECT_EQ(sizeof(SHELLSTATE::homedir), static_cast<size_t>(HOSTSTATE_HOMEDIRLEN));
    EXPECT_EQ(offsetof(SHELLSTATE, hosted), static_cast<size_t>(HOSTSTATE_HOSTED));
    // Matching offsets are not enough: both sides must also use the same value for this flag
    // inside hostflags.
    EXPECT_EQ(static_cast<int>(HF_TORVMENU), static_cast<int>(HOSTFLAG_MENU));
}

}  // namespace
