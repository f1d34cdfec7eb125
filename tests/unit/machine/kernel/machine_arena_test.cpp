// The session's arena across processes: a program started in the session takes its
// block from what its parent left free and sees the blocks before it; at its end what it
// held goes back, unless it stayed resident.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/kernel/doskernel.h"

namespace {

struct Block {
    char sig;
    unsigned owner, size, seg;
};

std::vector<Block> chain() {
    std::vector<Block> v;
    unsigned s = 0x0B00;   // the first block of the arena
    for (int guard = 0; guard < 1000; ++guard) {
        const uint8_t* m = dos_segptr(s);
        Block b{static_cast<char>(m[0]), static_cast<unsigned>(m[1] | (m[2] << 8)),
                static_cast<unsigned>(m[3] | (m[4] << 8)), s};
        v.push_back(b);
        if (b.sig != 'M')
            break;
        s += 1 + b.size;
    }
    return v;
}

// Run this test binary again as a program of the session, in the given mode.
int child(const char* mode) {
    std::string arena = dos_arenaenv();
    dos_startchild();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DOSARENA", arena.c_str() + 9, 1);
        ::setenv("ARENA_CHILD", mode, 1);
        ::execl("/proc/self/exe", "child", "--gtest_filter=ArenaChild.Helper", nullptr);
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ArenaChild, Helper) {
    const char* mode = std::getenv("ARENA_CHILD");
    if (!mode)
        GTEST_SKIP();
    int bad = 0;
    if (!dos_sessionchild()) bad |= 1;
    unsigned psp = dos_pspseg();
    std::vector<Block> c = chain();
    // The parent's block comes first; this program's own lies behind what is kept.
    bool own = false;
    for (const Block& b : c)
        own = own || (b.seg + 1 == psp && b.owner == psp);
    if (c.size() < 3 || c[0].owner != 0x0B01 || !own || psp <= 0x0B01) bad |= 2;
    unsigned seg = 0;
    if (dos_allocmem(0x100, &seg, nullptr) != 0) bad |= 4;
    if (std::strcmp(mode, "keep") == 0 && dos_setblock(psp, 0x40, nullptr) != 0) bad |= 8;
    if (std::strcmp(mode, "nest") == 0) {
        // A program of its own in between (as COMMAND.COM runs one for the shell).
        if (child("end") != 0) bad |= 16;
        dos_endchild(0);
    }
    std::_Exit(bad);
}

TEST(Arena, ChildBlocksGoBackUnlessResident) {
    ::unsetenv("DOSARENA");
    ::unsetenv("DOSSTATE");
    dos_reset();
    ASSERT_EQ(dos_sessionchild(), 0);
    ASSERT_FALSE(dos_arenaenv().empty());
    std::vector<Block> before = chain();

    ASSERT_EQ(child("end"), 0);
    dos_endchild(0);
    ASSERT_EQ(child("nest"), 0);
    dos_endchild(0);
    std::vector<Block> after = chain();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].owner, before[i].owner);
        EXPECT_EQ(after[i].size, before[i].size);
    }

    ASSERT_EQ(child("keep"), 0);
    dos_endchild(1);
    std::vector<Block> kept = chain();
    ASSERT_GE(kept.size(), 3u);
    EXPECT_EQ(kept[1].size, 0x40u);                 // the block it kept
    EXPECT_EQ(kept[1].owner, kept[1].seg + 1);
    int owned = 0;                                  // and the one it allocated
    for (size_t i = 2; i < kept.size(); ++i)
        owned += kept[i].owner == kept[1].owner && kept[i].size == 0x100;
    EXPECT_EQ(owned, 1);
    // The next program starts behind them and sees them.
    ASSERT_EQ(child("end"), 0);
    dos_endchild(0);
    EXPECT_EQ(chain().size(), kept.size());
}

}  // namespace
