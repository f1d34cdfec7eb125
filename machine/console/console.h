// The machine's console: video memory, the BIOS video and keyboard services, the
// keyboard-interrupt hook, the speaker and DOS console output.
//
// Programs of the machine reach the screen and keyboard only through these calls.
// A program that owns the terminal (the shell, the guide) starts the console with
// mach_start(MACH_OWNER): its video memory is then drawn on the host terminal. Unit
// tests start it with MACH_HEADLESS: video memory and the key queue live in the
// process and no terminal is touched. A program that runs on someone else's terminal
// (the command processor under the shell) starts with MACH_TTY: console output is
// plain text on the terminal and keys are read from it.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    MACH_HEADLESS = 0,
    MACH_OWNER = 1,
    MACH_TTY = 2,
};

// Start the console in one of the modes above. Reads the machine's settings
// (DOSVIDEO, DOSQUIET). Safe to call again: a second call is ignored. In owner mode
// the terminal is put in raw mode and the alternate screen, and restored on every
// way out (exit, mach_exit, SIGTERM, SIGHUP, SIGINT from outside, SIGSEGV, SIGABRT).
// The owner asks the terminal for its kitty keyboard flags and device attributes; the
// answers are taken by the console whenever they come, and never reach a program's
// keys or a child program that runs meanwhile.
void mach_start(int mode);

// What the console asks of the DOS kernel above it, which hands these over as it is
// linked in: the drive table read (and checked) before an owner takes the terminal,
// the number of floppy drives for the equipment word, and the kernel's own clean-up on
// a fatal signal. Without them (a program of the console alone) nothing is asked and
// there are no floppy drives.
struct MACH_KERNEL {
    void (*readdrives)();
    int (*floppies)();
    void (*sigcleanup)();
};
void mach_setkernel(const MACH_KERNEL* kernel);
int mach_mode();

// A program that needs the terminal (the shell, the guide from a Linux shell, the
// host): unless its standard input and output are both a terminal, one line on
// standard error says so and it ends with exit code 1, before anything is written.
// mach_start(MACH_OWNER) checks it first.
void mach_requireterminal();

// A filter (MORE) reads its text from the standard input and its keys from the console:
// called before mach_start, it takes the keys from the terminal on standard error when
// the standard input is redirected (as DOS's MORE reads them from the console's handle).
void mach_keysfromconsole();

// 1 when the terminal the program owns shows no colour (NO_COLOR is set, or its
// terminfo entry has none): attributes are drawn as on a monochrome monitor. 0 in the
// other modes.
int mach_colourless();

// Give the terminal back (normal screen, cooked mode, cursor shown) without ending
// the process. Idempotent. mach_resume() takes it again and redraws everything.
void mach_suspend();
void mach_resume();

// Something wrote to the terminal behind the machine's back (a library's message on
// standard error): what it shows is unknown, so all of it is drawn again. Only where the
// machine draws the whole terminal; elsewhere it does nothing.
void mach_repaint();

// A program on someone else's terminal (the command processor in the shell's
// pseudo-terminal) draws a DOS program's screen there as the owner draws its own:
// mach_drawbegin asks the terminal for the screen it shows (only the machine's own
// pseudo-terminal, DOSSCREEN, answers), takes it as video memory and from then on
// draws video memory on the terminal, DOS console output included, until mach_drawend
// puts the pen and the cursor back for plain text. Elsewhere both do nothing. Nested
// calls count: only the outermost pair acts. A program started meanwhile on the same
// terminal (mach_suspend ... mach_resume) leaves its screen in video memory.
void mach_drawbegin();
void mach_drawend();

// End the program: restore the terminal, then exit with the code.
[[noreturn]] void mach_exit(int code);

// Clean-up for the signals that end a program (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
// SIGSEGV, SIGABRT ...), which run no exit handlers: the file at path is removed
// (unlink) before the signal takes its course, as the terminal is given back. For
// files a program removes itself when it ends normally (a temporary state file). Only
// the process that registered the path removes it, never a child forked from it; a
// file that is already gone gives up its place. At most 8 at a time; 0, or -1 when
// there is no room or the path is too long. Works in every mode, headless included.
int mach_onsignal_unlink(const char* path);
void mach_onsignal_forget(const char* path);

// The last words of a program that ends with an error: restores the terminal first,
// then writes the text to the host's standard error.
void mach_errout(const char* text);

// ---------------------------------------------------------------------------
// Video memory: one 80 x 25 page of 2-byte cells (character in code page 437, then
// the attribute), the layout of text-mode video memory at B800h (B000h in mode 7).
enum { VID_ROWS = 25, VID_COLS = 80, VID_CELLS = 2000, VID_BYTES = 4000 };

enum { VID_BLOCK = 0x8000 };  // the adapter's memory: 32 KB, page 0 at its start
// 4000 bytes; writes show on the terminal at the next update. They begin a page-aligned
// block of VID_BLOCK bytes, the whole video memory a DOS program sees at B800:0000.
uint8_t* vram();

