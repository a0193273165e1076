// Well-formed UTF-8 sequences told from other bytes, and the encoder.
#include "utf8.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Cases sit on both sides of each limit: E0 A0 80 is the first three-byte form accepted, E0 9F BF
// just below it is overlong.
TEST(Utf8, TellsWellFormedSequencesFromOtherBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t character; // -1: none begins here
        // Bytes to step over. It is 1 for every failure, even when more bytes looked right: after
        // E2 82 41 fails, a caller moves one byte and still meets the 41.
        size_t length;
    } cases[] = {
        {{0x41}, 0x41, 1},
        {{0x00}, 0, 1},
        {{0x7F}, 0x7F, 1},
        {{0xC3, 0xBC}, 0xFC, 2},
        {{0xC2, 0x80}, 0x80, 2},
        {{0xDF, 0xBF}, 0x7FF, 2},
        {{0xE0, 0xA0, 0x80}, 0x800, 3},
        {{0xE2, 0x82, 0xAC}, 0x20AC, 3},
        {{0xED, 0x9F, 0xBF}, 0xD7FF, 3},
        {{0xEE, 0x80, 0x80}, 0xE000, 3},
        {{0xEF, 0xBF, 0xBD}, 0xFFFD, 3},
        {{0xF0, 0x90, 0x80, 0x80}, 0x10000, 4},
        {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF, 4},
        {{0x80}, -1, 1}, // a continuation byte alone
        {{0xBF, 0x41}, -1, 1},
        {{0xC0, 0x80}, -1, 1}, // overlong forms
        {{0xC1, 0xBF}, -1, 1},
        {{0xE0, 0x9F, 0xBF}, -1, 1},
        {{0xF0, 0x8F, 0xBF, 0xBF}, -1, 1},
        {{0xED, 0xA0, 0x80}, -1, 1},       // a surrogate
        {{0xF4, 0x90, 0x80, 0x80}, -1, 1}, // above U+10FFFF
        {{0xF5, 0x80, 0x80, 0x80}, -1, 1},
        {{0xFF}, -1, 1},
        {{0xC3}, -1, 1}, // cut short by the end
        {{0xE2, 0x82}, -1, 1},
        {{0xC3, 0x41}, -1, 1}, // cut short by another character
        {{0xE2, 0x82, 0x41}, -1, 1},
        {{0xF0, 0x90, 0x80, 0xC3}, -1, 1},
    };
    for (const Case& k : cases) {
        // No case expects 99, so a length the decoder failed to set shows up.
        size_t length = 99;
        EXPECT_EQ(utf8character(k.bytes.data(), k.bytes.size(), length), k.character)
            << std::hex << int{k.bytes[0]};
        EXPECT_EQ(length, k.length) << std::hex << int{k.bytes[0]};
    }
}

TEST(Utf8, EncodesWhatItDecodes) {
    // The values lie on both sides of each change in length (7F and 80, 7FF and 800, FFFF and
    // 10000) and of the surrogate gap.
    for (uint32_t c : {0x0u, 0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu,
                       0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string bytes;
        appendutf8(bytes, c);
        size_t length = 0;
        EXPECT_EQ(
            utf8character(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), length),
            static_cast<int32_t>(c));
        EXPECT_EQ(length, bytes.size());
    }
    // A round trip would also pass if encoder and decoder shared a mistake, so one result is
    // fixed: 20AC splits into 2, 02 and 2C, giving E2, 82 and AC.
    std::string euro;
    appendutf8(euro, 0x20AC);
    EXPECT_EQ(euro, "\xE2\x82\xAC");
}

} // namespace
