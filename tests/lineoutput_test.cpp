// mididump's line output gives for each of its conversions, and for each number, hexadecimal
// byte and quoted text it writes straight into its buffer, what printf gives, also at the ends of
// the value ranges, and keeps the order of what it was given across its buffer's end.
#include "escaped.h"
#include "lineoutput.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What write(out) wrote to a scratch stream, once flushed.
template <class Write> std::string written(Write write) {
    // The caller owns this stream: out writes to it but leaves it open when it goes, so it can be
    // rewound and read here, and it has to be closed at the end.
    FILE* f = std::tmpfile();
    {
        // The inner block ends out's life before the stream is read. What its buffer still holds
        // reaches the stream at that point, so without the block the end of the text could be
        // missing.
        lineoutput::Output out(f);
        write(out);
    }
    std::string text;
    std::rewind(f);
    // c is an int because fgetc gives a byte as 0 to 255 and EOF as a negative number; in a char,
    // a byte FF could pass for the end.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

// The arguments reach format with their own types, so an int16_t arrives as an int16_t, where a
// call of printf would widen it to int.
template <class... Args> std::string formatted(const char* format, Args... args) {
    return written([&](lineoutput::Output& out) { out.format(format, args...); });
}

// The reference side of the comparisons. snprintf cuts a result at 255 characters, so this serves
// short texts, such as a number with a label before it.
template <class... Args> std::string printed(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

TEST(LineOutput, ConversionsGiveWhatPrintfGives) {
    // The values lie where the number of digits changes (9 and 10, 99 and 100) and at the ends of
    // the range. INT_MIN is there because its magnitude does not fit an int.
    for (int v : {0, 1, -1, 9, 10, 99, 100, 32767, -32768, INT_MAX, INT_MIN}) {
        EXPECT_EQ(formatted("a=%d b", v), printed("a=%d b", v));
        // format is given the signed v itself and has to read it as unsigned, so that -1 comes out
        // as 4294967295; printf gets the cast because %u expects an unsigned.
        EXPECT_EQ(formatted("%u", v), printed("%u", static_cast<unsigned>(v)));
    }
    for (long v : {0L, -5L, 3749994L, LONG_MAX, LONG_MIN})
        EXPECT_EQ(formatted("%ld|", v), printed("%ld|", v));
    EXPECT_EQ(formatted("%lu", ULONG_MAX), printed("%lu", ULONG_MAX));
    EXPECT_EQ(formatted("%zu", size_t{65535}), printed("%zu", size_t{65535}));
    // Bytes in hexadecimal, and a 16-bit value that printf receives sign-extended.
    for (int16_t v : {int16_t{0}, int16_t{0x0A}, int16_t{0xFF}, int16_t{0x100}, int16_t{-1}})
        EXPECT_EQ(formatted("type=0x%02X", v), printed("type=0x%02X", static_cast<unsigned>(v)));
    // Arguments of different widths follow each other in one format, so one taken with the wrong
    // size or out of turn would show in those after it.
    EXPECT_EQ(formatted("%d %ld %ld %s", int16_t{3}, 96L, 500L, "noteon"), "3 96 500 noteon");
    EXPECT_EQ(formatted("no conversions"), "no conversions");
}

// Each power of ten and its neighbours up to 10^19, and the ends of the 16-, 32- and 64-bit
// ranges.
std::vector<uint64_t> edgemagnitudes() {
    // The ull makes each sum unsigned and 64 bits wide; INT64_MAX + 1 in signed arithmetic would
    // overflow.
    std::vector<uint64_t> values = {0,
                                    1,
                                    UINT16_MAX,
                                    INT16_MAX + 1ull,
                                    UINT32_MAX,
                                    INT32_MAX,
                                    INT32_MAX + 1ull,
                                    INT64_MAX,
                                    INT64_MAX + 1ull,
                                    UINT64_MAX};
    for (uint64_t p = 1; p <= 10000000000000000000ull; p *= 10) {
        // For p = 1 this adds 0, 1 and 2. Some values come up twice, which costs a repeated
        // comparison and nothing else.
        values.insert(values.end(), {p - 1, p, p + 1});
        // The loop's own condition cannot end it: after 10^19 the product wraps to
        // 7766279631452241920, which is below the limit again. Leaving before the multiplication
        // keeps wrapped values out of the list.
        if (p > UINT64_MAX / 10) break;
    }
    return values;
}

TEST(LineOutput, DecimalGivesWhatPrintfGivesForEachType) {
    for (uint64_t v : edgemagnitudes()) {
        // Names the value in a failure's message, since the comparisons below show just the two
        // texts.
        SCOPED_TRACE(v);
        // Each type as it holds the value, wrapping where it is too narrow.
        const auto u16 = static_cast<uint16_t>(v);
        // The narrowing yields negative numbers too: 65535 becomes -1 and 32768 becomes -32768.
        const auto i16 = static_cast<int16_t>(v);
        const auto u32 = static_cast<uint32_t>(v);
        const auto i32 = static_cast<int32_t>(v);
        const auto i64 = static_cast<int64_t>(v);
        // The subtraction is done in unsigned 64-bit arithmetic, where it wraps instead of
        // overflowing. 1 gives -1 in all three types, and 2^31 gives INT32_MIN in n32.
        const auto n16 = static_cast<int16_t>(0 - v); // negative numbers, the wrapped ones too
        const auto n32 = static_cast<int32_t>(0 - v);
        const auto n64 = static_cast<int64_t>(0 - v);
        // Each entry pairs the text written with printf's, both made while the array is built. The
        // uint8_t entry matters because that is a character type: 99 has to come out as the digits
        // 99, not as the letter c.
        const struct {
            std::string got, expected;
        } cases[] = {
            {written([&](auto& o) { o.decimal(u16); }), printed("%u", unsigned{u16})},
            {written([&](auto& o) { o.decimal(i16); }), printed("%d", int{i16})},
            {written([&](auto& o) { o.decimal(n16); }), printed("%d", int{n16})},
            {written([&](auto& o) { o.decimal(u32); }), printed("%u", u32)},
            {written([&](auto& o) { o.decimal(i32); }), printed("%d", i32)},
            {written([&](auto& o) { o.decimal(n32); }), printed("%d", n32)},
            {written([&](auto& o) { o.decimal(v); }),
             printed("%llu", static_cast<unsigned long long>(v))},
            {written([&](auto& o) { o.decimal(i64); }),
             printed("%lld", static_cast<long long>(i64))},
            {written([&](auto& o) { o.decimal(n64); }),
             printed("%lld", static_cast<long long>(n64))},
            {written([&](auto& o) { o.decimal(static_cast<uint8_t>(v)); }),
             printed("%u", unsigned{static_cast<uint8_t>(v)})},
            {written([&](auto& o) { o.decimal(" value=", n32); }), printed(" value=%d", n32)},
            {written([&](auto& o) { o.decimal(" position=", v); }),
             printed(" position=%llu", static_cast<unsigned long long>(v))},
            {formatted("%lu", static_cast<unsigned long>(v)),
             printed("%lu", static_cast<unsigned long>(v))},
        };
        for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
    }
}

TEST(LineOutput, HexadecimalGivesWhatPrintfGives) {
    for (uint32_t v : {0u, 1u, 0x0Au, 0x0Fu, 0x10u, 0x7Fu, 0x80u, 0xF7u, 0xFFu, 0x100u, 0xFFFFu,
                       0xABCDEF12u, UINT32_MAX}) {
        // The width is a minimum, filled up with zeros, and cuts nothing off: 0x0A at width 4
        // gives 000A, while 0x100 at width 2 still gives 100. Zero at width 0 is still one digit.
        for (int width : {0, 1, 2, 4, 8}) {
            SCOPED_TRACE(std::to_string(v) + " width " + std::to_string(width));
            EXPECT_EQ(written([&](auto& o) { o.hexadecimal(v, width); }),
                      printed("%0*X", width, v));
        }
    }
}

TEST(LineOutput, HexBytesAreEachByteAsPrintfGivesIt) {
    std::vector<uint8_t> bytes;
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<uint8_t>(b));
        // The space stands between bytes, so there is none before the first or after the last.
        if (b) expected += ' ';
        expected += printed("%02X", b);
    }
    EXPECT_EQ(written([&](auto& o) { o.hexbytes(bytes.data(), bytes.size()); }), expected);
    // bytes[b] holds b, so the offset F7 is also the value expected. A single byte has no space on
    // either side.
    EXPECT_EQ(written([&](auto& o) { o.hexbytes(bytes.data() + 0xF7, 1); }), "F7");
    EXPECT_EQ(written([&](auto& o) { o.hexbytes(nullptr, 0); }), "");
    // 30000 bytes, 90000 characters: across the buffer's end.
    std::vector<uint8_t> many(30000, 0xA5);
    const std::string text = written([&](auto& o) { o.hexbytes(many.data(), many.size()); });
    std::string pairs;
    // 30000 pairs with 29999 spaces between them; a space lost or doubled where the buffer is
    // emptied would make the texts differ.
    for (size_t i = 0; i < many.size(); ++i) pairs += i ? " A5" : "A5";
    EXPECT_EQ(text, pairs);
}

