// Telling well-formed UTF-8 sequences from the other bytes, as the standard's table of
// well-formed byte sequences gives them.
#include "utf8.h"

namespace {

bool continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

int32_t utf8character(const uint8_t* bytes, size_t n, size_t& length) {
    length = 1;
    const uint8_t b0 = bytes[0];
    if (b0 < 0x80) return b0;
    size_t need;
    uint32_t c;
    uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;  // no overlong form
        if (b0 == 0xED) high = 0x9F; // no surrogate
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;  // no overlong form
        if (b0 == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return -1;
    }
    if (n < need || bytes[1] < low || bytes[1] > high) return -1;
    for (size_t i = 1; i < need; ++i) {
        if (!continuation(bytes[i])) return -1;
        c = (c << 6) | (bytes[i] & 0x3F);
    }
    length = need;
    return static_cast<int32_t>(c);
}
