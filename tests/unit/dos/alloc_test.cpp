// The allocator: plain blocks with their size word, and the checking heap under HEAPCHK.
//
// The mode is fixed at a process's first allocation, so every case that needs a fresh
// heap runs in a child that starts the program anew ("threadsafe" death tests) and sets
// HEAPCHK before its first dmalloc.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/alloc.h"
#include "machine/console/console.h"
#include "dos/syserr.h"

namespace {

// Runs before the first test, and again in each child, because the threadsafe style starts the
// program anew. HEAPCHK is cleared so that a value from the caller's environment cannot choose the
// mode, and the headless console provides the screen memory that screentext reads.
class Machine : public ::testing::Environment {
public:
    void SetUp() override {
        ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
        unsetenv("HEAPCHK");
        mach_start(MACH_HEADLESS);
    }
};
// Initialising this constant registers the environment before the tests run. GoogleTest takes
// ownership of the object, so it must not be deleted here.
const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new Machine);

// Inside a child: a failed check ends it with its own code and says why.
void require(bool ok, const char* what) {
    // An ordinary assertion failing in a child would not count in the parent. Code 3 differs from
    // the 0 and 1 that the tests expect, so the surrounding EXPECT_EXIT fails and shows the
    // message.
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::_Exit(3);
}

std::string screentext() {
    std::string s;
    // Each of the 80 x 25 cells is a character byte followed by an attribute byte, so only the
    // even offsets are read. Rows are joined without line breaks.
    for (int i = 0; i < 2000; i++) s += static_cast<char>(vram()[2 * i]);
    return s;
}

// The size lies in the two bytes before the block, low byte first: 100 is stored as 64 00 in hex.
unsigned sizeword(void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return b[-2] | (b[-1] << 8);
}

