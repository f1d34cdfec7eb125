// Palettes: PALETTES.CFG, palette.tmp, the choice at start-up and the colour editor, on
// the headless console in a scratch directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/console/console.h"
#include "dos/dos.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"
#include "palette/palette.h"
#include "screen/display.h"
#include "screen/vscreen.h"
#include "toolkit/message.h"
#include "tests/unit/scratch.h"
#include "tests/unit/headless.h"
#include "tests/unit/hostfile.h"

namespace fs = std::filesystem;

namespace {

const uint16_t ENTER = 0x1C0D, ESC = 0x011B, UP = 0x4800, DOWN = 0x5000, RIGHT = 0x4D00,
               LEFT = 0x4B00, CLEFT = 0x7300, CRIGHT = 0x7400, CF10 = 0x6700;

using headless::at;
using headless::g_keys;
using headless::g_next;
using headless::text;

std::vector<std::vector<uint8_t>> g_shots;

void keep() { g_shots.push_back(headless::screencells()); }

void script(std::vector<uint16_t> keys) {
    g_shots.clear();
    headless::startscript(std::move(keys), keep);
}

bool shows(const std::vector<uint8_t>& v, const std::string& what) {
    for (int r = 0; r < 25; r++)
        if (text(v, r, 0, 80).find(what) != std::string::npos)
            return true;
    return false;
}

using hostfile::readfile;

void writefile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The three palettes as PALETTES.CFG holds them.
std::vector<uint8_t> cfgbytes(const PALETTE* p) {
    std::vector<uint8_t> b;
    for (int i = 0; i < PAL_COUNT; i++)
        for (int u = 0; u < PAL_USAGES; u++) {
            b.push_back(static_cast<uint8_t>(p[i][u] & 0xFF));
            b.push_back(static_cast<uint8_t>((p[i][u] >> 8) & 0xFF));
        }
    return b;
}

// The file the editor and Psave create, whatever case the host name has.
fs::path findcfg(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        for (char& c : n)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (n == "palettes.cfg")
            return e.path();
    }
    return {};
}

class Palette : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
    }
    void SetUp() override {
        memcpy(saved, palettes, sizeof saved);
        savednum = palnum;
        savedcur = curpalette;
        home = fs::current_path();
        scratchdir = std::make_unique<scratch::Dir>("pl");
        dir = scratchdir->path();
        fs::current_path(dir);
        dos_reset();  // the machine's current directory is the scratch directory now
    }
    void TearDown() override {
        mach_setidlehook(nullptr);
        memcpy(palettes, saved, sizeof saved);
        palnum = savednum;
        curpalette = savedcur;
        fs::current_path(home);
        dos_reset();
        scratchdir.reset();
    }
    PALETTE saved[PAL_COUNT];
    int savednum;
    int16_t* savedcur;
    fs::path home, dir;
    std::unique_ptr<scratch::Dir> scratchdir;
};

TEST_F(Palette, SaveAndLoadRoundTrip) {
    palettes[0][3] = 0x09;
    palettes[1][7] = 0x4E;
    palettes[2][12] = 0x8F;  // a blinking attribute survives the file
    PALETTE edited[PAL_COUNT];
    memcpy(edited, palettes, sizeof edited);
    Psave();
    fs::path cfg = findcfg(dir);
    ASSERT_FALSE(cfg.empty());
    std::string bytes = readfile(cfg);
    ASSERT_EQ(bytes.size(), 78u);
    std::vector<uint8_t> want = cfgbytes(edited);
    EXPECT_EQ(bytes, std::string(want.begin(), want.end()));

    memcpy(palettes, saved, sizeof saved);
    Pload();
    EXPECT_EQ(memcmp(palettes, edited, sizeof edited), 0);
}

TEST_F(Palette, ShortFileReplacesOnlyWhatItHolds) {
    std::vector<uint8_t> mono;
    for (int u = 0; u < PAL_USAGES; u++) {
        mono.push_back(static_cast<uint8_t>(0x10 + u));
        mono.push_back(0);
    }
    writefile(dir / "PALETTES.CFG", mono);
    Pload();
    for (int u = 0; u < PAL_USAGES; u++)
        EXPECT_EQ(palettes[0][u], 0x10 + u) << u;
    EXPECT_EQ(memcmp(palettes[1], saved[1], sizeof(PALETTE)), 0);
    EXPECT_EQ(memcmp(palettes[2], saved[2], sizeof(PALETTE)), 0);
}

