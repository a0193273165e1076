// Escaping for XML, character by character.
#include "xmltext.h"

#include "utf8.h"

namespace {

// The characters XML 1.0 allows in a document (its Char production).
bool xmlcharacter(int32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

std::string displaytext(const std::string& bytes) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    out.reserve(n);
    for (size_t i = 0, length = 0; i < n; i += length) {
        int32_t c = utf8character(p + i, n - i, length);
        // Tabs and line ends are characters, but a name shown on one line has no use for them.
        if (!xmlcharacter(c) || c < 0x20) c = REPLACEMENT;
        appendutf8(out, static_cast<uint32_t>(c));
    }
    return out;
}

std::string xmlescaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string xmltext(const uint8_t* bytes, size_t n) {
    return xmlescaped(displaytext(std::string(reinterpret_cast<const char*>(bytes), n)));
}

std::string xmltext(const std::string& bytes) {
    return xmlescaped(displaytext(bytes));
}
