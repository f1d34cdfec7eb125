// Help: tag look-ups, the topic display and its keys, bad help files, and the shipped
// help file HELP.VNT, through the headless console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "toolkit/message.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "palette/palette.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/vscreen.h"
#include "screen/window.h"
#include "toolkit/help.h"
#include "toolkit/menu.h"

namespace {

constexpr uint16_t KB_DOWN = 0x5000, KB_UP = 0x4800, KB_ENTER = 0x1C0D, KB_ESC = 0x011B,
                   KB_PGUP = 0x4900, KB_PGDN = 0x5100, KB_HOME = 0x4700, KB_SPACE = 0x3920,
                   KB_F5 = 0x3F00;

// Keys handed over one at a time; the screen is remembered at every wait.
std::vector<uint16_t> script;
size_t scriptpos;
int overrun;   // waits after the script ran out
std::vector<std::vector<CELL>> screens;

void feed() {
    CELL* b = Dbuffer();
    screens.emplace_back(b, b + 2000);
    if (scriptpos < script.size()) {
        mach_pushkey(script[scriptpos++]);
    } else {
        // The script ran out while help still waits: Esc until it returns, so that a
        // fault fails the test instead of hanging it.
        overrun++;
        mach_pushkey(0x011B);
    }
}

std::string text(const std::vector<CELL>& s, int row, int col, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += (char)s[row * 80 + col + i].ch;
    return r;
}
// Row r of the help window's interior as shown on the screen.
std::string hrow(const std::vector<CELL>& s, int r) { return text(s, r + 2, 1, 78); }
std::string trim(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The help window's screens, one per key read while help was open.
void help(const char* tag, std::vector<uint16_t> keys) {
    script = std::move(keys);
    scriptpos = 0;
    overrun = 0;
    screens.clear();
    TKhelp(tag);
    EXPECT_EQ(scriptpos, script.size()) << "help left before all keys were read";
    EXPECT_EQ(overrun, 0) << "help waited for more keys than the script has";
}

// The help files of this test process: a scratch directory of its own, since ctest runs
// the tests of this file as separate processes at the same time.
std::string scratch;
std::string hostdir() {
    if (scratch.empty()) {
        char tmpl[] = "/tmp/hlXXXXXX";   // a valid DOS name: no alias needed
        if (mkdtemp(tmpl)) scratch = tmpl;
    }
    return scratch;
}
void dropscratch() {
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
    scratch.clear();
}

// Write a help file and point the help system at it.
std::string dospath;
void usefile(const std::string& name, const std::string& content) {
    std::string dir = hostdir();
    ASSERT_FALSE(dir.empty()) << "no scratch directory";
    std::string host = dir + "/" + name;
    std::ofstream(host, std::ios::binary) << content;
    ASSERT_EQ(dos_fromhost(host.c_str(), &dospath), 0) << host;
    helpreset();
    helppath = dospath.c_str();
}

const char* FIXTURE =
    "@top\n"
    "Contents\n"
    "\n"
    ")alpha   Alpha topic\n"
    ")beta\tBeta topic, a longer title\n"
    ")gammaX  Gamma\n"
    "@alpha\n"
    "@alias\n"
    "Alpha text\n"
    "\tTabbed\n"
    "-\n"
    "}Underlined\n"
    "@beta\n"
    "]FC\n"
    "Beta text\n"
    "@gamma7\n"
    "Gamma text\n"
    "@last\n"
    "Last text\r\n";

MENUITEM filemenu[] = {
    {"File", nullptr, 1, ' ', 0},
    {"Attrib...", "Change attribute of file(s)", 1, ' ', 0},
    {"Copy...", "Copy file(s)", 1, ' ', 0},
    {nullptr, nullptr, 0, ' ', 0},
};
MENUITEM* tree[] = {filemenu, nullptr};

class Help : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mach_start(MACH_HEADLESS);
        Vinit();
        Kinit();
        Pinit(0);
        palnum = 1;
        curpalette = palettes[1];
        mach_setidlehook(feed);
    }
    static void TearDownTestSuite() {
        helpreset();
        helppath = nullptr;
        dropscratch();
    }
    void SetUp() override { usefile("fixture.vnt", FIXTURE); }
};

