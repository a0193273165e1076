// The song file is taken in up to the end of the farthest block that the address table can name
// (SongFile::LIMIT), and never further: whatever follows the song's data and however large the
// file is, the conversion and the report are those of the song's own bytes. A pipe reads as a
// file does; devices and folders keep their answers. (Damaged songs, cut short or with blocks
// past their end, are in the other tests.)
#include "songfile.h"
#include "varnelrun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using sngcomposer::SngComposer;
using testutil::Bytes;
using testutil::RunResult;

namespace {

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

void expectsame(const varnelrun::Conversion& a, const varnelrun::Conversion& b,
                const std::string& what) {
    EXPECT_EQ(a.result.status, b.result.status) << what;
    EXPECT_EQ(a.result.out, b.result.out) << what;
    EXPECT_EQ(a.result.err, b.result.err) << what;
    EXPECT_EQ(a.written, b.written) << what;
    EXPECT_EQ(a.mid, b.mid) << what;
}

Bytes padded(Bytes bytes, size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// varnel on a file of the song's bytes followed by holes up to `size` bytes: a sparse file,
// which costs no disk however large it is.
varnelrun::Conversion convertsparse(const Bytes& sng, off_t size) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("song.sng"), sng);
    EXPECT_EQ(::truncate(dir.file("song.sng").c_str(), size), 0);
    varnelrun::Conversion c;
    c.result = testutil::run({"varnel", dir.file("song.sng"), dir.file("song.mid")});
    c.written = testutil::exists(dir.file("song.mid"));
    if (c.written) c.mid = testutil::readfile(dir.file("song.mid"));
    return c;
}

TEST(ConverterInput, ASongConvertsTheSameWhateverFollowsItsData) {
    const Bytes sng = patternsong().build();
    const varnelrun::Conversion c = varnelrun::convert(sng);
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_TRUE(c.written);
    EXPECT_FALSE(c.smf.tracks.empty());
    // Up to the bound the file is taken in whole; past it the rest is never read. 2 MiB is the
    // size up to which a file was once read whole, and read by seeking beyond it.
    const size_t mib2 = 2 * 1024 * 1024;
    for (size_t size : {SongFile::LIMIT, SongFile::LIMIT + 1, mib2, mib2 + 1})
        expectsame(c, varnelrun::convert(padded(sng, size)), std::to_string(size) + " bytes");
    expectsame(c, convertsparse(sng, off_t{1} << 32), "a sparse file of 4 GiB");
}

// Pattern 99 placed so that its last event record ends exactly at the bound: the farthest byte
// that any block can reach is read, and only a file that ends before it cuts the pattern short.
TEST(ConverterInput, TheFarthestBlockEndsAtTheBound) {
    sngcomposer::Events pattern; // four records and no end event: the block is read to its end
    pattern.bar().note(0, 60, 100, 48).note(96, 62, 100, 48).note(192, 64, 100, 48);
    SngComposer near; // the same song with the pattern right after the table
    near.song(0).track(0).call(99, sngcomposer::FIRSTBAR).end();
    near.pattern(99).append(pattern);
    const varnelrun::Conversion expected = varnelrun::convert(near);
    ASSERT_EQ(expected.result.status, 0) << expected.result.err;
    ASSERT_EQ(smfevents::filter(expected.smf.tracks.at(1), 0x90, 0x9F).size(), 6u);

    SngComposer far;
    far.song(0).track(0).call(99, sngcomposer::FIRSTBAR).end();
    far.overrideentry(sngcomposer::patternentry(99), 0xFFFE);
    far.overrideentry(sngcomposer::ENDENTRY, 0xFFFF);
    Bytes file = far.build();
    const int32_t ofs = SngComposer::blockoffset(far.entries(), sngcomposer::patternentry(99));
    ASSERT_EQ(static_cast<size_t>(ofs) + 16, SongFile::LIMIT);
    file.resize(SongFile::LIMIT + 4096, 0);
    std::copy(pattern.bytes().begin(), pattern.bytes().end(), file.begin() + ofs);

    const varnelrun::Conversion beyond = varnelrun::convert(file);
    EXPECT_EQ(beyond.result.status, 0) << beyond.result.err;
    EXPECT_EQ(beyond.mid, expected.mid);
    expectsame(beyond, varnelrun::convert(padded(file, SongFile::LIMIT)), "ends at the bound");

    const varnelrun::Conversion cut = varnelrun::convert(padded(file, SongFile::LIMIT - 1));
    EXPECT_EQ(cut.result.status, 3);
    EXPECT_EQ(cut.result.out, expected.result.out);
    EXPECT_NE(
        cut.result.err.find(varnelrun::checkfailure("fread(event, sizeof(event), 1, sngf) == 1")),
        std::string::npos)
        << cut.result.err;
    EXPECT_FALSE(cut.written);
}

// A pipe or a FIFO given as the input (through /dev/stdin or by its name) is read like the same
// bytes in a file: the same report, status and MIDI file.
TEST(ConverterInput, APipeOrAFifoConvertsAsTheFileDoes) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("song.sng"), patternsong().build());
    const varnelrun::Conversion file = varnelrun::convert(patternsong());
    ASSERT_EQ(file.result.status, 0) << file.result.err;
    const std::string varnel = '\'' + testutil::program("varnel") + '\'';
    const std::string song = '\'' + dir.file("song.sng") + '\'';
    const std::string fifo = '\'' + dir.file("fifo") + '\'';
    const std::string out = '\'' + dir.file("out.mid") + '\'';
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string commandlines[] = {
        "cat " + song + " | " + varnel + " /dev/stdin " + out,
        "cat " + song + " > " + fifo + " & " + varnel + " " + fifo + " " + out,
    };
    for (const std::string& commandline : commandlines) {
        RunResult r = testutil::run({"/bin/sh", "-c", commandline});
        EXPECT_EQ(r.status, 0) << commandline << ": " << r.err;
        EXPECT_EQ(r.out, file.result.out) << commandline;
        EXPECT_EQ(r.err, file.result.err) << commandline;
        EXPECT_EQ(testutil::readfile(dir.file("out.mid")), file.mid) << commandline;
        ::unlink(dir.file("out.mid").c_str());
    }
}

// What a device or a folder given as the input leads to, as before the song file was taken in
// whole: only a file (or a device that reads like one) is converted.
TEST(ConverterInput, InputsThatAreNotFilesKeepTheirAnswers) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("song.sng"), patternsong().build());
    const std::string out = dir.file("out.mid");
    const std::string noheader =
        varnelrun::checkfailure("fread(&snghead, 1, sizeof(snghead), sngf) == sizeof(snghead)") +
        ", line ";
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::string err; // the beginning of the error stream
    } cases[] = {
        {{"varnel", "/dev/null", out}, 3, noheader},
        {{"varnel", dir.path(), out}, 3, noheader},
        // Endless, and no Korg file: taken in up to the bound only.
        {{"varnel", "/dev/zero", out}, 1, "/dev/zero is not a korg file\n"},
    };
    for (const Case& k : cases) {
        RunResult r = testutil::run(k.argv);
        EXPECT_EQ(r.status, k.status) << k.argv.back() << r.err;
        EXPECT_EQ(r.err.substr(0, k.err.size()), k.err) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(testutil::exists(out)) << k.argv.back();
    }
}

} // namespace
