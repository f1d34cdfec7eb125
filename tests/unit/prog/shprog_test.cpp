// The Program Setup Table: finding programs by name, command and extension, the memory
// question, the Programs menu, storing a field, config.vnt written and read back, damaged
// files, and saving that fails without losing the old file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "dos/dos.h"
#include "toolkit/message.h"
#include "machine/console/console.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/kernel_internal.h"
#include "palette/palette.h"
#include "prog/shprog.h"
#include "screen/vscreen.h"
#include "state/shellstate.h"
#include "tests/unit/scratch.h"
#include "tests/unit/headless.h"
#include "tests/unit/hostfile.h"

namespace fs = std::filesystem;
using hostfile::readfile;

namespace {

// Holds one picture of the screen for each wait for a key, so its size counts the messages that
// stopped for an answer. SetUp empties it, and a test with several steps clears it between them.
std::vector<std::string> g_shots;

// Every wait for a key takes a picture of the screen and answers Enter.
void idle() {
    g_shots.push_back(headless::screentext());
    // The message being shown is waiting for this key; without it the wait would not end and the
    // test would hang.
    mach_pushkey(0x1C0D);
}

// Clears the whole record before filling it, so the bytes after each text's end are zero and
// records can be compared byte by byte with same(). The copies are unchecked: the texts must fit
// their fields, 8 characters for the name, 3 for the extension and 20 for the command.
PROGREC rec(const char* name, const char* ext, int mem, int menu, int prompt, const char* cmd) {
    PROGREC r;
    memset(&r, 0, sizeof r);
    strcpy(r.name, name);
    strcpy(r.ext, ext);
    r.mem = static_cast<int16_t>(mem);
    r.menu = static_cast<uint8_t>(menu);
    r.prompt = static_cast<uint8_t>(prompt);
    strcpy(r.command, cmd);
    return r;
}

// Replaces the whole table: rows not listed become empty. Rows count from 0 here but from 1 in
// config.vnt, so {0, ...} is the line numbered 1 in the file.
void settable(std::initializer_list<std::pair<int, PROGREC>> rows) {
    memset(progtable, 0, sizeof progtable);
    for (auto& [row, r] : rows)
        progtable[row] = r;
}

// Stricter than comparing the texts, since bytes left behind a text's end count too. A name "OLD"
// blanked by setting only its first byte to zero would still differ from rec("", ...), because
// "LD" remains.
bool same(const PROGREC& a, const PROGREC& b) { return memcmp(&a, &b, sizeof a) == 0; }

// The drive, the started machine and the key hook are shared by the whole suite, while SetUp puts
// the program table, the known config path and the files on the drive back to empty before each
// test.
class Prog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The scratch drive has to exist before drvinit() sets up the drives.
        drives = new scratch::Drives({{'C', ""}});
        // Static, because root keeps a pointer into this string and is used by every later test; a
        // local string would leave it dangling.
        static std::string c = (*drives)['C'].string();
        root = c.c_str();
        mach_start(MACH_HEADLESS);
        drvinit();
        setcritask(TKcritask);
        crithook(1);
        Vinit();
        Pinit(0);
        // Stays in place for the whole suite, so a message raised in any test is recorded and
        // answered.
        mach_setidlehook(idle);
    }
    static void TearDownTestSuite() {
        delete drives;
        drives = nullptr;
    }
    void SetUp() override {
        g_shots.clear();
        memset(progtable, 0, sizeof progtable);
        // With no config path and no place noted by progwhere(), a save has nowhere to write. A
        // test that saves must first set one of the two.
        shellstate.configpath[0] = 0;
        progwhere("");
        for (auto& e : fs::directory_iterator(root)) {
            std::error_code ec;
            // A test may leave a read-only file, as the failed-save test does, so the owner's
            // rights are given back before removal. The calls that take ec report trouble through
            // it instead of throwing out of SetUp.
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(e.path(), ec);
        }
    }

