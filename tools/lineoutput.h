// mididump's output: lines put together in a buffer and written to standard output (or another
// stream) in large blocks. Numbers, hexadecimal bytes and fixed texts go straight into the
// buffer, each giving exactly what printf gives for it; format() takes the few printf
// conversions midiroll uses (%d, %ld, %u, %lu, %zu, %s and %02X) for lines of its own. The
// general printf machinery costs many times more than the listing's own work.
//
// A write to the stream that fails is noted with its errno (failure()) and told once to the
// handler given to onfailure(), which may stop the work whose lines these are; what is put
// after it is dropped, so that a listing too large for a full disk does not try again at every
// block.
#ifndef LINEOUTPUT_H
#define LINEOUTPUT_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace lineoutput {

// Two decimal digits of each number below 100, in order.
inline constexpr char DIGITPAIRS[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243"
    "4445464748495051525354555657585960616263646566676869707172737475767778798081828384858687"
    "888990919293949596979899";

// The four digits of value below 10000, with its leading zeros.
inline void writefourdigits(char* out, uint32_t value) {
    std::memcpy(out, DIGITPAIRS + 2 * (value / 100), 2);
    std::memcpy(out + 2, DIGITPAIRS + 2 * (value % 100), 2);
}

// The digits of value below 10000; the end of them. A single digit changes the byte after it.
inline char* writesmalldecimal(char* out, uint32_t value) {
    if (value < 100) {
        // The second digit of its pair, or both.
        const bool two = value >= 10;
        std::memcpy(out, DIGITPAIRS + 2 * value + !two, 2);
        return out + 1 + two;
    }
    if (value < 1000) {
        out[0] = static_cast<char>('0' + value / 100);
        std::memcpy(out + 1, DIGITPAIRS + 2 * (value % 100), 2);
        return out + 3;
    }
    writefourdigits(out, value);
    return out + 4;
}

// The digits of value below 10^8; the end of them. The byte after the end may change.
inline char* writemiddledecimal(char* out, uint32_t value) {
    if (value < 10000) return writesmalldecimal(out, value);
    char* const p = writesmalldecimal(out, value / 10000);
    writefourdigits(p, value % 10000);
    return p + 4;
}

// The digits of value, 10^8 or more: those of value / 10^8, then the eight lowest. Apart from
// writedecimal, so that the common short numbers take no recursive call's frame (make bench,
// callgrind, mididump: 161.2 instead of 169.3 instructions per byte under clang, 153.7 and
// 152.4 under g++).
template <class Unsigned> [[gnu::noinline]] char* writelongdecimal(char* out, Unsigned value) {
    const Unsigned high = value / 100000000;
    char* const p = high < 100000000 ? writemiddledecimal(out, static_cast<uint32_t>(high))
                                     : writelongdecimal(out, high);
    const auto rest = static_cast<uint32_t>(value % 100000000);
    writefourdigits(p, rest / 10000);
    writefourdigits(p + 4, rest % 10000);
    return p + 8;
}

// The digits of value in decimal from out on; the end of them. out has room for 20 bytes, the
// digits of the largest value; the byte after the end may change. Groups of four digits, each
// from its own division, so that a long number is not one long chain of divisions.
template <class Unsigned> char* writedecimal(char* out, Unsigned value) {
    static_assert(std::is_unsigned_v<Unsigned>);
    if (value < 100000000) return writemiddledecimal(out, static_cast<uint32_t>(value));
    return writelongdecimal(out, value);
}

// The most bytes one number takes: 20 digits and a sign.
constexpr size_t LONGESTNUMBER = 21;

// value in decimal from out on, as printf's %d, %ld, %u, %lu or %zu gives a value of its type;
// the end of it. out has room for LONGESTNUMBER bytes; the byte after the end may change.
template <class Integer> char* writeinteger(char* out, Integer value) {
    static_assert(std::is_integral_v<Integer>);
    using Unsigned = std::conditional_t<sizeof(Integer) <= 4, uint32_t, uint64_t>;
    // The magnitude in unsigned arithmetic: the most negative value has no positive twin.
    Unsigned magnitude = static_cast<Unsigned>(value);
    if constexpr (std::is_signed_v<Integer>) {
        if (value < 0) {
            *out++ = '-';
            magnitude = Unsigned{0} - magnitude;
        }
    }
    return writedecimal(out, magnitude);
}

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
                if (!failure_ && std::fwrite(text, 1, n, to_) != n) fail();
                return;
            }
        }
        std::memcpy(buffer_ + used_, text, n);
        used_ += n;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put(std::string_view text) { put(text.data(), text.size()); }
    // The first n bytes of text (n at most N): the whole array is copied, in one copy of a size
    // known when compiling, and the rest is written over by what follows.
    template <size_t N> void putfirst(const char (&text)[N], size_t n) {
        static_assert(N <= sizeof buffer_);
        std::memcpy(room(N), text, N);
        used_ += n;
    }

    // value in decimal, as printf's %d, %ld, %u, %lu or %zu gives a value of its type.
    template <class Integer> void decimal(Integer value) {
        char* const out = room(LONGESTNUMBER);
        used_ = static_cast<size_t>(writeinteger(out, value) - buffer_);
    }

    // text (without its closing zero), then value in decimal as decimal() writes it.
    template <size_t N, class Integer> void decimal(const char (&text)[N], Integer value) {
        char* const out = room(N - 1 + LONGESTNUMBER);
        std::memcpy(out, text, N - 1);
        used_ = static_cast<size_t>(writeinteger(out + N - 1, value) - buffer_);
    }

    // value in upper-case hexadecimal with at least `width` digits, as printf's %0*X of an
    // unsigned int.
    void hexadecimal(uint32_t value, int width) {
        int n = 1;
        while (n < 8 && value >> (4 * n) != 0) ++n;
        if (n < width) n = width;
        char* out = room(static_cast<size_t>(n));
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
        if (std::fflush(to_) != 0 && !failure_) fail();
    }

    // Called with the errno of the first write that fails.
    void onfailure(std::function<void(int error)> handler) { onfailure_ = std::move(handler); }
    // The errno of the first write that failed, 0 while none did.
    int failure() const { return failure_; }

  private:
    static constexpr char HEXDIGITS[] = "0123456789ABCDEF";

    // Room for n bytes (at most the buffer's size) at the end of what the buffer holds.
    char* room(size_t n) {
        if (sizeof buffer_ - used_ < n) spill();
        return buffer_ + used_;
    }

    // Called once a block, and marked cold so that the code of the lines is laid out for the
    // way that does not call it: without the mark, the test of the write's result compiled
    // into them costs a listing about 8% more instructions.
    [[gnu::cold]] void spill() {
        if (used_ > 0 && !failure_ && std::fwrite(buffer_, 1, used_, to_) != used_) fail();
        used_ = 0;
    }

    [[gnu::cold]] [[gnu::noinline]] void fail() {
        failure_ = errno ? errno : EIO;
        if (onfailure_) onfailure_(failure_);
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
    int failure_ = 0;
    std::function<void(int error)> onfailure_;
};

} // namespace lineoutput

#endif
