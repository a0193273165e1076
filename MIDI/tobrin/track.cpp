// tobrin::Track: appending events whose data the track holds.
#include "event.h"

#include <cstdint>

namespace tobrin {

// Appends events in call order, without sorting by tick. Their bytes lie end to end in data, and
// each event keeps an offset and a length, which stay good when data reallocates.
void Track::addmeta(uint32_t tick, uint8_t type, std::span<const uint8_t> bytes) {
    Event e;
    e.tick = tick;
    e.status = 0xFF;
    e.type = type;
    e.offset = static_cast<uint32_t>(data.size());
    e.length = static_cast<uint32_t>(bytes.size());
    data.insert(data.end(), bytes.begin(), bytes.end());
    events.push_back(e);
}

void Track::addtempo(uint32_t tick, uint32_t microsperquarter) {
    // Most significant byte first, the low 24 bits only: 500000 becomes 07 A1 20.
    const uint8_t bytes[] = {static_cast<uint8_t>(microsperquarter >> 16),
                             static_cast<uint8_t>(microsperquarter >> 8),
                             static_cast<uint8_t>(microsperquarter)};
    addmeta(tick, 0x51, bytes);
}

void Track::addsysex(uint32_t tick, std::span<const uint8_t> bytes) {
    Event e;
    e.tick = tick;
    e.status = 0xF0;
    e.offset = static_cast<uint32_t>(data.size());
    data.insert(data.end(), bytes.begin(), bytes.end());
    // An empty message becomes a lone F7; the length, measured afterwards, counts an F7 added
    // here.
    if (bytes.empty() || bytes.back() != 0xF7) data.push_back(0xF7);
    e.length = static_cast<uint32_t>(data.size()) - e.offset;
    events.push_back(e);
}

} // namespace tobrin
