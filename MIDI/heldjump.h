// Library-internal: the jump of a read window into a block held below it, inline, for the stream
// and for the merger, which notes each track's block and jumps back into it while it is held.
#ifndef TOBRIN_HELDJUMP_H
#define TOBRIN_HELDJUMP_H

#include "blockcache.h"
#include "midistream.h"

#include <algorithm>
#include <cstdint>

namespace tobrin::detail {

// What a refill away from the window takes at least.
inline constexpr uint16_t JUMPBYTES = 128;

// The window a jump for n bytes makes, with `left` bytes of the stream from there: what it
// wants, within the stream and the buffer.
inline uint16_t jumpcount(int64_t left, uint16_t n, uint16_t buffersize) {
    const uint16_t wanted = std::max<uint16_t>(n, JUMPBYTES);
    return static_cast<uint16_t>(std::min<int64_t>(left, std::min<uint16_t>(buffersize, wanted)));
}

} // namespace tobrin::detail

// The window becomes count bytes of a held block from pos on. As notewindow has it for a read
// stream with a buffer: every byte of the window lies in the stream, and nothing can be written.
inline void MidiFile::showheld(int32_t pos, uint16_t count, const uint8_t* bytes) {
    windowstart_ = pos;
    windowcount_ = count;
    files_.view = const_cast<uint8_t*>(bytes);
    files_.readable = count;
    files_.writable = 0;
}

// What jumpintoheld does for a request of up to JUMPBYTES, with the noted block in place of the
// look-up of the block that holds pos: still held, it is the block the look-up finds; from the
// noted positions a jump's window is JUMPBYTES of it, all in the stream. The same window and the
// same use of the block follow.
inline bool MidiFile::jumpintonoted(int32_t pos, const tobrin::HeldBlock& noted,
                                    const uint8_t*& bytes) {
    if (static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowstart_) <= windowcount_)
        return false;
    tobrin::BlockCache* const cache = files_.cache;
    const uint32_t offset = static_cast<uint32_t>(pos) - static_cast<uint32_t>(noted.start);
    // An offset below the block's start wraps past the span.
    if (!cache || !cache->stillheld(noted) || offset > noted.span) return false;
    cache->use(noted);
    bytes = noted.bytes + offset;
    showheld(pos, tobrin::detail::JUMPBYTES, bytes);
    return true;
}

#endif
