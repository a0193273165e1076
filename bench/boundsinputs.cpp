// Writes the crafted inputs of the bounded-work benchmark into a folder, byte for byte the same
// on every run: inputs that cost a program far more than their size when it does more work
// than what it writes.
//
//   sng-selfcalls.sng     1,052,278 bytes, the largest song file the address table can reach:
//                         16 tracks whose every bar calls bar 0 of pattern 0, and pattern 0's
//                         bar 0 calls itself (nested to the bound of 8) and holds 131,000 events
//                         past the end of its bar, which are never written
//   sng-calls.sng         the same without the self-call
//   sng-unknown.sng       about 528 KB: the same idea with records of an unknown kind in the
//                         pattern, which a conversion prints
//   interleaved-1mb.mid   a format 1 file of 65,535 tracks whose events interleave: track i has
//                         its events at ticks i, i + 65535, ... (one note each, about 1.2 MB)
//   interleaved-6mb.mid   the same with 16 notes a track (about 6.1 MB)
//   interleaved-N.mid     N = 16, 64, 256 and 4,096 tracks interleaved in the same way, of
//                         about a million notes in all as interleaved-6mb.mid (about 3.1 to
//                         4.2 MB)
//   tracks64.mid          64 tracks: the 16 tracks of FOLDER/medium.mid (benchinputs) four times
//   tracks256.mid         256 tracks: the same sixteen times
//   runaway-12kb.sng      about 12 KB: pattern 0's bar calls itself and holds 998 control
//                         changes inside its bar, which every nesting level writes; one track
//                         of 1,000 bars calls it from every bar (about 32 MB of MIDI)
//   runaway-105kb.sng     about 105 KB, the same with 16 tracks of 1,000 bars and 9,000 kept
//                         events (about 3.4 GB of MIDI: past the writer's 2 GiB)
//   runaway-1mb.sng       about 1 MB, the same with 16 tracks of 8,000 bars and 124,000 kept
//                         events (about 5 x 10^11 bytes of MIDI)
//
// usage: boundsinputs FOLDER (after benchinputs FOLDER)
#include "benchfiles.h"
#include "midivarlen.h"
#include "sngcomposer.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using sngcomposer::Events;
using sngcomposer::FIRSTBAR;
using sngcomposer::SngComposer;

constexpr int TRACKS = 16;
constexpr int RECORDS = 65535 * 16 / 4; // every record the address table can reach

// Pattern 0: a bar (calling itself or not) with a note, then `filler` records the bar never
// plays; the tracks: as many bars calling pattern 0 as fill the rest of the file.
Bytes patternsong(bool selfcall, int filler, bool unknown, int records) {
    SngComposer sng;
    Events& pattern = sng.pattern(0);
    pattern.bar(4, 4, selfcall ? FIRSTBAR : 0, 0).note(0, 60, 100, 96);
    for (int i = 0; i < filler; ++i) {
        if (unknown)
            pattern.raw(static_cast<uint8_t>(i), 0x02, static_cast<uint8_t>(i >> 8), 0);
        else
            pattern.control(400 + i % 100, 7, 64); // past the end of a 4/4 bar (384 ticks)
    }
    pattern.end();
    sngcomposer::Song& song = sng.song(0).name("BOUNDS");
    // Each block is padded to four records; the pattern and the master track take their share.
    const int pattern4 = (static_cast<int>(pattern.count()) + 3) / 4 * 4;
    const int pertrack = (records - pattern4 - 4) / TRACKS / 4 * 4; // bars and the end event
    for (int t = 0; t < TRACKS; ++t) {
        Events& track = song.track(t);
        for (int b = 0; b + 1 < pertrack; ++b) track.call(0, FIRSTBAR);
        track.end();
    }
    // The master track takes what is left, so that the last block ends where the table's
    // reach does.
    const size_t used = sng.build().size();
    const size_t wanted = sngcomposer::DATAOFFSET + size_t{4} * static_cast<size_t>(records);
    for (size_t at = used + 4; at < wanted; at += 4) song.master().bar();
    song.master().end();
    return sng.build();
}

