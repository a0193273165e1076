// The JSON document of an SNG file's songs, laid out one song member and one track per line.
#include "songjson.h"

#include "utf8.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void escaped(std::string& out, uint32_t c) {
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c < 0x20) {
        // Six characters and the closing zero fit, since c below 0x20 never needs more than the
        // four padded digits.
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
        out += escape;
    } else {
        appendutf8(out, c);
    }
}

// A song's name: ASCII as it stands, every other byte U+FFFD.
std::string sngtext(const std::string& bytes) {
    std::string out = "\"";
    // The byte must be unsigned: as a negative char, 0xE9 would pass the test for ASCII.
    for (unsigned char b : bytes) escaped(out, b < 0x80 ? b : REPLACEMENT);
    return out + "\"";
}

// A file name: its UTF-8 characters, every byte that is none U+FFFD.
std::string utf8text(const std::string& bytes) {
    std::string out = "\"";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // utf8character sets length, the step to the next character, so it must be at least 1 even for
    // a bad byte or the loop would not end.
    for (size_t i = 0, length = 0; i < bytes.size(); i += length) {
        const int32_t c = utf8character(p + i, bytes.size() - i, length);
        escaped(out, c < 0 ? REPLACEMENT : static_cast<uint32_t>(c));
    }
    return out + "\"";
}

template <class Numbers> std::string numbers(const Numbers& values) {
    std::string out = "[";
    for (auto v : values) {
        // Only the opening bracket is there before the first value, so 1 and 12 give [1, 12] and
        // no values give [].
        if (out.size() > 1) out += ", ";
        out += std::to_string(static_cast<int>(v));
    }
    return out + "]";
}

const char* boolean(bool value) {
    return value ? "true" : "false";
}

std::string trackjson(const TrackFacts& t) {
    // Channels are written counting from 1: a stored 9 gives 10. A stored 16 gives null, and
    // channelbyte still shows it.
    const std::string channel = t.channelbyte <= 15 ? std::to_string(t.channelbyte + 1) : "null";
    const std::string name = t.programname.empty() ? "null" : sngtext(t.programname);
    return "{\"track\": " + std::to_string(t.track) + ", \"channel\": " + channel +
           ", \"channelbyte\": " + std::to_string(t.channelbyte) +
           ", \"bank\": {\"msb\": " + std::to_string(t.sound.bankmsb) +
           ", \"lsb\": " + std::to_string(t.sound.banklsb) +
           "}, \"program\": " + std::to_string(t.sound.program) + ", \"programname\": " + name +
           ", \"size\": " + std::to_string(t.size) + ", \"cut\": " + boolean(t.cut) +
           ", \"patterns\": " + numbers(t.patterns) + "}";
}

std::string songjson(const SongFacts& s) {
    // The denominator alone decides: 0 means no meter was found.
    const std::string meter = s.meterdenom
                                  ? "{\"numerator\": " + std::to_string(s.meternum) +
                                        ", \"denominator\": " + std::to_string(s.meterdenom) + "}"
                                  : "null";
    std::string out = "    {\n";
    out += "      \"song\": " + std::to_string(s.song) + ",\n";
    out += "      \"name\": " + sngtext(s.name) + ",\n";
    // Going through uint8_t keeps the numbers at 0 to 255 where char is signed. They preserve what
    // the name's text loses to U+FFFD.
    out += "      \"namebytes\": " +
           numbers(std::vector<uint8_t>(s.namefield.begin(), s.namefield.end())) + ",\n";
    out += "      \"tempo\": " + std::to_string(s.tempo) + ",\n";
    out += "      \"meter\": " + meter + ",\n";
    out += std::string("      \"empty\": ") + boolean(s.empty) + ",\n";
    if (s.tracks.empty()) {
        out += "      \"tracks\": []\n";
    } else {
        out += "      \"tracks\": [\n";
        for (size_t i = 0; i < s.tracks.size(); ++i)
            out += "        " + trackjson(s.tracks[i]) + (i + 1 < s.tracks.size() ? ",\n" : "\n");
        out += "      ]\n";
    }
    // No line end here, so that the caller can put a comma after the brace.
    return out + "    }";
}

} // namespace

std::string songjson(const std::string& file, const std::vector<SongFacts>& songs) {
    std::string out = "{\n  \"file\": " + utf8text(file) + ",\n  \"songs\": [\n";
    // JSON allows no comma after the last element, so only songs with a successor get one; an
    // empty list still gives a valid array.
    for (size_t i = 0; i < songs.size(); ++i)
        out += songjson(songs[i]) + (i + 1 < songs.size() ? ",\n" : "\n");
    return out + "  ]\n}\n";
}
