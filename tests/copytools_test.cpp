// The midicopy and midimerge commands: arguments, exit statuses, messages, and what they write.
#include "smfbytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::hexstring;
using testutil::run;
using testutil::RunResult;
using testutil::smf;

namespace {

// Tests that loop over this list hold both commands to the same argument checks, exit statuses and
// wording.
const char* const TOOLS[] = {"midicopy", "midimerge"};

// Two tracks: channel 1 (0 in the file) and channel 2 (1 in the file).
Bytes twotracks() {
    // In ticks, the first note lasts from 0 to 96 (60 in hex) and the second from 48 to 96, so
    // both end together. The expected bytes further down depend on these times.
    return smf(1, 96,
               {"00 90 3C 40 60 80 3C 00 00 FF 2F 00", "30 91 40 40 30 81 40 00 00 FF 2F 00"});
}

TEST(CopyTools, BadArgumentsExitWith2AndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The test makes none of the files named here. Status 2, rather than the 1 of a failed run,
    // shows that the arguments are judged before a file is opened. Both spellings of an option,
    // with a space and with an equals sign, are covered.
    const Case cases[] = {
        {{}, "give one input file and one output file"},
        {{"in.mid"}, "give one input file and one output file"},
        {{"a.mid", "b.mid", "c.mid"}, "give one input file and one output file"},
        {{"--loud", "a.mid", "b.mid"}, "unknown option --loud"},
        {{"--map"}, "--map needs a value"},
        {{"--map", "0=1", "a.mid", "b.mid"}, "from 1 to 16"},
        {{"--map", "1=17", "a.mid", "b.mid"}, "from 1 to 16"},
        {{"--map", "1", "a.mid", "b.mid"}, "FROM=TO"},
        {{"--drop", "x", "a.mid", "b.mid"}, "from 1 to 16"},
        {{"--drop=0", "a.mid", "b.mid"}, "from 1 to 16"},
    };
    for (const char* tool : TOOLS) {
        for (const Case& k : cases) {
            std::vector<std::string> argv = {tool};
            argv.insert(argv.end(), k.args.begin(), k.args.end());
            RunResult r = run(argv);
            EXPECT_EQ(r.status, 2) << tool << " " << k.message;
            EXPECT_NE(r.err.find(k.message), std::string::npos) << tool << ": " << r.err;
        }
    }
}

TEST(CopyTools, HelpAndVersion) {
    for (const char* tool : TOOLS) {
        RunResult help = run({tool, "--help"});
        EXPECT_EQ(help.status, 0);
        // The help is expected on standard output, since it was asked for, whereas the usage
        // errors above are looked for on standard error.
        EXPECT_NE(help.out.find(std::string("usage: ") + tool), std::string::npos);
        EXPECT_NE(help.out.find("numbered 1 to 16"), std::string::npos);
        RunResult version = run({tool, "--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_NE(version.out.find(MidiFile::version()), std::string::npos) << version.out;
    }
}

// Channels on the command line count from 1: --map 1=10 moves the file's channel 0 to 9.
TEST(CopyTools, ChannelsAreMovedAndDroppedCountingFromOne) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), twotracks());
    // Channel 2 is dropped, so the second track keeps only its end of track, which takes over the
    // two delta times of 30 as 60. The track itself stays, and the header still counts two.
    RunResult copy =
        run({"midicopy", "--map", "1=10", "--drop=2", dir.file("in.mid"), dir.file("copy.mid")});
    EXPECT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(hexstring(testutil::readfile(dir.file("copy.mid"))),
              hexstring(smf(1, 96, {"00 99 3C 40 60 3C 00 00 FF 2F 00", "60 FF 2F 00"})));
    // Only the first equals sign ends the option name; the value is 2=1. Both notes then share
    // status 90, which is written once, and the two note-offs at 60 come out in track order with a
    // delta time of 0 between them.
    RunResult merge = run({"midimerge", "--map=2=1", dir.file("in.mid"), dir.file("merge.mid")});
    EXPECT_EQ(merge.status, 0) << merge.err;
    EXPECT_EQ(hexstring(testutil::readfile(dir.file("merge.mid"))),
              hexstring(smf(0, 96, {"00 90 3C 40 30 40 40 30 3C 00 00 40 00 00 FF 2F 00"})));
}

