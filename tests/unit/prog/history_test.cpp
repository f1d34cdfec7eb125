// The command history: the 512-byte buffer at its edges, event numbers, the recall keys,
// "!" references, the listing on the command screen and saving to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/scratch.h"
#include "tests/unit/headless.h"
#include "dos/dos.h"
#include "toolkit/message.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "prog/history.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "shell/shell.h"
#include "state/shellstate.h"
#include "tests/unit/headless.h"
#include "tests/unit/hostfile.h"

namespace fs = std::filesystem;

namespace {

const uint16_t ENTER = 0x1C0D, ESC = 0x011B;

void reset() {
    std::memset(shellstate.history, 0, sizeof shellstate.history);
    shellstate.event = 1;
    recallpos = -1;
}

std::string found(const char* p) { return p ? p : "<null>"; }

// The remembered lines, newest first, as the buffer holds them; fails the test when
// anything but zeros follows the oldest line.
std::vector<std::string> buffered() {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < HISTSIZE && shellstate.history[pos]) {
        const char* line = shellstate.history + pos;
        size_t n = strnlen(line, HISTSIZE - pos);
        EXPECT_LT(pos + n, static_cast<size_t>(HISTSIZE)) << "a line runs off the end";
        out.emplace_back(line, n);
        pos += n + 1;
    }
    for (; pos < HISTSIZE; ++pos)
        EXPECT_EQ(shellstate.history[pos], 0) << "byte " << pos << " after the oldest line";
    return out;
}

}  // namespace

TEST(HistoryBuffer, RepeatedLineRememberedOnce) {
    reset();
    histadd("dir");
    histadd("dir");
    EXPECT_EQ(+shellstate.event, 2);
    histadd("");
    EXPECT_EQ(+shellstate.event, 2);
    histadd("cls");
    histadd("dir");
    EXPECT_EQ(+shellstate.event, 4);
    EXPECT_EQ(buffered(), (std::vector<std::string>{"dir", "cls", "dir"}));
    EXPECT_EQ(found(histfind(1)), "dir");
    EXPECT_EQ(found(histfind(2)), "cls");
    EXPECT_EQ(found(histfind(3)), "dir");
    EXPECT_EQ(found(histfind(4)), "<null>");
    EXPECT_EQ(found(histfind(0)), "<null>");
    EXPECT_EQ(found(histfind(-1)), "<null>");
    EXPECT_EQ(found(histprefix("c")), "cls");
    EXPECT_EQ(found(histprefix("di")), "dir");
    EXPECT_EQ(found(histprefix("x")), "<null>");
}

// Exactly 512 bytes keep every line; one more byte removes the oldest line whole.
TEST(HistoryBuffer, FullBufferEdges) {
    reset();
    std::vector<std::string> lines;
    for (int i = 0; i < 8; ++i)
        lines.push_back(std::string(63, static_cast<char>('a' + i)));   // 64 bytes each
    for (auto& l : lines)
        histadd(l.c_str());
    auto kept = buffered();
    ASSERT_EQ(kept.size(), 8u);
    EXPECT_EQ(kept.back(), lines[0]);
    histadd("z");
    kept = buffered();
    ASSERT_EQ(kept.size(), 8u);
    EXPECT_EQ(kept.front(), "z");
    EXPECT_EQ(kept.back(), lines[1]);
    EXPECT_EQ(found(histfind(1)), "<null>");
    EXPECT_EQ(found(histfind(2)), lines[1]);
    EXPECT_EQ(found(histfind(9)), "z");
}

// Lines of many lengths: the buffer always holds exactly the newest lines that fit,
// complete, and zeros after them.
TEST(HistoryBuffer, OnlyWholeLinesOfTheNewest) {
    reset();
    std::deque<std::string> model;
    unsigned seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        int len = 1 + static_cast<int>((seed >> 16) % 129);
        std::string line(static_cast<size_t>(len), static_cast<char>('A' + i % 26));
        line += std::to_string(i);
        if (line.size() > 129)
            line.resize(129);
        histadd(line.c_str());
        model.push_front(line);
        size_t used = 0, fit = 0;
        for (auto& l : model) {
            if (used + l.size() + 1 > HISTSIZE)
                break;
            used += l.size() + 1;
            ++fit;
        }
        model.resize(fit);
        ASSERT_EQ(buffered(), std::vector<std::string>(model.begin(), model.end())) << "after line " << i;
        ASSERT_EQ(+shellstate.event, i + 2);
    }
}