// A song whose MIDI grows with the nesting of its pattern calls: pattern 0's bar calls pattern
// 0 again (its bar 0), down to the nesting bound, and holds `kept` control changes at times
// inside its bar, which each level writes; each of `tracks` tracks calls it from each of its
// `bars` bars.
Bytes runawaysong(int tracks, int bars, int kept) {
    SngComposer sng;
    Events& pattern = sng.pattern(0);
    pattern.bar(4, 4, FIRSTBAR, 0);
    for (int i = 0; i < kept; ++i) pattern.control(i % 384, 7, i % 128);
    pattern.end();
    sngcomposer::Song& song = sng.song(0).name("RUNAWAY");
    for (int t = 0; t < tracks; ++t) {
        Events& track = song.track(t);
        for (int b = 0; b < bars; ++b) track.call(0, FIRSTBAR);
        track.end();
    }
    song.master().bar().end();
    return sng.build();
}

void append32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void appendvarlen(Bytes& out, uint32_t v) {
    uint8_t quantity[tobrin::VARLENMAXBYTES];
    out.insert(out.end(), quantity, tobrin::encodevarlen(v, quantity));
}

Bytes header(uint16_t tracks, uint16_t division) {
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            0,
            1,
            static_cast<uint8_t>(tracks >> 8),
            static_cast<uint8_t>(tracks),
            static_cast<uint8_t>(division >> 8),
            static_cast<uint8_t>(division)};
}

void appendtrack(Bytes& file, const Bytes& events) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    append32(file, static_cast<uint32_t>(events.size()));
    file.insert(file.end(), events.begin(), events.end());
}

// `count` tracks; track i plays `notes` notes at ticks i, i + count, ... (note-ons under
// running status), then its end of track.
Bytes interleaved(int notes, uint32_t count = 65535) {
    const uint32_t COUNT = count;
    Bytes file = header(static_cast<uint16_t>(COUNT), 96);
    for (uint32_t i = 0; i < COUNT; ++i) {
        Bytes events;
        for (int n = 0; n < notes; ++n) {
            appendvarlen(events, n == 0 ? i : COUNT);
            if (n == 0) events.push_back(0x90 | (i % 16));
            events.push_back(static_cast<uint8_t>(36 + i % 60));
            events.push_back(static_cast<uint8_t>(n % 2 ? 0 : 100));
        }
        events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
        appendtrack(file, events);
    }
    return file;
}

uint32_t read32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The track chunks of a file (after its 14-byte header), each with its chunk header.
std::vector<Bytes> trackchunks(const Bytes& file) {
    std::vector<Bytes> chunks;
    for (size_t at = 14; at + 8 <= file.size();) {
        const size_t end = at + 8 + read32(file, at + 4);
        if (end > file.size()) throw std::runtime_error("a track runs past the end of the file");
        chunks.emplace_back(file.begin() + static_cast<long>(at),
                            file.begin() + static_cast<long>(end));
        at = end;
    }
    return chunks;
}

Bytes copies(const Bytes& medium, int times) {
    const std::vector<Bytes> chunks = trackchunks(medium);
    const uint16_t division = static_cast<uint16_t>(medium[12] << 8 | medium[13]);
    Bytes file =
        header(static_cast<uint16_t>(chunks.size() * static_cast<size_t>(times)), division);
    for (int t = 0; t < times; ++t)
        for (const Bytes& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

Bytes load(const std::string& path) {
    Bytes bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + path + " (run benchinputs first)");
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: boundsinputs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    try {
        const Bytes medium = load(folder + "/medium.mid");
        const struct {
            const char* name;
            Bytes bytes;
        } inputs[] = {
            {"sng-selfcalls.sng", patternsong(true, 131000, false, RECORDS)},
            {"sng-calls.sng", patternsong(false, 131000, false, RECORDS)},
            {"sng-unknown.sng", patternsong(true, 66000, true, RECORDS / 2)},
            {"interleaved-1mb.mid", interleaved(1)},
            {"interleaved-6mb.mid", interleaved(16)},
            {"interleaved-16.mid", interleaved(65535, 16)},
            {"interleaved-64.mid", interleaved(16384, 64)},
            {"interleaved-256.mid", interleaved(4096, 256)},
            {"interleaved-4096.mid", interleaved(256, 4096)},
            {"tracks64.mid", copies(medium, 4)},
            {"tracks256.mid", copies(medium, 16)},
            {"runaway-12kb.sng", runawaysong(1, 1000, 998)},
            {"runaway-105kb.sng", runawaysong(16, 1000, 9000)},
            {"runaway-1mb.sng", runawaysong(16, 8000, 124000)},
        };
        for (const auto& in : inputs) {
            if (!benchfiles::save(folder + "/" + in.name, in.bytes)) {
                std::fprintf(stderr, "boundsinputs: cannot write %s/%s\n", folder.c_str(), in.name);
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "boundsinputs: %s\n", e.what());
        return 1;
    }
    return 0;
}
