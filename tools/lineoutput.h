// mididump's output: lines put together in a buffer with the few printf conversions the listing
// uses (%d, %ld, %u, %lu, %zu, %s and %02X), each giving exactly what printf gives, and written
// to standard output (or another stream) in large blocks. The general printf machinery costs many
// times more than the listing's own work.
#ifndef LINEOUTPUT_H
#define LINEOUTPUT_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace lineoutput {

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
            do {
                text[n++] = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
        } else {
            do {
                text[n++] = "0123456789ABCDEF"[magnitude % 16];
                magnitude /= 16;
            } while (magnitude != 0);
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
        while (n > 0) *out++ = text[--n];
        used_ = static_cast<size_t>(out - buffer_);
    }

    FILE* to_;
    char buffer_[1 << 16];
    size_t used_ = 0;
};

} // namespace lineoutput

#endif