// ---------------------------------------------------------------------------
class HistoryScreen : public ::testing::Test {
protected:
    std::unique_ptr<scratch::Drives> drives;
    fs::path base;

    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
        curpalette = palettes[PAL_COLOR];
    }
    void SetUp() override {
        drives = std::make_unique<scratch::Drives>(std::vector<std::pair<char, std::string>>{{'C', ""}});
        base = (*drives)['C'];
        setcritask(TKcritask);
        crithook(1);
        setlayout(0);
        RECT all = {0, 0, 24, 79};
        Vfill(cmdscreen, &all, ' ', curpalette[PAL_BACKGROUND]);
        reset();
    }
    void TearDown() override {
        mach_setidlehook(nullptr);
        crithook(0);
        drives.reset();
    }
    std::string row(int r) { return headless::vsrow(cmdscreen, r); }
    void three() {
        histadd("one");
        histadd("two");
        histadd("three");
    }
};

// F3 and F4 through three events: older to the oldest, an empty line with a beep, and
// back; F4 past the newest gives an empty line with a beep.
TEST_F(HistoryScreen, RecallThroughThreeEvents) {
    three();
    char buf[TYPELEN] = "typed";
    struct Step {
        int key;
        const char* line;
        int beeps;
    } steps[] = {
        {K_F3, "three", 0}, {K_F3, "two", 0}, {K_F3, "one", 0}, {K_F3, "", 1},
        {K_F3, "", 1},      {K_F4, "one", 0}, {K_F4, "two", 0}, {K_F4, "three", 0},
        {K_F4, "", 1},      {K_F3, "three", 0},
    };
    for (auto& s : steps) {
        int before = mach_belltally();
        recall(buf, s.key);
        EXPECT_STREQ(buf, s.line);
        EXPECT_EQ(mach_belltally() - before, s.beeps) << s.line;
    }
}

TEST_F(HistoryScreen, RecallAfterRunningACommand) {
    three();
    char buf[TYPELEN] = "typed";
    recall(buf, K_F3);
    recall(buf, K_F3);
    histadd("four");   // running a line puts the recall position after it
    int before = mach_belltally();
    recall(buf, K_F4);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(mach_belltally() - before, 1);
    recall(buf, K_F3);
    EXPECT_STREQ(buf, "four");
    histadd("four");   // the same line again: not remembered, but the position moves
    recall(buf, K_F3);
    EXPECT_STREQ(buf, "four");
    // An empty history beeps both ways.
    reset();
    before = mach_belltally();
    recall(buf, K_F3);
    recall(buf, K_F4);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(mach_belltally() - before, 2);
}

TEST_F(HistoryScreen, RecallBadKeyIsAnInternalError) {
    char buf[TYPELEN] = "";
    EXPECT_EXIT(recall(buf, K_F5), ::testing::ExitedWithCode(1), "recall - bad key");
}

TEST_F(HistoryScreen, Substitution) {
    histadd("dir");
    histadd("copy a b");
    histadd("cls");
    struct Case {
        const char* ref;
        const char* line;   // null: not found
    } cases[] = {
        {"!!", "cls"},      {"!-1", "cls"},       {"!-2", "copy a b"}, {"!-3", "dir"},
        {"!1", "dir"},      {"!2 extra", "copy a b"}, {"!d", "dir"}, {"!cop", "copy a b"},
        {"!99", nullptr},   {"!-4", nullptr},     {"!-", nullptr},     {"!x", nullptr},
        {"!0", nullptr},
    };
    for (auto& c : cases) {
        char line[TYPELEN];
        std::strcpy(line, c.ref);
        RECT all = {0, 0, 24, 79};
        Vfill(cmdscreen, &all, ' ', curpalette[PAL_BACKGROUND]);
        int r = histsubst(line);
        if (c.line) {
            EXPECT_EQ(r, 1) << c.ref;
            EXPECT_STREQ(line, c.line) << c.ref;
            EXPECT_EQ(row(23), "") << c.ref;
        } else {
            EXPECT_EQ(r, 0) << c.ref;
            EXPECT_STREQ(line, "") << c.ref;
            // The message, followed by a new line: it ends two rows up.
            EXPECT_EQ(row(22), "Event not found.") << c.ref;
            EXPECT_EQ(row(23), "") << c.ref;
            EXPECT_EQ(row(24), "") << c.ref;
        }
    }
}

