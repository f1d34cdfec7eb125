// The file operation engine on temporary drives: each operation's paths on a table of
// cases with the message it shows and what it leaves on disk; a failed copy or move
// never loses a file or leaves part of one.
#include <algorithm>
#include <functional>

#include "tests/unit/fileops/fileops_fixture.h"

using namespace fotest;

namespace {

// Runs at static initialisation, before main, so the machine is registered ahead of the first
// test. GoogleTest owns the pointer from then on, and nothing here may delete it.
const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);

// A 100,000-byte file whose bytes all differ from their neighbours' pattern.
std::string pattern(size_t n) {
    // The bytes repeat every 256 but for the i / 997 term, which moves them on by one each 997
    // bytes. Bytes 0, 1 and 2 are 0, 131 and 6 (262 & 0xFF). Shifted by 4096 the first term is
    // unchanged, but the second has grown by 4 or 5, so a block of that size lost or written twice
    // shows up in a comparison.
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 997) & 0xFF);
    return s;
}

using Op = int (*)(const char*, const char*);

// One row of the table, run by EngineCases: setup puts files on the drives, op is called with src
// and dst, then result, message and check are compared in that order. The functions take the base
// fixture and cast it to Engine, which holds only because the rows run on EngineCases, a class
// derived from Engine.
struct Case {
    const char* name;
    // May be null when the case needs no files, as for a source that is missing.
    std::function<void(FileOpsTest&)> setup;
    Op op;
    const char* src;
    // Null for a delete, which has no target; the test passes "" in its place.
    const char* dst;
    int result;
    const char* message;   // shown in the error window; "" none
    // May be null when the result and the message say enough.
    std::function<void(FileOpsTest&)> check;
};

// The using-declarations make these names public here, since the table's lambdas are not members
// of the fixture and reach them from outside.
class Engine : public FileOpsTest {
public:
    using FileOpsTest::c;
    using FileOpsTest::e;
    using FileOpsTest::get;
    using FileOpsTest::list;
    using FileOpsTest::mtime;
    using FileOpsTest::put;
    using FileOpsTest::r;
};

// DOS keeps file times in steps of two seconds, so an odd second could not come back unchanged
// from a copy and the equality checks on it would fail.
const time_t OLD = 1262347200;   // 2010-01-01 12:00 UTC, an even second

