// Drives with a capacity (size= in DOSDRIVES): the free space they report, a write past
// it that writes what fits as DOS does on a full disk, a directory that no longer fits,
// the capacity kept for the programs a session starts, and a copy that fills the disk.
#include "tests/unit/fileops/fileops_fixture.h"

using namespace fotest;

namespace {

const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);

class Capacity : public FileOpsTest {};

TEST_F(Capacity, SizeTextGivesTheCapacity) {
    const struct {
        const char* size;
        unsigned long long bytes;
    } rows[] = {{"360K", 360 * 1024ULL}, {"1m", 1024 * 1024ULL}, {"16k", 16384}, {"12X", 0}, {"K", 0}, {"0", 0}};
    for (const auto& row : rows) {
        drives(row.size);
        dos_drive d{};
        ASSERT_EQ(dos_driveinfo('R' - 'A', &d), 0);
        EXPECT_EQ(d.capacity, row.bytes) << row.size;
    }
}

TEST_F(Capacity, FreeSpaceAndAWritePastIt) {
    long freeb = 0, total = 0, cluster = 0;
    ASSERT_EQ(dosdiskfree('R', &freeb, &total, &cluster), 0);
    EXPECT_EQ(total, 16384);
    EXPECT_EQ(cluster, 512);
    EXPECT_EQ(freeb, 16384);

    put(r / "a.txt", std::string(1000, 'a'));   // two clusters
    fs::create_directories(r / "sub");          // and one
    ASSERT_EQ(dosdiskfree('R', &freeb, nullptr, nullptr), 0);
    EXPECT_EQ(freeb, 16384 - 3 * 512);

    int h = dosopen("R:\\B.DAT", O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
    ASSERT_GE(h, 0);
    std::string big(20000, 'b');
    EXPECT_EQ(doswrite(h, big.data(), 20000), 16384 - 3 * 512);
    EXPECT_EQ(doswrite(h, big.data(), 10), 0);   // full: nothing more goes
    EXPECT_EQ(dosclose(h), 0);
    EXPECT_EQ(fs::file_size(r / "b.dat"), 16384u - 3 * 512);
    ASSERT_EQ(dosdiskfree('R', &freeb, nullptr, nullptr), 0);
    EXPECT_EQ(freeb, 0);
    EXPECT_NE(dosmkdir("R:\\NEW"), 0);

    // Room again once a file goes; writing within a file's own clusters always fits.
    ASSERT_EQ(dosunlink("R:\\A.TXT"), 0);
    EXPECT_EQ(dosmkdir("R:\\NEW"), 0);
    h = dosopen("R:\\SUB\\C.DAT", O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
    ASSERT_GE(h, 0);
    EXPECT_EQ(doswrite(h, big.data(), 600), 512);
    EXPECT_EQ(dosclose(h), 0);
}

// The programs a session starts see the same capacity through the shared state.
TEST_F(Capacity, KeptInTheSharedState) {
    fs::path made = base / "state", copy = base / "state2";
    ::setenv("DOSSTATE", made.c_str(), 1);
    drives("360K");
    fs::copy_file(made, copy);
    ::setenv("DOSSTATE", copy.c_str(), 1);
    dos_reset();
    dos_drive d{};
    ASSERT_EQ(dos_driveinfo('R' - 'A', &d), 0);
    EXPECT_EQ(d.capacity, 360 * 1024ULL);
    EXPECT_EQ(d.root, r.string());
    ASSERT_EQ(dos_driveinfo('C' - 'A', &d), 0);
    EXPECT_EQ(d.capacity, 0u);
    EXPECT_EQ(d.root, c.string());
    ::unsetenv("DOSSTATE");
}

// Copies until the disk is full: each whole copy is there, the one that did not fit
// left nothing, and the message said so.
TEST_F(Capacity, CopiesFillTheDisk) {
    put(c / "part.dat", std::string(6000, 'p'));
    int copied = 0;
    for (const char* dst : {"R:\\ONE.DAT", "R:\\TWO.DAT", "R:\\THREE.DAT"}) {
        script({});
        if (!filecopy("part.dat", dst))
            break;
        ++copied;
    }
    EXPECT_EQ(copied, 2);
    EXPECT_TRUE(saw("Insufficient disk space.")) << seen();
    EXPECT_EQ(list(r), (std::vector<std::string>{"one.dat", "two.dat"}));
    EXPECT_EQ(get(r / "two.dat"), std::string(6000, 'p'));
}

}  // namespace
