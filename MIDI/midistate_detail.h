// Library detail, no part of the interface: the private state that the stream and the reader
// keep besides their documented members. Nothing here needs to be read to use the library.
#ifndef TOBRIN_MIDISTATE_DETAIL_H
#define TOBRIN_MIDISTATE_DETAIL_H

#include <cstdint>

class MidiFile;

namespace tobrin {

class BlockCache;

namespace detail {

// How the decoder of a track's events (trackcursor.h) looks at the input: through the reader's
// virtual peek, or straight at the window, which is what MidiReader's own peek gives.
enum class Looks : uint8_t { hooked, own };
template <Looks L> class TrackCursor;
struct Message;

// A stream's files: the blocks kept below the window of a file opened for reading (see
// blockcache.h), and the identity of a written file, found at the first window written, so that
// the blocks other streams hold of it can be dropped.
struct StreamFiles {
    BlockCache* cache = nullptr;
    uint8_t nocache = 0; // the file cannot be read by position: refills read it as a stream
    uint64_t writtendevice = 0;
    uint64_t writteninode = 0;
    enum : uint8_t { NOTLOOKEDUP, KNOWNFILE, UNKNOWNFILE, NOFILE };
    uint8_t writtenknown = NOTLOOKEDUP;
    // The parts of the file that the reader reads side by side (setreadregions), in what was
    // padding.
    uint32_t regions = 0;
    // Reading: how many bytes from the window's start can be read from it, the window's valid
    // bytes that lie inside the stream (0 without a buffer and for a written stream). Kept
    // wherever the window changes, so that the inline test of a read is one comparison instead
    // of five; added last, after the members above.
    uint32_t readable = 0;
    // Reading: where the window's bytes are, the buffer or, when the window lies inside one
    // block held below it, that block (a refill then copies nothing). Added last, like readable.
    uint8_t* view = nullptr;
    // Writing in blocks (writeinblocks): the windows flushed gather in `block` while they follow
    // one another, and reach the file as one write of up to a read block's size. `windows`
    // counts the windows gathered, whose ends follow the block's bytes (see writeblock). The
    // streams that gather are on one list, so that their blocks reach the file before any report
    // line. Added last, like readable.
    uint8_t* block = nullptr;
    int32_t blockstart = 0;
    uint32_t blockcount = 0;
    uint32_t windows = 0;
    uint8_t inblocks = 0;
    MidiFile* nextgathering = nullptr;
    // Writing: how many bytes from the window's start can be placed in it, the buffer's size
    // short of the largest position (0 without a buffer and for a read stream). Kept wherever
    // the window moves, so that the inline test of a write makes four comparisons instead of
    // seven; added last, like readable.
    uint32_t writable = 0;
};
// Its size with 64-bit pointers, and with 32-bit ones (the web page's WebAssembly).
static_assert(sizeof(StreamFiles) == (sizeof(void*) == 8 ? 96 : 72),
              "the stream's private state has the size counted here");

// The length of a tick in whole milliseconds and fraction units, for the tempo and the fraction
// units per millisecond it was worked out for: it changes only with those, and with the
// division, whose header works it out anew.
// permilli and tempo lie side by side, in the order of the reader's fracpermilli_ and
// msperbeat_, so that the inline step tests both with one comparison.
struct TickLength {
    // 1 until the first length is worked out, so that the inline step of the clock never takes
    // the length for a division of 0.
    uint32_t permilli = 1;
    uint32_t tempo = 0;
    uint32_t millis = 0;
    uint32_t frac = 0;
    // The division and the tempo as one number, as the inline step compares them.
    uint64_t key() const { return permilli | uint64_t{tempo} << 32; }
};

// The percentage of a stream of `length` bytes for every position from `from` up to, not
// including, from + width, so that it is worked out once per percentage rather than once per
// event, and a position is tested against it with one unsigned comparison. A width of 0 holds
// no position: nothing is worked out yet.
struct ProgressSpan {
    int32_t length = 0;
    uint32_t from = 0;
    uint32_t width = 0;
    int16_t percent = 0;
    // The width of the span cut where a chunk ends: a position passes both tests, of the span
    // and of end, with the one comparison position - from < cut.
    uint32_t cutat(int32_t end) const {
        const int64_t toend = int64_t{end} - from;
        return toend <= 0 ? 0 : toend < width ? static_cast<uint32_t>(toend) : width;
    }
};

} // namespace detail
} // namespace tobrin

#endif
