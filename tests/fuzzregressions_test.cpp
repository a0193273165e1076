// Inputs that the fuzz targets of tests/fuzz found faults with, each kept as a test of the
// behaviour that was mended. The raw inputs also seed the fuzzers (tests/fuzz/regressions/).
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::hex;
using testutil::RunResult;
using testutil::TempDir;

namespace {

// The channel pressures a reader delivers, with what readfile() gave.
template <class Reader> struct Pressures : Reader {
    explicit Pressures(const char* name) : Reader(name, nullptr, MidiFile::READWHOLE) {}
    std::vector<int> values;
    std::vector<std::string> errors;
    void channelpressure(int16_t, int16_t pressure) override { values.push_back(pressure); }
    void error(const char* text) override { errors.push_back(text); }
    void warning(const char*) override {}
};

// Found by the copier target: a track chunk whose length field reaches past every stream
// position (FF FF FF F8). The reader reads such a track to the end of the data; the merger
// took the same length with wrap-around, ended the track before its own start, and so
// delivered its first event only and reported a complete merge: midimerge wrote a one-event
// file with status 0 where midicopy refused the input.
TEST(FuzzRegressions, MergeOfATrackLongerThanEveryStreamReadsWhatTheReaderReads) {
    const Bytes file = hex(R"(
        4D 54 68 64 00 00 00 06  00 00 00 01 01 E0   # format 0, one track
        4D 54 72 6B FF FF FF F8                      # a length past every position
        00 D0 40   00 FF 2F 00   09 10   4D 54       # pressure 64, end, pressure 16, ...
    )");
    TempDir dir;
    testutil::writefile(dir.file("in.mid"), file);

    Pressures<MidiReader> read(dir.file("in.mid").c_str());
    EXPECT_EQ(read.readfile(), 0);
    Pressures<MidiMerger> merged(dir.file("in.mid").c_str());
    EXPECT_EQ(merged.readfile(), 0);
    EXPECT_EQ(merged.values, read.values);
    EXPECT_EQ(merged.values, (std::vector<int>{0x40, 0x10, 0x54}));
    EXPECT_EQ(merged.errors, std::vector<std::string>{"unexpected end of file"});

    for (const char* tool : {"midimerge", "midicopy"}) {
        RunResult r = testutil::run({tool, dir.file("in.mid"), dir.file("out.mid")});
        EXPECT_EQ(r.status, 1) << tool << ": " << r.err;
        EXPECT_FALSE(testutil::exists(dir.file("out.mid"))) << tool;
    }
}

} // namespace
