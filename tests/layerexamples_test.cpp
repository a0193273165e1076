// The layer's three examples (examples/notetimes.cpp, transpose.cpp, jointracks.cpp) beside
// the same jobs in mido (examples/mido/*.py), on the demo song and every real file of the
// corpus: the notes' starts in seconds agree within a millisecond, and the files written hold
// the events mido's hold (both read back by mido, tests/midoevents.py). Where mido refuses a
// file or a job, it is not compared; the counts of compared files are checked.
#include "testutil.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using testutil::run;
using testutil::TempDir;

namespace {

const char PYTHON[] = "/usr/bin/python3";

// What one run of a mido program printed, and whether it ended normally.
struct MidoRun {
    std::string out;
    bool ok = false;
    std::string reason; // why not
};

// The mido program run for each argument list, in one process (tests/midojobs.py).
std::vector<MidoRun> midojobs(const std::string& name, const std::vector<std::vector<std::string>>& jobs,
                              const TempDir& dir) {
    const std::string listing = dir.file(name + ".jobs");
    {
        std::ofstream f(listing);
        for (const auto& args : jobs) {
            for (size_t i = 0; i < args.size(); ++i) f << (i ? "\t" : "") << args[i];
            f << "\n";
        }
    }
    testutil::RunResult r =
        run({PYTHON, testutil::sourcedir() + "/tests/midojobs.py",
             testutil::sourcedir() + "/examples/mido/" + name + ".py", listing});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<MidoRun> runs;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("=== ", 0) == 0) {
            runs.emplace_back();
        } else if (line.rfind("--- ", 0) == 0 && !runs.empty()) {
            runs.back().ok = line == "--- 0";
            if (line.size() > 6) runs.back().reason = line.substr(6);
        } else if (!runs.empty()) {
            runs.back().out += line + "\n";
        }
    }
    EXPECT_EQ(runs.size(), jobs.size());
    return runs;
}

// mido's reading of each file (tests/midoevents.py), by file, without the "=== FILE" line.
std::map<std::string, std::string> midoevents(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {PYTHON, testutil::sourcedir() + "/tests/midoevents.py"};
    argv.insert(argv.end(), files.begin(), files.end());
    testutil::RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> events;
    std::istringstream in(r.out);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("=== ", 0) == 0)
            current = line.substr(4);
        else
            events[current] += line + "\n";
    }
    return events;
}

// The one real file that mido reads and the library's reader stops in (readercorpus_test
// names it too): an F7 escape event without a closing F7, whose data the reader runs to an F7
// that is not in the track. The example says so, and writes nothing.
bool readerstops(const std::string& path) {
    return path.substr(path.rfind('/') + 1) == "gh-shky-0xf7-endofexclusive.mid";
}

void expectstops(const testutil::RunResult& r, const std::string& path) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path + ": end of sysex not found at byte 23\n");
    EXPECT_EQ(r.out, "");
}

// The demo song, converted, and every real file of the corpus.
std::vector<std::string> inputs(const TempDir& dir) {
    const std::string demo = dir.file("demo.mid");
    EXPECT_EQ(run({"varnel", testutil::sourcedir() + "/examples/demo.sng", demo}).status, 0);
    std::vector<std::string> files = {demo};
    for (const std::string& f : testutil::corpusfiles("real")) files.push_back(f);
    return files;
}

struct NoteStart {
    double seconds = 0;
    int channel = 0, note = 0, velocity = 0;
};

std::vector<NoteStart> notestarts(const std::string& lines) {
    std::vector<NoteStart> notes;
    std::istringstream in(lines);
    for (NoteStart n; in >> n.seconds >> n.channel >> n.note >> n.velocity;) notes.push_back(n);
    return notes;
}

// The first note-on that differs (channel, key, velocity, or a start more than 1 ms away), or
// none: mido sums each message's seconds as floating point, the example asks the exact map.
std::string firstdifference(const std::vector<NoteStart>& ours, const std::vector<NoteStart>& mido) {
    if (ours.size() != mido.size())
        return std::to_string(ours.size()) + " note-ons, mido " + std::to_string(mido.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        const NoteStart& a = ours[i];
        const NoteStart& b = mido[i];
        if (a.channel != b.channel || a.note != b.note || a.velocity != b.velocity ||
            std::fabs(a.seconds - b.seconds) > 0.001)
            return "note-on " + std::to_string(i) + " at " + std::to_string(a.seconds) +
                   ", mido " + std::to_string(b.seconds);
    }
    return "";
}