TEST_F(Help, LookUps) {
    // Two tags of one topic: both recorded with the same position.
    ASSERT_EQ(hseek("alias"), 1);
    ASSERT_EQ(hseek("alpha"), 1);
    long a = -1, b = -2;
    for (int i = 0; i < helptagcount(); i++) {
        if (std::string(helptag(i)->tag) == "alpha") a = helptag(i)->pos;
        if (std::string(helptag(i)->tag) == "alias") b = helptag(i)->pos;
    }
    EXPECT_EQ(a, b);
    // Tags compare on their first five characters: "gamma7" answers "gammaX".
    EXPECT_EQ(hseek("gammaX"), 1);
    EXPECT_EQ(hseek("gamma"), 1);
    EXPECT_EQ(hseek("gamm"), 0);
    EXPECT_EQ(hseek("nosuch"), 0);
    // After a failed search to the end the table still finds earlier tags.
    EXPECT_EQ(hseek("top"), 1);
    EXPECT_EQ(hseek("last"), 1);
    int n = helptagcount();
    storetag("alpha", 999);   // already held: not recorded again
    EXPECT_EQ(helptagcount(), n);
    helpreset();
}

TEST_F(Help, TopicDisplay) {
    help("alpha", {KB_ESC});
    ASSERT_EQ(screens.size(), 1u);
    const auto& s = screens[0];
    EXPECT_EQ(trim(hrow(s, 0)), "Alpha text");
    EXPECT_EQ(hrow(s, 1).substr(0, 10), "    Tabbed");   // a tab in column 1: column 4
    EXPECT_EQ(hrow(s, 2), std::string(78, '\xC4'));     // the rule across the window
    EXPECT_EQ(trim(hrow(s, 3)), "Underlined");
    EXPECT_EQ(s[5 * 80 + 1].attr, curpalette[PAL_HELP] & 0xFF);  // colour palette: no underline
    EXPECT_EQ(text(s, 1, 0, 1), "\xC9");                // double frame titled "Help"
    EXPECT_NE(text(s, 1, 0, 80).find("Help"), std::string::npos);
    // The legend.
    EXPECT_EQ(text(s, 23, 0, 18), "\x18\x19: move highlight");
    EXPECT_EQ(text(s, 23, 31, 19), "Enter: choose topic");
    EXPECT_EQ(text(s, 24, 0, 14), "Esc: exit help");
    EXPECT_EQ(text(s, 24, 22, 27), "PgUp/PgDn: prev/next screen");
    EXPECT_EQ(text(s, 24, 57, 23), "Home: Table of Contents");
}

TEST_F(Help, ContentsAndKeys) {
    // The titles stand at (80 - longest) / 2, item 0 highlighted; Down, Enter follows it.
    help("top", {KB_DOWN, KB_ENTER, KB_ESC});
    ASSERT_EQ(screens.size(), 3u);
    int col = (80 - 26) / 2;
    EXPECT_EQ(hrow(screens[0], 2).substr(col, 26), "Alpha topic               ");
    EXPECT_EQ(hrow(screens[0], 3).substr(col, 26), "Beta topic, a longer title");
    int hl = screens[0][(2 + 2) * 80 + 1 + col].attr;
    int pal = curpalette[PAL_HELP] & 0xFF;
    EXPECT_EQ(hl, (((pal & 0x0F) << 4) | (pal >> 4)) & 0x7F);
    EXPECT_EQ(screens[1][(3 + 2) * 80 + 1 + col].attr, hl);
    EXPECT_EQ(trim(hrow(screens[2], 0)), "Beta text");

    // Up from the first item goes to the last; Enter there follows the 5-letter tag.
    help("top", {KB_UP, KB_ENTER, KB_ESC});
    EXPECT_EQ(trim(hrow(screens.back(), 0)), "Gamma text");

    struct Case {
        const char* what;
        const char* tag;
        std::vector<uint16_t> keys;
        const char* first;   // first row of the last screen
    } cases[] = {
        {"PgDn shows the next topic", "alpha", {KB_PGDN, KB_ESC}, "Beta text"},
        {"PgDn on the last topic shows top", "last", {KB_PGDN, KB_ESC}, "Contents"},
        {"PgUp at entry shows top", "beta", {KB_PGUP, KB_ESC}, "Contents"},
        {"PgUp goes back", "top", {KB_ENTER, KB_PGDN, KB_PGUP, KB_ESC}, "Alpha text"},
        {"Home shows top", "gamma", {KB_HOME, KB_ESC}, "Contents"},
        {"an empty tag means top", "", {KB_ESC}, "Contents"},
        {"a missing tag", "nosuch", {KB_HOME, KB_ESC}, "Contents"},
        {"other keys only beep", "alpha", {KB_F5, KB_ESC}, "Alpha text"},
    };
    for (const Case& c : cases) {
        help(c.tag, c.keys);
        ASSERT_FALSE(screens.empty()) << c.what;
        EXPECT_EQ(trim(hrow(screens.back(), 0)), c.first) << c.what;
    }
    help("nosuch", {KB_ESC});
    EXPECT_EQ(text(screens[0], 8 + 2, 14 + 1, 49), "No help is available for the topic you requested.");
    // Enter in a topic without contents, and space, leave help.
    help("alpha", {KB_ENTER});
    help("alpha", {KB_SPACE});
    // Up and Down without contents beep and stay.
    int bells = mach_belltally();
    help("alpha", {KB_DOWN, KB_UP, KB_ESC});
    EXPECT_EQ(mach_belltally(), bells + 2);
}

