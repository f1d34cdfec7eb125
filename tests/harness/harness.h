// The end-to-end harness: runs a real program in a pseudo-terminal, types keys as a
// terminal sends them, and reads every cell of the screen through libvterm.
//
//   e2e::Options o;
//   o.argv = {e2e::fixture("screenfix"), "keys"};
//   e2e::Term t(o);
//   ASSERT_TRUE(t.waitForText("key")) << t.dump();
//   t.key(e2e::Key::F1);
//   ASSERT_TRUE(t.waitForText("key 331")) << t.dump();
//
// Nothing here sleeps for a fixed time: every wait is a condition (or a quiet spell
// of output) with an overall timeout, so a test never hangs. Timeouts and quiet spells
// are multiplied by the environment variable E2E_TIMEOUT_SCALE (a number, default 1) on
// slow hosts.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace e2e {

// A program of the build: BUILD_DIR/fixtures/<name>, BUILD_DIR/<name>, ...
std::string fixture(const char* name);   // BUILD_DIR "/fixtures/" name
std::string built(const char* name);     // BUILD_DIR "/" name

// How the program is started.
struct Options {
    std::vector<std::string> argv;   // argv[0] is the program (a path, or a name on PATH)
    std::string term = "xterm-256color";
    int rows = 25;
    int cols = 80;
    std::string cwd;                 // empty: the harness's own directory
    // The child's environment: the harness's own, less what names the outer terminal
    // (TERM, COLORTERM, TMUX, LINES, COLUMNS ...), the locale and the machine's
    // settings (DOS...), then TERM and LANG=C.UTF-8, then these: "NAME=value" sets,
    // "NAME" alone removes.
    std::vector<std::string> env;
    bool cleanEnv = false;           // start from nothing but PATH and HOME instead
    bool kitty = false;              // answer the kitty keyboard protocol (CSI ? u ...)
    bool holdAnswers = false;        // keep the terminal's answers to queries (device
                                     // attributes, cursor position, kitty flags) until
                                     // releaseAnswers(): an answer that comes late
    bool stderrToPipe = true;        // collect standard error apart (stderrText())
    bool boldIsBright = false;       // bold turns colours 0-7 into 8-15 (the Linux
                                     // console does); set by default for TERM=linux
};

// Which terminal's keyboard the key helpers speak, from TERM.
enum class Flavour { Xterm, Tmux, Linux };
Flavour flavourOf(const std::string& term);

// A colour as the terminal holds it.
struct Colour {
    enum Kind { Default, Indexed, Rgb } kind = Default;
    int index = -1;                  // palette index for Indexed, else -1
    uint8_t r = 0, g = 0, b = 0;     // the colour as shown (resolved through the palette)
    // The ANSI palette index 0-15 (Indexed below 16), else -1.
    int ansi() const;
    // The PC colour 0-15 it stands for: an ANSI index in ANSI order (1 red, 4 blue ...)
    // turned into PC order (1 blue, 4 red, 6 brown ...); an RGB colour (or an index
    // past 15) matched to the nearest VGA colour; -1 for the terminal's default.
    int pc() const;
    // The exact VGA colour of that PC colour, for checks of 24-bit output.
    bool isVga(int pc) const;
    bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
    std::string describe() const;
};

// The RGB of PC colour 0-15 on a VGA.
void vgaRgb(int pc, uint8_t* r, uint8_t* g, uint8_t* b);

struct Cell {
    uint32_t ch = 0;                 // first code point, 0 for a never-written cell
    bool bold = false, underline = false, italic = false, blink = false;
    bool reverse = false, conceal = false;
    Colour fg, bg;
    // What the eye sees: reverse swaps the colours.
    const Colour& shownFg() const { return reverse ? bg : fg; }
    const Colour& shownBg() const { return reverse ? fg : bg; }
    bool blank() const;              // no glyph: empty, blank or no-break space
    bool visible() const;            // a glyph that shows (not concealed, not fg == bg)
    std::string utf8() const;
    std::string describe() const;
};

// The Unicode glyph of a code page 437 byte, as the PC shows it (01h a smiling face,
// 1Ah an arrow, B0h a light shade ...); 00h and 20h are blanks (U+0020), FFh U+00A0.
uint32_t cp437(uint8_t ch);
std::string utf8(uint32_t cp);

// Keys as a keyboard has them; the harness turns them into the bytes the terminal of
// the session's TERM sends, in its current modes (cursor keys, keypad, kitty flags).
enum class Key {
    Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Enter, Tab, Backspace, Esc,
    KpPlus, KpMinus, KpStar, KpSlash, KpEnter,
};
enum Mod { NONE = 0, SHIFT = 1, ALT = 2, CTRL = 4 };

// The bytes a terminal of the flavour sends for the key ("" when it cannot send that
// combination at all, as Ctrl+Left on the Linux console).
std::string keyBytes(Flavour f, Key k, int mods, bool appCursor, bool appKeypad, int kittyFlags);
// A character key with modifiers (Alt+M, Ctrl+A ...).
std::string charBytes(Flavour f, char c, int mods, int kittyFlags);

