// UTF-8 sequences in text that comes from files (track names, file names): which bytes form a
// well-formed character, so that what is not one can be replaced when the text is written into
// a JSON or XML document.
#ifndef UTF8_H
#define UTF8_H

#include <cstddef>
#include <cstdint>

// The character whose sequence begins at bytes[0] (of n > 0 bytes), with its length in length;
// -1 with length 1 when no well-formed sequence begins there (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, a value above U+10FFFF).
int32_t utf8character(const uint8_t* bytes, size_t n, size_t& length);

// Appends the UTF-8 form of a character (0 to U+10FFFF, no surrogate) to out.
template <class String> void appendutf8(String& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// U+FFFD, the replacement character.
constexpr uint32_t REPLACEMENT = 0xFFFD;

#endif
