// Texts from a file as the tools print them: printable ASCII as it is, every other byte (control
// characters, bytes above 7Eh), the backslash and the quote mark around the text as \xNN, so
// that a name can neither move the terminal nor end its quotes early. Used by mididump, sngdump
// and varnel --all alike.
#ifndef ESCAPED_H
#define ESCAPED_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace escaped {

inline std::string quoted(const uint8_t* bytes, size_t length, char quote = '"') {
    static const char HEXDIGITS[] = "0123456789ABCDEF";
    std::string s(1, quote);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        if (c >= 0x20 && c < 0x7F && c != static_cast<uint8_t>(quote) && c != '\\') {
            s += static_cast<char>(c);
        } else {
            const char esc[] = {'\\', 'x', HEXDIGITS[c >> 4], HEXDIGITS[c & 0x0F]};
            s.append(esc, sizeof esc);
        }
    }
    return s + quote;
}

inline std::string quoted(const std::string& text, char quote = '"') {
    return quoted(reinterpret_cast<const uint8_t*>(text.data()), text.size(), quote);
}

} // namespace escaped

#endif
