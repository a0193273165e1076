// mididump's line output gives for each of its conversions what printf gives, also at the ends
// of the value ranges, and keeps the order of what it was given across its buffer's end.
#include "../tools/lineoutput.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// What the output wrote to a scratch stream, once flushed.
template <class... Args> std::string formatted(const char* format, Args... args) {
    FILE* f = std::tmpfile();
    {
        lineoutput::Output out(f);
        out.format(format, args...);
    }
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

template <class... Args> std::string printed(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

TEST(LineOutput, ConversionsGiveWhatPrintfGives) {
    for (int v : {0, 1, -1, 9, 10, 99, 100, 32767, -32768, INT_MAX, INT_MIN}) {
        EXPECT_EQ(formatted("a=%d b", v), printed("a=%d b", v));
        EXPECT_EQ(formatted("%u", v), printed("%u", static_cast<unsigned>(v)));
    }
    for (long v : {0L, -5L, 3749994L, LONG_MAX, LONG_MIN})
        EXPECT_EQ(formatted("%ld|", v), printed("%ld|", v));
    EXPECT_EQ(formatted("%lu", ULONG_MAX), printed("%lu", ULONG_MAX));
    EXPECT_EQ(formatted("%zu", size_t{65535}), printed("%zu", size_t{65535}));
    // Bytes in hexadecimal, and a 16-bit value that printf receives sign-extended.
    for (int16_t v : {int16_t{0}, int16_t{0x0A}, int16_t{0xFF}, int16_t{0x100}, int16_t{-1}})
        EXPECT_EQ(formatted("type=0x%02X", v), printed("type=0x%02X", static_cast<unsigned>(v)));
    EXPECT_EQ(formatted("%d %ld %ld %s", int16_t{3}, 96L, 500L, "noteon"), "3 96 500 noteon");
    EXPECT_EQ(formatted("no conversions"), "no conversions");
}

TEST(LineOutput, LongOutputKeepsItsOrderAcrossTheBuffer) {
    FILE* f = std::tmpfile();
    std::string expected;
    {
        lineoutput::Output out(f);
        const std::string big(70000, 'x'); // larger than the buffer: written past it
        for (int i = 0; i < 20000; ++i) {
            out.format("%d ", i);
            expected += std::to_string(i) + " ";
            if (i == 10000) {
                out.put(big.c_str());
                expected += big;
            }
        }
    }
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    EXPECT_EQ(text, expected);
}

} // namespace