// The video-memory copy (what the screen layer's vidcopy stands on): to_screen != 0
// copies `cells` cells from buf into video memory at cell offset `offset` and updates
// the terminal; to_screen == 0 copies video memory at offset into buf.
void mach_vidcopy(int offset, uint8_t* buf, int cells, int to_screen);

// Bring the terminal up to date with video memory and the cursor (a diff of cells:
// only what changed is sent). Called by the machine itself after a video-memory
// copy, a cursor change and before waiting for a key; programs that poke vram()
// directly may call it. In owner mode the updates are paced as a monitor's: at most
// about 60 a second; one asked for sooner goes out at the end of its frame (whatever
// the program does meanwhile), and before the program waits for a key or a bell
// sounds, the latest state goes out at once. Headless, nothing is sent.
void mach_update();
// The same at once, whatever the pacing: a program is about to wait (for a key, or for
// nothing to do), so what it drew last is shown now.
void mach_flush();
// While on, video memory changes behind the console's back (a DOS program writes it
// as it runs): what changed is drawn at each frame's end, paced as any update, and
// nothing is sent when nothing changed. Off when the writer waits or ends.
void mach_watchvideo(int on);

// ---------------------------------------------------------------------------
// BIOS video services (interrupt 10h) on the page shown (vram()).
void bios_setmode(int mode);                           // AH=00h: 3 colour, 7 mono; clears the page
// AH=00h as a DOS program asks it: 2, 3 and 7 are text modes (2 drawn as 3); any other
// is a graphics mode, which a terminal cannot draw: a notice stands in for its screen
// until a text mode is set again. clear = 0 leaves video memory as it is. Page 0 is
// shown, blink is on.
void bios_setvideomode(int mode, int clear);
int bios_getmode(int* columns, int* page);             // AH=0Fh: -> mode, the page shown
// The adapter's whole memory: VID_BLOCK bytes, the colour modes' eight pages of 4 KB
// each (vram() is the one shown).
uint8_t* mach_videoblock();
// AX=1003h: bit 7 of an attribute blinks (1) or makes the background bright (0).
void bios_setblink(int on);
// The 16 colours as a program's palette and DAC make them, 8-bit red, green and blue;
// drawn where the terminal has 24-bit colour. Null: the VGA's own colours.
void mach_setpalette(const uint8_t (*rgb)[3]);
void bios_setcursortype(int start, int end);           // AH=01h: scan lines; start bit 5 hides it
void bios_setcursorpos(int row, int col);              // AH=02h
void bios_getcursor(int* row, int* col, int* start, int* end);  // AH=03h
void bios_setpage(int page);                           // AH=05h: 0-7 in modes 2, 3; 0 otherwise
void bios_setborder(int colour);                       // AH=0Bh, BH=0
int bios_getborder();
void bios_teletype(int ch);                            // AH=0Eh: CR, LF, BS, BEL, wrap, scroll
// AH=06h (up != 0) / AH=07h: scroll the window by `lines` (0 clears it), filling with attr
void bios_scroll(int up, int lines, int attr, int top, int left, int bottom, int right);
unsigned bios_equipment();                             // interrupt 11h

// ---------------------------------------------------------------------------
// BIOS keyboard services (interrupt 16h). A key is (scan code << 8) | character, as
// AH:AL of interrupt 16h: Enter 1C0Dh, F1 3B00h, keypad + 4E2Bh, Alt+M 3200h ...
// AH=00h: waits for a key (updates the screen first). When the terminal's input has
// ended and no key is left, the program ends (exit code 1, a message on standard error).
uint16_t bios_readkey();
// AH=01h: 1 and the key (left in the buffer) if one waits; 0 otherwise, also once the
// terminal's input has ended.
int bios_keyready(uint16_t* key);
uint8_t bios_shiftflags();               // AH=02h: bit 0 right shift, 1 left shift, 2 Ctrl, 3 Alt

// The keyboard interrupt (09h): the hook sees every key before it is stored in the
// BIOS buffer; it returns non-zero to keep the key for itself. Returns the old hook.
using kbd_hook = int (*)(uint16_t key);
kbd_hook mach_setkbdhook(kbd_hook hook);

// The key buffer of a running DOS program, which lives in its own memory (0040:001Eh,
// where the program may read and change it): while one is set, the keys delivered go
// into it (push: 0 when it is full) and every key read comes out of it. The keys
// waiting move into it when it is set and back when it is taken away (null).
// When the program has a keyboard handler of its own (ownhandler non-zero), it was
// installed after the resident handlers: a key goes to the store first, and the store
// offers it to the resident handlers (mach_offerresident) when the program's handler
// chains on to the machine's, as on a PC.
struct KeyStore {
    int (*count)();
    uint16_t (*front)();
    void (*pop)();
    int (*push)(uint16_t key, uint8_t shift);
    int (*ownhandler)();
};
void mach_setkeystore(const KeyStore* store);
// The resident handlers' turn at a key a program's own handler chained on: 1 when one
// kept it. While one holds a key (mach_inresident), the keys it reads go straight into
// the buffer.
int mach_offerresident(uint16_t key, uint8_t shift);
int mach_inresident();