TEST(CopyTools, SameFileIsRefusedAndLeftAlone) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), twotracks());
    // The link has another path but leads to the input, so comparing the names alone would not be
    // enough to refuse it.
    ASSERT_EQ(::symlink(dir.file("in.mid").c_str(), dir.file("link.mid").c_str()), 0);
    for (const char* tool : TOOLS) {
        for (const char* out : {"in.mid", "link.mid"}) {
            RunResult r = run({tool, dir.file("in.mid"), dir.file(out)});
            EXPECT_EQ(r.status, 2) << tool << " " << out;
            EXPECT_NE(r.err.find("are the same file"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(testutil::readfile(dir.file("in.mid")) == twotracks());
    }
}

// A failed run writes nothing and keeps an existing output as it was.
TEST(CopyTools, FailedRunsLeaveNoOutputAndKeepAnExistingOne) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("broken.mid"), smf(0, 96, {"00 90 3C 40 10 F1"}));
    testutil::writefile(dir.file("good.mid"), twotracks());
    const Bytes old = {'o', 'l', 'd'};
    struct Case {
        std::string in, out;
        const char* message;
    };
    // The cases fail at different stages: opening the input, parsing it after a good event,
    // opening the output, and writing to it. On Linux, /dev/full accepts the open and fails writes
    // as if the disk were full.
    const Case cases[] = {
        {dir.file("missing.mid"), dir.file("out.mid"), "No such file or directory"},
        {dir.file("broken.mid"), dir.file("out.mid"), "unexpected command byte F1"},
        {dir.file("good.mid"), dir.file("nofolder/out.mid"), "No such file or directory"},
        {dir.file("good.mid"), dir.path(), "Is a directory"},
        {dir.file("good.mid"), "/dev/full", "/dev/full: write error (maybe disk full)\n"},
    };
    for (const char* tool : TOOLS) {
        for (const Case& k : cases) {
            // The old content is put back before each run, so damage done by one case cannot show
            // up as the failure of another.
            testutil::writefile(dir.file("out.mid"), old);
            RunResult r = run({tool, k.in, k.out});
            EXPECT_EQ(r.status, 1) << tool << " " << k.in << " " << k.out;
            EXPECT_NE(r.err.find(k.message), std::string::npos) << tool << ": " << r.err;
            // Each failure is told once, in one line naming the program and the file, the
            // reader's reports too.
            EXPECT_EQ(r.err.find(k.message), r.err.rfind(k.message)) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            // With a start position of 0, rfind can match only at the beginning, so this checks
            // that the message starts with the program's name.
            EXPECT_EQ(r.err.rfind(std::string(tool) + ": ", 0), 0u) << r.err;
            EXPECT_TRUE(testutil::readfile(dir.file("out.mid")) == old) << tool << " " << k.in;
        }
        // Only the files the test made are there: no temporary file was left.
        EXPECT_EQ(testutil::listfiles(dir.path()).size(), 3u);
    }
}

// The tracks of a format 2 file are sequences of their own: merged as if they started
// together, with a warning naming the file; formats 0 and 1 merge without a word, and midicopy
// copies format 2 as it is.
TEST(CopyTools, MergeOfFormat2SaysHowItMergesTheSequences) {
    testutil::TempDir dir;
    const std::string warning = "midimerge: " + dir.file("in.mid") +
                                ": warning: format 2 holds independent sequences; they are "
                                "merged as if they started together\n";
    // As the writer writes them: note-offs as note-ons of velocity 0, under running status.
    const std::vector<std::string> tracks = {"00 90 3C 40 60 3C 00 00 FF 2F 00",
                                             "30 91 40 40 30 40 00 00 FF 2F 00"};
    // At 60 both notes end. The first track's event comes first, and it needs its status 90 again
    // because the 91 of the other track came in between.
    const Bytes merged =
        smf(0, 96, {"00 90 3C 40 30 91 40 40 30 90 3C 00 00 91 40 00 00 FF 2F 00"});
    // Format 2 has to come last: the midicopy run after the loop reads the in.mid that this leaves
    // behind.
    for (uint16_t format : {1, 2}) {
        testutil::writefile(dir.file("in.mid"), smf(format, 96, tracks));
        RunResult r = run({"midimerge", dir.file("in.mid"), dir.file("out.mid")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, format == 2 ? warning : "") << format;
        EXPECT_EQ(hexstring(testutil::readfile(dir.file("out.mid"))), hexstring(merged)) << format;
    }
    RunResult copy = run({"midicopy", dir.file("in.mid"), dir.file("copy.mid")});
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(copy.err, "");
    EXPECT_EQ(hexstring(testutil::readfile(dir.file("copy.mid"))), hexstring(smf(2, 96, tracks)));
}

TEST(CopyTools, MergeOfAHeaderWithoutTracksSaysSo) {
    testutil::TempDir dir;
    // The header is complete but its track count is 0. That is a failed run with status 1, not an
    // empty merge, and no output file may appear.
    testutil::writefile(dir.file("in.mid"), testutil::mthd(1, 0, 96));
    RunResult r = run({"midimerge", dir.file("in.mid"), dir.file("out.mid")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("announces no track"), std::string::npos) << r.err;
    EXPECT_FALSE(testutil::exists(dir.file("out.mid")));
}

} // namespace
