// midicopy and midimerge over the shared corpus of real MIDI files: two independent readers
// (mido and midicsv) must see in each copy the input's events at the input's ticks, and in each
// merge the events of mido's merge of the input's tracks; broken files must never crash, hang
// or leave output behind.
#include "midivarlen.h"
#include "testutil.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::run;

namespace {

std::string basename(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Real files that a tool refuses (exit status 1, no output), and why.
struct Refusal {
    bool copy;
    bool merge;
    const char* why;
};
const std::map<std::string, Refusal> REFUSED = {
    {"gh-jazz-non-midi-track.mid",
     {true, true,
      "an unknown chunk before the track: missing midi track MTrk (as mido and midicsv)"}},
    {"gh-shky-0xf7-endofexclusive.mid",
     {true, true, "an F7 escape event without a closing F7: end of sysex not found"}},
};

// Files whose copy and merge the reference readers cannot judge: both take the header's track
// count 65535 as signed and read no track at all. The copy is checked against the input, the
// merge against the tracks' own end times.
const char MANYTRACKS[] = "gh-shky-empty-65535-tracks.mid";

// The largest end time of the tracks of a file whose tracks hold only an end of track.
uint32_t latestendoftrack(const Bytes& file) {
    uint32_t latest = 0;
    for (size_t pos = 14; pos + 8 <= file.size();) {
        uint32_t length = (uint32_t(file[pos + 4]) << 24) | (file[pos + 5] << 16) |
                          (file[pos + 6] << 8) | file[pos + 7];
        const size_t present = std::min<size_t>(length, file.size() - pos - 8);
        const uint32_t delta =
            tobrin::decodevarlen(file.data() + pos + 8, static_cast<uint32_t>(present)).value();
        latest = std::max(latest, delta);
        pos += 8 + length;
    }
    return latest;
}

TEST(ToolCorpus, RealFilesAreCopiedAndMergedAsTheReferenceReadersSeeThem) {
    testutil::TempDir dir;
    std::ofstream manifest(dir.file("manifest"));
    int pairs = 0;
    for (const std::string& input : testutil::corpusfiles("real")) {
        const std::string name = basename(input);
        auto refused = REFUSED.find(name);
        for (const char* tool : {"midicopy", "midimerge"}) {
            const bool merge = std::string(tool) == "midimerge";
            const std::string out = dir.file(name + "." + tool);
            testutil::RunResult r = run({tool, input, out});
            if (refused != REFUSED.end() &&
                (merge ? refused->second.merge : refused->second.copy)) {
                EXPECT_EQ(r.status, 1) << tool << " " << name << ": " << refused->second.why;
                EXPECT_FALSE(testutil::exists(out)) << tool << " " << name;
                continue;
            }
            ASSERT_EQ(r.status, 0) << tool << " " << name << ": " << r.err;
            // A copy of the copy, and a merge of the merge, change nothing.
            testutil::RunResult again = run({tool, out, out + ".again"});
            EXPECT_EQ(again.status, 0) << tool << " of the output of " << name << ": " << again.err;
            EXPECT_TRUE(testutil::readfile(out) == testutil::readfile(out + ".again"))
                << tool << " of the output of " << name << " differs from it";
            if (!merge && name == MANYTRACKS) {
                // Every track holds only its end of track, which the copy writes as it was.
                EXPECT_TRUE(testutil::readfile(out) == testutil::readfile(input));
                continue;
            }
            if (merge && name == MANYTRACKS) {
                uint32_t end = latestendoftrack(testutil::readfile(input));
                ASSERT_EQ(end, 0xF000u) << "the corpus file changed";
                EXPECT_EQ(testutil::hexstring(testutil::readfile(out)),
                          "4D 54 68 64 00 00 00 06 00 00 00 01 01 E0 "
                          "4D 54 72 6B 00 00 00 06 83 E0 00 FF 2F 00");
                continue;
            }
            manifest << (merge ? "merge" : "copy") << '\t' << input << '\t' << out << '\n';
            ++pairs;
        }
    }
    manifest.close();
    ASSERT_GT(pairs, 400) << "the corpus of real files is missing";
    testutil::RunResult judged =
        run({"/usr/bin/python3", testutil::sourcedir() + "/tests/support/midicompare.py",
             dir.file("manifest")});
    std::istringstream lines(judged.out);
    int ok = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("ok ", 0) == 0)
            ++ok;
        else
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(judged.status, 0) << judged.err;
    EXPECT_EQ(ok, pairs) << judged.err;
}

TEST(ToolCorpus, BrokenFilesNeverCrashHangOrLeaveOutputBehind) {
    for (const char* folder : {"malformed", "derived"}) {
        const std::vector<std::string> inputs = testutil::corpusfiles(folder);
        // A corpus that is not there must not pass for one in which every file behaved.
        ASSERT_GT(inputs.size(), 10u)
            << "no corpus files in " << testutil::corpusdir() << "/" << folder;
        for (const std::string& input : inputs) {
            for (const char* tool : {"midicopy", "midimerge"}) {
                testutil::TempDir dir;
                const std::string out = dir.file("out.mid");
                testutil::RunResult r = run({tool, input, out});
                const std::string what = std::string(tool) + " " + basename(input);
                ASSERT_TRUE(r.status == 0 || r.status == 1) << what << ": " << r.status << r.err;
                if (r.status == 0) {
                    // What was written reads whole again.
                    EXPECT_EQ(run({"midicopy", out, dir.file("again.mid")}).status, 0) << what;
                } else {
                    EXPECT_FALSE(r.err.empty()) << what;
                    // Nothing at all: the temporary file (a name with a leading dot) counts too.
                    EXPECT_TRUE(testutil::listfiles(dir.path()).empty())
                        << what << " left a file behind";
                }
            }
        }
    }
}

// Both tests over the corpus fail, rather than pass with nothing read, when the corpus is
// missing: this program run again on an empty folder as the corpus.
TEST(ToolCorpus, AMissingCorpusFailsTheTests) {
    testutil::TempDir empty;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    for (const char* test :
         {"ToolCorpus.BrokenFilesNeverCrashHangOrLeaveOutputBehind",
          "ToolCorpus.RealFilesAreCopiedAndMergedAsTheReferenceReadersSeeThem"}) {
        testutil::RunResult r = run({"/usr/bin/env", "TOBRIN_CORPUS_DIR=" + empty.path(), self,
                                     std::string("--gtest_filter=") + test});
        EXPECT_EQ(r.status, 1) << test << ": " << r.out << r.err;
        EXPECT_NE(r.out.find("[  FAILED  ] " + std::string(test)), std::string::npos) << r.out;
    }
}

} // namespace