// The op must be callable as int(const char*, const char*), and each row's first field becomes
// part of a test name, so it has to be unique and made of letters, digits or underscores.
const Case kCases[] = {
    {"CopyKeepsBytesDateAndTime",
     [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).c / "big.dat", pattern(100000), OLD); },
     filecopy, "big.dat", "copy.dat", 1, "",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         EXPECT_EQ(Engine::get(f.c / "copy.dat"), pattern(100000));
         EXPECT_EQ(Engine::mtime(f.c / "copy.dat"), OLD);
         // The whole folder is compared, not just the two names, so a work file left behind by the
         // copy fails the case as well.
         EXPECT_EQ(Engine::list(f.c), (std::vector<std::string>{"big.dat", "copy.dat"}));
     }},
    {"CopyOfAnEmptyFileIsAFileToo",
     [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).c / "empty.dat", "", OLD); },
     filecopy, "empty.dat", "copy.dat", 1, "",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         EXPECT_EQ(Engine::get(f.c / "copy.dat"), "");
         EXPECT_EQ(Engine::mtime(f.c / "copy.dat"), OLD);
         int attr = 0;
         // A failing ASSERT returns from this lambda only; the test itself goes on after it.
         ASSERT_EQ(getmode("copy.dat", &attr), 0);
         EXPECT_EQ(attr, DOSATTR_ARCH);   // a new file, to be backed up
     }},
    {"CopyOverAnOlderFileReplacesItWhole",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "a.txt", "new text", OLD);
         // Longer than the new text on purpose: 22 bytes against 8. A copy that wrote over the
         // file without cutting it would leave 14 old bytes at the end.
         Engine::put(f.c / "b.txt", "an old and longer text");
     },
     filecopy, "a.txt", "b.txt", 1, "",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         EXPECT_EQ(Engine::get(f.c / "b.txt"), "new text");
         EXPECT_EQ(Engine::list(f.c), (std::vector<std::string>{"a.txt", "b.txt"}));
     }},
    {"CopyToItselfWithTheDrive",
     [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).c / "a.txt", "keep"); },
     filecopy, "a.txt", "C:\\A.TXT", 0, "\"a.txt\" can't be copied to itself.",
     [](FileOpsTest& t) { EXPECT_EQ(Engine::get(static_cast<Engine&>(t).c / "a.txt"), "keep"); }},
    {"CopyToItselfOnAWriteProtectedDrive",
     [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).e / "a.txt", "keep"); },
     filecopy, "E:\\A.TXT", "e:\\a.txt", 0, "\"E:\\A.TXT\" can't be copied to itself.",
     [](FileOpsTest& t) {
         // The check for the same file has to come before anything is written, or the protected
         // drive would raise its critical error first and ask for a retry.
         EXPECT_FALSE(saw("Do you want to retry or cancel the operation?")) << seen();
         EXPECT_EQ(Engine::get(static_cast<Engine&>(t).e / "a.txt"), "keep");
     }},
    {"CopyToItselfThroughALink",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "a.txt", "keep");
         // The link's target is relative to the folder the link is in, so it leads to a.txt beside
         // it. The two names differ, so comparing names cannot find this case; the files
         // themselves must be compared before the target is opened for writing.
         fs::create_symlink("a.txt", f.c / "link.txt");
     },
     filecopy, "a.txt", "link.txt", 0, "\"a.txt\" can't be copied to itself.",
     [](FileOpsTest& t) { EXPECT_EQ(Engine::get(static_cast<Engine&>(t).c / "a.txt"), "keep"); }},
    {"CopyToItselfThroughAnAlias",
     [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).c / "Long Name.txt", "keep"); },
     filecopy, "LONGNA~1.TXT", "c:\\longna~1.txt", 0, "\"LONGNA~1.TXT\" can't be copied to itself.",
     [](FileOpsTest& t) { EXPECT_EQ(Engine::get(static_cast<Engine&>(t).c / "Long Name.txt"), "keep"); }},
    {"CopyOntoAReadOnlyFile",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "a.txt", "new");
         Engine::put(f.c / "b.txt", "old");
         ::chmod((f.c / "b.txt").c_str(), 0444);
     },
     filecopy, "a.txt", "b.txt", 0, "Can't create b.txt.",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         // On a POSIX system a rename over a file needs write permission on the folder only, not
         // on the file. A copy finished by such a rename would replace this one, so the refusal
         // has to come from a check of the target's own mode.
         EXPECT_EQ(Engine::get(f.c / "b.txt"), "old");
         EXPECT_EQ(Engine::list(f.c), (std::vector<std::string>{"a.txt", "b.txt"}));
     }},
    {"CopyOfAMissingFile", nullptr, filecopy, "gone.txt", "b.txt", 0, "\"gone.txt\" doesn't exist.",
     [](FileOpsTest& t) { EXPECT_TRUE(Engine::list(static_cast<Engine&>(t).c).empty()); }},
    {"CopyOfADirectory", [](FileOpsTest& t) { fs::create_directories(static_cast<Engine&>(t).c / "sub"); },
     filecopy, "sub", "other", 0, "Directory \"sub\" can't be copied.", nullptr},
    {"CopyIntoAMissingDirectory", [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).c / "a.txt", "x"); },
     filecopy, "a.txt", "nodir\\a.txt", 0, "Can't create nodir\\a.txt.", nullptr},
    {"CopyToAFullDiskLeavesTheOldFileAndNoPart",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         // Far more than the 16384 bytes that the capacity tests find on drive R:, so the copy
         // runs out of room part of the way through.
         Engine::put(f.c / "big.dat", pattern(40000));
         Engine::put(f.r / "big.dat", "the old one");
     },
     filecopy, "big.dat", "R:\\BIG.DAT", 0, "Insufficient disk space.",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         // The old file can survive only if the new bytes are kept apart from it until all of them
         // are written. The listing after this shows that the unfinished part is gone too.
         EXPECT_EQ(Engine::get(f.r / "big.dat"), "the old one");
         EXPECT_EQ(Engine::list(f.r), (std::vector<std::string>{"big.dat"}));
     }},
    {"RenameOntoAnExistingFile",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "a.txt", "a");
         Engine::put(f.c / "b.txt", "b");
     },
     fileren, "a.txt", "b.txt", 0, "\"b.txt\" exists.",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         // A rename never replaces a file, unlike a move, which does so in a later row; both files
         // must keep their own bytes.
         EXPECT_EQ(Engine::get(f.c / "a.txt"), "a");
         EXPECT_EQ(Engine::get(f.c / "b.txt"), "b");
     }},
    {"RenameIntoAnotherDirectory",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "a.txt", "a");
         fs::create_directories(f.c / "sub");
     },
     fileren, "a.txt", "sub\\b.txt", 1, "",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         EXPECT_EQ(Engine::get(f.c / "sub" / "b.txt"), "a");
         EXPECT_FALSE(fs::exists(f.c / "a.txt"));
     }},
    {"MoveOntoAnExistingFileReplacesIt",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "a.txt", "a");
         // The folder is not made beforehand here, so this relies on put creating the parent
         // folders.
         Engine::put(f.c / "sub" / "a.txt", "old");
     },
     filemove, "a.txt", "sub\\a.txt", 1, "",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         EXPECT_EQ(Engine::get(f.c / "sub" / "a.txt"), "a");
         EXPECT_FALSE(fs::exists(f.c / "a.txt"));
     }},
    {"MoveOntoAReadOnlyFile",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "a.txt", "a");
         Engine::put(f.c / "b.txt", "b");
         ::chmod((f.c / "b.txt").c_str(), 0444);
     },
     filemove, "a.txt", "b.txt", 0, "\"b.txt\" exists.",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         // A move replaces an ordinary target but treats a read-only one as an obstacle, with the
         // same message a rename gives for any existing file.
         EXPECT_EQ(Engine::get(f.c / "a.txt"), "a");
         EXPECT_EQ(Engine::get(f.c / "b.txt"), "b");
     }},
    {"MoveAcrossDrives",
     [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).c / "a.txt", "moving", OLD); },
     filemove, "a.txt", "R:\\A.TXT", 1, "",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         EXPECT_EQ(Engine::get(f.r / "a.txt"), "moving");
         // A move between drives cannot be a plain rename, so the bytes are written anew; the date
         // has to be carried over explicitly or the file would get the current time.
         EXPECT_EQ(Engine::mtime(f.r / "a.txt"), OLD);
         EXPECT_FALSE(fs::exists(f.c / "a.txt"));
     }},
    {"MoveAcrossDrivesOntoAFullDiskKeepsBoth",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "big.dat", pattern(40000));
         Engine::put(f.r / "big.dat", "the old one");
     },
     filemove, "big.dat", "R:\\BIG.DAT", 0, "Insufficient disk space.",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         // The source may go only after the target is complete. With the disk full that never
         // happens, so source and old target are both whole.
         EXPECT_EQ(Engine::get(f.c / "big.dat"), pattern(40000));
         EXPECT_EQ(Engine::get(f.r / "big.dat"), "the old one");
         EXPECT_EQ(Engine::list(f.r), (std::vector<std::string>{"big.dat"}));
     }},
    {"MoveWhoseSourceCannotGoKeepsBoth",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "a.txt", "a");
         ::chmod((f.c / "a.txt").c_str(), 0444);
     },
     filemove, "a.txt", "R:\\A.TXT", 0, "Can't delete \"a.txt\".",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         EXPECT_EQ(Engine::get(f.c / "a.txt"), "a");
         // The copy on R: is finished before the deletion of the source is tried, so a refusal
         // there leaves two files rather than none. The operation still reports failure, with 0.
         EXPECT_EQ(Engine::get(f.r / "a.txt"), "a");
     }},
    {"MoveOntoItselfWithTheDrive",
     [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).c / "a.txt", "keep"); },
     filemove, "a.txt", "C:\\A.TXT", 0, "\"a.txt\" can't be moved onto itself.",
     [](FileOpsTest& t) { EXPECT_EQ(Engine::get(static_cast<Engine&>(t).c / "a.txt"), "keep"); }},
    {"MoveOntoItselfThroughAHardLink",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "a.txt", "keep");
         // Two names for one file. POSIX rename does nothing and reports success for such a pair,
         // and a copy followed by a delete would work on the file's own bytes, so the move must
         // recognise the pair first.
         fs::create_hard_link(f.c / "a.txt", f.c / "b.txt");
     },
     filemove, "b.txt", "a.txt", 0, "\"b.txt\" can't be moved onto itself.",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         EXPECT_EQ(Engine::get(f.c / "a.txt"), "keep");
         EXPECT_EQ(Engine::get(f.c / "b.txt"), "keep");
     }},
    {"MoveOntoItselfInAnotherCase",
     [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).c / "sub" / "a.txt", "keep"); },
     filemove, "sub\\a.txt", "SUB\\A.TXT", 0, "\"sub\\a.txt\" can't be moved onto itself.",
     [](FileOpsTest& t) { EXPECT_EQ(Engine::get(static_cast<Engine&>(t).c / "sub" / "a.txt"), "keep"); }},
    {"DirectoryRenameWithinItsParent",
     [](FileOpsTest& t) { fs::create_directories(static_cast<Engine&>(t).c / "sub" / "inner"); },
     fileren, "sub", "new", 1, "",
     [](FileOpsTest& t) { EXPECT_TRUE(fs::is_directory(static_cast<Engine&>(t).c / "new" / "inner")); }},
    {"DirectoryRenameAcrossParents",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         fs::create_directories(f.c / "sub");
         fs::create_directories(f.c / "other");
     },
     fileren, "sub", "other\\sub", 0,
     "Directory \"sub\" can't be renamed.",
     [](FileOpsTest& t) {
         // The row has room for one message, so the second line of the window, which gives the
         // reason, is checked here.
         EXPECT_TRUE(saw("A directory can be renamed only if its parent stays the same."));
         EXPECT_TRUE(fs::is_directory(static_cast<Engine&>(t).c / "sub"));
     }},
    {"DeleteOfAFile", [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).c / "a.txt", "a"); },
     filedel, "a.txt", nullptr, 1, "",
     [](FileOpsTest& t) { EXPECT_TRUE(Engine::list(static_cast<Engine&>(t).c).empty()); }},
    {"DeleteOfAReadOnlyFile",
     [](FileOpsTest& t) {
         auto& f = static_cast<Engine&>(t);
         Engine::put(f.c / "a.txt", "a");
         ::chmod((f.c / "a.txt").c_str(), 0444);
     },
     filedel, "a.txt", nullptr, 0, "Can't delete \"a.txt\".",
     [](FileOpsTest& t) { EXPECT_TRUE(fs::exists(static_cast<Engine&>(t).c / "a.txt")); }},
    {"DeleteOfAnEmptyDirectory", [](FileOpsTest& t) { fs::create_directories(static_cast<Engine&>(t).c / "sub"); },
     filedel, "sub", nullptr, 1, "",
     [](FileOpsTest& t) { EXPECT_FALSE(fs::exists(static_cast<Engine&>(t).c / "sub")); }},
    {"DeleteOfANonEmptyDirectory",
     [](FileOpsTest& t) { Engine::put(static_cast<Engine&>(t).c / "sub" / "a.txt", "a"); },
     filedel, "sub", nullptr, 0, "Can't remove directory \"sub\" (must be empty).",
     [](FileOpsTest& t) { EXPECT_TRUE(fs::exists(static_cast<Engine&>(t).c / "sub" / "a.txt")); }},
};

