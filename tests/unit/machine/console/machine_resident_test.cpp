// Resident keyboard handlers on a headless console: every key is offered to them first,
// the last installed first, each passing it on to the one before; a key one keeps never
// reaches the BIOS buffer, and a handler holding a key reads the keys typed meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "machine/console/console.h"
#include "machine/console/keydecode.h"

namespace {

std::string g_log;

int first(uint16_t key) {
    g_log += 'a';
    return (key & 0xFF) == '1';
}

int second(uint16_t key) {
    g_log += 'b';
    return (key & 0xFF) == '2';
}

// Holds Alt+Enter: reads keys until Esc, as a pop-up does, and notes the Alt flag.
std::string g_read;
int popup(uint16_t key) {
    static bool open = false;
    if (open || key != 0x1C00)
        return 0;
    g_read += (bios_shiftflags() & KF_ALT) ? 'A' : '-';
    open = true;
    for (;;) {
        uint16_t k = bios_readkey();
        if ((k >> 8) == 0x01)
            break;
        g_read += static_cast<char>(k & 0xFF);
    }
    open = false;
    return 1;
}

void typed() {
    static int step = 0;
    if (step++ == 0) {
        mach_pushbytes("xy", 2);
        mach_pushbytes("\x1b", 1);
    }
}

TEST(Resident, LastInstalledFirstChainedAndKeptKeysStayOut) {
    mach_start(MACH_HEADLESS);
    EXPECT_EQ(mach_hasresident(), 0);
    mach_addresident(first);
    mach_addresident(second);
    unsigned long kept = mach_residentkept();
    for (char c : std::string("123")) {
        g_log.clear();
        mach_pushkey(static_cast<uint16_t>(c));
        EXPECT_EQ(g_log, c == '2' ? "b" : "ba") << c;
    }
    EXPECT_EQ(mach_residentkept(), kept + 2);
    ASSERT_EQ(mach_pendingkeys(), 1);
    EXPECT_EQ(bios_readkey() & 0xFF, '3');

    // Alt+Enter as the terminal sends it (Esc CR) reaches a handler with Alt held; the
    // keys typed while it holds it are its own.
    mach_addresident(popup);
    idle_hook old = mach_setidlehook(typed);
    mach_pushbytes("\x1b\r", 2);
    mach_setidlehook(old);
    EXPECT_EQ(g_read, "Axy");
    EXPECT_EQ(mach_pendingkeys(), 0);
}

}  // namespace
