// mididump: the listing of a small file line by line, the times at which events play (the
// tempo map of a format 1 file, each track's own in format 2; mido judges the demo song and the
// real songs of the corpus), the events as stored (--raw), and its command line.
#include "smfbytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using testutil::run;
using testutil::TempDir;

namespace {

testutil::Bytes smallfile() {
    return testutil::smf(1, 96,
                         {"00 FF 03 05 50 69 61 6E 6F" // track name "Piano"
                          "  00 FF 51 03 07 A1 20"     // tempo 500000
                          "  00 FF 58 04 04 02 18 08"  // 4/4
                          "  00 FF 2F 00",
                          "00 C0 00  00 B0 07 64  00 90 3C 40"
                          "  60 80 3C 40  00 99 24 64" // a beat later, a drum note
                          "  00 F0 05 7E 7F 09 01 F7"  // GM System On
                          "  00 F0 03 01 02 F7  00 FF 2F 00"});
}

TEST(MidiDump, ListsEveryEvent) {
    TempDir dir;
    std::string name = dir.file("small.mid");
    testutil::writefile(name, smallfile());
    testutil::RunResult r = run({"mididump", name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "- - - header format=1 tracks=2 division=96\n"
                     "1 0 0 begintrack length=28 channel=none\n"
                     "1 0 0 text type=3 kind=trackname text=\"Piano\"\n"
                     "1 0 0 tempo microseconds=500000\n"
                     "1 0 0 timesig numerator=4 denominator=4 clocks=24 thirtyseconds=8\n"
                     "1 0 0 endoftrack\n"
                     "1 0 0 endtrack\n"
                     "2 0 0 begintrack length=37 channel=several\n"
                     "2 0 0 program channel=1 program=0 name=\"GrandPno\"\n"
                     "2 0 0 volume channel=1 value=100\n"
                     "2 0 0 noteon channel=1 note=60 velocity=64 name=\"c4\"\n"
                     "2 96 500 noteoff channel=1 note=60 velocity=64 name=\"c4\"\n"
                     "2 96 500 noteon channel=10 note=36 velocity=100 name=\"Bass Drum 1\"\n"
                     "2 96 500 gmon\n"
                     "2 96 500 sysex length=3 data=01 02 F7\n"
                     "2 96 500 endoftrack\n"
                     "2 96 500 endtrack\n"
                     "- - - endoffile\n");
}

TEST(MidiDump, StoppedReadFails) {
    TempDir dir;
    std::string name = dir.file("cut.mid");
    testutil::Bytes file = smallfile();
    file.resize(file.size() - 3);
    testutil::writefile(name, file);
    testutil::RunResult r = run({"mididump", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mididump: " + name + ": unexpected end of file\n");
    EXPECT_NE(r.out.find("2 0 0 begintrack length=37 channel=several\n"), std::string::npos);
    EXPECT_EQ(r.out.find("endoffile"), std::string::npos);
}

TEST(MidiDump, CommandLine) {
    TempDir dir;
    std::string missing = dir.file("none.mid");
    testutil::RunResult r = run({"mididump", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mididump: " + missing + ": No such file or directory\n");
    EXPECT_EQ(r.out, "");

    r = run({"mididump", "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("mididump (") + MidiFile::version() + ")\n");

    r = run({"mididump", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: mididump [-r] FILE.mid\n", 0), 0u);

    const struct {
        std::vector<std::string> argv;
        const char* problem;
    } bad[] = {{{"mididump"}, "missing file operand"},
               {{"mididump", "a.mid", "b.mid"}, "extra operand 'b.mid'"},
               {{"mididump", "-x", "a.mid"}, "unknown option -x"}};
    for (const auto& k : bad) {
        r = run(k.argv);
        EXPECT_EQ(r.status, 2) << k.problem;
        EXPECT_EQ(r.err, std::string("mididump: ") + k.problem + "\nTry 'mididump --help'.\n");
        EXPECT_EQ(r.out, "");
    }
}

// Tempo changes in track 1 rule the notes of track 2: 500000 microseconds a beat up to tick 96,
// 250000 up to 192, then 1000000. The delta from tick 144 to 288 spans the change at 192.
TEST(MidiDump, TracksPlayAtTheTempoMapOfTheWholeFile) {
    TempDir dir;
    std::string name = dir.file("tempi.mid");
    testutil::writefile(name, testutil::smf(1, 96,
                                            {"00 FF 51 03 07 A1 20"   // 500000
                                             "  60 FF 51 03 03 D0 90" // tick 96: 250000
                                             "  60 FF 51 03 0F 42 40" // tick 192: 1000000
                                             "  00 FF 2F 00",
                                             "00 90 3C 40  30 80 3C 40"      // ticks 0 and 48
                                             "  30 90 3E 40  30 80 3E 40"    // 96 and 144
                                             "  81 10 90 40 40  60 80 40 40" // 288 and 384
                                             "  00 FF 2F 00"}));
    testutil::RunResult r = run({"mididump", name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "- - - header format=1 tracks=2 division=96\n"
                     "1 0 0 begintrack length=25 channel=none\n"
                     "1 0 0 tempo microseconds=500000\n"
                     "1 96 500 tempo microseconds=250000\n"
                     "1 192 750 tempo microseconds=1000000\n"
                     "1 192 750 endoftrack\n"
                     "1 192 750 endtrack\n"
                     "2 0 0 begintrack length=29 channel=1\n"
                     "2 0 0 noteon channel=1 note=60 velocity=64 name=\"c4\"\n"
                     "2 48 250 noteoff channel=1 note=60 velocity=64 name=\"c4\"\n"
                     "2 96 500 noteon channel=1 note=62 velocity=64 name=\"d4\"\n"
                     "2 144 625 noteoff channel=1 note=62 velocity=64 name=\"d4\"\n"
                     "2 288 1750 noteon channel=1 note=64 velocity=64 name=\"e4\"\n"
                     "2 384 2750 noteoff channel=1 note=64 velocity=64 name=\"e4\"\n"
                     "2 384 2750 endoftrack\n"
                     "2 384 2750 endtrack\n"
                     "- - - endoffile\n");
}

// "TRACK TICK MS" of every note-on line of the listing.
std::vector<std::string> noteontimes(const std::string& listing) {
    std::vector<std::string> times;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string track, tick, ms, kind;
        fields >> track >> tick >> ms >> kind;
        if (kind == "noteon") times.push_back(track + " " + tick + " " + ms);
    }
    return times;
}

TEST(MidiDump, EachFormatKeepsItsOwnTempi) {
    struct Case {
        const char* what;
        uint16_t format;
        std::vector<std::string> tracks;
        std::vector<std::string> times; // of the note-ons
    };
    const std::string note = "00 90 3C 40  60 90 3E 40  00 FF 2F 00"; // at ticks 0 and 96
    const Case cases[] = {
        {"a tempo in the last track rules the tracks before it",
         1,
         {note, note, "00 FF 51 03 03 D0 90  00 FF 2F 00"},
         {"1 0 0", "1 96 250", "2 0 0", "2 96 250"}},
        {"of tempo events at one tick the later track's counts",
         1,
         {"00 FF 51 03 03 D0 90" + note, "00 FF 51 03 0F 42 40  00 FF 2F 00", note},
         {"1 0 0", "1 96 1000", "3 0 0", "3 96 1000"}},
        {"each track of a format 2 file starts at 500000 with its own tempi",
         2,
         {"00 FF 51 03 0F 42 40" + note, note},
         {"1 0 0", "1 96 1000", "2 0 0", "2 96 500"}},
        {"a format 0 file follows its track",
         0,
         {"00 90 3C 40  60 FF 51 03 03 D0 90  00 90 3E 40  60 90 40 40  00 FF 2F 00"},
         {"1 0 0", "1 96 500", "1 192 750"}},
    };
    TempDir dir;
    for (const Case& k : cases) {
        std::string name = dir.file("tempi.mid");
        testutil::writefile(name, testutil::smf(k.format, 96, k.tracks));
        testutil::RunResult r = run({"mididump", name});
        EXPECT_EQ(r.status, 0) << k.what << ": " << r.err;
        EXPECT_EQ(noteontimes(r.out), k.times) << k.what;
    }
}

// A division in the SMPTE form times every tick alike, whatever the tempo events say: at 25
// frames of 40 ticks a second a tick is a millisecond, in every format and after midimerge has
// made a format 0 file of a format 1 file.
TEST(MidiDump, SmpteTicksAreRealTimeInEveryFormat) {
    const uint16_t division = 0xE728;
    // Notes at ticks 0 and 4283, after a tempo of 250000 that must not count.
    const std::string notes = "00 FF 51 03 03 D0 90  00 90 3C 40  A1 3B 90 3E 40  00 FF 2F 00";
    struct Case {
        const char* what;
        uint16_t format;
        std::vector<std::string> tracks;
        bool merged;
        std::vector<std::string> times;
    };
    const Case cases[] = {
        {"format 0", 0, {notes}, false, {"1 0 0", "1 4283 4283"}},
        {"format 1", 1, {"00 FF 2F 00", notes}, false, {"2 0 0", "2 4283 4283"}},
        {"format 2", 2, {notes, notes}, false, {"1 0 0", "1 4283 4283", "2 0 0", "2 4283 4283"}},
        {"format 1 merged", 1, {"00 FF 2F 00", notes}, true, {"1 0 0", "1 4283 4283"}},
    };
    TempDir dir;
    for (const Case& k : cases) {
        const std::string name = dir.file("smpte.mid"), merged = dir.file("merged.mid");
        testutil::writefile(name, testutil::smf(k.format, division, k.tracks));
        if (k.merged) {
            testutil::RunResult m = run({"midimerge", name, merged});
            ASSERT_EQ(m.status, 0) << k.what << ": " << m.err;
        }
        testutil::RunResult r = run({"mididump", k.merged ? merged : name});
        EXPECT_EQ(r.status, 0) << k.what << ": " << r.err;
        EXPECT_EQ(noteontimes(r.out), k.times) << k.what;
    }
}

// The latest time in a listing: when its last event plays.
long lastmillis(const std::string& listing) {
    long last = -1;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string track, tick, ms;
        fields >> track >> tick >> ms;
        if (ms != "-") last = std::max(last, std::stol(ms));
    }
    return last;
}

// mido's length of each song, in milliseconds, one "FILE LENGTH" line each; "-" for a file
// that mido rejects or a format 2 file, which has no one length.
const char MIDOLENGTHS[] = R"(
import sys, mido
for path in sys.argv[1:]:
    try:
        mid = mido.MidiFile(path)
        print(path, '-' if mid.type == 2 else '%.3f' % (mid.length * 1000))
    except Exception:
        print(path, '-')
)";

std::map<std::string, double> midolengths(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", MIDOLENGTHS};
    argv.insert(argv.end(), files.begin(), files.end());
    testutil::RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, double> lengths;
    std::istringstream lines(r.out);
    for (std::string path, length; lines >> path >> length;)
        if (length != "-") lengths[path] = std::strtod(length.c_str(), nullptr);
    return lengths;
}

// The demo song's last event plays when mido says the song ends (16.79 s; mido counts in
// seconds as floating point, the listing in whole milliseconds).
TEST(MidiDump, TheDemoEndsWhenMidoSaysItEnds) {
    TempDir dir;
    const std::string mid = dir.file("demo.mid");
    ASSERT_EQ(run({"varnel", testutil::sourcedir() + "/examples/demo.sng", mid}).status, 0);
    testutil::RunResult listing = run({"mididump", mid});
    ASSERT_EQ(listing.status, 0) << listing.err;
    const std::map<std::string, double> mido = midolengths({mid});
    ASSERT_EQ(mido.count(mid), 1u);
    EXPECT_GT(mido.at(mid), 16000.0);
    EXPECT_NEAR(static_cast<double>(lastmillis(listing.out)), mido.at(mid), 1.0);
}

// So do the real songs of the corpus, format 0 and 1, whichever tracks hold their tempi.
TEST(MidiDump, RealSongsEndWhenMidoSaysTheyEnd) {
    const std::vector<std::string> files = testutil::corpusfiles("real");
    const std::map<std::string, double> mido = midolengths(files);
    ASSERT_GT(mido.size(), 200u) << "the corpus of real files is missing";
    // mido takes a header's track count as a signed number, so it reads none of the 65,535
    // tracks of this file (a length of 0), where the listing has them all.
    const std::string unreadbymido = "gh-shky-empty-65535-tracks.mid";
    for (const auto& [path, length] : mido) {
        if (path.size() >= unreadbymido.size() &&
            path.compare(path.size() - unreadbymido.size(), unreadbymido.size(), unreadbymido) == 0)
            continue;
        testutil::RunResult listing = run({"mididump", path});
        EXPECT_NEAR(static_cast<double>(lastmillis(listing.out)), length, 1.0) << path;
    }
}

// --raw: the status bytes as the file holds them (or leaves them to running status), a note-on
// of velocity 0 as a note-on, a reset as its bytes; without it the reader's view.
TEST(MidiDump, RawShowsTheEventsAsStored) {
    TempDir dir;
    std::string name = dir.file("raw.mid");
    testutil::writefile(name, testutil::smf(0, 96,
                                            {"00 90 3C 40  60 3C 00" // a note-on of velocity 0
                                             "  00 80 3E 10  00 B0 07 64  00 C9 05"
                                             "  00 F0 05 7E 7F 09 01 F7" // GM System On
                                             "  00 FF 2F 00"}));
    struct Case {
        std::vector<std::string> options;
        std::string events;
    };
    const Case cases[] = {
        {{"--raw"},
         "1 0 0 noteon channel=1 status=0x90 data=3C 40\n"
         "1 96 500 noteon channel=1 runningstatus=0x90 data=3C 00\n"
         "1 96 500 noteoff channel=1 status=0x80 data=3E 10\n"
         "1 96 500 control channel=1 status=0xB0 data=07 64\n"
         "1 96 500 program channel=10 status=0xC9 data=05\n"
         "1 96 500 sysex length=5 data=7E 7F 09 01 F7\n"},
        {{},
         "1 0 0 noteon channel=1 note=60 velocity=64 name=\"c4\"\n"
         "1 96 500 noteoff channel=1 note=60 velocity=0 name=\"c4\"\n"
         "1 96 500 noteoff channel=1 note=62 velocity=16 name=\"d4\"\n"
         "1 96 500 volume channel=1 value=100\n"
         "1 96 500 program channel=10 program=5 name=\"5\"\n"
         "1 96 500 gmon\n"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> argv = {"mididump"};
        argv.insert(argv.end(), k.options.begin(), k.options.end());
        argv.push_back(name);
        testutil::RunResult r = run(argv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "- - - header format=0 tracks=1 division=96\n"
                         "1 0 0 begintrack length=30 channel=several\n" +
                             k.events +
                             "1 96 500 endoftrack\n"
                             "1 96 500 endtrack\n"
                             "- - - endoffile\n");
    }
}

} // namespace
