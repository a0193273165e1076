// The layer's reader: the reports of the library's reader as values.
#include "layerreader.h"

#include <cstring>

namespace tobrin::detail {

Damage damageof(const char* text) {
    // The reader's words (readerchunks.cpp, trackcursor.cpp, reader.cpp, trackevents.cpp).
    static const struct {
        const char* prefix;
        Damage damage;
    } kinds[] = {
        {"missing midi header", Damage::header},
        {"illegal midi header", Damage::header},
        {"invalid midi version", Damage::header},
        {"unexpected end of file", Damage::truncated},
        {"illegal midi command", Damage::norunningstatus},
        {"unexpected command byte", Damage::undefinedstatus},
        {"end of sysex not found", Damage::unterminatedsysex},
        {"missing midi track", Damage::missingtrack},
        {"out of memory", Damage::outofmemory},
    };
    for (const auto& k : kinds)
        if (std::strncmp(text, k.prefix, std::strlen(k.prefix)) == 0) return k.damage;
    return Damage::other;
}

void LayerReader::error(const char* text) {
    if (damage) return;
    // An event that no event can be, at its first byte after the delta time; the end of the
    // data, and a chunk or header in the wrong place, where the reader stood.
    const Damage kind = damageof(text);
    const bool atevent = kind == Damage::norunningstatus || kind == Damage::undefinedstatus ||
                         kind == Damage::unterminatedsysex;
    damage = Error{kind, atevent ? eventstart_ : position_, text};
}

} // namespace tobrin::detail