public:
    // The host's path of a file in the top folder of drive C. It is public because readbytes(),
    // which is not a member, needs it too.
    static fs::path path(const char* name) { return fs::path(root) / name; }
    static scratch::Drives* drives;
    static const char* root;
};

scratch::Drives* Prog::drives = nullptr;
const char* Prog::root = nullptr;

// ---------------------------------------------------------------------------
// Look-ups.

TEST_F(Prog, FindByNameOrFirstWordOfCommand) {
    // EDITOR differs from the first word of its command, EDLIN, so the cases can tell a match by
    // name from a match by command. The last two rows set the longest first word that matches, 9
    // characters, beside one of 10.
    settable({{0, rec("WS", "DOC", 0, 1, 0, "WS")},
              {3, rec("EDITOR", "TXT", 0, 0, 1, "EDLIN /B")},
              {5, rec("NINE", "", 0, 0, 0, "ABCDEFGHI /X")},
              {6, rec("TEN", "", 0, 0, 0, "ABCDEFGHIJ")}});
    const struct {
        const char* name;
        int found;
        const char* cmd;
    } cases[] = {
        {"EDITOR", 1, "EDLIN /B"},
        {"edlin", 1, "EDLIN /B"},
        {"  Editor...", 1, "EDLIN /B"},     // blanks skipped, the word ends at the point
        {"EDLIN.COM letter.txt", 1, "EDLIN /B"},
        {"ws", 1, "WS"},
        {"abcdefghi", 1, "ABCDEFGHI /X"},   // a first word of 9 characters
        {"ABCDEFGHIJ", 0, nullptr},        // 10 characters never match
        {"EDIT", 0, nullptr},
        {"", 0, nullptr},
        {"   ", 0, nullptr},
        {"-x", 0, nullptr},
    };
    for (auto& c : cases) {
        EXPECT_EQ(progfind(c.name), c.found) << c.name;
        // progcmd() does its own look-up and must agree with progfind(): null exactly where
        // nothing was found. EXPECT_STREQ takes two null pointers as equal, so those cases need no
        // branch.
        const char* cmd = progcmd(c.name);
        EXPECT_STREQ(cmd ? cmd : nullptr, c.cmd) << c.name;
    }
    // The record found last is the one whose prompt flag counts.
    ASSERT_EQ(progfind("editor"), 1);
    // progprompt() takes no argument and depends on the progfind() just before it: 1 from EDITOR's
    // record, then 0 from WS's.
    EXPECT_EQ(progprompt(), 1);
    ASSERT_EQ(progfind("ws"), 1);
    EXPECT_EQ(progprompt(), 0);
}

TEST_F(Prog, ProgramByExtension) {
    // Three rows have the extension TXT. Row 1 has no command, so the search goes on to row 2,
    // whose "txt" matches in spite of its case, and never gets to EDLIN in row 4.
    settable({{1, rec("NOCMD", "TXT", 0, 0, 0, "")},   // nothing to run: passed over
              {2, rec("VI", "txt", 0, 0, 0, "VI")},
              {4, rec("ED", "TXT", 0, 0, 0, "EDLIN")},
              {5, rec("WS", "DOC", 0, 0, 0, "WS")}});
    EXPECT_STREQ(extprog("TXT"), "VI") << "the first record, its extension upper-cased";
    EXPECT_STREQ(extprog("DOC"), "WS");
    // "DO" is only the start of DOC; the whole extension has to match.
    EXPECT_EQ(extprog("DO"), nullptr);
    EXPECT_EQ(extprog("BAK"), nullptr);
    // A record found by name without a command has nothing to run either.
    EXPECT_EQ(progcmd("NOCMD"), nullptr);
}

