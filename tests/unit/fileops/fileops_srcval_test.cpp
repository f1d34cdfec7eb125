// Building the source list from the dialog's source text: a table of texts with the
// names each gives or the refusal it shows, the tagged files up to the list's limit, and
// a run over a list that names the current directory.
#include <algorithm>

#include "dir/tags.h"
#include "tests/unit/fileops/fileops_fixture.h"

using namespace fotest;

namespace {

const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);

struct Text {
    int op;                  // the dialog's operation code
    const char* text;
    std::vector<std::string> names;   // the list built, in order
    const char* message;     // the refusal; "" when the list is built
};

std::string repeat(const char* word, size_t until) {
    std::string s;
    while (s.size() + std::strlen(word) + 1 <= until)
        s += std::string(s.empty() ? "" : " ") + word;
    while (s.size() < until)
        s += ' ';
    return s;
}

const Text kTexts[] = {
    {'C', "b.tmp a.txt", {"b.tmp", "a.txt"}, ""},
    {'C', "*.BAK *.TMP", {"x.bak", "y.bak", "a.tmp", "b.tmp"}, ""},
    {'C', "*.xyz", {"*.xyz"}, ""},
    {'C', "sub\\*.*", {"sub\\in.txt"}, ""},
    {'C', "A.TXT\tLONGNA~1.TXT", {"A.TXT", "LONGNA~1.TXT"}, ""},
    {'C', "A:", {}, "\"A:\" is a disk drive."},
    {'C', "a.txt nothing.txt", {}, "\"nothing.txt\" doesn't exist."},
    {'C', "sub", {}, "\"sub\" is a directory - only files can be specified."},
    {'M', ".", {}, "\".\" is a directory - only files can be specified."},
    {'D', "sub", {"sub"}, ""},
    {'D', "..", {".."}, ""},
    {'R', "sub a.txt", {}, "Only one directory can be specified."},
    {'R', "a.txt sub", {"a.txt", "sub"}, ""},
};

class SrcVal : public FileOpsTest {
protected:
    void SetUp() override {
        FileOpsTest::SetUp();
        for (const char* n : {"a.txt", "x.bak", "y.bak", "b.tmp", "a.tmp", "Long Name.txt", "sub/in.txt"})
            put(c / n, "x");
    }
    // The dialog opened on the operation, its source text as typed, the list built.
    int build(int op, const std::string& text) {
        fileop(op);
        filesettext(0, text.c_str());
        script({});
        return srcval();
    }
    static std::vector<std::string> names() {
        int n = 0;
        char* const* list = filelist(&n);
        std::vector<std::string> v;
        for (int i = 0; list && i < n; ++i)
            v.push_back(filesource(i));
        return v;
    }
};

class SrcValTexts : public SrcVal, public ::testing::WithParamInterface<Text> {};

TEST_P(SrcValTexts, NamesOrRefusal) {
    const Text& t = GetParam();
    int ok = build(t.op, t.text);
    if (t.message[0]) {
        EXPECT_EQ(ok, 0);
        EXPECT_TRUE(saw(t.message)) << "want: " << t.message << "\n" << seen();
        EXPECT_EQ(filelist(nullptr), nullptr);
    } else {
        EXPECT_EQ(ok, 1) << seen();
        EXPECT_EQ(names(), t.names);
        EXPECT_TRUE(g_shots.empty()) << seen();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SrcValTexts, ::testing::ValuesIn(kTexts));

// 99 characters are taken, 100 refused.
TEST_F(SrcVal, LengthOfTheSourceText) {
    std::string t99 = repeat("a.txt", 99), t100 = repeat("a.txt", 100);
    ASSERT_EQ(t99.size(), 99u);
    EXPECT_EQ(build('C', t99), 1) << seen();
    EXPECT_EQ(names().size(), 16u);
    EXPECT_EQ(build('C', t100), 0);
    EXPECT_TRUE(saw("Source entry too long.")) << seen();
}

// The tagged files in the listing's order, as many as are tagged; typed names and
// patterns give at most 500.
TEST_F(SrcVal, TaggedFilesAndTheLimit) {
    for (int i = 0; i < 1500; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "f%04d.dat", i);
        put(c / n, "");
    }
    fileop('C');
    tagop('S', 0, nullptr);
    ASSERT_EQ(tagcount, 1500 + 6);   // and the six fixture files
    filesettext(0, "Tagged Files");
    script({});
    EXPECT_EQ(srcval(), 1) << seen();
    std::vector<std::string> v = names();
    ASSERT_EQ(v.size(), 1506u);
    EXPECT_EQ(v.front(), "a.tmp");
    EXPECT_EQ(v[3], "f0000.dat");
    EXPECT_EQ(v.back(), "y.bak");

    EXPECT_EQ(build('C', "*.dat"), 0);
    EXPECT_TRUE(saw("Too many file names.")) << seen();
    EXPECT_EQ(build('C', "f04*.dat"), 1);
    EXPECT_EQ(names().size(), 100u);
}

// Tagged entries are run as taken; a listing read again in between (a menu command
// while the dialog waits) takes what is tagged then, never the old places.
TEST_F(SrcVal, TaggedRunFollowsTheListing) {
    fs::create_directories(c / "to");
    fileop('D');
    tagop('S', 0, nullptr);
    filesettext(0, "Tagged Files");
    script({});
    ASSERT_EQ(srcval(), 1) << seen();
    ASSERT_EQ(names().size(), 6u);
    SCdirrefresh();                // the tags are gone with the old listing
    tagop('P', 0, "*.bak");
    script({});
    EXPECT_EQ(filerun(0), 1) << seen();
    for (const char* n : {"a.txt", "b.tmp", "a.tmp", "Long Name.txt"})
        EXPECT_TRUE(fs::exists(c / n)) << n;
    EXPECT_FALSE(fs::exists(c / "x.bak"));
    EXPECT_FALSE(fs::exists(c / "y.bak"));
}

// A list naming the current or parent directory stops at that name.
TEST_F(SrcVal, RunOverTheParentDirectoryStops) {
    ASSERT_EQ(build('D', "a.txt .."), 1);
    script({});
    EXPECT_EQ(filerun(0), 0);
    EXPECT_TRUE(saw("You can't operate on the current or parent directories.")) << seen();
    EXPECT_FALSE(fs::exists(c / "a.txt"));   // the name before it was deleted
    EXPECT_EQ(names().size(), 2u);           // and the list stays for another run
}

}  // namespace