TEST_F(Palette, LongFileGivesItsFirst78Bytes) {
    std::vector<uint8_t> b(100, 0);
    for (int i = 0; i < 100; i += 2)
        b[i] = static_cast<uint8_t>(i / 2);
    writefile(dir / "palettes.cfg", b);
    Pload();
    EXPECT_EQ(palettes[0][0], 0);
    EXPECT_EQ(palettes[1][0], 13);
    EXPECT_EQ(palettes[2][12], 38);
}

TEST_F(Palette, GarbageIsRefusedWithAMessage) {
    std::vector<uint8_t> b(78, 0xEE);
    writefile(dir / "palettes.cfg", b);
    script({ENTER});
    Pload();
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_TRUE(shows(g_shots[0], "\"PALETTES.CFG\" is damaged - the standard colors are used."));
    EXPECT_EQ(memcmp(palettes, saved, sizeof saved), 0);
    // An empty file changes nothing and says nothing.
    writefile(dir / "palettes.cfg", {});
    script({});
    Pload();
    EXPECT_EQ(g_shots.size(), 0u);
    EXPECT_EQ(memcmp(palettes, saved, sizeof saved), 0);
}

// A save that fails says where and why, and the colours stay as chosen.
TEST_F(Palette, SaveFailureIsReported) {
    fs::create_directory(dir / "palettes.cfg");  // in the way of the file
    palettes[PAL_COLOR][0] = 0x1E;
    std::vector<uint8_t> chosen = cfgbytes(palettes);
    script({ENTER});
    Psave();
    ASSERT_EQ(g_shots.size(), 1u);
    std::string dosdir;
    ASSERT_EQ(dos_fromhost(dir.c_str(), &dosdir), 0);
    std::string want = "Can't create \"" + dosdir + "\\PALETTES.CFG\": access denied.";
    EXPECT_TRUE(shows(g_shots[0], want)) << want;
    EXPECT_EQ(cfgbytes(palettes), chosen);
}

// Where PALETTES.CFG is read and written, with and without a home folder: the home
// folder first, then the current directory, then PATH; written back where it was found,
// and a new one made in the first of them.
TEST_F(Palette, LookupOrderAndWhereItIsWritten) {
    struct Case {
        const char* what;
        bool home;          // the home folder is given
        const char* files;  // where a PALETTES.CFG already is: h home, c current, p PATH
        int found;
        char where;         // the folder Pfind names and Psave writes: h, c or p
    };
    const Case cases[] = {
        {"no home, none", false, "", 0, 'c'},
        {"no home, on PATH", false, "p", 1, 'p'},
        {"no home, current before PATH", false, "cp", 1, 'c'},
        {"no home, one in the home folder is not looked at", false, "h", 0, 'c'},
        {"home, none: made in the home folder", true, "", 0, 'h'},
        {"home before current and PATH", true, "hcp", 1, 'h'},
        {"home, only in the current directory", true, "c", 1, 'c'},
        {"home, only on PATH", true, "p", 1, 'p'},
    };
    const char* oldpath = getenv("PATH");
    std::string keptpath = oldpath ? oldpath : "";
    std::vector<uint8_t> old(26, 0);  // a short file, monochrome only
    for (size_t i = 0; i < old.size(); i += 2)
        old[i] = 0x07;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path h = dir / "home", p = dir / "bin";
        fs::remove_all(h);
        fs::remove_all(p);
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove_all(e.path());
        fs::create_directory(h);
        fs::create_directory(p);
        auto folder = [&](char k) { return k == 'h' ? h : k == 'p' ? p : dir; };
        for (const char* f = c.files; *f; f++)
            writefile(folder(*f) / "PALETTES.CFG", old);
        std::string doshome, dosbin;
        ASSERT_EQ(dos_fromhost(h.c_str(), &doshome), 0);
        ASSERT_EQ(dos_fromhost(p.c_str(), &dosbin), 0);
        setenv("PATH", ("C:\\NOWHERE;" + dosbin).c_str(), 1);
        dos_envreload();
        Phome(c.home ? doshome.c_str() : "");

        char path[FULLPATHLEN];
        EXPECT_EQ(Pfind(path), c.found);
        std::string host;
        ASSERT_EQ(dos_tohost(path, &host), 0) << path;
        EXPECT_TRUE(fs::equivalent(fs::absolute(host).parent_path(), folder(c.where))) << path;

        memcpy(palettes, saved, sizeof saved);
        Pload();
        EXPECT_EQ(palettes[PAL_COLOR][PAL_BACKGROUND], saved[PAL_COLOR][PAL_BACKGROUND]);
        palettes[PAL_COLOR][PAL_BACKGROUND] = 0x1E;
        Psave();
        // The written file is whole and alone; the others are as they were.
        for (char k : {'h', 'c', 'p'}) {
            fs::path cfg = findcfg(folder(k));
            size_t entries = 0;
            for (const auto& e : fs::directory_iterator(folder(k)))
                entries += e.is_regular_file();
            bool had = strchr(c.files, k) != nullptr;
            if (k == c.where) {
                ASSERT_FALSE(cfg.empty()) << k;
                EXPECT_EQ(static_cast<uint8_t>(readfile(cfg)[26]), 0x1E) << k;
                EXPECT_EQ(fs::file_size(cfg), 78u) << k;
            } else if (had) {
                EXPECT_EQ(fs::file_size(cfg), 26u) << k;
            } else {
                EXPECT_TRUE(cfg.empty()) << k;
            }
            EXPECT_EQ(entries, (k == c.where || had) ? 1u : 0u) << k;
        }
    }
    Phome("");
    setenv("PATH", keptpath.c_str(), 1);
    dos_envreload();
}

