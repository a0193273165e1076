// mididump's output: lines put together in a buffer and written to standard output (or another
// stream) in large blocks. Numbers, hexadecimal bytes and fixed texts go straight into the
// buffer, each giving exactly what printf gives for it; format() takes the few printf
// conversions midiroll uses (%d, %ld, %u, %lu, %zu, %s and %02X) for lines of its own. The
// general printf machinery costs many times more than the listing's own work.
#ifndef LINEOUTPUT_H
#define LINEOUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace lineoutput {

// The number of decimal digits of value; 1 for 0.
constexpr int decimaldigits(uint64_t value) {
    for (int n = 1;; n += 4) {
        if (value < 10) return n;
        if (value < 100) return n + 1;
        if (value < 1000) return n + 2;
        if (value < 10000) return n + 3;
        value /= 10000;
    }
}

// The digits of value in decimal from out on, two at a time from the last; the end of them.
template <class Unsigned> char* writedecimal(char* out, Unsigned value) {
    static_assert(std::is_unsigned_v<Unsigned>);
    static constexpr char PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930"
                                    "31323334353637383940414243444546474849505152535455565758596061"
                                    "62636465666768697071727374757677787980818283848586878889909192"
                                    "93949596979899";
    char* const end = out + decimaldigits(value);
    char* p = end;
    while (value >= 100) {
        p -= 2;
        std::memcpy(p, PAIRS + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(p - 2, PAIRS + 2 * value, 2);
    } else {
        p[-1] = static_cast<char>('0' + value);
    }
    return end;
}

// The most bytes one number takes: 20 digits and a sign.
constexpr size_t LONGESTNUMBER = 21;

class Output {
  public:
    explicit Output(FILE* to = stdout) : to_(to) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { flush(); }

    void put(char c) {
        if (used_ == sizeof buffer_) spill();
        buffer_[used_++] = c;
    }
    void put(const char* text, size_t n) {
        if (n > sizeof buffer_ - used_) {
            spill();
            if (n > sizeof buffer_) {
                std::fwrite(text, 1, n, to_);
                return;
            }
        }
        std::memcpy(buffer_ + used_, text, n);
        used_ += n;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put(std::string_view text) { put(text.data(), text.size()); }

    // value in decimal, as printf's %d, %ld, %u, %lu or %zu gives a value of its type.
    template <class Integer> void decimal(Integer value) {
        static_assert(std::is_integral_v<Integer>);
        using Unsigned = std::conditional_t<sizeof(Integer) <= 4, uint32_t, uint64_t>;
        char* out = room(LONGESTNUMBER);
        // The magnitude in unsigned arithmetic: the most negative value has no positive twin.
        Unsigned magnitude = static_cast<Unsigned>(value);
        if constexpr (std::is_signed_v<Integer>) {
            if (value < 0) {
                *out++ = '-';
                magnitude = Unsigned{0} - magnitude;
            }
        }
        used_ = static_cast<size_t>(writedecimal(out, magnitude) - buffer_);
    }

    // value in upper-case hexadecimal with at least `width` digits (at most 8), as printf's
    // %0*X of an unsigned int.
    void hexadecimal(uint32_t value, int width) {
        int n = 1;
        while (n < 8 && value >> (4 * n) != 0) ++n;
        if (n < width) n = width;
        char* out = room(8);
        for (int i = n - 1; i >= 0; --i) {
            out[i] = HEXDIGITS[value & 0x0F];
            value >>= 4;
        }
        used_ += static_cast<size_t>(n);
    }

    // Bytes in hexadecimal, two digits each, one space between them.
    void hexbytes(const uint8_t* bytes, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            char* out = room(3);
            if (i) *out++ = ' ';
            out[0] = HEXDIGITS[bytes[i] >> 4];
            out[1] = HEXDIGITS[bytes[i] & 0x0F];
            used_ = static_cast<size_t>(out + 2 - buffer_);
        }
    }

    // printf(format, args...) for the conversions above; the arguments' types must fit them.
    template <class... Args> void format(const char* format, Args... args) {
        next(format, args...);
    }

    // Everything put so far reaches the stream, which is flushed.
    void flush() {
        spill();
        std::fflush(to_);
    }

  private:
    static constexpr char HEXDIGITS[] = "0123456789ABCDEF";

    // Room for n bytes (at most the buffer's size) at the end of what the buffer holds.
    char* room(size_t n) {
        if (sizeof buffer_ - used_ < n) spill();
        return buffer_ + used_;
    }

    void spill() {
        if (used_ > 0) std::fwrite(buffer_, 1, used_, to_);
        used_ = 0;
    }

    void next(const char* format) { put(format); }

    template <class T, class... Rest> void next(const char* format, T value, Rest... rest) {
        const char* percent = std::strchr(format, '%');
        put(format, static_cast<size_t>(percent - format));
        const char* directive = percent + 1;
        bool zeros = false;
        int width = 0;
        if (*directive == '0') {
            zeros = true;
            ++directive;
        }
        while (*directive >= '0' && *directive <= '9') width = width * 10 + (*directive++ - '0');
        char length = 0;
        if (*directive == 'l' || *directive == 'z') length = *directive++;
        convert(*directive, length, zeros, width, value);
        next(directive + 1, rest...);
    }

    template <class T> void convert(char conversion, char length, bool zeros, int width, T value) {
        if constexpr (std::is_integral_v<T>) {
            // The argument as printf takes it for the conversion and its length.
            if (conversion == 'd') {
                if (length == 'l') {
                    signednumber(static_cast<long>(value), width, zeros);
                } else {
                    signednumber(static_cast<int>(value), width, zeros);
                }
            } else if (length == 'l') {
                unsignednumber(static_cast<unsigned long>(value), conversion, width, zeros);
            } else if (length == 'z') {
                unsignednumber(static_cast<size_t>(value), conversion, width, zeros);
            } else {
                unsignednumber(static_cast<unsigned>(value), conversion, width, zeros);
            }
        } else {
            static_assert(std::is_convertible_v<T, const char*>, "%s takes a text");
            put(static_cast<const char*>(value));
        }
    }

    void signednumber(long long value, int width, bool zeros) {
        // The magnitude in unsigned arithmetic: the most negative value has no positive twin.
        const unsigned long long magnitude = value < 0
                                                 ? 0ull - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        digits(magnitude, 10, value < 0, width, zeros);
    }

    void unsignednumber(unsigned long long value, char conversion, int width, bool zeros) {
        digits(value, conversion == 'X' ? 16 : 10, false, width, zeros);
    }

    void digits(unsigned long long magnitude, unsigned base, bool negative, int width, bool zeros) {
        char text[24];
        int n = 0;
        if (base == 10) {
            n = static_cast<int>(writedecimal(text, uint64_t{magnitude}) - text);
        } else {
            for (unsigned long long rest = magnitude; rest != 0 || n == 0; rest /= 16) ++n;
            for (int i = n - 1; i >= 0; --i, magnitude /= 16) text[i] = HEXDIGITS[magnitude % 16];
        }
        const int size = n + (negative ? 1 : 0);
        const int pad = width > size ? width - size : 0;
        if (sizeof buffer_ - used_ < static_cast<size_t>(size + pad)) spill();
        char* out = buffer_ + used_;
        if (!zeros)
            for (int i = 0; i < pad; ++i) *out++ = ' ';
        if (negative) *out++ = '-';
        if (zeros)
            for (int i = 0; i < pad; ++i) *out++ = '0';
        std::memcpy(out, text, static_cast<size_t>(n));
        used_ = static_cast<size_t>(out + n - buffer_);
    }

    FILE* to_;
    char buffer_[1 << 16];
    size_t used_ = 0;
};

} // namespace lineoutput

#endif