TEST_F(Help, ScreenComesBackAndMenuPointer) {
    Minstall(tree);
    RECT r = {5, 10, 5, 40};
    int vs = Vnew(1, 31, &r, nullptr, 0x1E);
    Vputs(vs, 0, 0, VKEEP, "what was there before help", 0x1E);
    Dflush();
    std::vector<CELL> before(Dbuffer(), Dbuffer() + 2000);
    // beta has "]FC": the File menu opens with Copy... lit while the topic is shown.
    help("beta", {KB_HOME, KB_ESC});
    ASSERT_EQ(screens.size(), 2u);
    const auto& s = screens[0];
    int lit = (((curpalette[PAL_MENUITEM] & 0x0F) << 4) | ((curpalette[PAL_MENUITEM] & 0xFF) >> 4)) & 0x7F;
    EXPECT_EQ(text(s, 0, 0, 4), "File");
    EXPECT_EQ(s[0].attr, lit);
    EXPECT_EQ(text(s, 2, 2, 7), "Copy...");
    EXPECT_EQ(s[2 * 80 + 2].attr, lit);
    // The next topic takes the pointer down.
    EXPECT_NE(text(screens[1], 2, 2, 7), "Copy...");
    EXPECT_NE(screens[1][0].attr, lit);
    Dflush();
    std::vector<CELL> after(Dbuffer(), Dbuffer() + 2000);
    int diff = 0;
    for (int i = 0; i < 2000; i++)
        if (before[i].ch != after[i].ch || before[i].attr != after[i].attr) diff++;
    EXPECT_EQ(diff, 0);
    Vdispose(vs);
    Minstall(nullptr);
}

TEST_F(Help, MissingHelpFile) {
    helpreset();
    helppath = "C:\\NOSUCH\\HELP.VNT";
    help("top", {KB_ESC});
    ASSERT_EQ(screens.size(), 1u);
    std::string all(2000, ' ');
    for (int i = 0; i < 2000; i++) all[i] = (char)screens[0][i].ch;
    EXPECT_NE(all.find("Can't find help file \"C:\\NOSUCH\\HELP.VNT\"."), std::string::npos);
}

TEST_F(Help, HelpFileOnAMissingDisketteAsksRetryOrCancel) {
    // A: is a floppy drive whose diskette is out when help opens its file there.
    std::string floppy = hostdir() + "/floppy";
    std::filesystem::create_directories(floppy);
    const char* old = getenv("DOSDRIVES");
    std::string saved = old ? old : "";
    setenv("DOSDRIVES", ("C=" + hostdir() + ";A=" + floppy + ",removable").c_str(), 1);
    auto table = [] {
        dos_reset();
        crithook(0);
        drvinit();
        setcritask(TKcritask);
        crithook(1);
    };
    table();
    std::filesystem::remove_all(floppy);
    helpreset();
    helppath = "A:\\HELP.VNT";
    // CANCEL: the critical-error dialog has told the user; no second message follows.
    help("top", {'c'});
    ASSERT_EQ(screens.size(), 1u);
    std::string shown;
    for (const CELL& c : screens[0]) shown += (char)c.ch;
    EXPECT_NE(shown.find("The drive isn't ready."), std::string::npos);
    crithook(0);
    if (old) setenv("DOSDRIVES", saved.c_str(), 1);
    else unsetenv("DOSDRIVES");
    dos_reset();
    drvinit();
}

// Everything drawn while help is open lies inside the help window or the legend (or
// the bar and a pull-down pointing at a menu command, which these files do not have).
void expectinside(const std::vector<CELL>& s) {
    for (int c = 0; c < 80; c++) EXPECT_EQ(s[c].ch, ' ') << "row 0 column " << c;
}

