// The viewer on the headless machine: Esc stops End at once; what is not a regular
// file, or is missing, gets the message and no wait; a file that shrinks while shown
// ends cleanly; positions past 2 GiB read on without wrapping.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/dir/dir_fixture.h"
#include "view/fileview.h"

namespace {

namespace fs = std::filesystem;
using dirtest::g_shots;
using dirtest::script;
using dirtest::shottext;

const uint16_t ESC = 0x011B, END = 0x4F00, PGUP = 0x4900, PGDN = 0x5100, HOME = 0x4700;

class ViewTest : public dirtest::DirTest {
protected:
    void lines(const char* name, int n) {
        FILE* f = std::fopen((c / name).c_str(), "w");
        for (int i = 0; i < n; i++)
            std::fprintf(f, "line %06d\n", i);
        std::fclose(f);
    }
    // Row r of the viewer's text in a kept screen.
    static std::string row(const std::vector<uint8_t>& shot, int r) {
        std::string s;
        for (int col = 1; col <= 78; col++)
            s += static_cast<char>(shot[((r + 2) * 80 + col) * 2]);
        return s;
    }
};

TEST_F(ViewTest, EscStopsEndAtOnce) {
    lines("BIG.LOG", 200000);
    script({ESC});
    mach_pushkey(END);
    mach_pushkey(ESC);   // waiting when End starts
    EXPECT_EQ(fileview("BIG.LOG"), nullptr);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_EQ(row(g_shots[0], 0).substr(0, 11), "line 000000") << shottext(g_shots[0]);
    EXPECT_EQ(shottext(g_shots[0]).find("Press Esc to cancel."), std::string::npos);
}

TEST_F(ViewTest, PagesBeyondTheThousandth) {
    lines("PAGES.TXT", 21 * 1100 + 5);   // pages 0 to 1100
    std::vector<uint16_t> keys = {END};
    for (int i = 0; i < 101; i++)
        keys.push_back(PGUP);
    keys.push_back(HOME);
    keys.push_back(ESC);
    script(keys);
    EXPECT_EQ(fileview("PAGES.TXT"), nullptr);
    ASSERT_EQ(g_shots.size(), keys.size());
    EXPECT_EQ(row(g_shots[1], 0).substr(0, 11), "line 023100") << shottext(g_shots[1]);
    // Page 1099 was not recorded: PgUp goes on from where the viewer stands, the end.
    EXPECT_EQ(static_cast<uint8_t>(row(g_shots[2], 0)[0]), 0xC4) << shottext(g_shots[2]);
    // Back at page 999, the last one recorded.
    EXPECT_EQ(row(g_shots[102], 0).substr(0, 11), "line 020979") << shottext(g_shots[102]);
    EXPECT_EQ(row(g_shots[103], 0).substr(0, 11), "line 000000");
}

// End once the viewer has been to the end goes there without the walk: every screen
// from then on is the one the walk gives. The reference reaches the end by PgDn (which
// leaves nothing learnt), the run under test by End, then both go on alike.
TEST_F(ViewTest, EndAgainShowsWhatTheWalkShows) {
    auto repeat = [](std::vector<uint16_t> v, uint16_t key, int n) {
        v.insert(v.end(), static_cast<size_t>(n), key);
        return v;
    };
    using Keys = std::vector<uint16_t>;
    const struct {
        const char* what;
        char kind;   // 'L' lines ending in LF, 'C' in CR LF, 'H' bytes shown as hex
        int lines;   // display lines
        Keys then;   // after the end was reached and Home
    } cases[] = {
        {"End after Home", 'L', 21 * 1100 + 5, repeat({END}, PGUP, 102)},
        {"End from a page past the table", 'L', 21 * 1100 + 5,
         repeat(repeat(repeat(repeat({}, PGDN, 1001), PGUP, 1), END, 1), PGUP, 120)},
        {"pages fill the last one exactly", 'L', 21 * 1100, repeat({END}, PGUP, 3)},
        {"End past the table, then back into it", 'L', 21 * 1300 + 20,
         repeat(repeat(repeat(repeat({}, PGDN, 1040), PGUP, 3), END, 1), PGUP, 400)},
        {"a short file", 'L', 21 * 3 + 2, repeat({END}, PGUP, 2)},
        {"CR LF line ends", 'C', 21 * 1100 + 5, repeat({END}, PGUP, 102)},
        {"a hex dump", 'H', 21 * 1100 + 5, repeat({END}, PGUP, 102)},
    };
    for (const auto& k : cases) {
        FILE* f = std::fopen((c / "PAGES.TXT").c_str(), "wb");
        for (int i = 0; i < k.lines; i++) {
            if (k.kind == 'H')
                std::fprintf(f, "%c%014d\n", 0, i);   // 16 bytes, the first one a NUL
            else
                std::fprintf(f, k.kind == 'C' ? "line %06d\r\n" : "line %06d\n", i);
        }
        std::fclose(f);
        int pages = k.lines / 21 + 1;
        Keys walked = repeat({}, PGDN, pages), jumped = {END};
        for (Keys* keys : {&walked, &jumped}) {
            keys->push_back(HOME);
            keys->insert(keys->end(), k.then.begin(), k.then.end());
            keys->push_back(ESC);
        }
        script(walked);
        EXPECT_EQ(fileview("PAGES.TXT"), nullptr);
        std::vector<std::vector<uint8_t>> want(g_shots.end() - static_cast<long>(k.then.size() + 2), g_shots.end());
        script(jumped);
        EXPECT_EQ(fileview("PAGES.TXT"), nullptr);
        ASSERT_EQ(g_shots.size(), jumped.size()) << k.what;
        std::vector<std::vector<uint8_t>> got(g_shots.end() - static_cast<long>(k.then.size() + 2), g_shots.end());
        for (size_t i = 0; i < want.size(); i++)
            ASSERT_EQ(shottext(got[i]), shottext(want[i])) << k.what << ", screen " << i;
    }
}

// A file that grew or shrank after the first End is walked again to its new end.
TEST_F(ViewTest, EndAgainOnAChangedFile) {
    const struct {
        int lines, now;
        const char* last;   // the first line of the last page then
    } cases[] = {{21 * 1100 + 5, 21 * 1200 + 7, "line 025200"}, {21 * 1100 + 5, 21 * 1050 + 3, "line 022050"}};
    for (const auto& k : cases) {
        lines("LOG.TXT", k.lines);
        static int now;
        static std::string target;
        now = k.now;
        target = (c / "LOG.TXT").string();
        script({END, HOME, END, ESC});
        // At the third wait, after End and Home: the file changes.
        mach_setidlehook([] {
            if (g_shots.size() == 2) {
                FILE* f = std::fopen(target.c_str(), "w");
                for (int i = 0; i < now; i++)
                    std::fprintf(f, "line %06d\n", i);
                std::fclose(f);
            }
            dirtest::idle();
        });
        EXPECT_EQ(fileview("LOG.TXT"), nullptr);
        mach_setidlehook(dirtest::idle);
        ASSERT_EQ(g_shots.size(), 4u);
        EXPECT_EQ(row(g_shots[3], 0).substr(0, 11), k.last) << shottext(g_shots[3]);
    }
}

TEST_F(ViewTest, NoRegularFileNoWait) {
    ASSERT_EQ(::mkfifo((c / "PIPE").c_str(), 0644), 0);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (c / "SOCK").c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A device: endless bytes, were it opened.
    fs::create_symlink("/dev/zero", c / "ZERO");
    for (const char* name : {"PIPE", "SOCK", "ZERO", "NONE.TXT"}) {
        script({ESC});
        EXPECT_EQ(fileview(name), nullptr) << name;
        ASSERT_EQ(g_shots.size(), 1u) << name;
        EXPECT_NE(shottext(g_shots[0]).find("File \"" + std::string(name) + "\" can't be found"), std::string::npos)
            << shottext(g_shots[0]);
    }
    ::close(s);
}

TEST_F(ViewTest, FileShrinksWhileShown) {
    lines("LOG.TXT", 3000);
    static std::string target;
    target = (c / "LOG.TXT").string();
    script({END, ESC});
    // At the first wait, before End: the file loses all but its first 100 bytes.
    mach_setidlehook([] {
        if (g_shots.empty())
            (void)::truncate(target.c_str(), 100);
        dirtest::idle();
    });
    EXPECT_EQ(fileview("LOG.TXT"), nullptr);
    ASSERT_EQ(g_shots.size(), 2u);
    EXPECT_EQ(row(g_shots[0], 0).substr(0, 11), "line 000000");
    // End reads what is left of the first buffer, then finds the new end.
    int endrow = -1;
    for (int r = 0; r < VIEWROWS && endrow < 0; r++)
        if (static_cast<uint8_t>(row(g_shots[1], r)[0]) == 0xC4)
            endrow = r;
    EXPECT_GE(endrow, 0) << shottext(g_shots[1]);
}

TEST_F(ViewTest, PositionsPastTwoGigabytes) {
    fs::path p = c / "HUGE.BIN";
    { std::ofstream(p.string()); }
    std::error_code ec;
    fs::resize_file(p, 0x80000000ull + 0x20, ec);
    if (ec)
        GTEST_SKIP() << "no room for a sparse file of 2 GiB";
    FILE* fp = dosfopen("HUGE.BIN", "rb");
    ASSERT_NE(fp, nullptr);
    std::vector<uint8_t> buf(VIEWBUF);
    VIEWIN in;
    vinit(&in, fp, buf.data());
    ASSERT_EQ(vseek(&in, 0x7FFFFFF0), 0);
    char out[VIEWHEX + 1];
    ASSERT_EQ(hexline(&in, out), VIEWHEX);
    EXPECT_EQ(std::string(out, 10), "7ffffff0  ");
    ASSERT_EQ(hexline(&in, out), VIEWHEX);
    EXPECT_EQ(std::string(out, 10), "80000000  ");
    ASSERT_EQ(hexline(&in, out), VIEWHEX);
    EXPECT_EQ(std::string(out, 10), "80000010  ");
    EXPECT_EQ(hexline(&in, out), -1);
    EXPECT_EQ(vtell(&in), 0x80000020LL);
    // A seek cannot reach past 2 GiB - 1: refused, never wrapped.
    EXPECT_EQ(vseek(&in, 0x80000010LL), 0);   // still inside the buffer just read
    EXPECT_EQ(vseek(&in, 0x7FFFFFFF + 40000LL), -1);
    std::fclose(fp);
    fs::remove(p);
}

}  // namespace
