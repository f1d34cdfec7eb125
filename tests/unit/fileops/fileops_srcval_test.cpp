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
            v.push_back(list[i]);
        EXPECT_TRUE(!list || !list[n]) << "the list ends with a null pointer";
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

// The tagged files in the listing's order; 500 fit, 501 do not, neither from tags nor
// from a pattern.
TEST_F(SrcVal, TaggedFilesAndTheLimit) {
    for (int i = 0; i < 500; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "f%03d.dat", i);
        put(c / n, "");
    }
    fileop('C');
    tagop('S', 0, nullptr);
    ASSERT_EQ(tagcount, 500 + 6);   // and the six fixture files: too many
    filesettext(0, "Tagged Files");
    script({});
    EXPECT_EQ(srcval(), 0);
    EXPECT_TRUE(saw("Too many file names.")) << seen();

    for (const char* n : {"x.bak", "y.bak", "b.tmp", "a.tmp", "Long Name.txt", "a.txt"})
        fs::remove(c / n);
    SCdirrefresh();
    tagop('S', 0, nullptr);
    ASSERT_EQ(tagcount, 500);
    script({});
    EXPECT_EQ(srcval(), 1) << seen();
    std::vector<std::string> v = names();
    ASSERT_EQ(v.size(), 500u);
    EXPECT_EQ(v.front(), "f000.dat");
    EXPECT_EQ(v.back(), "f499.dat");

    put(c / "f500.dat", "");
    EXPECT_EQ(build('C', "*.dat"), 0);
    EXPECT_TRUE(saw("Too many file names.")) << seen();
    EXPECT_EQ(build('C', "f4*.dat"), 1);
    EXPECT_EQ(names().size(), 100u);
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