TEST_F(Prog, MemoryAgainstTheLargestFreeBlock) {
    long largest = 0;
    dosmem(&largest);
    ASSERT_GT(largest, 400L * 1024);
    // Leave exactly 400 K free: one block takes the rest (and its header paragraph).
    unsigned seg = 0, big = 0;
    // In paragraphs of 16 bytes, less one for the block's header. With 600 K free, 200 K is 12800
    // paragraphs: 12799 are asked for and the header takes the last, leaving 400 K. The check
    // above that more than 400 K is free keeps this from going below zero.
    unsigned paras = static_cast<unsigned>((largest - 400L * 1024) / 16) - 1;
    ASSERT_EQ(dos_allocmem(paras, &seg, &big), 0);
    dosmem(&largest);
    ASSERT_EQ(largest, 400L * 1024);
    settable({{0, rec("BIG", "", 640, 0, 0, "BIG")},
              {1, rec("FITS", "", 400, 0, 0, "FITS")},
              {2, rec("SMALL", "", 0, 0, 0, "SMALL")}});
    // The answers are 1 for a program that needs more than the largest block, 0 for one that fits
    // and 2 for one not in the table. FITS needs exactly the 400 K that is free, which is enough,
    // and a need of 0 K raises no question.
    EXPECT_EQ(progmem("big"), 1);
    EXPECT_EQ(progmem("FITS"), 0);
    EXPECT_EQ(progmem("SMALL"), 0);
    EXPECT_EQ(progmem("NONE"), 2);
    EXPECT_EQ(progmem("C:\\TOOLS\\BIG.EXE"), 2) << "the first word is C";
    // The machine is shared by the suite, so the block must go back or later tests would run with
    // only 400 K.
    dos_freemem(seg);
}

// ---------------------------------------------------------------------------
// The Programs menu.

TEST_F(Prog, MenuListsAtMostFifteenThenSetup) {
    // Sixteen records ask to be in the menu, one more than it takes, so P16 must be missing. They
    // start at row 2 to leave room for two rows that must not be listed at all.
    for (int i = 0; i < 16; ++i) {
        char name[9];
        snprintf(name, sizeof name, "P%02d", i + 1);
        progtable[i + 2] = rec(name, "", 0, 1, 0, name);
    }
    progtable[0] = rec("", "", 0, 1, 0, "NONAME");   // no label to show
    progtable[1] = rec("HIDDEN", "", 0, 0, 0, "H");
    progmenu();
    MENUITEM* m = progitems;
    ASSERT_STREQ(m[0].text, "Programs");
    // Item 0 is the menu's title, so the programs are items 1 to 15, Setup follows as item 16, and
    // a null text in item 17 ends the list.
    for (int i = 1; i <= 15; ++i) {
        char name[9];
        snprintf(name, sizeof name, "P%02d", i);
        ASSERT_NE(m[i].text, nullptr) << i;
        EXPECT_STREQ(m[i].text, name);
        EXPECT_NE(m[i].enabled, 0);
        EXPECT_EQ(m[i].description, nullptr);
    }
    EXPECT_STREQ(m[16].text, "Setup...");
    EXPECT_STREQ(m[16].description, "Set up program information");
    EXPECT_EQ(m[17].text, nullptr);

    // The menu keeps its labels while the table changes under it.
    strcpy(progtable[2].name, "CHANGED");
    EXPECT_STREQ(m[1].text, "P01");
    memset(progtable, 0, sizeof progtable);
    progmenu();
    // With an empty table Setup moves up to directly below the title.
    EXPECT_STREQ(progitems[1].text, "Setup...");
    EXPECT_EQ(progitems[2].text, nullptr);
}

// ---------------------------------------------------------------------------
// Storing a field.