// The quoting the tools had before it handed over runs of bytes: one byte at a time.
std::string quotedbytebybyte(const std::vector<uint8_t>& bytes, char quote) {
    std::string s(1, quote);
    for (uint8_t c : bytes) {
        // The plain bytes are 0x20 to 0x7E, without the backslash and the quote in use. The other
        // quote mark stays as it is: a double quote becomes \x22 between double quotes, but is
        // copied between single ones.
        if (c >= 0x20 && c < 0x7F && c != static_cast<uint8_t>(quote) && c != '\\') {
            s += static_cast<char>(c);
        } else {
            s += printed("\\x%02X", c);
        }
    }
    return s + quote;
}

TEST(LineOutput, QuotedTextsAreTheEscapedBytes) {
    std::vector<uint8_t> every;
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<uint8_t>(b));
    // The texts put escaped bytes at the start, at the end, next to each other and between plain
    // ones, and include the neighbours of the plain range, 1F and 7F. The empty text has to give
    // the two quotes alone.
    const std::vector<std::vector<uint8_t>> texts = {
        {},           {'P', 'i', 'a', 'n', 'o'},         {0x00},      {'"', 'a', '"'},
        {'\\', '\\'}, {'a', 0x7F, 'b', 0x80, 0x1F, 'c'}, {0xFF, 'x'}, every,
    };
    for (const auto& text : texts) {
        for (char quote : {'"', '\''}) {
            const std::string expected = quotedbytebybyte(text, quote);
            // The same text is checked by both ways out: quoted returns it as a string, while
            // quote below hands it over in pieces, which have to add up to the same when put one
            // after another.
            EXPECT_EQ(escaped::quoted(text.data(), text.size(), quote), expected);
            const std::string got = written([&](auto& o) {
                escaped::quote(text.data(), text.size(), quote,
                               [&o](const char* piece, size_t n) { o.put(piece, n); });
            });
            EXPECT_EQ(got, expected);
        }
    }
}