// A class of its own because GoogleTest does not allow TEST_F and TEST_P in one suite; the plain
// tests below stay on Engine and need no parameter.
class EngineCases : public Engine, public ::testing::WithParamInterface<Case> {};

// Setup comes before the script and the operation, and the row's check comes last, when the disk
// is in its final state.
TEST_P(EngineCases, ResultMessageAndDisk) {
    const Case& k = GetParam();
    if (k.setup)
        k.setup(*this);
    script({});
    // The operation never sees a null target from this table; a delete gets an empty string.
    int got = k.op(k.src, k.dst ? k.dst : "");
    EXPECT_EQ(got, k.result) << seen();
    // A row with no message demands that no window was shown at all, so an unexpected one fails a
    // successful case too. The EXPECT macros contain an if and else of their own, but GoogleTest
    // guards against the dangling else, so the else below belongs to this if.
    if (k.message[0])
        EXPECT_TRUE(saw(k.message)) << "want: " << k.message << "\n" << seen();
    else
        EXPECT_TRUE(g_shots.empty()) << seen();
    if (k.check)
        k.check(*this);
}

// The generator names each test after its row, as in
// Table/EngineCases.ResultMessageAndDisk/CopyOfAMissingFile, so a failure or a filter points to
// the case and not to an index.
INSTANTIATE_TEST_SUITE_P(Table, EngineCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Copies one after another into a folder that already holds some of the names: a new
// name is made, an older file is replaced whole and keeps its permission bits, a
// read-only one is refused and kept, and the folder holds nothing else afterwards; a
// name free when its copy began and taken by another program while it ran is replaced
// too, not doubled.
TEST_F(Engine, CopiesIntoAFolderHoldingSomeOfTheNames) {
    put(c / "a.txt", "new a", OLD);
    put(c / "b.txt", "new b", OLD);
    put(c / "c.txt", "new c", OLD);
    // Longer than its replacement, so leftover bytes would show; the mode 0600 set next differs
    // from the source's usual one, which tells a kept mode from a copied one.
    put(c / "sub" / "b.txt", "old b, longer");
    ::chmod((c / "sub" / "b.txt").c_str(), 0600);
    put(c / "sub" / "c.txt", "old c");
    ::chmod((c / "sub" / "c.txt").c_str(), 0444);
    script({});
    EXPECT_EQ(filecopy("a.txt", "sub\\a.txt"), 1);
    EXPECT_EQ(filecopy("b.txt", "sub\\b.txt"), 1);
    // The refusal concerns this file alone: the two copies before it stay made, as the checks
    // below confirm.
    EXPECT_EQ(filecopy("c.txt", "sub\\c.txt"), 0);
    EXPECT_TRUE(saw("Can't create sub\\c.txt.")) << seen();
    EXPECT_EQ(get(c / "sub" / "a.txt"), "new a");
    EXPECT_EQ(mtime(c / "sub" / "a.txt"), OLD);
    EXPECT_EQ(get(c / "sub" / "b.txt"), "new b");
    EXPECT_EQ(get(c / "sub" / "c.txt"), "old c");
    struct stat st;
    ASSERT_EQ(::stat((c / "sub" / "b.txt").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(list(c / "sub"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    doswholesync();

    // Another program makes the name while the copy's bytes are being written.
    std::string big(200000, 'x');
    put(c / "big.dat", big);
    int in = dosopen("big.dat", O_RDONLY, 0);
    ASSERT_GE(in, 0);
    // The steps of a copy are done by hand from here, so that something can happen between them.
    // The name is still free at this call.
    int out = doswholenew("sub\\big.dat", in);
    ASSERT_GE(out, 0);
    // Takes the name after the copy has begun but before doswholeput gives it its final name.
    put(c / "sub" / "big.dat", "theirs");
    char buf[4096];
    // 200000 bytes take 49 reads: 48 full ones of 4096, which make 196608, and a last one of 3392.
    // The loop ends on 0 and on an error alike; the comparison of the whole file below would catch
    // a read that stopped early.
    for (int n; (n = dosread(in, buf, sizeof buf)) > 0;)
        ASSERT_EQ(doswrite(out, buf, static_cast<unsigned>(n)), n);
    ASSERT_EQ(dosclose(in), 0);
    // The last use of out, which gets no dosclose here, unlike in.
    ASSERT_EQ(doswholeput(out, "sub\\big.dat", 0), 0);
    EXPECT_EQ(get(c / "sub" / "big.dat"), big);
    // Exactly one big.dat: the other program's file was replaced, and neither a second name nor a
    // work file remains.
    EXPECT_EQ(list(c / "sub"), (std::vector<std::string>{"a.txt", "b.txt", "big.dat", "c.txt"}));
}

// Under DOS 2 a directory cannot be renamed at all: that comes first, then the reason.
TEST_F(Engine, DirectoryRenameUnderDos2) {
    ::setenv("DOSVER", "2.11", 1);
    // Called after DOSVER is set, so the drives are set up with that version already in the
    // environment.
    drives("");
    fs::create_directories(c / "sub");
    script({});
    EXPECT_EQ(fileren("sub", "new"), 0);
    std::string s = seen();
    size_t dos2 = s.find("Can't rename directory under DOS 2.");
    size_t why = s.find("Directory \"sub\" can't be renamed.");
    ASSERT_NE(dos2, std::string::npos) << s;
    ASSERT_NE(why, std::string::npos) << s;
    // Both messages are looked up in one text, so their positions give the order in which they
    // were shown.
    EXPECT_LT(dos2, why);
    EXPECT_TRUE(fs::is_directory(c / "sub"));
}

// A write-protected drive and a floppy drive without a diskette: the critical error's
// RETRY or CANCEL, no message of the copy's own after CANCEL, nothing written.
TEST_F(Engine, CopyToADriveThatRaisesACriticalError) {
    put(c / "a.txt", "a");
    for (const char* dst : {"E:\\A.TXT", "A:\\A.TXT"}) {
        script({});
        EXPECT_EQ(filecopy("a.txt", dst), 0) << dst;
        EXPECT_TRUE(saw("Do you want to retry or cancel the operation?")) << seen();
        // CANCEL has already told the user that the copy ended, so a second message about the
        // target would only repeat it.
        EXPECT_FALSE(saw("Can't create")) << seen();
    }
    EXPECT_TRUE(list(e).empty());
    // Drive A: lies on this folder, and its absence stands for the missing diskette; the copy must
    // not create it.
    EXPECT_FALSE(fs::exists(base / "floppy"));
}

// RETRY after the diskette is in: the copy goes on and is made.
TEST_F(Engine, CopyToAFloppyAfterRetry) {
    put(c / "a.txt", "a");
    // The first wait is the critical error: the diskette goes in, then RETRY (Enter).
    script({ENTER});
    // Static so that the hook below can use it without a capture. It is assigned separately
    // because a static initialiser runs only once, while base belongs to the fixture object of the
    // current run.
    static fs::path floppy;
    floppy = base / "floppy";
    // The folder is made before idle is called, so the diskette is in by the time the scripted key
    // is delivered. The hook may run many times, which does no harm as create_directories accepts
    // an existing folder.
    mach_setidlehook([] {
        fs::create_directories(floppy);
        idle();
    });
    EXPECT_EQ(filecopy("a.txt", "A:\\A.TXT"), 1) << seen();
    EXPECT_EQ(get(floppy / "a.txt"), "a");
    // Puts the usual hook back, or later tests would get a diskette whenever they wait.
    mach_setidlehook(idle);
}

// Attrib: each setting on a plain file, and on a file that has it already.
TEST_F(Engine, AttributeSettings) {
    struct Row {
        int choice;
        int before;   // DOS attribute set up first
        int after;
    };
    const Row rows[] = {
        {0, 0, DOSATTR_RDONLY},
        {0, DOSATTR_RDONLY, DOSATTR_RDONLY},
        {1, DOSATTR_RDONLY, 0},
        {2, DOSATTR_ARCH, 0},
        {3, 0, DOSATTR_ARCH},
    };
    // Each pair is a mask and how to apply it: with 0 the mask's bits are added, with 1 only the
    // mask's bits are kept. Choice 2 on an archive file gives 0x20 & 0xFFDF = 0, and choice 0 on a
    // read-only file gives 1 | 1 = 1, so repeating a setting changes nothing.
    const uint16_t values[4][2] = {{0x0001, 0}, {0xFFFE, 1}, {0xFFDF, 1}, {0x0020, 0}};
    for (const Row& row : rows) {
        // Each row starts from a new file, so no attribute carries over; removing a file that is
        // not there is no error.
        fs::remove(c / "a.txt");
        put(c / "a.txt", "a");
        ASSERT_EQ(setmode("a.txt", row.before), 0);
        attrset = {values[row.choice][0], values[row.choice][1]};
        script({});
        EXPECT_EQ(fileattr("a.txt", nullptr), 1) << row.choice;
        EXPECT_TRUE(g_shots.empty()) << seen();
        // If getmode left this untouched, -1 would have both tested bits set, which no row
        // expects, so the check would fail.
        int attr = -1;
        ASSERT_EQ(getmode("a.txt", &attr), 0);
        EXPECT_EQ(attr & (DOSATTR_RDONLY | DOSATTR_ARCH), row.after) << row.choice << " from " << row.before;
        ::chmod((c / "a.txt").c_str(), 0644);
    }
    script({});
    EXPECT_EQ(fileattr("gone.txt", nullptr), 0);
    EXPECT_TRUE(saw("Can't get attribute on \"gone.txt\".")) << seen();
}

// Permission bits: a new file has the source's (less the umask), on the same drive and
// across drives, by copy and by move; a file a copy replaces keeps its own.
TEST_F(Engine, NewFilesTakeTheSourcesModes) {
    struct Row {
        const char* what;
        Op op;
        const char* dst;
        mode_t src, old;   // old: the target's mode before, 0 for no target
        mode_t umask;
        mode_t want;
    };
    // The wanted mode of a new file is the source's with the umask bits removed: 0666 under 027
    // loses write for the group and everything for others, giving 0640. For the existing 0600
    // target neither the source's 0644 nor the umask counts.
    const Row rows[] = {
        {"private copy", filecopy, "b.txt", 0600, 0, 022, 0600},
        {"program copy", filecopy, "b.txt", 0755, 0, 022, 0755},
        {"copy less the umask", filecopy, "b.txt", 0666, 0, 027, 0640},
        {"copy onto a private file", filecopy, "b.txt", 0644, 0600, 022, 0600},
        {"private move to another drive", filemove, "R:\\B.TXT", 0600, 0, 022, 0600},
        {"program move to another drive", filemove, "R:\\B.TXT", 0755, 0, 022, 0755},
        {"private copy to another drive", filecopy, "R:\\B.TXT", 0600, 0, 022, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both possible targets go, since a file left by an earlier row would be replaced and
        // would keep its mode instead of taking the source's.
        for (const fs::path& p : {c / "a.txt", c / "b.txt", r / "b.txt"})
            fs::remove(p);
        put(c / "a.txt", "a");
        ::chmod((c / "a.txt").c_str(), row.src);
        // The host path that dst names: only the targets on the other drive begin with a capital
        // R.
        fs::path target = row.dst[0] == 'R' ? r / "b.txt" : c / "b.txt";
        if (row.old) {
            put(target, "old");
            ::chmod(target.c_str(), row.old);
        }
        // The umask belongs to the whole process, so it is changed just around the operation and
        // put back before any check can leave the test. The chmod calls above are not affected by
        // it.
        mode_t saved = ::umask(row.umask);
        script({});
        int got = row.op("a.txt", row.dst);
        ::umask(saved);
        EXPECT_EQ(got, 1) << seen();
        struct stat st;
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.want);
        EXPECT_EQ(get(target), "a");
    }
}

// A drive's name (a drive line tagged in the drive list) is no file: each operation
// fails on it with its message and leaves the drive's current folder as it was (DOS
// would take the folder for the name).
TEST_F(Engine, OperationsOnADriveNameFail) {
    fs::create_directories(c / "sub");
    put(c / "sub" / "f.txt", "f");
    // Makes C:\SUB the folder that a bare "c:" would stand for, so an operation that took the name
    // as a path would hit it and its file.
    ASSERT_EQ(dos_chdir("C:\\SUB"), 0);
    // The targets go to the operations as they are, so attribute and delete get a null here, where
    // the table above passes an empty string.
    struct Row {
        int (*op)(const char*, const char*);
        const char* to;
        const char* message;
    } rows[] = {
        {fileattr, nullptr, "Can't set attribute on \"c:\"."},
        {filedel, nullptr, "Can't delete \"c:\"."},
        {fileren, "c:\\newname", "Can't rename \"c:\"."},
        {filemove, "c:\\newplace", "Can't move \"c:\"."},
    };
    for (const Row& row : rows) {
        attrset = {DOSATTR_RDONLY | DOSATTR_HIDDEN, 0};
        script({});
        EXPECT_EQ(row.op("c:", row.to), 0) << row.message;
        EXPECT_TRUE(saw(row.message)) << seen();
        // The root still holds only this folder, so it was neither renamed nor moved to newname or
        // newplace, nor deleted.
        EXPECT_EQ(list(c), (std::vector<std::string>{"sub"})) << row.message;
        EXPECT_EQ(get(c / "sub" / "f.txt"), "f");
        int attr = -1;
        ASSERT_EQ(getmode("C:\\SUB", &attr), 0);
        // The exact value matters: with read-only or hidden added, the attribute request would
        // have reached the folder.
        EXPECT_EQ(attr, DOSATTR_DIR) << row.message;
    }
}

}  // namespace
