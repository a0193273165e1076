// Stream-position arithmetic of the reader. Positions are signed 32-bit and never negative;
// a position that an offset would carry beyond the largest one stays at the largest, which
// lies past the end of every stream, so the next read there fails as at the end of the data.
#ifndef TOBRIN_READERPOSITION_H
#define TOBRIN_READERPOSITION_H

#include <cstdint>

namespace tobrin {

constexpr int32_t LASTPOSITION = INT32_MAX;

// pos + n without overflow, for pos >= 0.
inline int32_t advanced(int32_t pos, uint32_t n) {
    int64_t to = int64_t{pos} + n;
    return to > LASTPOSITION ? LASTPOSITION : static_cast<int32_t>(to);
}

// pos + n for a signed offset: below 0 gives -1, which seek() ignores.
inline int32_t offsetby(int32_t pos, int64_t n) {
    int64_t to = int64_t{pos} + n;
    if (to < 0) return -1;
    return to > LASTPOSITION ? LASTPOSITION : static_cast<int32_t>(to);
}

} // namespace tobrin

#endif
