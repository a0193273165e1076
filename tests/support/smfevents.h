// A small independent Standard MIDI File decoder for tests: each track as a list of events at
// their absolute ticks, running status expanded, so that a test states what a file holds as
// {tick, "90 3C 64"} lines. Throws std::runtime_error on a malformed file.
#ifndef SMFEVENTS_H
#define SMFEVENTS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace smfevents {

struct Event {
    int64_t tick = 0;
    std::string bytes; // status and data in hex, "FF 51 03 07 A1 20"
    bool operator==(const Event& other) const = default;
};
using Track = std::vector<Event>;

struct Smf {
    int format = 0;
    int ntracks = 0; // as the header says
    int division = 0;
    std::vector<Track> tracks;
};

Smf parse(const std::vector<uint8_t>& file);

// Only the events whose status byte lies in [lo, hi], e.g. 0x80 to 0x9F for notes.
Track filter(const Track& track, uint8_t lo, uint8_t hi);

inline std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << "{" << e.tick << ", \"" << e.bytes << "\"}";
}

} // namespace smfevents

#endif