TEST_F(HistoryScreen, ListOldestFirst) {
    histadd("dir");
    histadd("cls");
    histadd("dir");
    Vputs(cmdscreen, 24, 0, 80, "C>history", curpalette[PAL_BACKGROUND]);
    histlist();
    EXPECT_EQ(row(20), "C>history");
    EXPECT_EQ(row(21), "   1 dir");
    EXPECT_EQ(row(22), "   2 cls");
    EXPECT_EQ(row(23), "   3 dir");
    EXPECT_EQ(row(24), "");
    int r, c;
    Vgetpos(cmdscreen, &r, &c);
    EXPECT_EQ(r, 24);
    EXPECT_EQ(c, 0);
}

// ---------------------------------------------------------------------------
// Saving: keys are handed over one at a time, whenever the program waits for one.
namespace {
using headless::g_keys;
using headless::g_next;
using headless::typed;

std::vector<std::string> g_shots;

void keep() { g_shots.push_back(headless::screentext()); }

void script(std::vector<uint16_t> keys) {
    g_shots.clear();
    headless::startscript(std::move(keys), keep);
}

// Backspaces over whatever name an earlier save left as the default.
std::vector<uint16_t> cleared(const char* s) {
    std::vector<uint16_t> k(69, 0x0E08);
    for (uint16_t c : typed(s))
        k.push_back(c);
    return k;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using hostfile::readfile;

bool anyshot(const char* text) {
    for (auto& s : g_shots)
        if (s.find(text) != std::string::npos)
            return true;
    return false;
}
}  // namespace

TEST_F(HistoryScreen, SaveOldestFirstWithCrLf) {
    histadd("cd \\tools");
    histadd("dir /w");
    script(cleared("hist.bat") + std::vector<uint16_t>{ENTER});
    histsave();
    EXPECT_TRUE(anyshot("What file should the command history be written to?"));
    EXPECT_TRUE(anyshot("Use an extension of \"BAT\" if you want an executable batch file."));
    EXPECT_EQ(readfile(base / "hist.bat"), "cd \\tools\r\ndir /w\r\n");
}

// An existing file: NO asks for the name again (offering the one typed), YES overwrites.
TEST_F(HistoryScreen, SaveOverExistingFileAsksFirst) {
    histadd("ver");
    { std::ofstream(base / "old.bat") << "keep\r\n"; }
    script(cleared("old.bat") + std::vector<uint16_t>{ENTER, 'N', ESC});
    histsave();
    EXPECT_TRUE(anyshot("File exists.  OK to overwrite?"));
    EXPECT_EQ(readfile(base / "old.bat"), "keep\r\n");
    EXPECT_EQ(g_next, g_keys.size());   // Esc was read by the second question

    // The previous answer is the default: Enter takes it, and YES overwrites.
    script({ENTER, 'Y'});
    histsave();
    EXPECT_EQ(readfile(base / "old.bat"), "ver\r\n");
}

// Overwriting a file on a drive that cannot hold the new history: the old file stays as
// it was and nothing half-written is left; the failure is said with its name.
TEST_F(HistoryScreen, SaveThatDoesNotFitKeepsTheOldFile) {
    fs::path r = base / "ram";
    fs::create_directories(r);
    { std::ofstream(r / "filler") << std::string(900, 'x'); }
    { std::ofstream(r / "old.bat") << "keep\r\n"; }
    ::setenv("DOSDRIVES", ("C=" + base.string() + ";R=" + r.string() + ",ram,size=1k").c_str(), 1);
    dos_reset();
    drvinit();
    for (int i = 0; i < 8; ++i)
        histadd(("echo " + std::string(50, static_cast<char>('a' + i))).c_str());
    script(cleared("r:\\old.bat") + std::vector<uint16_t>{ENTER, 'Y', ESC});
    histsave();
    EXPECT_TRUE(anyshot("Error writing file \"r:\\old.bat\"")) << g_shots.size();
    EXPECT_EQ(readfile(r / "old.bat"), "keep\r\n");
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(r))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "old.bat"}));
}

TEST_F(HistoryScreen, SaveReportsAFileThatCantBeCreated) {
    histadd("ver");
    script(cleared("\\nodir\\h.bat") + std::vector<uint16_t>{ENTER, ENTER, ESC});
    histsave();
    EXPECT_TRUE(anyshot("Can't create file \"\\nodir\\h.bat\": path not found."));
    EXPECT_EQ(g_next, g_keys.size());
}