// Resident keyboard handlers (programs that ended staying resident): every key of the
// machine session is offered to them first, the last installed first; a handler returns
// non-zero to keep the key, 0 to chain it on to the one installed before it, and at the
// end of the chain the key goes on as usual (into the BIOS buffer, or as the terminal's
// bytes to the child program that owns the console). A handler may read and write video
// memory and the cursor and read keys (bios_readkey) while it holds a key: the keys
// typed meanwhile are offered to the handlers again (a pop-up chains them on) and then
// stored for it, never given to a child program.
void mach_addresident(kbd_hook hook);
int mach_hasresident();
// Counts the keys a resident handler has kept: a child's screen is taken again from
// video memory when it changed (the handler may have left the screen changed).
unsigned long mach_residentkept();
// Called while a program waits for a key (bios_readkey), once a resident handler that
// kept a key is done with it (a pop-up has closed, perhaps leaving the screen changed),
// so that the program may take the screen back. Returns the hook it replaces.
using resident_hook = void (*)();
resident_hook mach_setresidenthook(resident_hook hook);
// Milliseconds until the bytes the decoder holds must be settled (the Esc wait), or -1;
// a loop that polls mach_inputfd() itself calls mach_readinput() when it has passed.
int mach_inputwait();
// Deliver one key with the shift flags held with it, as the keyboard interrupt does (for
// the machine's resident link, which carries keys between processes).
void mach_deliverkey(uint16_t key, uint8_t shift);
// The process leaves the terminal without touching it (a resident program's process,
// whose terminal belongs to the program that started it): headless from now on.
void mach_detach();

// ---------------------------------------------------------------------------
// The mouse: the terminal's reports (SGR 1006 mode) while mach_mousereports(1) asks for
// them (button presses, releases and every motion); each goes to the sink (null: they
// are dropped). 0 gives the terminal's mouse back. On a terminal only; DOSMOUSE=off
// never asks.
using mouse_sink = void (*)(int code, int col, int row, int release);
void mach_setmousesink(mouse_sink sink);
void mach_mousereports(int on);

// ---------------------------------------------------------------------------
// Speaker: a tone of freq Hz for ms milliseconds (the terminal's bell, muted by DOSQUIET;
// the delay is kept short).
void mach_tone(int freq, int ms);

// BIOS wait (interrupt 15h AH=86h): pause for a number of microseconds, keeping the
// terminal up to date.
void bios_wait(unsigned long usec);

// ---------------------------------------------------------------------------
// DOS console output (interrupt 21h, functions 02h, 09h, 40h on handle 1): teletype
// behaviour at the cursor. In owner and headless mode it goes into video memory; in
// tty mode it goes to the terminal as text.
void dos_conout(int ch);
void dos_conwrite(const char* text, size_t n);
void dos_conputs(const char* text);

// ---------------------------------------------------------------------------
// For the machine's load-and-execute: while a child program runs on the machine's
// screen, the terminal's raw input bytes go to the sink (the child's pseudo-terminal)
// unchanged instead of through the key decoder; a null sink restores decoding.
using input_sink = void (*)(const char* bytes, size_t n, void* ctx);
void mach_setinputsink(input_sink sink, void* ctx);
// The terminal learns of the keys' forms a sink asks for with the next update, or before
// input is next read; this tells it now (the child has run long enough that a key may be
// typed for it). A program that ends before then costs no write for them.
void mach_sendkeymodes();
int mach_inputfd();      // the host terminal's input fd to poll on, or -1 (headless, ended)
// The console's wake-up fd (a resize, a continue after a stop) to poll on beside the
// input, or -1; when either is readable, call mach_readinput.
int mach_wakefd();
// Read what the terminal has sent (non-blocking) and dispatch it; a resize redraws.
void mach_readinput();
void mach_setcursorvisible(int shown);  // for program screens: show or hide the cursor

// ---------------------------------------------------------------------------
// Headless mode only, for tests: queue a BIOS key, or raw bytes as a terminal would
// send them (they go through the same decoder as in owner mode); count what waits.
// Both go through the keyboard hook; a key beyond the 15 the buffer holds is dropped
// with a bell. Each mach_pushbytes call is one burst from the terminal followed by a
// pause: an Esc left unfinished at its end is a lone Esc (send a sequence in one call).
// A pushed key sets the shift flags it implies (Alt for 1C00h, Ctrl for 7400h ...).
void mach_pushkey(uint16_t key);
void mach_pushbytes(const char* bytes, size_t n);
int mach_pendingkeys();
int mach_belltally();   // number of bells/tones sounded so far (headless and owner)

// Headless mode only: called when a key is read and none is queued, so that a test can
// queue the next answer. If no key is queued after it, the program ends with a message
// on standard error and exit code 99 (a test never hangs waiting for a key).
using idle_hook = void (*)();
idle_hook mach_setidlehook(idle_hook hook);

// On a terminal: called when a program waits for a key and none is queued, once the
// screen is brought up to date -- for work that can wait until the user types. Returns
// the hook it replaces.
using wait_hook = void (*)();
wait_hook mach_setwaithook(wait_hook hook);
