// The terminal renderer's output size and speed: a full repaint, a one-cell change,
// a highlight bar moving down a row, and the CPU time of rendering a full screen.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/console/render.h"

namespace {

uint8_t v[4000];

void put(int r, int c, uint8_t ch, uint8_t at) {
    v[2 * (r * 80 + c)] = ch;
    v[2 * (r * 80 + c) + 1] = at;
}

void text(int r, int c, const char* s, uint8_t at) {
    for (; *s && c < 80; ++s, ++c)
        put(r, c, static_cast<uint8_t>(*s), at);
}

// A screen like the shell's: menu bar, a framed two-pane window of file names in
// several colours, a highlight bar, a status line.
void shell_screen() {
    for (int i = 0; i < 2000; ++i)
        put(i / 80, i % 80, ' ', 0x1F);
    for (int c = 0; c < 80; ++c)
        put(0, c, ' ', 0x70);
    text(0, 1, "File  Options  Tree  View  Help", 0x70);
    for (int c = 0; c < 80; ++c) {
        put(1, c, 0xCD, 0x1B);
        put(23, c, 0xCD, 0x1B);
    }
    put(1, 0, 0xD5, 0x1B);
    put(1, 79, 0xB8, 0x1B);
    put(23, 0, 0xD4, 0x1B);
    put(23, 79, 0xBE, 0x1B);
    text(1, 3, " C:\\WORK\\PROJECTS ", 0x1E);
    for (int r = 2; r < 23; ++r) {
        put(r, 0, 0xB3, 0x1B);
        put(r, 40, 0xB3, 0x1B);
        put(r, 79, 0xB3, 0x1B);
        char name[40];
        std::snprintf(name, sizeof name, "FILE%04d.TXT   %6d  12-03-91", r * 37, r * 1234);
        text(r, 2, name, r % 3 == 0 ? 0x1A : 0x1F);
        std::snprintf(name, sizeof name, "DIR%02d        <DIR>  01-01-90", r);
        text(r, 42, name, r % 4 == 0 ? 0x1E : 0x17);
    }
    for (int c = 2; c < 32; ++c)
        v[2 * (5 * 80 + c) + 1] = 0x30;
    for (int c = 0; c < 80; ++c)
        put(24, c, ' ', 0x30);
    text(24, 1, "F1 Help  F2 Copy  F3 View  F10 Menu", 0x30);
}

size_t render_once(Renderer& r, std::string& out, int row = 24, int col = 0, bool shown = false) {
    out.clear();
    RenderInput in{v, row, col, 6, 7, shown, 3};
    r.render(in, out);
    return out.size();
}

}  // namespace

int main() {
    std::string out;
    out.reserve(65536);

    shell_screen();
    Renderer r;
    size_t full = render_once(r, out);
    std::printf("full repaint, shell screen (16 colours): %zu bytes (goal < 12288)\n", full);
    {
        Renderer t;
        t.set_truecolor(true);
        std::printf("full repaint, shell screen (24-bit colour): %zu bytes\n", render_once(t, out));
    }
    {
        // Worst case: every cell a different attribute from its neighbour.
        uint8_t saved[4000];
        std::memcpy(saved, v, sizeof v);
        for (int i = 0; i < 2000; ++i)
            put(i / 80, i % 80, static_cast<uint8_t>('a' + i % 26), static_cast<uint8_t>(i * 7 + 1));
        Renderer t;
        std::printf("full repaint, every cell its own colour: %zu bytes\n", render_once(t, out));
        std::memcpy(v, saved, sizeof v);
    }
    std::printf("repeat update, nothing changed: %zu bytes\n", render_once(r, out));

    put(12, 20, 'X', v[2 * (12 * 80 + 20) + 1]);
    std::printf("one-cell change (cursor hidden): %zu bytes (goal < 20)\n", render_once(r, out));
    render_once(r, out, 10, 30, true);
    put(12, 21, 'Y', 0x4E);
    std::printf("one-cell change, new colour, cursor shown: %zu bytes\n",
                render_once(r, out, 10, 30, true));
    render_once(r, out);

    // The highlight bar (30 cells) on row 5 moves to row 6.
    for (int c = 2; c < 32; ++c) {
        v[2 * (5 * 80 + c) + 1] = 0x1F;
        v[2 * (6 * 80 + c) + 1] = 0x30;
    }
    std::printf("highlight bar (30 cells) moved down a row: %zu bytes (goal < 100)\n",
                render_once(r, out));

    // CPU time of a full-screen render.
    const int n = 20000;
    Renderer t;
    auto t0 = std::chrono::steady_clock::now();
    size_t total = 0;
    for (int i = 0; i < n; ++i) {
        t.invalidate();
        total += render_once(t, out);
    }
    auto t1 = std::chrono::steady_clock::now();
    double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
    std::printf("full-screen render: %.1f us each (goal < 50), %zu bytes\n", us, total / n);

    // And of an update in which nothing changed.
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        total += render_once(t, out);
    t1 = std::chrono::steady_clock::now();
    us = std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
    std::printf("update with nothing changed: %.2f us each\n", us);
    return 0;
}
