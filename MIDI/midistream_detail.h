// Library detail, no part of the interface: the inline fast paths of MidiFile's window, so that
// the library's reading and writing loops test the window without a call. Nothing here needs to
// be read to use the library (included at the end of midistream.h).
#ifndef TOBRIN_MIDISTREAM_DETAIL_H
#define TOBRIN_MIDISTREAM_DETAIL_H

#include <cstdint>

// Bytes that lie inside a read window, the case of nearly every read, are answered inline;
// everything else, with the bounds checks, the refills and every write, by windowaccess. Both
// give the same result for the reads answered inline. (The writer places its bytes inline
// through windowroom and placed.)
inline uint8_t* MidiFile::access(int32_t pos, uint16_t n) {
    // The readable count is above 0 only for a read stream with a buffer, whose view is then
    // set: bytes inside it are there, and the stream's kind needs no test of its own. A request
    // for no bytes takes the general tests.
    const int64_t offset = int64_t{pos} - windowstart_;
    if (n > 0 && offset >= 0 && offset + n <= files_.readable) return files_.view + offset;
    if (n > 0) return windowaccess(pos, n);
    uint8_t* p;
    return inwindow(pos, n, p) ? p : windowaccess(pos, n);
}

// The readable count (see StreamFiles) holds the tests of a buffer, of the window's end and of
// the stream's end, and for a request of at least one byte that of the stream's kind: a written
// stream has none readable. Every byte it answers lies inside the stream, below the largest
// position. The answer is the result, not the pointer's being set: a caller that tests it needs
// no test of the pointer.
inline bool MidiFile::inwindow(int32_t pos, uint16_t n, uint8_t*& bytes) const {
    const int64_t offset = int64_t{pos} - windowstart_;
    if (offset < 0 || offset + n > files_.readable || (n == 0 && writing_)) return false;
    bytes = files_.view + offset;
    return true;
}

inline uint16_t MidiFile::windowsize(int32_t pos) const {
    if (pos < 0) return 0;
    if (writing_) return pos <= length_ ? buffersize_ : 0;
    if (pos >= length_) return 0;
    int32_t left = length_ - pos;
    return left < buffersize_ ? static_cast<uint16_t>(left) : buffersize_;
}

inline uint8_t* MidiFile::windowroom(int32_t pos, uint16_t n) const {
    const uint32_t offset = static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowstart_);
    // The writable count (see StreamFiles) holds the tests of writing, of a buffer, of the
    // buffer's size and of the largest position.
    if (pos < windowstart_ || offset > windowcount_ || offset + n > files_.writable ||
        pos > length_)
        return nullptr;
    return buffer_ + offset;
}

// The window and the stream grow to cover what was written at pos, as access does.
inline void MidiFile::placed(int32_t pos, uint16_t n) {
    const uint32_t end = static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowstart_) + n;
    if (end > windowcount_) windowcount_ = static_cast<uint16_t>(end);
    if (pos + n > length_) length_ = pos + n;
}

// The writer's common case, appending, in three comparisons: an offset equal to the window's
// count is inside the window, and the stream's end is no gap; the writable count holds the rest.
inline bool MidiFile::appendfits(int32_t pos, uint16_t n) const {
    const uint32_t offset = static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowstart_);
    return offset == windowcount_ && pos == length_ && offset + n <= files_.writable;
}

inline uint32_t MidiFile::appendroom(int32_t pos) const {
    const uint32_t offset = static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowstart_);
    if (offset != windowcount_ || pos != length_ || offset > files_.writable) return 0;
    return files_.writable - offset;
}

// What placed() does for bytes appended at windowend().
inline void MidiFile::appended(uint16_t n) {
    windowcount_ = static_cast<uint16_t>(windowcount_ + n);
    length_ += n;
}

#endif