TEST(LayerExamples, NoteTimesAsMido) {
    TempDir dir;
    const std::vector<std::string> files = inputs(dir);
    std::vector<std::vector<std::string>> jobs;
    for (const std::string& f : files) jobs.push_back({f});
    const std::vector<MidoRun> mido = midojobs("notetimes", jobs, dir);
    ASSERT_EQ(mido.size(), files.size());
    size_t compared = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!mido[i].ok) continue; // a format 2 file, or one mido cannot read
        SCOPED_TRACE(files[i]);
        testutil::RunResult r = run({"notetimes", files[i]});
        if (readerstops(files[i])) {
            expectstops(r, files[i]);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(firstdifference(notestarts(r.out), notestarts(mido[i].out)), "");
        ++compared;
    }
    std::printf("notetimes: %zu of %zu files compared with mido\n", compared, files.size());
    EXPECT_GT(compared, 150u);
}

TEST(LayerExamples, TransposeAsMido) {
    TempDir dir;
    const std::vector<std::string> files = inputs(dir);
    std::vector<std::vector<std::string>> jobs;
    for (size_t i = 0; i < files.size(); ++i)
        jobs.push_back({files[i], dir.file("mido" + std::to_string(i) + ".mid")});
    const std::vector<MidoRun> mido = midojobs("transpose", jobs, dir);
    ASSERT_EQ(mido.size(), files.size());
    std::vector<std::string> written;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!mido[i].ok) continue; // mido cannot read the file, or a key above 125
        SCOPED_TRACE(files[i]);
        const std::string ours = dir.file("ours" + std::to_string(i) + ".mid");
        testutil::RunResult r = run({"transpose", files[i], ours});
        if (readerstops(files[i])) {
            expectstops(r, files[i]);
            EXPECT_FALSE(testutil::exists(ours));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        written.push_back(jobs[i][1]);
        written.push_back(ours);
    }
    std::map<std::string, std::string> events = midoevents(written);
    for (size_t i = 0; i < written.size(); i += 2)
        EXPECT_EQ(events[written[i + 1]], events[written[i]]) << written[i + 1];
    std::printf("transpose: %zu of %zu files compared with mido\n", written.size() / 2, files.size());
    EXPECT_GT(written.size() / 2, 150u);
}

TEST(LayerExamples, JoinTracksAsMido) {
    TempDir dir;
    std::vector<std::string> files = inputs(dir);
    // mido takes this file's track count, 65535, as negative and reads no track; joined to
    // another it gives that one's tracks alone, where the example refuses a 65536th track.
    std::erase_if(files, [](const std::string& f) {
        return f.substr(f.rfind('/') + 1) == "gh-shky-empty-65535-tracks.mid";
    });
    std::vector<std::vector<std::string>> jobs;
    for (size_t i = 0; i + 1 < files.size(); i += 2)
        jobs.push_back({files[i], files[i + 1], dir.file("mido" + std::to_string(i) + ".mid")});
    const std::vector<MidoRun> mido = midojobs("jointracks", jobs, dir);
    ASSERT_EQ(mido.size(), jobs.size());
    std::vector<std::string> written;
    size_t refused = 0;
    for (size_t j = 0; j < jobs.size(); ++j) {
        SCOPED_TRACE(jobs[j][0] + " and " + jobs[j][1]);
        const std::string ours = dir.file("ours" + std::to_string(j) + ".mid");
        if (!mido[j].ok && mido[j].reason == "the divisions differ") {
            testutil::RunResult r = run({"jointracks", jobs[j][0], jobs[j][1], ours});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "the divisions differ\n");
            EXPECT_FALSE(testutil::exists(ours));
            ++refused;
            continue;
        }
        if (!mido[j].ok) continue; // mido cannot read one of them
        testutil::RunResult r = run({"jointracks", jobs[j][0], jobs[j][1], ours});
        if (readerstops(jobs[j][0]) || readerstops(jobs[j][1])) {
            expectstops(r, readerstops(jobs[j][0]) ? jobs[j][0] : jobs[j][1]);
            EXPECT_FALSE(testutil::exists(ours));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        written.push_back(jobs[j][2]);
        written.push_back(ours);
    }
    std::map<std::string, std::string> events = midoevents(written);
    for (size_t i = 0; i < written.size(); i += 2)
        EXPECT_EQ(events[written[i + 1]], events[written[i]]) << written[i + 1];
    std::printf("jointracks: %zu of %zu pairs compared with mido, %zu refused by both\n",
                written.size() / 2, jobs.size(), refused);
    EXPECT_GT(written.size() / 2, 50u);
    EXPECT_GT(refused, 0u);
}

} // namespace
