/*
 * Expands a packed help line through the image's code table; the returned size leads to the next
 * record.
 */
#include "guide/helpfmt.h"

const char* const help_labels[8] = {
    "",
    "Purpose:",
    "Options:",
    "Remarks:",
    "Example:",
    "Type:     Internal",
    "A-Z 0-9 $ & # @ ! % ' ` ( ) - { } ^ ~",
    "|, <, and >",
};

int help_unpack(const uint8_t* image, const uint8_t* rec, uint8_t* chars, int* count) {
    int n = rec[2];
    const uint8_t* bits = rec + 3;
    int out = 0;
    for (int i = 0; i < n; ++i) {
        // Code i takes bits 7i to 7i + 6, most significant first.
        int bit = 7 * i;
        // A code starting at bit 0 or 1 ends within its byte, so the next byte, perhaps past the
        // record, stays unread.
        unsigned two = (bits[bit / 8] << 8) | ((bit % 8) > 1 ? bits[bit / 8 + 1] : 0);
        unsigned code = (two >> (9 - bit % 8)) & 0x7F;
        uint8_t v = image[HELP_CODETAB + code];
        if (v < 0x80) {
            chars[out++] = static_cast<uint8_t>(code);
        } else {
            chars[out++] = image[HELP_CODETAB + v];
            chars[out++] = image[HELP_CODETAB + v + 1];
        }
    }
    *count = out;
    // Codes round up to whole bytes: n = 3 takes 21 bits, so 3 + 3 = 6.
    return 3 + (7 * n + 7) / 8;
}