// A file name in a line: escaped as a quoted text is, without the quotes, and so with the quote
// marks as they are.
TEST(LineOutput, UnquotedTextsAreTheEscapedBytesWithoutQuotes) {
    // The last text is built with its length, 6, because it starts with a zero byte, at which a
    // string made from the bare literal would end. A backslash is escaped here as well, although
    // no quotes surround the text.
    const struct {
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {"out/demo-0-DEMO_SONG.mid", "out/demo-0-DEMO_SONG.mid"},
        {"O'K \"x\".sng", "O'K \"x\".sng"},
        {"new\nline", "new\\x0Aline"},
        {"a\\b", "a\\x5Cb"},
        {std::string("\0\x1F\x7F\x80\xE9\xFF", 6), "\\x00\\x1F\\x7F\\x80\\xE9\\xFF"},
    };
    for (const auto& k : cases) EXPECT_EQ(escaped::unquoted(k.text), k.expected) << k.text;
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
            // By now 48896 characters of numbers have gone to out. Those still in its buffer have
            // to reach the stream before big does, and the numbers after it have to follow it.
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

namespace {

TEST(LineOutput, DirectWritesKeepTheirOrderAcrossTheBuffer) {
    const uint8_t bytes[] = {0x90, 0x3C, 0x40};
    const uint8_t name[] = {'c', '4', 0x01};
    std::string expected;
    const std::string text = written([&](lineoutput::Output& out) {
        // Each round goes through decimal, put with a string_view and with a character,
        // hexadecimal, hexbytes and quote. For i = 5 the line is -5 x=05 90 3C 40 "c4\x01".
        for (int32_t i = 0; i < 20000; ++i) {
            out.decimal(-i);
            out.put(std::string_view(" x="));
            // Two digits are the least: from 256 on the number grows to three and then four, up to
            // 4E1F for 19999, so the lines change in length.
            out.hexadecimal(static_cast<uint32_t>(i), 2);
            out.put(' ');
            out.hexbytes(bytes, sizeof bytes);
            out.put(' ');
            escaped::quote(name, sizeof name, '"',
                           [&out](const char* piece, size_t n) { out.put(piece, n); });
            out.put('\n');
            expected += printed("%d x=%02X 90 3C 40 \"c4\\x01\"\n", -i, static_cast<unsigned>(i));
        }
    });
    EXPECT_EQ(text, expected);
}

} // namespace

namespace {

TEST(LineOutput, PutFirstGivesTheFirstBytesOnly) {
    // The array has no terminating zero, so the length passed to putfirst is all that tells where
    // the text ends.
    const char text[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    std::string expected;
    const std::string got = written([&](lineoutput::Output& out) {
        // 9000 rounds of every length 0 to 8: about 400 KiB, across the buffer's end many times.
        for (int round = 0; round < 9000; ++round) {
            for (size_t n = 0; n <= sizeof text; ++n) {
                out.putfirst(text, n);
                // The bar marks where each piece ends, so that a byte too many or too few shows
                // even for length 0. One round is 36 letters and 9 bars, 45 characters, and all
                // rounds together are 405000.
                out.put('|');
                expected.append(text, n);
                expected += '|';
            }
        }
    });
    EXPECT_EQ(got, expected);
}

} // namespace
