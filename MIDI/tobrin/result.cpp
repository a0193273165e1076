// The names of the kinds of damage, and an error's message.
#include "result.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace tobrin {

// Gives each Damage a fixed phrase and each Error a printable message. The printed line comes from
// Error::message, which builds on the error's own text and not on describe's phrase.
std::string_view describe(Damage damage) {
    switch (damage) {
    case Damage::unreadable: return "unreadable";
    case Damage::header: return "bad header";
    case Damage::truncated: return "truncated";
    case Damage::norunningstatus: return "no running status";
    case Damage::undefinedstatus: return "undefined status";
    case Damage::unterminatedsysex: return "unterminated system exclusive";
    case Damage::missingtrack: return "missing track";
    case Damage::outofmemory: return "out of memory";
    case Damage::invalid: return "invalid event";
    case Damage::writefailed: return "write failed";
    case Damage::other: break;
    }
    // Damage::other lands here, as does a value outside the enumeration.
    return "damaged";
}

std::string Error::message() const {
    if (damage == Damage::unreadable || damage == Damage::writefailed ||
        damage == Damage::invalid)
        return text;
    // The other kinds come from reading, where the offset counts: "unexpected end of file" with
    // offset 22 gives "unexpected end of file at byte 22".
    return text + " at byte " + std::to_string(offset);
}

int report(const Error& error, std::string_view name) {
    const std::string text = error.message();
    // A string_view need not end in a zero byte, so the named form passes its length as the
    // precision.
    if (name.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), text.c_str());
    return 1;
}

} // namespace tobrin
