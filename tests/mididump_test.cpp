// mididump: the listing of a small file line by line, and its command line.
#include "smfbytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>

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
                     "1 0 0 begintrack length=28 channel=-1\n"
                     "1 0 0 text type=3 kind=trackname text=\"Piano\"\n"
                     "1 0 0 tempo microseconds=500000\n"
                     "1 0 0 timesig numerator=4 denominator=4 clocks=24 thirtyseconds=8\n"
                     "1 0 0 endoftrack\n"
                     "1 0 0 endtrack\n"
                     "2 0 0 begintrack length=37 channel=-2\n"
                     "2 0 0 program channel=0 program=0 name=\"GrandPno\"\n"
                     "2 0 0 volume channel=0 value=100\n"
                     "2 0 0 noteon channel=0 note=60 velocity=64 name=\"c4\"\n"
                     "2 96 500 noteoff channel=0 note=60 velocity=64 name=\"c4\"\n"
                     "2 96 500 noteon channel=9 note=36 velocity=100 name=\"Bass Drum 1\"\n"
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
    EXPECT_EQ(r.err, "error: unexpected end of file\n");
    EXPECT_NE(r.out.find("2 0 0 begintrack length=37 channel=-2\n"), std::string::npos);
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
    EXPECT_EQ(r.out.rfind("usage: mididump FILE.mid\n", 0), 0u);

    const std::vector<std::vector<std::string>> bad = {
        {"mididump"}, {"mididump", "a.mid", "b.mid"}, {"mididump", "-x", "a.mid"}};
    for (const auto& argv : bad) {
        r = run(argv);
        EXPECT_EQ(r.status, 2) << argv.size();
        EXPECT_NE(r.err.find("usage: mididump FILE.mid"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