TEST_F(Palette, DumpWritesTheListing) {
    curpalette = palettes[PAL_MONO];
    Pdump();
    std::string got = readfile(dir / "palette.tmp");
    const char* want =
        "\t/* background */ 0x7,\r\n"
        "\t/*     typing */ 0x70,\r\n"
        "\t/*      typed */ 0xf,\r\n"
        "\t/*    menubar */ 0x1,\r\n"
        "\t/*   menuitem */ 0xf,\r\n"
        "\t/*    unavail */ 0x7,\r\n"
        "\t/*       help */ 0x7,\r\n"
        "\t/*       info */ 0x70,\r\n"
        "\t/*     dialog */ 0xf,\r\n"
        "\t/*      error */ 0x70,\r\n"
        "\t/*    primary */ 0x7,\r\n"
        "\t/*  highlight */ 0xf,\r\n"
        "\t/*      frame */ 0x7,\r\n"
        "\x1a";
    EXPECT_EQ(got, want);
}

TEST_F(Palette, DumpThatCannotBeWrittenIsFatal) {
    fs::create_directory(dir / "palette.tmp");  // in the way of the file
    EXPECT_EXIT(Pdump(), ::testing::ExitedWithCode(1), "ERROR: can't open palette.tmp");
}

TEST_F(Palette, Editor) {
    curpalette = palettes[PAL_COLOR];
    palnum = PAL_COLOR;
    curpalette[PAL_TYPED] = 0x9F;  // blinking: the blink bit goes on the first store
    int bells = mach_belltally();
    script({CLEFT,            // Background: background 0 -> 7
            DOWN, RIGHT,      // Typing Area: foreground 15 -> 0
            DOWN, 'q',        // Typed Text: refused key, the word is stored again
            UP, UP, UP,       // back past the first usage to the last
            CRIGHT, LEFT,     // Primary Frame 1Bh: background 2, foreground 10
            CF10,             // palette.tmp
            ESC, 'n'});       // leave without saving
    Pedit(1);
    EXPECT_EQ(g_next, g_keys.size());
    EXPECT_EQ(curpalette[PAL_BACKGROUND], 0x77);
    EXPECT_EQ(curpalette[PAL_TYPING], 0x50);
    EXPECT_EQ(curpalette[PAL_TYPED], 0x1F);
    EXPECT_EQ(curpalette[PAL_FRAME], 0x2A);
    EXPECT_EQ(mach_belltally() - bells, 1);
    EXPECT_TRUE(findcfg(dir).empty());
    EXPECT_TRUE(fs::exists(dir / "palette.tmp"));

    ASSERT_GE(g_shots.size(), 2u);
    const auto& s = g_shots[0];
    // A single-line frame round the whole screen; the client starts at row 1, column 1.
    EXPECT_EQ(static_cast<uint8_t>(text(s, 0, 0, 1)[0]), 0xDA);
    EXPECT_EQ(static_cast<uint8_t>(text(s, 24, 79, 1)[0]), 0xD9);
    EXPECT_EQ(text(s, 1, 1, 66), "Palette for Color Graphics/Monitor Adapter with Full-Color Monitor");
    EXPECT_EQ(text(s, 3, 3, 17), "BACK  FORE  USAGE");
    EXPECT_EQ(text(s, 3, 33, 6), "SAMPLE");
    // The Background line, current: marker, numbers, name, sample in its own colour.
    EXPECT_EQ(text(s, 5, 2, 23), "\x10  0     7   Background");
    EXPECT_EQ(at(s, 5, 2), 0x8F);
    EXPECT_EQ(text(s, 5, 33, 46), "The quick brown fox jumped over the lazy dogs.");
    EXPECT_EQ(at(s, 5, 33), 0x07);
    EXPECT_EQ(text(s, 6, 2, 1), " ");
    const char* help[] = {
        "Press \x18 and \x19 keys to select color usage.",
        "Press \x1a and \x1b keys to select foreground color.",
        "Hold down Ctrl key and press \x1a and \x1b keys to select background color.",
    };
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(text(s, 20 + i, 2, static_cast<int>(strlen(help[i]))), help[i]);
    EXPECT_EQ(text(s, 23, 2, 20), "Press Esc when done.");
    // The change shows at once, and the Background sets the screen border.
    EXPECT_EQ(at(g_shots[1], 5, 33), 0x77);
    EXPECT_EQ(text(g_shots[1], 5, 4, 2), " 7");
    EXPECT_EQ(bios_getborder(), 7);
    // The marker moved with Down.
    EXPECT_EQ(text(g_shots[2], 5, 2, 1), " ");
    EXPECT_EQ(text(g_shots[2], 6, 2, 1), "\x10");
}

