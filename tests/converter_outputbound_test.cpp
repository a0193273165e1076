// The bound of one song's output: a song whose pattern calls write its bars again at every
// level of nesting can ask for far more MIDI than any disk holds. A conversion that would pass
// the bound writes nothing, keeps an existing output as it was and fails with a message naming
// the song and the bound; varnel --all takes another bound with --max-size.
#include "sngcomposer.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using sngcomposer::SngComposer;
using testutil::Bytes;
using testutil::RunResult;
using testutil::TempDir;

namespace {

// Pattern 0's bar calls itself and holds `kept` control changes inside its bar, which each of
// the eight levels of the nesting writes (four bytes each: a delta of one byte, and a status
// that never runs on); each of the track's `bars` bars calls it. About 32 x kept x bars bytes.
void addrunaway(SngComposer& sng, int song, int bars, int kept) {
    sngcomposer::Events& pattern = sng.pattern(0);
    if (pattern.count() == 0) {
        pattern.bar(4, 4, sngcomposer::FIRSTBAR, 0);
        for (int i = 0; i < kept; ++i) pattern.control(i % 384, 7, i % 128);
        pattern.end();
    }
    sngcomposer::Events& track = sng.song(song).name("RUNAWAY").track(0);
    for (int b = 0; b < bars; ++b) track.call(0, sngcomposer::FIRSTBAR);
    track.end();
}

RunResult varnel(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"varnel"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(argv);
}

std::string lastline(const std::string& text) {
    const std::string::size_type end = text.empty() ? 0 : text.size() - 1;
    const std::string::size_type start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

// About 96 MB of MIDI asked for: past the single-song form's bound of 64 MiB. The old output is
// kept byte for byte and nothing else is left in the folder.
TEST(OutputBound, ASongPastTheBoundWritesNothingAndKeepsTheOldFile) {
    TempDir dir;
    SngComposer sng;
    addrunaway(sng, 0, 3000, 998);
    testutil::writefile(dir.file("song.sng"), sng.build());
    const Bytes old = testutil::hex("4D 54 68 64 00 00 00 06 00 01 00 00 00 60");
    testutil::writefile(dir.file("song.mid"), old);
    const RunResult r = varnel({dir.file("song.sng"), dir.file("song.mid")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastline(r.err), dir.file("song.mid") +
                                   ": song 0 would take more than 64 MiB of MIDI, the bound of "
                                   "one song's output; not written\n");
    EXPECT_EQ(testutil::readfile(dir.file("song.mid")), old);
    EXPECT_EQ(testutil::listentries(dir.path()), (std::vector<std::string>{"song.mid", "song.sng"}));
}

// --max-size sets the bound of every song of the run, in MiB: a song under it converts as the
// single-song form converts it, one past it fails with the bound's message as its reason, and
// the run goes on. A bound of exactly the file's size takes it; one byte less does not (the
// library's tests hold that edge; here the sizes stand well apart).
TEST(OutputBound, AllSongsTakeTheBoundOfMaxSize) {
    TempDir dir;
    SngComposer sng;
    addrunaway(sng, 0, 20, 998);  // about 0.6 MiB
    addrunaway(sng, 1, 200, 998); // about 6 MiB
    const std::string input = dir.file("runaway.sng");
    testutil::writefile(input, sng.build());
    const std::string out = dir.file("out");
    const RunResult r = varnel({"--all", "--max-size", "1", input, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, input + " song 0 'RUNAWAY' -> " + out + "/runaway-0-RUNAWAY.mid\n" + input +
                         " song 1 'RUNAWAY': " + out +
                         "/runaway-1-RUNAWAY.mid: song 1 would take more than 1 MiB of MIDI, the "
                         "bound of one song's output; not written\n");
    EXPECT_EQ(testutil::listentries(out), std::vector<std::string>{"runaway-0-RUNAWAY.mid"});
    const RunResult single = varnel({"-song", "0", input, dir.file("single.mid")});
    EXPECT_EQ(single.status, 0);
    EXPECT_EQ(testutil::readfile(out + "/runaway-0-RUNAWAY.mid"),
              testutil::readfile(dir.file("single.mid")));

    const RunResult wider = varnel({"--all", "--max-size=7", input, out});
    EXPECT_EQ(wider.status, 0) << wider.err;
    EXPECT_EQ(testutil::listentries(out),
              (std::vector<std::string>{"runaway-0-RUNAWAY.mid", "runaway-1-RUNAWAY.mid"}));
}

TEST(OutputBound, MaxSizeTakesAWholeNumberOfMiBFrom1To2048) {
    TempDir dir;
    for (const char* value : {"0", "2049", "-1", "1x", "", "99999999999"}) {
        const RunResult r = varnel({"--all", "--max-size", value, "x.sng", dir.file("out")});
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_EQ(r.err, std::string("varnel: --max-size ") + value +
                             ": give a number of MiB from 1 to 2048\nTry 'varnel --all --help'.\n")
            << value;
    }
    const RunResult missing = varnel({"--all", "x.sng", dir.file("out"), "--max-size"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "varnel: option --max-size needs a value\nTry 'varnel --all --help'.\n");
}

} // namespace
