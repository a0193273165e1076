// Texts from a file as the tools print them: printable ASCII as it is, every other byte (control
// characters, bytes above 7Eh), the backslash and the quote mark around the text as \xNN, so
// that a name can neither move the terminal nor end its quotes early. Used by mididump, sngdump
// and varnel --all alike; varnel --all prints file names the same way without quotes, so that a
// name can neither split its line nor move the terminal, and a plain name reads as it is.
#ifndef ESCAPED_H
#define ESCAPED_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace escaped {

// Hands the escaped text to put(const char*, size_t) piece by piece, in order: each run of bytes
// printed as they are and each escape. `quote` is escaped too, unless it is 0.
template <class Put> void escape(const uint8_t* bytes, size_t length, char quote, Put&& put) {
    static const char HEXDIGITS[] = "0123456789ABCDEF";
    size_t run = 0; // where the bytes not yet handed over begin
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        if (c >= 0x20 && c < 0x7F && c != static_cast<uint8_t>(quote) && c != '\\') continue;
        if (i > run) put(reinterpret_cast<const char*>(bytes + run), i - run);
        const char esc[] = {'\\', 'x', HEXDIGITS[c >> 4], HEXDIGITS[c & 0x0F]};
        put(esc, sizeof esc);
        run = i + 1;
    }
    if (length > run) put(reinterpret_cast<const char*>(bytes + run), length - run);
}

// As escape, between quote marks.
template <class Put> void quote(const uint8_t* bytes, size_t length, char quote, Put&& put) {
    put(&quote, 1);
    escape(bytes, length, quote, put);
    put(&quote, 1);
}

inline std::string quoted(const uint8_t* bytes, size_t length, char quote = '"') {
    std::string s;
    escaped::quote(bytes, length, quote, [&s](const char* piece, size_t n) { s.append(piece, n); });
    return s;
}

inline std::string quoted(const std::string& text, char quote = '"') {
    return quoted(reinterpret_cast<const uint8_t*>(text.data()), text.size(), quote);
}

// The text escaped without quotes around it: a file name in a line.
inline std::string unquoted(const std::string& text) {
    std::string s;
    escaped::escape(reinterpret_cast<const uint8_t*>(text.data()), text.size(), '\0',
                    [&s](const char* piece, size_t n) { s.append(piece, n); });
    return s;
}

} // namespace escaped

#endif