TEST_F(Palette, EditorSavesOnYes) {
    curpalette = palettes[PAL_GREY];
    palnum = PAL_GREY;
    script({RIGHT, ESC, 'y'});
    Pedit(0);
    EXPECT_EQ(curpalette[PAL_BACKGROUND], 0x08);
    fs::path cfg = findcfg(dir);
    ASSERT_FALSE(cfg.empty());
    EXPECT_EQ(fs::file_size(cfg), 78u);
    // Without the title flag the first row stays empty.
    EXPECT_EQ(text(g_shots[0], 1, 1, 20), std::string(20, ' '));
}

// The choice at start-up depends on the environment the machine read when it started,
// so each case runs in a fresh copy of this program.
struct ChoiceCase {
    const char* what;
    const char* env;   // environment settings for the child
    int ask;
    const char* key;   // answer to the question: y, n, esc or none
    int palnum;
    const char* advice;  // the advice line, or "" when nothing is asked
    int hintattr;
};

// Runs PaletteChild.Choose in a fresh copy of this program, in directory dir, with the
// environment settings env; returns what it printed.
std::string runchild(const std::string& dir, const std::string& env) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = 0;
    std::string cmd = "cd '" + dir + "' && env -u FULLCOLOR -u DOSVIDEO " + env + " '" + self +
                      "' --gtest_filter=PaletteChild.Choose 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