TEST_F(Prog, StoringAField) {
    // One record goes through all the cases, so each expected record includes what the earlier
    // cases stored, and their order matters. The columns are 0 name, 1 extension, 2 memory, 3 menu
    // flag, 4 prompt flag and 5 command.
    PROGREC r = rec("OLD", "OLD", 5, 1, 1, "OLD");
    const struct {
        int col;
        const char* text;
        PROGREC want;
    } cases[] = {
        {0, "        ", rec("", "OLD", 5, 1, 1, "OLD")},
        {1, "   ", rec("", "", 5, 1, 1, "OLD")},
        {2, "   ", rec("", "", 0, 1, 1, "OLD")},
        {3, " ", rec("", "", 0, 0, 1, "OLD")},
        {4, " ", rec("", "", 0, 0, 0, "OLD")},
        {5, "                    ", rec("", "", 0, 0, 0, "")},
        {0, "  WS    ", rec("WS", "", 0, 0, 0, "")},
        {0, "ABCDEFGHIJ", rec("ABCDEFGH", "", 0, 0, 0, "")},
        {1, "DOCX", rec("ABCDEFGH", "DOC", 0, 0, 0, "")},
        {2, " 64", rec("ABCDEFGH", "DOC", 64, 0, 0, "")},
        {2, "-5 ", rec("ABCDEFGH", "DOC", -5, 0, 0, "")},
        {3, "Y", rec("ABCDEFGH", "DOC", -5, 1, 0, "")},
        {4, "y", rec("ABCDEFGH", "DOC", -5, 1, 1, "")},
        {3, "x", rec("ABCDEFGH", "DOC", -5, 0, 1, "")},
        {5, " EDLIN /B  ", rec("ABCDEFGH", "DOC", -5, 0, 1, "EDLIN /B")},
        {5, "123456789012345678901234", rec("ABCDEFGH", "DOC", -5, 0, 1, "12345678901234567890")},
    };
    for (auto& c : cases) {
        storefield(&r, c.col, c.text);
        EXPECT_TRUE(same(r, c.want)) << c.col << " \"" << c.text << "\"";
    }
    // Column 5 is the last; a higher one ends the program with code 1. The call runs in a child
    // process, so the test itself goes on.
    EXPECT_EXIT(storefield(&r, 6, "x"), ::testing::ExitedWithCode(1), "ERROR: shprog - bad col");
}

// ---------------------------------------------------------------------------
// config.vnt.

// The table read from a file of these bytes, and the number of damaged lines.
int readbytes(const std::string& bytes, PROGREC* table) {
    // The unnamed stream is closed at the end of this statement, so all the bytes are in the file
    // before it is opened for reading below.
    std::ofstream(Prog::path("in.vnt"), std::ios::binary) << bytes;
    FILE* f = dosfopen("IN.VNT", "r");
    EXPECT_NE(f, nullptr);
    if (!f)
        return -1;
    // The table is handed over as the caller left it; progread() must set every row itself, also
    // those the file does not name.
    int bad = progread(f, table);
    fclose(f);
    return bad;
}