TEST_F(Help, BadFilesDoNotBreakHelp) {
    std::string longline(300, 'x');
    std::string toc = "@top\n";
    for (int i = 0; i < 30; i++) toc += ")t" + std::to_string(i) + " Item " + std::to_string(i) + "\n";
    toc += "@t0\nItem zero\n";
    std::string binary = "@top\n";
    for (int i = 0; i < 256; i++) binary += (char)i;
    binary += "\n\x01\x02@top\n\x1A@after\n";
    std::string deep = "@top\n";
    for (int i = 0; i < 40; i++) deep += ")x" + std::to_string(i) + "\n" + "text\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tend\n";
    struct Case {
        const char* what;
        std::string file;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"over-long lines", "@top\n" + longline + "\n@x" + longline + "\n)" + longline + "\n", {KB_PGDN, KB_ENTER, KB_ESC}},
        {"too many contents items", toc, {KB_ENTER, KB_UP, KB_ENTER, KB_ESC}},
        {"binary bytes", binary, {KB_PGDN, KB_PGDN, KB_ESC}},
        {"rows below the window", deep, {KB_UP, KB_ENTER, KB_ESC}},
        {"no top topic", "@other\nOther\n", {KB_HOME, KB_PGDN, KB_PGUP, KB_ESC}},
        {"empty file", "", {KB_HOME, KB_PGDN, KB_ESC}},
        {"empty tags and contents", "@\n@top\n)\n]\n}\n=\n", {KB_ENTER, KB_ESC}},
    };
    int n = 0;
    for (const Case& c : cases) {
        usefile("bad" + std::to_string(n++) + ".vnt", c.file);
        help("top", c.keys);
        for (const auto& s : screens) expectinside(s);
    }
    // Items past the 21st are skipped with one message for the topic, however many
    // there are; the 21 items kept work.
    usefile("toc.vnt", toc);
    help("top", {KB_ESC, KB_ENTER, KB_ESC});
    ASSERT_EQ(screens.size(), 3u);
    for (size_t w = 0; w < screens.size(); w++) {
        std::string shown;
        for (int i = 0; i < 2000; i++) shown += (char)screens[w][i].ch;
        EXPECT_EQ(shown.find("Too many help TOC items.") != std::string::npos, w == 0) << "wait " << w;
    }
    EXPECT_NE(hrow(screens[1], 20).find("Item 20"), std::string::npos);
    EXPECT_EQ(trim(hrow(screens.back(), 0)), "Item zero");
}

// More tags than the tag table can ever hold: one message for the look-up, which then
// stops; the next look-up may say it once again.
TEST_F(Help, FullTagTableStopsTheLookUp) {
    std::string file = "@top\n)zzzzz Missing\n";
    for (int i = 0; i < 7000; i++) file += "@" + std::to_string(10000 + i) + "\nText\n";
    usefile("tags.vnt", file);
    help("zzzzz", {KB_ESC, KB_ESC});
    ASSERT_EQ(screens.size(), 2u);
    std::string shown;
    for (int i = 0; i < 2000; i++) shown += (char)screens[0][i].ch;
    EXPECT_NE(shown.find("Insufficient memory for help."), std::string::npos);
    EXPECT_NE(hrow(screens[1], 8).find("No help is available"), std::string::npos);
    EXPECT_LT(helptagcount(), 7000);
}

TEST(HelpDeath, NullTagsAreFatal) {
    EXPECT_EXIT(hseek(nullptr), ::testing::ExitedWithCode(1), "ERROR: hseek - NULL tag");
    EXPECT_EXIT(storetag(nullptr, 0), ::testing::ExitedWithCode(1), "ERROR: storetag");
    EXPECT_EXIT(storetag("", 0), ::testing::ExitedWithCode(1), "ERROR: storetag");
}

// ---------------------------------------------------------------------------
// The shipped help file.

struct Topic {
    std::vector<std::string> tags;
    std::vector<std::string> toc;     // tags the contents lead to
    std::string menu;                 // the "]" line's letters
    int rows = 0;
    int longest = 0;                  // longest shown text, tabs expanded
};

