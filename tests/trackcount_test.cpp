// A header's track count is an unsigned 16-bit number (0 to 65535) wherever the library and
// the tools take it: the reader reads every track, seektrack finds any of them, the writer
// counts and patches them all, the copiers copy them, and track numbers above 32767 print as
// themselves. Files of up to 32767 tracks read as they always have.
#include "readerlog.h"
#include "smfbytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>

#include <string>

using testutil::Bytes;

namespace {

const char EMPTYTRACK[] = "4D 54 72 6B 00 00 00 04 00 FF 2F 00";

// count tracks holding only their end of track.
Bytes emptytracks(uint16_t count) {
    Bytes file = testutil::mthd(1, count, 96);
    const Bytes track = testutil::hex(EMPTYTRACK);
    for (uint32_t i = 0; i < count; ++i) file.insert(file.end(), track.begin(), track.end());
    return file;
}

const uint16_t COUNTS[] = {32767, 32768, 40000, 65535};

TEST(TrackCount, TheReaderReadsEveryTrack) {
    for (uint16_t count : COUNTS) {
        testutil::MemoryInput input(emptytracks(count));
        testutil::ReaderLog reader(input.stream());
        ASSERT_EQ(reader.readfile(), 1) << count;
        // header, then begintrack, endoftrack and endtrack per track, then endoffile
        ASSERT_EQ(reader.log.size(), 2 + 3 * size_t{count}) << count;
        EXPECT_EQ(reader.log[0], "header(1, " + std::to_string(count) + ", 96)");
        EXPECT_EQ(reader.log[reader.log.size() - 2], "endtrack(" + std::to_string(count) + ")");
    }
}

TEST(TrackCount, SeektrackFindsAnyTrack) {
    for (uint16_t count : COUNTS) {
        testutil::MemoryInput input(emptytracks(count));
        testutil::ReaderLog reader(input.stream());
        // A track number above 32767 is passed as the same 16 bits.
        for (uint16_t n : {uint16_t{1}, uint16_t{32767}, count}) {
            const int32_t expected = 14 + 12 * (int32_t{n} - 1);
            EXPECT_EQ(reader.seektrack(static_cast<int16_t>(n)), expected) << count << " " << n;
        }
        if (count < 65535) {
            EXPECT_EQ(reader.seektrack(static_cast<int16_t>(count + 1)), -1) << count;
        }
        EXPECT_EQ(reader.seektrack(0), -1);
    }
}

TEST(TrackCount, TheWriterPatchesEveryCount) {
    for (uint16_t count : COUNTS) {
        testutil::TempDir dir;
        {
            MidiWriter writer(dir.file("out.mid").c_str());
            writer.writeheader(1, 0, 96);
            for (uint32_t i = 0; i < count; ++i) writer.begintrack();
        }
        const Bytes out = testutil::readfile(dir.file("out.mid"));
        ASSERT_GE(out.size(), 14u);
        EXPECT_EQ(
            testutil::hexstring(Bytes(out.begin() + 10, out.begin() + 12)),
            testutil::hexstring({static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)}))
            << count;
        EXPECT_TRUE(out == emptytracks(count)) << count;
    }
}

TEST(TrackCount, TheCopierAndMidicopyCopyEveryTrack) {
    for (uint16_t count : COUNTS) {
        testutil::TempDir dir;
        const Bytes input = emptytracks(count);
        testutil::writefile(dir.file("in.mid"), input);
        {
            MidiCopier copier(dir.file("in.mid").c_str(), nullptr, MidiFile::READWINDOW);
            MidiWriter writer(dir.file("lib.mid").c_str());
            copier.setwriter(&writer);
            EXPECT_EQ(copier.readfile(), 1) << count;
        }
        EXPECT_TRUE(testutil::readfile(dir.file("lib.mid")) == input) << count;
        testutil::RunResult r =
            testutil::run({"midicopy", dir.file("in.mid"), dir.file("tool.mid")});
        EXPECT_EQ(r.status, 0) << count << ": " << r.err;
        EXPECT_TRUE(testutil::exists(dir.file("tool.mid")) &&
                    testutil::readfile(dir.file("tool.mid")) == input)
            << count;
    }
}

TEST(TrackCount, MididumpNumbersTracksUpTo65535) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), emptytracks(65535));
    testutil::RunResult r = testutil::run({"mididump", dir.file("in.mid")});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"\n32767 0 0 endoftrack\n", "\n32768 0 0 begintrack ", "\n65535 0 0 endtrack\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    for (const char* negative : {"\n-32768 ", "\n-1 "})
        EXPECT_EQ(r.out.find(negative), std::string::npos) << "a negative track number";
}

} // namespace
