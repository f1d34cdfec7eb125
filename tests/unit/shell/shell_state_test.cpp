// The shell's state record as the host sees it: the size and the offsets of the fields
// the host writes, which the host link knows by number only.
#include <gtest/gtest.h>

#include <cstddef>

#include "machine/exec/hostlink.h"
#include "state/shellstate.h"

namespace {

TEST(ShellState, HostFieldsWhereTheHostWritesThem) {
    EXPECT_EQ(sizeof(SHELLSTATE), static_cast<size_t>(HOSTSTATE_SIZE));
    EXPECT_EQ(offsetof(SHELLSTATE, hostflags), static_cast<size_t>(HOSTSTATE_HOSTFLAGS));
    EXPECT_EQ(offsetof(SHELLSTATE, overlaidfree), static_cast<size_t>(HOSTSTATE_OVERLAIDFREE));
    EXPECT_EQ(offsetof(SHELLSTATE, homedir), static_cast<size_t>(HOSTSTATE_HOMEDIR));
    EXPECT_EQ(sizeof(SHELLSTATE::homedir), static_cast<size_t>(HOSTSTATE_HOMEDIRLEN));
    EXPECT_EQ(offsetof(SHELLSTATE, hosted), static_cast<size_t>(HOSTSTATE_HOSTED));
    EXPECT_EQ(static_cast<int>(HF_TORVMENU), static_cast<int>(HOSTFLAG_MENU));
}

TEST(ShellState, ShellFieldsAtTheirOffsets) {
    const struct { size_t at, want, size, bytes; const char* name; } fields[] = {
        {offsetof(SHELLSTATE, magic), 0, sizeof(SHELLSTATE::magic), 2, "magic"},
        {offsetof(SHELLSTATE, resident), 88, sizeof(SHELLSTATE::resident), 2, "resident"},
        {offsetof(SHELLSTATE, screenflags), 90, sizeof(SHELLSTATE::screenflags), 2, "screenflags"},
        {offsetof(SHELLSTATE, sortorder), 92, sizeof(SHELLSTATE::sortorder), 1, "sortorder"},
        {offsetof(SHELLSTATE, brief), 93, sizeof(SHELLSTATE::brief), 2, "brief"},
        {offsetof(SHELLSTATE, curdrive), 95, sizeof(SHELLSTATE::curdrive), 1, "curdrive"},
        {offsetof(SHELLSTATE, curdir), 96, sizeof(SHELLSTATE::curdir), 70, "curdir"},
        {offsetof(SHELLSTATE, pattern), 166, sizeof(SHELLSTATE::pattern), 13, "pattern"},
        {offsetof(SHELLSTATE, event), 179, sizeof(SHELLSTATE::event), 2, "event"},
        {offsetof(SHELLSTATE, history), 181, sizeof(SHELLSTATE::history), 512, "history"},
        {offsetof(SHELLSTATE, hasdriveb), 693, sizeof(SHELLSTATE::hasdriveb), 2, "hasdriveb"},
        {offsetof(SHELLSTATE, helppath), 695, sizeof(SHELLSTATE::helppath), 70, "helppath"},
        {offsetof(SHELLSTATE, configpath), 765, sizeof(SHELLSTATE::configpath), 70, "configpath"},
        {offsetof(SHELLSTATE, lastname), 835, sizeof(SHELLSTATE::lastname), 13, "lastname"},
    };
    for (auto& f : fields) {
        EXPECT_EQ(f.at, f.want) << f.name;
        EXPECT_EQ(f.size, f.bytes) << f.name;
    }
}

}  // namespace
