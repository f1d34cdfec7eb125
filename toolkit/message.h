// Modal message windows, button dialogs, the status line and the out-of-memory screen.
// Message lines and button labels are arrays of strings ended by a null pointer.
#pragma once
#include <cstdint>

// While 0, TKstatus neither writes, shows, hides nor updates anything. Initially 1.
extern int16_t statuson;

// A centred window of height x width (top -1 centres vertically too), with a border of
// the given style (0 none) -> virtual-screen number, or -1 after TKnowindow.
int TKwindow(int top, int height, int width, int style, int attr);
// A window holding the lines at column 1 of rows 0.. -> virtual screen or -1.
int TKlines(int top, const char* const* lines, int attr, int extra, int minwidth, int style);
// Show the lines with " Press any key to continue ... " and wait for a key.
void TKpress(const char* const* lines, int attr);
void TKmessage(const char* text);             // one line, Error Window colour
void TKmessages(const char* const* lines);    // Error Window colour
// The critical-error dialog the shell registers with the DOS layer (setcritask): with
// retry the lines with RETRY and CANCEL (1 RETRY chosen), else a message (0).
int TKcritask(const char* const* lines, int retry);
void TKinfo(const char* const* lines);        // Info Window colour
void TKprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Buttons: 1 when one was chosen (Enter or its initial letter), 0 for Esc; *chosen gets
// the highlighted (or chosen) index either way. tag: help topic for F1, or null.
int TKbutton(const char* const* lines, const char* tag, const char* const* labels, int first,
             int* chosen);
int TKyesno(const char* const* lines, const char* tag);  // 1 only for YES
int TKconfirm(const char* question, const char* tag);    // TKyesno of one line
// Text on the bottom row from column 1; "" hides the status line.
void TKstatus(const char* text);
// Bring the status line back above the other windows if it shows a text (after a
// window that reaches the bottom row was raised over it).
void TKstatusraise();
void TKnowindow();                                  // "Can't create window." and a bell
[[noreturn]] void TKnomem(const char* const* lines);  // out-of-memory screen, exit 1
[[noreturn]] void TKexhausted();
