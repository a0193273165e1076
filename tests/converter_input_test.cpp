// The song file is read into memory when it is a regular file of up to 2 MiB, and as a file
// stream otherwise: both ways give the same conversion and the same report. (Damaged songs,
// cut short or with blocks past their end, are read from memory in the other tests.)
#include "varnelrun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using sngcomposer::SngComposer;
using testutil::Bytes;

namespace {

constexpr size_t LARGESTINMEMORY = 2 * 1024 * 1024;

// A song with notes, controllers and pattern calls, so that the conversion moves between the
// track and the patterns it calls.
SngComposer patternsong() {
    SngComposer sng;
    sngcomposer::Events& pattern = sng.pattern(3).bar();
    pattern.note(0, 36, 100, 48).note(96, 38, 90, 48).control(200, 11, 80).end();
    sngcomposer::Song& song = sng.song(0).name("MEMORY");
    for (int t = 0; t < 3; ++t) {
        sngcomposer::Events& track = song.track(t);
        for (int bar = 0; bar < 6; ++bar) {
            if (bar % 2) {
                track.call(3, sngcomposer::NEXTBAR);
            } else {
                track.bar().note(10, 60 + t, 100, 200).pitch(100, 9000).note(300, 64, 80, 60);
            }
        }
        track.end(t, 6);
    }
    song.master().bar().tempo(0, 140).bar().end(16, 2);
    return sng;
}

void expectsameconversion(const Bytes& sng, size_t paddedsize) {
    // Padded past 2 MiB the same song is read as a file stream: bytes after the data are never
    // read.
    Bytes padded = sng;
    padded.resize(paddedsize, 0);
    const varnelrun::Conversion inmemory = varnelrun::convert(sng);
    const varnelrun::Conversion fromfile = varnelrun::convert(padded);
    EXPECT_EQ(inmemory.result.status, fromfile.result.status);
    EXPECT_EQ(inmemory.result.out, fromfile.result.out);
    EXPECT_EQ(inmemory.result.err, fromfile.result.err);
    EXPECT_EQ(inmemory.written, fromfile.written);
    EXPECT_EQ(inmemory.mid, fromfile.mid);
}

TEST(ConverterInput, ASongConvertsTheSameFromMemoryAndFromTheFile) {
    const Bytes sng = patternsong().build();
    const varnelrun::Conversion c = varnelrun::convert(sng);
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_TRUE(c.written);
    EXPECT_FALSE(c.smf.tracks.empty());
    expectsameconversion(sng, LARGESTINMEMORY);     // still read into memory
    expectsameconversion(sng, LARGESTINMEMORY + 1); // read as a file
}

} // namespace