std::vector<Topic> parse(const std::string& path, std::vector<std::string>* faults) {
    std::ifstream in(path, std::ios::binary);
    std::vector<Topic> topics;
    std::string line;
    int lineno = 0;
    bool intags = false;
    while (std::getline(in, line)) {
        lineno++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string where = "line " + std::to_string(lineno) + ": ";
        if (line.size() > 98) faults->push_back(where + "longer than 98 characters");
        for (unsigned char c : line)
            if (c < 32 && c != '\t') faults->push_back(where + "control character");
        if (line[0] == '@') {
            if (!intags) topics.emplace_back();
            intags = true;
            std::string tag = line.substr(1);
            if (tag.empty() || tag.find_first_of(" \t") != std::string::npos)
                faults->push_back(where + "bad tag");
            topics.back().tags.push_back(tag.substr(0, 5));
            continue;
        }
        if (topics.empty()) continue;
        intags = false;
        Topic& t = topics.back();
        if (line[0] == ']') {
            t.menu = line.substr(1);
            continue;
        }
        t.rows++;
        std::string shown = line;
        if (line[0] == ')') {
            size_t sp = line.find_first_of(" \t");
            t.toc.push_back(line.substr(1, sp == std::string::npos ? std::string::npos : sp - 1).substr(0, 5));
            shown = sp == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", sp));
        } else if (line[0] == '}') {
            shown = line.substr(1);
        }
        int col = 0;
        for (char c : shown) col = c == '\t' ? (col / 4 + 1) * 4 : col + 1;
        if (col > t.longest) t.longest = col;
    }
    return topics;
}

TEST(HelpFile, HasEveryTopicWithinTheFormatsLimits) {
    std::vector<std::string> faults;
    std::vector<Topic> topics = parse(std::string(SOURCE_DIR) + "/data/HELP.VNT", &faults);
    for (const auto& f : faults) ADD_FAILURE() << f;
    ASSERT_FALSE(topics.empty());
    std::map<std::string, const Topic*> bytag;
    for (const Topic& t : topics)
        for (const auto& tag : t.tags) {
            EXPECT_EQ(bytag.count(tag), 0u) << "tag " << tag << " twice";
            bytag[tag] = &t;
        }
    for (const Topic& t : topics) {
        EXPECT_LE(t.rows, 21) << t.tags[0] << ": more rows than the window";
        EXPECT_LE(t.toc.size(), 21u) << t.tags[0];
        EXPECT_LE(t.longest, 78) << t.tags[0] << ": wider than the window";
        EXPECT_GT(t.rows, 0) << t.tags[0] << ": empty";
        for (const auto& to : t.toc) EXPECT_EQ(bytag.count(to), 1u) << t.tags[0] << " leads to missing " << to;
    }
    std::vector<std::string> required = {"top", "wild", "subdir", "fview", "chdir", "cprompt",
                                         "hfile", "pset", "attr", "drive", "fdp"};
    // Each menu and each of its items, with the menu pointer on the item's letters.
    const char* items[] = {"CR", "CH", "CS", "CQ", "DC", "DD", "DM", "DR", "DS", "DV", "DP", "DT",
                           "FA", "FC", "FD", "FE", "FM", "FR", "FV", "IA", "IC", "ID", "IH", "IT",
                           "OD", "ON", "OS", "OT", "OB", "OF", "OR", "OO", "OC", "PS",
                           "TA", "TC", "TO", "TP", "TR", "VC", "VF", "VL"};
    for (const char* m : {"C*", "D*", "F*", "I*", "O*", "P*", "T*", "V*"}) required.push_back(m);
    for (const char* it : items) {
        required.push_back(it);
        ASSERT_EQ(bytag.count(it), 1u) << it;
        EXPECT_EQ(bytag[it]->menu, it) << "the topic " << it << " points at its command";
    }
    for (const auto& r : required) EXPECT_EQ(bytag.count(r.substr(0, 5)), 1u) << "no topic " << r;
    // Every topic is reached from the table of contents under "top".
    ASSERT_EQ(bytag.count("top"), 1u);
    EXPECT_EQ(topics[0].tags[0], "top") << "top comes first";
    std::set<const Topic*> seen;
    std::vector<const Topic*> todo = {bytag["top"]};
    while (!todo.empty()) {
        const Topic* t = todo.back();
        todo.pop_back();
        if (!seen.insert(t).second) continue;
        for (const auto& to : t->toc)
            if (bytag.count(to)) todo.push_back(bytag[to]);
    }
    for (const Topic& t : topics) EXPECT_EQ(seen.count(&t), 1u) << t.tags[0] << " is not reached from top";
}

}  // namespace