// Needs a fresh process, since the screen must be captured before the very first allocation. The
// odd size 11 stays 11 here, whereas the checking heap rounds up to even.
TEST(Alloc, PlainBlocksCarryOnlyTheirSize) {
    EXPECT_EXIT(
        {
            std::string before = screentext();
            void* p = dmalloc(11);
            require(p != nullptr, "allocation");
            require(screentext() == before, "nothing printed at the first allocation");
            require(sizeword(p) == 11, "size word holds the requested size");
            require(reinterpret_cast<uintptr_t>(p) % 16 == 0, "aligned for any record");
            std::memset(p, 'x', 11);
            dfree(p);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Alloc, ReallocGrowsOnly) {
    char* p = static_cast<char*>(dmalloc(10));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcdefghij", 10);
    EXPECT_EQ(drealloc(p, 4), p);
    // Asking for 4 bytes did not give up the original 10, so going back to 10 needs no move.
    EXPECT_EQ(drealloc(p, 10), p);
    char* q = static_cast<char*>(drealloc(p, 100));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(std::memcmp(q, "abcdefghij", 10), 0);
    EXPECT_EQ(sizeword(q), 100u);
    dfree(q);
    char* r = static_cast<char*>(drealloc(nullptr, 8));
    ASSERT_NE(r, nullptr);
    dfree(r);
}

// The size word has 16 bits, so 65535 is the largest size it can hold. 70000 would wrap to 4464
// and must be refused instead.
TEST(Alloc, RequestTooLargeForTheSizeWordGetsNull) {
    EXPECT_EQ(dmalloc(70000), nullptr);
    void* p = dmalloc(65535);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sizeword(p), 65535u);
    dfree(p);
}

TEST(Alloc, ZallocZeroFills) {
    // Leaves released blocks of the same size full of AA, so that zalloc is likely to be handed
    // used memory and has to clear it itself.
    for (int i = 0; i < 4; i++) {
        unsigned char* p = static_cast<unsigned char*>(dmalloc(64));
        std::memset(p, 0xAA, 64);
        dfree(p);
    }
    unsigned char* z = static_cast<unsigned char*>(zalloc(64));
    for (int i = 0; i < 64; i++) ASSERT_EQ(z[i], 0) << i;
    dfree(z);
}

TEST(AllocFatal, PlainMisuse) {
    EXPECT_EXIT(dfree(nullptr), ::testing::ExitedWithCode(1), "ERROR: dfree called with NULL");
    // An address inside a live block is refused, as only the start of a block may be released.
    EXPECT_EXIT(
        {
            char* p = static_cast<char*>(dmalloc(32));
            dfree(p + 2);
        },
        ::testing::ExitedWithCode(1), "ERROR: free - invalid block ptr");
    EXPECT_EXIT(
        {
            void* p = dmalloc(32);
            dfree(p);
            dfree(p);
        },
        ::testing::ExitedWithCode(1), "ERROR: free - invalid block ptr");
    // A released block is not read again: growing it is refused like releasing it twice.
    EXPECT_EXIT(
        {
            void* p = dmalloc(32);
            dfree(p);
            drealloc(p, 64);
        },
        ::testing::ExitedWithCode(1), "ERROR: free - invalid block ptr");
    // The array is aligned and has 16 bytes of its own before the pointer, so the address looks
    // like a block but does not come from the heap.
    EXPECT_EXIT(
        {
            alignas(16) static char foreign[64] = {};
            dfree(foreign + 16);
        },
        ::testing::ExitedWithCode(1), "ERROR: free - invalid block ptr");
}

TEST(AllocChecking, EnabledOnceAndTheTableIsALimit) {
    // The value of HEAPCHK is the number of table slots. The first block and the 499 from the loop
    // fill all 500, and one more allocation ends the program before exit(0) is reached.
    EXPECT_EXIT(
        {
            setenv("HEAPCHK", "500", 1);
            void* first = dmalloc(7);
            require(sizeword(first) == 8, "odd size raised to even");
            std::string text = screentext();
            size_t at = text.find("Heap checking enabled.");
            require(at != std::string::npos, "announced");
            for (int i = 1; i < 500; i++) require(dmalloc(8) != nullptr, "allocation within the table");
            require(screentext().find("Heap checking enabled.", at + 1) == std::string::npos, "announced once");
            dmalloc(8);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "ERROR: too many allocations \\(dmalloc\\)");
}

TEST(AllocChecking, FreedSlotsAreReused) {
    EXPECT_EXIT(
        {
            setenv("HEAPCHK", "3", 1);
            for (int i = 0; i < 100; i++) {
                void* a = dmalloc(20);
                // Growing takes the new block while the old one still holds its slot, so a, the
                // 4-byte block and the 40-byte block need all three slots at once. Both releases
                // must free their slots, or the second round would already overflow the table.
                void* b = drealloc(dmalloc(4), 40);
                require(a && b, "allocation");
                dfree(a);
                dfree(b);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The checks cover the whole heap, not just the block in hand: a later allocation or the release
// of another block exposes the damage. The reported size is two more than requested, 12 for 10 and
// 18 for 16. In the second case the bytes 1 and 2 land just before the size word, so the report
// begins "1 2 16 0".
TEST(AllocChecking, OverwrittenGuardIsReportedWithItsAllocationNumber) {
    // One byte past the end of a block of even size lands on its rear guard; the next
    // allocation finds it.
    EXPECT_EXIT(
        {
            setenv("HEAPCHK", "20", 1);
            void* a = dmalloc(4);
            char* b = static_cast<char*>(dmalloc(10));
            b[10] = 0;
            dmalloc(2);
            (void)a;
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "bad alloc number 2; size = 12; total allocs = 2.damaged heap");
    // A damaged front guard is found by a release, too; the report starts with the
    // block's first bytes.
    EXPECT_EXIT(
        {
            setenv("HEAPCHK", "20", 1);
            char* a = static_cast<char*>(dmalloc(16));
            void* b = dmalloc(4);
            a[-4] = 1;
            a[-3] = 2;
            dfree(b);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "1 2 16 0 .*bad alloc number 1; size = 18; total allocs = 2.damaged heap");
}

// On the checking heap the second release gives a different message from the plain heap's "invalid
// block ptr".
TEST(AllocChecking, DoubleFreeIsABadPointer) {
    EXPECT_EXIT(
        {
            setenv("HEAPCHK", "10", 1);
            void* p = dmalloc(5);
            dfree(p);
            dfree(p);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "ERROR: dfree called with bad ptr");
}

// Releasing p after the move has to fail, which proves that drealloc already released it. Had the
// old block still been live, the child would reach exit(0) and the test would fail.
TEST(AllocChecking, ReallocReleasesTheOldBlock) {
    EXPECT_EXIT(
        {
            setenv("HEAPCHK", "10", 1);
            char* p = static_cast<char*>(dmalloc(6));
            std::memcpy(p, "abcdef", 6);
            require(drealloc(p, 6) == p, "same pointer when the size is enough");
            char* q = static_cast<char*>(drealloc(p, 30));
            require(q != p && std::memcmp(q, "abcdef", 6) == 0, "copied");
            dfree(p);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "ERROR: dfree called with bad ptr");
}

}  // namespace
