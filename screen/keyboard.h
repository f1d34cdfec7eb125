// The keyboard layer: BIOS keys to the shell's 16-bit key codes.
#pragma once
#include <cstdint>

enum {
    K_BS = 8, K_TAB = 9, K_ENTER = 13, K_ESC = 27, K_DEL = 127,
    K_UP = 301, K_DOWN = 302, K_RIGHT = 303, K_LEFT = 304,
    K_PGUP = 305, K_PGDN = 306, K_CHOME = 307, K_CEND = 308,
    K_HOME = 309, K_END = 310, K_INS = 312, K_CLEFT = 313, K_CRIGHT = 314,
    K_STAB = 315, K_PMINUS = 325, K_PPLUS = 326,
    K_F1 = 331, K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10,
    K_SF1 = 341, K_CF1 = 351, K_AF1 = 361,
    K_ALTA = 371, K_ALTZ = 396,
};

void Kinit();
void Kterm();
int Kget();
void Kunget(int key);
int Kready();
int Kread();
void Kflush();  // discard every key waiting (push-back and BIOS buffer)
