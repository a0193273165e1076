// Variable-length quantities, the standard's form of delta times and lengths: seven bits a byte,
// the most significant group first, bit 7 set on every byte but the last, at most four bytes.
// The one encoder and the one decoder of the library, its tests and its benchmarks; part of the
// byte vocabulary of midibytes.h.
#ifndef TOBRIN_MIDIVARLEN_H
#define TOBRIN_MIDIVARLEN_H

#include <cstdint>

namespace tobrin {

constexpr uint32_t VARLENMAXBYTES = 4;
constexpr uint32_t VARLENLARGEST = 0x0FFFFFFF; // the largest value four bytes hold

// A delta time above 24 bits is an unrealistically large pause: the reader ends its track there,
// the merger and the writer warn.
constexpr uint32_t LARGESTDELTA = 0xFFFFFF;

// Writes `value` (at most VARLENLARGEST) at `out`; returns the position after its last byte.
constexpr uint8_t* encodevarlen(uint32_t value, uint8_t* out) {
    if (value >= 1u << 7) {
        if (value >= 1u << 14) {
            if (value >= 1u << 21) *out++ = static_cast<uint8_t>(value >> 21 | 0x80);
            *out++ = static_cast<uint8_t>((value >> 14 & 0x7F) | 0x80);
        }
        *out++ = static_cast<uint8_t>((value >> 7 & 0x7F) | 0x80);
    }
    *out++ = static_cast<uint8_t>(value & 0x7F);
    return out;
}

// A quantity taken byte by byte, from wherever the bytes come.
class VarlenDecoder {
  public:
    // Takes the next byte; true while the quantity wants another. A quantity ends at a byte
    // with bit 7 clear, and after four bytes in any case (its value then holds 28 bits).
    constexpr bool take(uint8_t byte) {
        value_ = value_ << 7 | (byte & 0x7Fu);
        ++size_;
        last_ = byte;
        return (byte & 0x80) && size_ < VARLENMAXBYTES;
    }
    constexpr uint32_t value() const { return value_; }
    // The bytes taken.
    constexpr uint8_t size() const { return size_; }
    // The last byte taken had bit 7 clear: the quantity ended where its bytes say, not after
    // four bytes nor where the bytes ran out.
    constexpr bool complete() const { return size_ > 0 && !(last_ & 0x80); }

  private:
    uint32_t value_ = 0;
    uint8_t size_ = 0;
    uint8_t last_ = 0;
};

// The quantity that begins at `bytes`, of which `available` are there.
constexpr VarlenDecoder decodevarlen(const uint8_t* bytes, uint32_t available) {
    VarlenDecoder quantity;
    while (quantity.size() < available && quantity.take(bytes[quantity.size()])) {
    }
    return quantity;
}

// A quantity of which four bytes are there, as decodevarlen takes it; the usual ones of one and
// two bytes (nearly every delta time) without the decoder's loop. Declared always inline for the
// readers' loops (callgrind, parse row: 27.2 against 27.6 instructions per byte).
struct Varlen {
    uint32_t value;
    uint8_t size;
};
[[gnu::always_inline]] inline Varlen varlenat(const uint8_t* bytes) {
    if (!(bytes[0] & 0x80)) return {bytes[0], 1};
    if (!(bytes[1] & 0x80)) return {(bytes[0] & 0x7Fu) << 7 | bytes[1], 2};
    const VarlenDecoder quantity = decodevarlen(bytes, VARLENMAXBYTES);
    return {quantity.value(), quantity.size()};
}

} // namespace tobrin

#endif
