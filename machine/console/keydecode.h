// The keyboard decoder: bytes a terminal sends for its keys, turned into BIOS keys
// ((scan code << 8) | character, as interrupt 16h returns them).
//
// Pure: no terminal, no clock. The caller feeds the bytes as they arrive and, when
// the decoder holds an unfinished sequence (pending()) and nothing more has come for
// the Esc wait (about 25 ms), calls timeout(): a lone Esc is then the Esc key.
//
// Understood: xterm and the terminals that follow it (CSI and SS3 forms, modifier
// parameters ;2 Shift ;3 Alt ;5 Ctrl ...), rxvt ($ ^ @ suffixes, CSI 7~/8~), tmux and
// screen (CSI 1~ 4~, SS3 keypad), the Linux console (CSI [A-[E for F1-F5), the kitty
// keyboard protocol (CSI code;mods u) and xterm's modifyOtherKeys (CSI 27;mods;code~),
// the application keypad (SS3 j-y), Esc-prefixed keys as Alt, UTF-8 characters as
// their code page 437 byte. Keys the PC has no code for are dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// BIOS shift-flag bits (interrupt 16h AH=02h).
enum : uint8_t {
    KF_RSHIFT = 0x01,
    KF_LSHIFT = 0x02,
    KF_CTRL = 0x04,
    KF_ALT = 0x08,
};

struct DecodedKey {
    uint16_t key;   // scan << 8 | character
    uint8_t shift;  // the shift-flag bits held with it (KF_*)
};

// The shift flags a PC shows while the key is pressed, from the key code alone
// (Alt+M 3200h -> Alt, Ctrl+Right 7400h -> Ctrl, 'A' 1E41h -> Shift ...).
uint8_t key_implied_shift(uint16_t key);

// A mouse report of the terminal (SGR 1006: CSI < b ; column ; row M or m): the button
// code as sent (0-2 the buttons, +32 motion, +64 the wheel, +4/+8/+16 Shift, Alt, Ctrl),
// the cell from 0, and whether it is a release.
struct MouseReport {
    int code;
    int col, row;
    bool release;
};

class KeyDecoder {
public:
    // The mouse reports decoded so far (taken and cleared); they give no key.
    std::vector<MouseReport> take_mouse() {
        std::vector<MouseReport> m;
        m.swap(mouse_);
        return m;
    }

    // The Linux console's own meanings: CSI 23~ / 24~ are Shift+F1 / Shift+F2 (not F11 /
    // F12), its application keypad sends + - * / as SS3 l S R Q, and its Shift+Tab is
    // Esc Tab (Alt+Tab elsewhere).
    void set_linux_console(bool on) { linux_ = on; }

    // Decode bytes; each finished key is appended to out.
    void feed(const char* bytes, size_t n, std::vector<DecodedKey>& out);
    // True when bytes are held that may be the start of a longer sequence.
    bool pending() const { return !buf_.empty(); }
    // The wait is over: settle what is held (a lone Esc, Alt+Esc, Alt+[ ...). The start
    // of an answer to the machine's queries is kept while one is expected (below).
    void timeout(std::vector<DecodedKey>& out);
    void reset() { buf_.clear(); }

    // The machine has asked the terminal (kitty flags, device attributes) and the answer
    // has not come yet: an answer cut off at the end of a read (CSI ? 1 ; ...) is then
    // held past the Esc wait until the rest arrives, never settled as keys. Ends by
    // itself when the device attributes come (they are asked last).
    void set_expect_replies(bool on) { expect_ = on; }
    bool expecting_replies() const { return expect_ && !da_; }
    // What is held is the start of such an answer (no Esc wait runs for it).
    bool holding_reply() const;
    // Give up what is held (for the reply filter, when a child program takes the input).
    std::string take_held() {
        std::string s;
        s.swap(buf_);
        return s;
    }

    // Answers of the terminal to the machine's queries, swallowed by the decoder:
    // the kitty keyboard flags (CSI ? flags u; -1 until one came) and whether the
    // primary device attributes (CSI ? ... c) came.
    int kitty_flags() const { return kitty_; }
    bool device_attributes_seen() const { return da_; }

private:
    // Parse an escape sequence at p (n bytes, p[0] is ESC). Returns the bytes it takes,
    // or 0 if incomplete; *key is 0 if the sequence gives no key.
    size_t escape(const char* p, size_t n, DecodedKey* key);
    size_t csi(const char* p, size_t n, DecodedKey* key);
    size_t ss3(const char* p, size_t n, DecodedKey* key);

    std::string buf_;
    std::vector<MouseReport> mouse_;
    bool linux_ = false;
    int kitty_ = -1;
    bool da_ = false;
    bool expect_ = false;
};

// The bytes a terminal sends while a child program of the machine takes them as they
// are: everything passes unchanged except the terminal's answers to the machine's own
// queries (CSI ? flags u, CSI ? ... c), which are taken out, wherever they fall. An
// answer cut off at the end of a read is held until the rest comes.
class ReplyFilter {
public:
    // Append to pass what goes on to the child.
    void feed(const char* bytes, size_t n, std::string& pass);
    // The start of an answer held so far (cleared).
    std::string take_held() {
        std::string s;
        s.swap(held_);
        return s;
    }
    void hold(const std::string& start) { held_ = start + held_; }
    int kitty_flags() const { return kitty_; }
    bool device_attributes_seen() const { return da_; }

private:
    std::string held_;
    int kitty_ = -1;
    bool da_ = false;
};

// Is p (n bytes) the start of such an answer, ESC [ ? and parameter bytes only?
bool reply_prefix(const char* p, size_t n);