TEST_F(Prog, RoundTrip) {
    // Covers the awkward rows: the last one, an empty one between others, one that holds nothing
    // but a number and so must still be written, and a command containing the character that
    // separates fields.
    settable({{0, rec("WS", "DOC", 0, 1, 0, "WS")},
              {6, rec("EDITOR", "TXT", 128, 1, 1, "EDLIN /B")},
              {7, rec("", "", 0, 0, 0, "")},
              {12, rec("", "", -5, 0, 0, "")},                         // only a number
              {29, rec("PIPE", "LST", 999, 0, 1, "TYPE X | MORE  ab")}});   // "|" in the command
    FILE* f = dosfopen("CONFIG.VNT", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(progwrite(f, progtable), 0);
    ASSERT_EQ(fclose(f), 0);
    std::string bytes = readfile(path("config.vnt"));
    // rfind with position 0 can match only at the very start, so this checks that the file begins
    // with the heading. Row numbers are written two wide and from 1: row 0 becomes " 1" and the
    // empty row 7 would have been " 8".
    EXPECT_EQ(bytes.rfind("Vantor program setup 1\r\n", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("\r\n 1|WS|DOC|0|y|n|WS\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\n 8|"), std::string::npos) << "an empty row is not written";

    PROGREC back[PROGRECS];
    // Filled with rubbish so that a row progread() failed to clear would show up as different from
    // the table.
    memset(back, 0x55, sizeof back);
    EXPECT_EQ(readbytes(bytes, back), 0);
    for (int i = 0; i < PROGRECS; ++i)
        EXPECT_TRUE(same(back[i], progtable[i])) << "row " << i + 1;
}

TEST_F(Prog, DamagedFilesKeepWhatCanBeRead) {
    const std::string H = "Vantor program setup 1\r\n";
    std::string thirtyone = H;
    for (int i = 1; i <= 31; ++i)
        thirtyone += std::to_string(i) + "|P" + std::to_string(i) + "||0|n|n|P\r\n";
    // In the byte strings, "\x1a" stands apart from the "2" after it because a hex escape would
    // swallow that digit. Zero bytes are added with an explicit length, as a plain literal would
    // end at them.
    const struct {
        const char* what;
        std::string bytes;
        bool errors;
        std::vector<std::pair<int, const char*>> names;   // row (1-30), name
        int count = -1;                                    // rows filled, if not names'
    } cases[] = {
        {"sound", H + "# comment\r\n\r\n 1|WS|DOC|0|y|n|WS\r\n", false, {{1, "WS"}}},
        {"blanks around fields", H + "  3 | ED | TXT | 64 | Y | N |  EDLIN /B  \r\n", false,
         {{3, "ED"}}},
        {"line ends of LF alone", "Vantor program setup 1\n2|WS|DOC|0|y|n|WS\n", false, {{2, "WS"}}},
        {"Ctrl+Z ends the text", H + "1|WS|DOC|0|y|n|WS\r\n\x1a" "2|XX|DOC|0|y|n|XX\r\n", false,
         {{1, "WS"}}},
        {"last line without its end", H + "1|WS|DOC|0|y|n|WS\r\n2|ED|TXT|0|y|n|EDLIN", false,
         {{1, "WS"}, {2, "ED"}}},
        {"empty file", "", false, {}},
        {"garbage", "hello world\r\nthis is no table\r\n", true, {}},
        {"no first line", "1|WS|DOC|0|y|n|WS\r\n", true, {{1, "WS"}}},
        {"another version", "Vantor program setup 2\r\n1|WS|DOC|0|y|n|WS\r\n", true, {{1, "WS"}}},
        {"truncated last line", H + "1|WS|DOC|0|y|n|WS\r\n2|ED|TX", true, {{1, "WS"}}},
        {"too few fields", H + "1|WS|DOC|0|y\r\n2|ED|TXT|0|y|n|ED\r\n", true, {{2, "ED"}}},
        {"over-long name", H + "1|ABCDEFGHI|DOC|0|y|n|WS\r\n2|ED|TXT|0|y|n|ED\r\n", true,
         {{2, "ED"}}},
        {"over-long extension", H + "1|WS|DOCX|0|y|n|WS\r\n", true, {}},
        {"over-long command", H + "1|WS|DOC|0|y|n|123456789012345678901\r\n", true, {}},
        {"bad number", H + "1|WS|DOC|1000|y|n|WS\r\n2|A|B|x|y|n|A\r\n3|C|D|-|y|n|C\r\n", true, {}},
        {"bad flag", H + "1|WS|DOC|0|yes|n|WS\r\n", true, {}},
        {"name not a word", H + "1|W S|DOC|0|y|n|WS\r\n2|-|DOC|0|y|n|WS\r\n", true, {}},
        {"row out of range", H + "0|A||0|n|n|A\r\n31|B||0|n|n|B\r\nx|C||0|n|n|C\r\n", true, {}},
        {"same row twice", H + "4|FIRST||0|n|n|F\r\n4|SECOND||0|n|n|S\r\n", true, {{4, "FIRST"}}},
        {"more than 30 records", thirtyone, true, {{1, "P1"}, {30, "P30"}}, 30},
        {"over-long line", H + std::string(300, 'x') + "\r\n1|WS|DOC|0|y|n|WS\r\n", true,
         {{1, "WS"}}},
        {"binary bytes",
         H + std::string("\x00\x01\xff\xfe|\x07", 6) + "\r\n1|WS|DOC|0|y|n|W\x01S\r\n" +
             "2|ED|TXT|0|y|n|E" + std::string(1, '\0') + "D\r\n" + "3|OK|TXT|0|y|n|OK\r\n",
         true, {{3, "OK"}}},
    };
    for (auto& c : cases) {
        PROGREC table[PROGRECS];
        int bad = readbytes(c.bytes, table);
        // Only whether there were errors is compared, not how many lines were damaged.
        EXPECT_EQ(bad > 0, c.errors) << c.what << ": " << bad;
        // Counting the named rows catches records that should have been refused, which checking
        // the expected names alone would miss.
        int filled = 0;
        for (auto& r : table)
            filled += r.name[0] != 0;
        EXPECT_EQ(filled, c.count >= 0 ? c.count : static_cast<int>(c.names.size())) << c.what;
        for (auto& [row, name] : c.names)
            EXPECT_STREQ(table[row - 1].name, name) << c.what;
    }
}

// At start-up: the table comes in, the menu is built, and errors are told once.
TEST_F(Prog, StartUpReadsTheFileAndTellsOfErrorsOnce) {
    std::ofstream(path("config.vnt"), std::ios::binary)
        << "Vantor program setup 1\r\nbad\r\nworse\r\n1|WS|DOC|0|y|n|WS\r\n";
    fullpath("CONFIG.VNT", shellstate.configpath);
    proginit();
    // Two damaged lines give one message, and the good line after them is still read.
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(g_shots[0].find("\"CONFIG.VNT\" has errors"), std::string::npos) << g_shots[0];
    EXPECT_STREQ(progtable[0].command, "WS");
    EXPECT_STREQ(progitems[1].text, "WS");

    // A sound file: nothing to say.
    g_shots.clear();
    std::ofstream(path("config.vnt"), std::ios::binary)
        << "Vantor program setup 1\r\n2|ED|TXT|0|y|n|EDLIN\r\n";
    proginit();
    EXPECT_TRUE(g_shots.empty()) << g_shots[0];
    // Row 1 was filled by the first start and is not in the new file, so reading must replace the
    // table, not add to it.
    EXPECT_EQ(progtable[0].name[0], 0);
    EXPECT_STREQ(progtable[1].name, "ED");
}

// ---------------------------------------------------------------------------
// Saving.

TEST_F(Prog, SavingWithoutAFileWritesWhereStartUpLooked) {
    char where[FULLPATHLEN];
    fullpath("config.vnt", where);
    // configpath is still empty from SetUp, so this noted place is the only one the save can use.
    progwhere(where);
    settable({{0, rec("WS", "DOC", 0, 1, 0, "WS")}});
    // The saved file and its folder reach the disk as the save ends, the first save and
    // the one that replaces it alike, so a power cut after it keeps the table.
    for (int save = 0; save < 2; ++save) {
        // The counters keep running, so each save is measured by the difference: one file and one
        // folder.
        auto before = dosi::synccounters();
        ASSERT_EQ(progsave(), 1);
        EXPECT_EQ(dosi::synccounters().files - before.files, 1u) << save;
        EXPECT_EQ(dosi::synccounters().folders - before.folders, 1u) << save;
    }
    EXPECT_STREQ(shellstate.configpath, where) << "the next save replaces the same file";
    EXPECT_TRUE(g_shots.empty());
    // The table is emptied first, so WS can come back only from the saved file.
    memset(progtable, 0, sizeof progtable);
    proginit();
    EXPECT_STREQ(progtable[0].name, "WS");
    // Nothing but the file is left behind.
    int files = 0;
    // A working file left over from either save would make this 2.
    for (auto& e : fs::directory_iterator(root))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// Lines of the user's own in config.vnt (comments, blank lines, lines the reader passes
// over) stay where they were when the table is saved; each record takes its row's line,
// a record gone takes its line away, and a new one comes before the next row's line.
TEST_F(Prog, SavingKeepsTheUsersOwnLines) {
    std::ofstream(path("config.vnt"), std::ios::binary)
        << "Vantor program setup 1\r\n"
           "# my editors\r\n"
           " 2|ED|TXT|0|y|n|EDLIN\r\n"
           "\r\n"
           "# kept for later: 5|OLD||0|n|n|OLD\r\n"
           " 7|GONE||0|n|n|GONE\r\n"
           "not a record at all\r\n"
           "9|WS|DOC|0|y|n|WS\r\n"
           "# the end\r\n";
    fullpath("CONFIG.VNT", shellstate.configpath);
    settable({{0, rec("FIRST", "", 0, 0, 0, "FIRST")},
              {1, rec("ED", "TXT", 64, 1, 0, "EDLIN /B")},
              {7, rec("NEW", "", 0, 0, 0, "NEW")},
              {8, rec("WS", "DOC", 0, 1, 0, "WS")},
              {20, rec("LAST", "", 0, 0, 0, "LAST")}});
    ASSERT_EQ(progsave(), 1);
    EXPECT_TRUE(g_shots.empty());
    EXPECT_EQ(readfile(path("config.vnt")),
              "Vantor program setup 1\r\n"
              "# my editors\r\n"
              " 1|FIRST||0|n|n|FIRST\r\n"
              " 2|ED|TXT|64|y|n|EDLIN /B\r\n"
              "\r\n"
              "# kept for later: 5|OLD||0|n|n|OLD\r\n"
              "not a record at all\r\n"
              " 8|NEW||0|n|n|NEW\r\n"
              " 9|WS|DOC|0|y|n|WS\r\n"
              "# the end\r\n"
              "21|LAST||0|n|n|LAST\r\n");
}

TEST_F(Prog, FailedSavesSaySoAndKeepTheOldFile) {
    const std::string old = "Vantor program setup 1\r\n1|OLD||0|n|n|OLD\r\n";
    settable({{0, rec("NEW", "", 0, 0, 0, "NEW")}});

    // The old file is read-only: it is not replaced.
    std::ofstream(path("config.vnt"), std::ios::binary) << old;
    // Replaces all the rights, leaving the file readable but not writable.
    fs::permissions(path("config.vnt"), fs::perms::owner_read | fs::perms::group_read);
    fullpath("CONFIG.VNT", shellstate.configpath);
    EXPECT_EQ(progsave(), 0);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(g_shots[0].find("Can't write \"C:\\CONFIG.VNT\": access denied."), std::string::npos) << g_shots[0];
    EXPECT_EQ(readfile(path("config.vnt")), old);
    int files = 0;
    for (auto& e : fs::directory_iterator(root))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "the new file beside it is taken away";

    // Its folder has gone: nothing can be created.
    g_shots.clear();
    // Set directly to a folder that does not exist on the scratch drive, so the save fails at
    // creating its file, not at replacing the old one.
    strcpy(shellstate.configpath, "C:\\GONE\\CONFIG.VNT");
    EXPECT_EQ(progsave(), 0);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NE(g_shots[0].find("Can't create \"C:\\GONE\\CONFIG.VNT\": path not found."), std::string::npos)
        << g_shots[0];

    // Nowhere to save at all.
    g_shots.clear();
    shellstate.configpath[0] = 0;
    progwhere("");
    EXPECT_EQ(progsave(), 0);
    ASSERT_EQ(g_shots.size(), 1u);
    // With no path to try there is no DOS error to give: the message has the bare name and ends
    // there, without a reason.
    EXPECT_NE(g_shots[0].find("Can't create \"CONFIG.VNT\"."), std::string::npos) << g_shots[0];
}

}  // namespace