TEST(PaletteChoice, FullColorQuestion) {
    const ChoiceCase cases[] = {
        {"mono adapter ignores FULLCOLOR", "DOSVIDEO=mono FULLCOLOR=yes", 1, "none", 0, "", 0x0F},
        {"mono adapter asks nothing", "DOSVIDEO=mono", 1, "none", 0, "", 0x0F},
        {"FULLCOLOR=yes", "FULLCOLOR=yes", 1, "none", 1, "", 0x07},
        {"FULLCOLOR=Y", "FULLCOLOR=Y", 1, "none", 1, "", 0x07},
        {"FULLCOLOR=no", "FULLCOLOR=no", 1, "none", 2, "", 0x07},
        {"FULLCOLOR=x", "FULLCOLOR=x", 1, "none", 2, "", 0x07},
        {"empty FULLCOLOR", "FULLCOLOR=", 1, "none", 2, "", 0x07},
        {"no question without the ask flag", "", 0, "none", 2, "", 0x07},
        {"YES", "", 1, "y", 1, "          set fullcolor=y", 0x07},
        {"NO", "", 1, "n", 2, "          set fullcolor=n", 0x07},
        {"Esc", "", 1, "esc", 2, "          set fullcolor=n", 0x07},
    };
    for (const ChoiceCase& c : cases) {
        // The drives are the scratch folder's alone: a YES to the offer that follows the
        // question writes the boot file, which must never be the user's own.
        scratch::Dir tmp("pc");
        const std::string drives = " 'HOME=" + tmp.str() + "' 'DOSDRIVES=C=" + tmp.str() + "'";
        std::string out = runchild(tmp.str(), std::string(c.env) + drives + " PALCHILD_ASK=" +
                                                  std::to_string(c.ask) + " PALCHILD_KEY=" + c.key);
        char want[200];
        snprintf(want, sizeof want, "CHOICE palnum=%d hintattr=%02X advice=[%s]", c.palnum,
                 c.hintattr, c.advice);
        EXPECT_NE(out.find(want), std::string::npos) << c.what << "\n" << out;
        // The offer taken (Enter) put the answer into the boot file of drive C:.
        if (c.advice[0]) {
            std::ifstream boot(tmp.str() + "/autoexec.bat");
            std::string all((std::istreambuf_iterator<char>(boot)), std::istreambuf_iterator<char>());
            std::string line = std::string("SET FULLCOLOR=") + (c.palnum == 1 ? "y" : "n");
            EXPECT_NE(all.find(line), std::string::npos) << c.what << "\n" << all;
        }
    }
}

TEST(PalettePath, FoundAlongPathAndSavedWhereFound) {
    // The current directory has no PALETTES.CFG; the second PATH directory has one (the
    // PATH has an empty entry and one with a trailing backslash).
    scratch::Dir cwddir("pw"), otherdir("pl");
    const std::string cwd = cwddir.str(), other = otherdir.str();
    std::vector<uint8_t> mono(26, 0);
    mono[0] = 0x42;
    writefile(fs::path(other) / "PALETTES.CFG", mono);
    mach_start(MACH_HEADLESS);
    std::string dospath;
    ASSERT_EQ(dos_fromhost(other.c_str(), &dospath), 0);
    std::string out = runchild(cwd, "PALCHILD_PATH=1 'PATH=C:\\NOWHERE;;" + dospath + "\\'");
    EXPECT_NE(out.find("PATHLOAD background=42"), std::string::npos) << out;
    // Saving went to the file that was found, not to the current directory.
    EXPECT_EQ(fs::file_size(fs::path(other) / "PALETTES.CFG"), 78u);
    EXPECT_TRUE(findcfg(cwd).empty());
}

// The child's side: choose, then report what was chosen and what the advice said.
std::string g_advice;
int g_waits;

void childidle() {
    std::vector<uint8_t> s(vram(), vram() + VID_BYTES);
    g_waits++;
    const char* key = getenv("PALCHILD_KEY");
    if (g_waits == 1) {
        if (!strcmp(key, "y"))
            mach_pushkey('y');
        else if (!strcmp(key, "n"))
            mach_pushkey('n');
        else if (!strcmp(key, "esc"))
            mach_pushkey(ESC);
        return;
    }
    for (int r = 0; r < 25; r++) {
        std::string row = text(s, r, 0, 80);
        size_t at = row.find("          set fullcolor=");
        if (at != std::string::npos)
            g_advice = row.substr(at, 25);
    }
    mach_pushkey(ENTER);
}

TEST(PaletteChild, Choose) {
    if (getenv("PALCHILD_PATH")) {
        mach_start(MACH_HEADLESS);
        Vinit();
        Pload();
        printf("PATHLOAD background=%02X\n", palettes[PAL_MONO][PAL_BACKGROUND]);
        Psave();
        fflush(stdout);
        return;
    }
    const char* ask = getenv("PALCHILD_ASK");
    if (!ask)
        GTEST_SKIP() << "run by PaletteChoice";
    mach_start(MACH_HEADLESS);
    Vinit();
    mach_setidlehook(childidle);
    Pinit(atoi(ask));
    EXPECT_EQ(curpalette, palettes[palnum]);
    printf("CHOICE palnum=%d hintattr=%02X advice=[%s]\n", palnum, hintattr, g_advice.c_str());
    fflush(stdout);
}

}  // namespace