// What the terminal looked like after the program ended.
struct Restore {
    bool normalScreen = false;   // left the alternate screen
    bool cursorVisible = false;
    bool keypadNormal = false;   // application keypad mode off
    bool cursorKeysNormal = false;  // application cursor keys off
    bool kittyOff = false;       // kitty keyboard flags back to 0
    bool termiosSame = false;    // the pty's modes as before the start (canonical, echo ...)
    std::string termiosDiff;     // what differs
    bool ok() const {
        return normalScreen && cursorVisible && keypadNormal && cursorKeysNormal && kittyOff &&
               termiosSame;
    }
    std::string describe() const;
};

class Term {
public:
    explicit Term(const Options& opts);
    ~Term();
    Term(const Term&) = delete;
    Term& operator=(const Term&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    const Options& options() const { return opts_; }

    // ---- input: raw bytes, or keys as the terminal sends them
    void send(std::string_view bytes);
    void key(Key k, int mods = NONE);
    void chr(char c, int mods = NONE);   // 'm' with ALT is Alt+M
    std::string keyBytesFor(Key k, int mods = NONE);
    // With Options::holdAnswers: what the terminal has answered so far and not sent, and
    // sending the first n bytes of it (all by default; the rest stays held).
    const std::string& heldAnswers() const { return held_; }
    void releaseAnswers(size_t n = std::string::npos);

    // ---- output
    // Read what the program has written, waiting up to waitMs for the first byte.
    size_t pump(int waitMs);
    // Read until no output came for quietMs (true), or timeoutMs passed (false).
    bool settle(int quietMs = 80, int timeoutMs = 5000);
    // Read until the condition holds (true) or timeoutMs passed (false).
    bool waitFor(const std::function<bool()>& cond, int timeoutMs = 5000);
    bool waitForText(std::string_view text, int timeoutMs = 5000);      // anywhere
    bool waitForRow(int row, std::string_view text, int timeoutMs = 5000);  // in that row
    uint64_t bytesRead() const { return bytes_; }
    const std::string& rawOutput() const { return raw_; }   // the first MiB, for diagnosis

    // ---- the screen
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    Cell cell(int row, int col) const;
    uint32_t ch(int row, int col) const { return cell(row, col).ch; }
    std::string rowText(int row) const;                   // UTF-8, trailing blanks cut
    std::string text(int row, int col, int count) const;  // UTF-8, blanks kept
    std::string screenText() const;                       // every row, '\n' between
    bool contains(std::string_view s) const;
    int cursorRow() const;
    int cursorCol() const;
    bool cursorVisible() const { return cursorVisible_; }
    bool cursorBlink() const { return cursorBlink_; }
    int cursorShape() const { return cursorShape_; }      // VTERM_PROP_CURSORSHAPE_*
    bool altScreen() const { return altScreen_; }
    bool keypadApp();        // application keypad mode (ESC =) is on
    bool cursorKeysApp();    // application cursor keys (CSI ? 1 h) are on
    int kittyFlags() const { return kittyStack_.empty() ? 0 : kittyStack_.back(); }
    int bells() const { return bells_; }
    std::string title() const { return title_; }
    // The screen for failure messages: rows with numbers, cursor, modes.
    std::string dump() const;
    // The cells of one row span with their attributes, for failure messages.
    std::string dumpCells(int row, int col, int count) const;

    // ---- size: tell the program its terminal changed size (TIOCSWINSZ + SIGWINCH)
    void resize(int rows, int cols);

    // ---- the end
    void signal(int sig);
    // Wait for the program to end (reading its output all the while); true if it did.
    bool waitExit(int timeoutMs = 5000);
    bool exited() const { return exited_; }
    int exitCode() const { return exitCode_; }      // -1 unless it exited normally
    int termSignal() const { return termSignal_; }  // -1 unless a signal ended it
    std::string stderrText();                       // what it wrote to standard error
    Restore restored();                             // after waitExit
    // Kill (SIGKILL) and reap the program if it still runs.
    void kill();

    static int scaled(int ms);   // ms times E2E_TIMEOUT_SCALE

private:
    friend struct TermAccess;
    void feed(const char* p, size_t n);
    void passToVterm(const char* p, size_t n);
    void handleCsi();
    void reply(const char* p, size_t n);
    void writeAll(const char* p, size_t n);
    void drainStderr();
    bool reap(bool block);
    bool probe(int vtermKey, const char* appForm);

    Options opts_;
    std::string error_;
    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int errPipe_ = -1;
    struct termios initialTermios_ {};
    int rows_ = 25, cols_ = 80;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;

    // output filter (conceal, kitty keyboard protocol)
    int fstate_ = 0;
    std::string seq_;
    std::vector<int> kittyStack_;

    bool probing_ = false;
    std::string probeOut_;
    std::string held_;   // answers kept back (Options::holdAnswers)

    bool altScreen_ = false;
    bool cursorVisible_ = true;
    bool cursorBlink_ = false;
    int cursorShape_ = 0;
    int bells_ = 0;
    std::string title_;

    uint64_t bytes_ = 0;
    std::string raw_;
    std::string stderr_;

    bool exited_ = false;
    int exitCode_ = -1;
    int termSignal_ = -1;
};

}  // namespace e2e
