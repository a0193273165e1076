// MidiMerger: the order, times and progress in which a merge delivers the events of all tracks.
#include "blockcache.h"
#include "smfbytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <midivarlen.h>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::smf;

namespace {

// The count of array allocations without exceptions (new (std::nothrow) T[n], as the merger's
// tables are made) still to pass before one fails; -1: none fails.
int failingtable = -1;

} // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (failingtable >= 0 && failingtable-- == 0) return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

// Logs what the merge delivers: every delta time, and every event with the number of the
// track it came from and its absolute time. Over Base, which decides how the merge reads.
template <class Base> class RecorderOn : public Base {
  public:
    RecorderOn(const char* name) : Base(name, nullptr, MidiFile::READWHOLE) {}

    std::vector<std::string> log;
    std::vector<int> percents;

    void deltatime(uint32_t ticks) override { log.push_back("delta " + std::to_string(ticks)); }
    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        add("on", channel, note, velocity);
    }
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override {
        add("off", channel, note, velocity);
    }
    void text(int16_t type, uint16_t length, const char*, const uint8_t* bytes) override {
        add("text " + std::to_string(type) + " " +
            std::string(reinterpret_cast<const char*>(bytes), length));
    }
    void endoftrack() override { add("eot"); }
    void largepause(uint32_t ticks) override { log.push_back("pause " + std::to_string(ticks)); }
    void progress(int16_t percent) override { percents.push_back(percent); }
    void endoffile() override { log.push_back("end"); }

  private:
    void add(const std::string& what, int channel = -1, int a = 0, int b = 0) {
        std::string line = "t" + std::to_string(static_cast<uint16_t>(this->trackno_)) + "@" +
                           std::to_string(this->units_) + " " + what;
        if (channel >= 0)
            line +=
                " " + std::to_string(channel) + " " + std::to_string(a) + " " + std::to_string(b);
        log.push_back(line);
    }
};

// Handlers only: each event is read, and each point in time taken, without the virtual calls of
// peek, readevent and mergenext.
using Recorder = RecorderOn<tobrin::HandlersOnly<MidiMerger>>;

struct Merge {
    int read = -1;
    std::vector<std::string> log;
    std::vector<int> percents;
    std::string err;
};

template <class Merger = Recorder> Merge merge(const Bytes& input) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), input);
    testing::internal::CaptureStderr();
    Merger merger(dir.file("in.mid").c_str());
    merger.log.clear(); // what open delivered is not part of the merge
    Merge m;
    m.read = merger.readfile();
    m.err = testing::internal::GetCapturedStderr();
    m.log = merger.log;
    m.percents = merger.percents;
    return m;
}

using Log = std::vector<std::string>;

TEST(Merger, OneTrackComesOutInFileOrderWithOneDeltaPerTime) {
    Merge m = merge(smf(0, 96, {"00 90 3C 40 10 90 3E 40 00 80 3C 00 20 80 3E 00 00 FF 2F 00"}));
    EXPECT_EQ(m.read, 1);
    EXPECT_EQ(m.log, (Log{"delta 0", "t1@0 on 0 60 64", "delta 16", "t1@16 on 0 62 64",
                          "t1@16 off 0 60 0", "delta 32", "t1@48 off 0 62 0", "t1@48 eot", "end"}));
}

TEST(Merger, EventsAtOneTimeComeByTrackThenFileOrder) {
    Merge m = merge(smf(1, 96,
                        {"00 90 3C 40 00 90 3E 40 60 80 3C 00 00 FF 2F 00",
                         "00 91 40 40 60 81 40 00 00 FF 2F 00"}));
    EXPECT_EQ(m.read, 1);
    EXPECT_EQ(m.log,
              (Log{"delta 0", "t1@0 on 0 60 64", "t1@0 on 0 62 64", "t2@0 on 1 64 64", "delta 96",
                   "t1@96 off 0 60 0", "t1@96 eot", "t2@96 off 1 64 0", "t2@96 eot", "end"}));
}

TEST(Merger, EachTrackKeepsItsOwnRunningStatus) {
    // Both tracks continue under running status while the other track's events come between.
    Merge m =
        merge(smf(1, 96, {"00 90 3C 40 10 3E 40 00 FF 2F 00", "00 91 40 40 08 41 40 10 FF 2F 00"}));
    EXPECT_EQ(m.log,
              (Log{"delta 0", "t1@0 on 0 60 64", "t2@0 on 1 64 64", "delta 8", "t2@8 on 1 65 64",
                   "delta 8", "t1@16 on 0 62 64", "t1@16 eot", "delta 8", "t2@24 eot", "end"}));
}

TEST(Merger, EmptyTrackChunkDeliversNothingAndIsNeverTheLongest) {
    Bytes input = testutil::concat(testutil::concat(testutil::mthd(1, 2, 96), testutil::mtrk({})),
                                   testutil::mtrk(testutil::hex("00 90 3C 40 00 FF 2F 00")));
    Merge m = merge(input);
    EXPECT_EQ(m.read, 1);
    EXPECT_EQ(m.log, (Log{"delta 0", "t2@0 on 0 60 64", "t2@0 eot", "end"}));
    EXPECT_EQ(m.percents, (std::vector<int>{12, 62, 100}));

    Merge allempty = merge(testutil::concat(testutil::mthd(1, 1, 96), testutil::mtrk({})));
    EXPECT_EQ(allempty.read, 1);
    EXPECT_EQ(allempty.log, (Log{"end"}));
    EXPECT_EQ(allempty.percents, (std::vector<int>{100}));
}

TEST(Merger, ProgressFollowsTheFirstOfTheLongestTracks) {
    // Both chunks hold 12 bytes; the first track's events lie at offsets 1, 5 and 9 of its
    // data, the second's at 1 and 9.
    Merge m = merge(
        smf(1, 96, {"00 90 3C 40 60 80 3C 00 00 FF 2F 00", "00 FF 01 04 61 62 63 64 00 FF 2F 00"}));
    EXPECT_EQ(m.read, 1);
    EXPECT_EQ(m.percents, (std::vector<int>{8, 41, 75, 100}));
}

TEST(Merger, HeaderWithoutTracksMergesNothing) {
    Merge m = merge(testutil::mthd(1, 0, 96));
    EXPECT_EQ(m.read, 0);
    EXPECT_TRUE(m.log.empty());
    EXPECT_TRUE(m.percents.empty());
}

TEST(Merger, OpenGivesZeroForAFileWithoutAHeader) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), smf(1, 96, {"00 90 3C 40 00 FF 2F 00"}));
    testutil::writefile(dir.file("none.mid"), Bytes(40, 0x20));
    testing::internal::CaptureStderr();
    Recorder merger(dir.file("in.mid").c_str());
    EXPECT_EQ(merger.open(dir.file("none.mid").c_str(), nullptr, MidiFile::READWHOLE), 0);
    EXPECT_EQ(merger.open(dir.file("in.mid").c_str(), nullptr, MidiFile::READWHOLE), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing midi header MThd"),
              std::string::npos);
}

TEST(Merger, ATrackTableThatCannotBeHadLeavesNothingToMerge) {
    const std::string body = "00 90 3C 40 00 FF 2F 00";
    struct Case {
        const char* what;
        Bytes file;
        bool reported; // with no track there is nothing to merge, and nothing to report
    };
    const Case cases[] = {
        {"two tracks", smf(1, 96, {body, body}), true},
        {"one track", smf(0, 96, {body}), true},
        {"no track", testutil::mthd(1, 0, 96), false},
    };
    for (const Case& c : cases) {
        testutil::TempDir dir;
        testutil::writefile(dir.file("in.mid"), c.file);
        // Open makes its seven tables one after another; each in turn is refused.
        for (int table = 0; table < 7; ++table) {
            SCOPED_TRACE(std::string(c.what) + ", table " + std::to_string(table));
            testing::internal::CaptureStderr();
            failingtable = table;
            Recorder merger(dir.file("in.mid").c_str());
            EXPECT_EQ(failingtable, -1); // the table was asked for, and refused
            failingtable = -1;
            EXPECT_EQ(merger.ntracks_, 0); // the header's tracks are let go with the tables
            merger.log.clear();
            EXPECT_EQ(merger.readfile(), 0);
            EXPECT_TRUE(merger.log.empty());
            EXPECT_EQ(testing::internal::GetCapturedStderr().find(
                          "out of memory for the track tables") != std::string::npos,
                      c.reported);
        }
    }
}

// The merger's state that its handlers and derived classes see.
class StateRecorder : public Recorder {
  public:
    using Recorder::Recorder;
    using MidiMerger::longesttrack_;
    int32_t headerevent = -1; // eventstart_ when header() was called
    void header(int16_t, int16_t, int16_t) override { headerevent = eventstart_; }
};

TEST(Merger, TheMergeBeginsAtTheFilesStartWithTheFirstTrackAsTheLongest) {
    testutil::TempDir dir;
    // Only empty tracks: none is longer than the first.
    testutil::writefile(dir.file("in.mid"),
                        testutil::concat(testutil::concat(testutil::mthd(1, 2, 96),
                                                          testutil::mtrk({})),
                                         testutil::mtrk({})));
    StateRecorder merger(dir.file("in.mid").c_str());
    merger.longesttrack_ = 5;
    merger.eventstart_ = 7;
    EXPECT_EQ(merger.readfile(), 1);
    EXPECT_EQ(merger.headerevent, 0);
    EXPECT_EQ(merger.longesttrack_, 0);
    EXPECT_EQ(merger.percent_, 100); // the last percentage passed to progress
}

TEST(Merger, ADataByteWithNoRunningStatusIsIllegalInAnyTrack) {
    Merge m = merge(smf(1, 96, {"00 90 3C 40 00 FF 2F 00", "00 3C 40 00 FF 2F 00"}));
    EXPECT_EQ(m.read, 0);
    EXPECT_EQ(m.err, "error: illegal midi command 3C\n");
}

TEST(Merger, ADeltaOf24BitsIsNoPause) {
    // 87 FF FF 7F: 16777215 ticks, first and after an event; at division 32767 under an hour
    // each, which the clock would report.
    Merge m = merge(smf(0, 32767, {"87 FF FF 7F 90 3C 40 87 FF FF 7F 80 3C 40 00 FF 2F 00"}));
    EXPECT_EQ(m.read, 1);
    EXPECT_EQ(m.log, (Log{"delta 16777215", "t1@16777215 on 0 60 64", "delta 16777215",
                          "t1@33554430 off 0 60 64", "t1@33554430 eot", "end"}));
}

TEST(Merger, AMergeThatFailsInADeltaTimeStaysWhereTheDataEnded) {
    testutil::TempDir dir;
    // The file ends inside the delta time after the note, at 27.
    testutil::writefile(dir.file("in.mid"), smf(0, 96, {"00 90 3C 40 81"}));
    testing::internal::CaptureStderr();
    Recorder merger(dir.file("in.mid").c_str());
    merger.log.clear();
    EXPECT_EQ(merger.readfile(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: unexpected end of file\n");
    EXPECT_EQ(merger.log, (Log{"delta 0", "t1@0 on 0 60 64"}));
    EXPECT_EQ(merger.position_, 27);
}

TEST(Merger, ProgressIsReportedFromOnePercentOnOnceForEachPercentage) {
    // 100 notes of 4 bytes and the end of track: the second note begins at 5 of 404 bytes.
    std::string body;
    for (int i = 0; i < 100; ++i) body += "00 90 3C 40 ";
    Merge m = merge(smf(0, 96, {body + "00 FF 2F 00"}));
    EXPECT_EQ(m.read, 1);
    ASSERT_FALSE(m.percents.empty());
    EXPECT_EQ(m.percents.front(), 1);
    EXPECT_EQ(m.percents.back(), 100);
    // Each percentage once: a note is under 1% of the track, so that some begin in the
    // percentage of the one before.
    EXPECT_TRUE(std::adjacent_find(m.percents.begin(), m.percents.end(),
                                   std::greater_equal<int>()) == m.percents.end());
}

// The track number of a report while the merge locates the tracks.
class TrackReporter : public Recorder {
  public:
    using Recorder::Recorder;
    std::vector<int> errortracks;
    void error(const char* text) override {
        errortracks.push_back(trackno_);
        Recorder::error(text);
    }
};

TEST(Merger, AMissingTrackTagIsReportedWithItsTrackNumber) {
    testutil::TempDir dir;
    Bytes file = smf(1, 96, {"00 FF 2F 00", "00 FF 2F 00"});
    file[26] = 'X'; // the second track's tag, after the first chunk's 12 bytes
    testutil::writefile(dir.file("in.mid"), file);
    testing::internal::CaptureStderr();
    TrackReporter merger(dir.file("in.mid").c_str());
    EXPECT_EQ(merger.readfile(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: missing midi track MTrk\n");
    EXPECT_EQ(merger.errortracks, std::vector<int>{2});
}

TEST(Merger, MalformedEventStopsTheMergeWithoutEndOfFile) {
    Merge m = merge(smf(1, 96, {"00 90 3C 40 10 F1 00 FF 2F 00", "00 91 3C 40 00 FF 2F 00"}));
    EXPECT_EQ(m.read, 0);
    EXPECT_EQ(m.log,
              (Log{"delta 0", "t1@0 on 0 60 64", "t2@0 on 1 60 64", "t2@0 eot", "delta 16"}));
    EXPECT_EQ(m.err, "error: unexpected command byte F1\n");
    EXPECT_EQ(m.percents, (std::vector<int>{10, 50}));
}

// A first delta time above 0xFFFFFF is reported; that track is done, the others are merged.
TEST(Merger, HugeFirstDeltaEndsOnlyItsOwnTrack) {
    const std::string huge = "88 80 80 00 90 3C 40 00 FF 2F 00";
    const std::string plain = "00 91 3C 40 10 81 3C 00 00 FF 2F 00";
    for (int hugefirst = 0; hugefirst < 2; ++hugefirst) {
        Merge m = merge(hugefirst ? smf(1, 96, {huge, plain}) : smf(1, 96, {plain, huge}));
        std::string t = hugefirst ? "t2" : "t1";
        EXPECT_EQ(m.read, 1);
        EXPECT_EQ(m.log, (Log{"pause 16777216", "delta 0", t + "@0 on 1 60 64", "delta 16",
                              t + "@16 off 1 60 0", t + "@16 eot", "end"}))
            << (hugefirst ? "huge track first" : "huge track last");
    }
}

// The header's track count is unsigned: a file with more than 32767 tracks is merged whole.
TEST(Merger, MoreThan32767TracksAreAllMerged) {
    const uint16_t count = 32768;
    Bytes input = testutil::mthd(1, count, 96);
    Bytes empty = testutil::mtrk(testutil::hex("00 FF 2F 00"));
    for (int i = 1; i < count; ++i) input.insert(input.end(), empty.begin(), empty.end());
    input = testutil::concat(input, testutil::mtrk(testutil::hex("00 90 3C 40 00 FF 2F 00")));
    Merge m = merge(input);
    EXPECT_EQ(m.read, 1);
    ASSERT_EQ(m.log.size(), count + 3u); // a delta, the end of every track, the note, the end
    EXPECT_EQ(m.log[count].substr(m.log[count].find('@')), "@0 on 0 60 64");
    EXPECT_EQ(m.log.back(), "end");
}

// ---- the order of delivery against a model of the scan over all tracks ------------------------

// One event of a track of the model: its delta time, its bytes, and the line the recorder logs
// for it ("" for none).
struct ModelEvent {
    uint32_t delta;
    Bytes bytes;
    std::string line;
};
using ModelTrack = std::vector<ModelEvent>;

ModelEvent noteon(uint32_t delta, int channel, int note) {
    return {delta, Bytes{static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), 64},
            "on " + std::to_string(channel) + " " + std::to_string(note) + " 64"};
}

ModelEvent endoftrack(uint32_t delta) {
    return {delta, testutil::hex("FF 2F 00"), "eot"};
}

Bytes modelfile(const std::vector<ModelTrack>& tracks, uint16_t division) {
    Bytes file = testutil::mthd(1, static_cast<uint16_t>(tracks.size()), division);
    for (const ModelTrack& t : tracks) {
        Bytes body;
        for (const ModelEvent& e : t) {
            uint8_t quantity[tobrin::VARLENMAXBYTES];
            body.insert(body.end(), quantity, tobrin::encodevarlen(e.delta, quantity));
            body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        }
        file = testutil::concat(file, testutil::mtrk(body));
    }
    return file;
}

// The merge as a scan over every track gives it: the smallest time (unsigned, wrapping as the
// sum of a track's delta times does), of equal times the lowest track, and then every track at
// that time in index order, each with all its events at that time.
Log modelmerge(const std::vector<ModelTrack>& tracks) {
    const size_t n = tracks.size();
    std::vector<uint32_t> time(n);
    std::vector<size_t> next(n, 0);
    for (size_t i = 0; i < n; ++i) time[i] = tracks[i].empty() ? 0 : tracks[i][0].delta;
    Log log;
    uint32_t units = 0;
    while (true) {
        size_t first = n;
        for (size_t i = 0; i < n; ++i)
            if (next[i] < tracks[i].size() && (first == n || time[i] < time[first])) first = i;
        if (first == n) break;
        const uint32_t at = time[first];
        log.push_back("delta " + std::to_string(at - units));
        units = at;
        for (size_t i = first; i < n; ++i) {
            while (next[i] < tracks[i].size() && time[i] == at) {
                const ModelEvent& e = tracks[i][next[i]++];
                if (!e.line.empty())
                    log.push_back('t' + std::to_string(i + 1) + "@" +
                                  std::to_string(static_cast<int32_t>(at)) + " " + e.line);
                if (next[i] == tracks[i].size()) break;
                const uint32_t d = tracks[i][next[i]].delta;
                time[i] += d;
                if (d > 0xFFFFFF) log.push_back("pause " + std::to_string(d));
            }
        }
    }
    log.push_back("end");
    return log;
}

struct ModelCase {
    const char* name;
    std::vector<ModelTrack> tracks;
    uint16_t division;
};

std::vector<ModelCase> modelcases() {
    using Case = ModelCase;
    std::vector<Case> cases;
    {
        // 300 tracks whose events fall on a few ticks, several at once within a track.
        Case c{"300 tracks", {}, 96};
        for (int i = 0; i < 300; ++i)
            c.tracks.push_back({noteon(static_cast<uint32_t>(i % 5), i % 16, i % 128),
                                noteon(0, i % 16, (i + 1) % 128),
                                noteon(static_cast<uint32_t>((i * 3) % 4), i % 16, (i + 2) % 128),
                                endoftrack(7)});
        cases.push_back(c);
    }
    {
        // 40000 tracks on three ticks: track numbers above 32767 too.
        Case c{"40000 tracks", {}, 96};
        for (int i = 0; i < 40000; ++i)
            c.tracks.push_back({noteon(static_cast<uint32_t>(i % 3), i % 16, 60), endoftrack(0)});
        cases.push_back(c);
    }
    {
        // A track whose time passes 2 to the 32nd and wraps to a small time, which then comes
        // before the other tracks' later events. Track 2 keeps every step between points in
        // time below 2 to the 24th ticks, and ticks are of a nanosecond: no pause is too long.
        Case c{"a time that wraps", {}, 0x7FFF};
        ModelTrack wraps = {{0, testutil::hex("FF 51 03 00 00 01"), ""}};
        for (int k = 0; k < 16; ++k) wraps.push_back(noteon(0x0FFFFFFF, 0, k));
        wraps.push_back(noteon(0x20, 0, 100));
        wraps.push_back(endoftrack(1));
        c.tracks.push_back(wraps);
        ModelTrack steps;
        for (int k = 0; k < 256; ++k) steps.push_back(noteon(k == 0 ? 5 : 0xFFFFF0, 1, k % 128));
        steps.push_back(endoftrack(0xFFFFF0));
        c.tracks.push_back(steps);
        c.tracks.push_back({noteon(0, 2, 3), noteon(0x10, 2, 4), endoftrack(0)});
        cases.push_back(c);
    }
    {
        // The same, with a fourth track at the first's times up to the wrap, with an event at the
        // moment the first's next time wraps past it: that event comes out at its time, then the
        // first's wrapped one, first of the next step.
        ModelCase c = cases.back();
        c.name = "a time that wraps while another track is at that time";
        ModelTrack ties = {noteon(0, 3, 0)};
        for (int k = 0; k < 16; ++k) ties.push_back(noteon(0x0FFFFFFF, 3, k + 1));
        ties.push_back(noteon(0, 3, 101));
        ties.push_back(endoftrack(0));
        c.tracks.push_back(ties);
        cases.push_back(c);
    }
    {
        // 24 tracks that play in turn, each track's next event after every other's (as in files
        // whose tracks interleave), but every fifth track now and then plays twice at once, comes
        // early or skips its turn, and track 24 ends early: tracks leave the turn and come back,
        // and the turn and the tracks out of it meet at equal times.
        Case c{"tracks in turn, some out of it", {}, 96};
        constexpr int COUNT = 24;
        for (int i = 0; i < COUNT; ++i) {
            ModelTrack t;
            const int notes = i == COUNT - 1 ? 9 : 40;
            for (int k = 0; k < notes; ++k) {
                uint32_t delta = k == 0 ? static_cast<uint32_t>(i) : COUNT;
                if (i % 5 == 0 && k % 7 == 3) delta = COUNT - 1 - static_cast<uint32_t>(i % 3);
                if (i % 5 == 0 && k % 7 == 5) delta = 2 * COUNT;
                t.push_back(noteon(delta, i % 16, k % 128));
                if (i % 5 == 0 && k % 9 == 4) t.push_back(noteon(0, i % 16, (k + 1) % 128));
            }
            t.push_back(endoftrack(static_cast<uint32_t>(i % 2)));
            c.tracks.push_back(t);
        }
        cases.push_back(c);
    }
    {
        // 37 tracks that end one after another, at times of their own, with steps that vary: the
        // heap loses tracks from every place while the others go on.
        Case c{"tracks that end at different times", {}, 96};
        uint32_t seed = 2024;
        for (int i = 0; i < 37; ++i) {
            ModelTrack t;
            for (int k = 0; k < 3 + (i * 7) % 23; ++k) {
                seed = seed * 1103515245 + 12345;
                t.push_back(noteon((seed >> 16) % 5, i % 16, k % 128));
            }
            t.push_back(endoftrack(static_cast<uint32_t>(i % 4)));
            c.tracks.push_back(t);
        }
        cases.push_back(c);
    }
    return cases;
}

template <class Merger> void expectmodel(const ModelCase& c) {
    Merge m = merge<Merger>(modelfile(c.tracks, c.division));
    EXPECT_EQ(m.read, 1) << c.name << ": " << m.err;
    const Log expected = modelmerge(c.tracks);
    size_t i = 0;
    while (i < m.log.size() && i < expected.size() && m.log[i] == expected[i]) ++i;
    EXPECT_TRUE(i == m.log.size() && i == expected.size())
        << c.name << ": line " << i << " is \"" << (i < m.log.size() ? m.log[i] : "(end)")
        << "\", the scan gives \"" << (i < expected.size() ? expected[i] : "(end)") << "\"";
}

TEST(Merger, TiedEventsOnManyTracksComeOutAsTheScanGivesThem) {
    for (const ModelCase& c : modelcases()) expectmodel<Recorder>(c);
}

// A merger that overrides peek and readevent with the library's own, so that its events are read
// through their virtual calls; the Recorder reads them without.
class VirtualRecorder : public RecorderOn<MidiMerger> {
  public:
    using RecorderOn::RecorderOn;
    const uint8_t* peek(uint16_t n) override {
        ++looks;
        return MidiReader::peek(n);
    }
    int32_t readevent(int32_t end) override {
        ++events;
        return MidiReader::readevent(end);
    }
    long looks = 0, events = 0;
};

// A merger that overrides mergenext with the library's own, so that readfile takes each point in
// time through its virtual call; the Recorder's readfile has the steps compiled in.
class StepRecorder : public RecorderOn<MidiMerger> {
  public:
    using RecorderOn::RecorderOn;
    int mergenext() override {
        ++steps;
        return MidiMerger::mergenext();
    }
    long steps = 0;
};

// The merge reads its tracks' events without the virtual calls when nothing overrides them, and
// takes its points in time without the call of mergenext: the same events, times, progress and
// reports as through them, on the corpus and on the model files (ties, many tracks, a time that
// wraps).
TEST(Merger, ReadingWithoutTheVirtualCallsDeliversWhatReadingThroughThemDelivers) {
    std::vector<Bytes> inputs;
    for (const char* folder : {"real", "malformed", "derived"})
        for (const std::string& name : testutil::corpusfiles(folder))
            inputs.push_back(testutil::readfile(name));
    std::vector<ModelTrack> ties;
    for (int i = 0; i < 50; ++i)
        ties.push_back({noteon(static_cast<uint32_t>(i % 3), i % 16, i % 128),
                        noteon(0, i % 16, (i + 1) % 128), endoftrack(5)});
    inputs.push_back(modelfile(ties, 96));
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        const Merge direct = merge(inputs[i]);
        for (const Merge& through :
             {merge<VirtualRecorder>(inputs[i]), merge<StepRecorder>(inputs[i])}) {
            EXPECT_EQ(direct.read, through.read);
            EXPECT_EQ(direct.log, through.log);
            EXPECT_EQ(direct.percents, through.percents);
            EXPECT_EQ(direct.err, through.err);
        }
    }
}

// Through the virtual calls of peek and readevent, and of mergenext, the merge gives the scan's
// order too.
TEST(Merger, TiedEventsComeOutAsTheScanGivesThemThroughTheVirtualCalls) {
    for (const ModelCase& c : modelcases()) {
        expectmodel<VirtualRecorder>(c);
        expectmodel<StepRecorder>(c);
    }
}

// An overridden readevent is still called for every event the merge reads.
TEST(Merger, AnOverriddenReadeventIsCalledForEveryEvent) {
    std::vector<ModelTrack> tracks = {{noteon(0, 0, 60), noteon(1, 0, 61), endoftrack(0)},
                                      {noteon(1, 1, 62), endoftrack(2)}};
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), modelfile(tracks, 96));
    VirtualRecorder merger(dir.file("in.mid").c_str());
    merger.events = 0;
    EXPECT_EQ(merger.readfile(), 1);
    EXPECT_EQ(merger.events, 5); // three notes, two ends of track
}

// A clock's handler that ends its track.
class ClockStopper : public Recorder {
  public:
    using Recorder::Recorder;
    void clock() override { stoptrack_ = 1; }
};

TEST(Merger, AnEventOfOneByteIsReadAndStoppedAtAsAnyOther) {
    // A clock (F8) before a note: the track goes on after it.
    const std::string clocked = "00 F8 00 90 3C 40 00 FF 2F 00";
    Merge m = merge(smf(0, 96, {clocked}));
    EXPECT_EQ(m.read, 1);
    EXPECT_EQ(m.log, (Log{"delta 0", "t1@0 on 0 60 64", "t1@0 eot", "end"}));
    // Its handler ends the track, and with stoptrack_ left set the merge, which ends whole.
    Merge stopped = merge<ClockStopper>(smf(1, 96, {clocked, "10 91 3C 40 00 FF 2F 00"}));
    EXPECT_EQ(stopped.read, 1);
    EXPECT_EQ(stopped.log, (Log{"delta 0", "end"}));
}

// A note on's handler that ends its track (stoptrack_) or the whole merge (abort_) on the second
// note on of the file.
template <class Base, bool Abort> class StoppingRecorder : public Base {
  public:
    using Base::Base;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        Base::noteon(channel, note, velocity);
        if (++notes_ == 2) (Abort ? this->abort_ : this->stoptrack_) = 1;
    }

  private:
    int notes_ = 0;
};

// The merge follows such a handler at once, with and without the virtual calls. stoptrack_, which
// nothing clears, ends the track there and each other track at that time after one event, and
// then the merge, with endoffile; abort_ ends the merge there, without endoffile.
TEST(Merger, AnEventHandlerThatEndsItsTrackOrTheMergeIsFollowedAtOnce) {
    const Bytes input = smf(
        1, 96,
        {"00 90 3C 40 00 90 3E 40 10 90 40 40 00 FF 2F 00", "00 91 3C 40 10 91 3E 40 00 FF 2F 00"});
    const Log before = {"delta 0", "t1@0 on 0 60 64", "t1@0 on 0 62 64"};
    Log stopped = before;
    stopped.insert(stopped.end(), {"t2@0 on 1 60 64", "end"});
    for (const Merge& m : {merge<StoppingRecorder<Recorder, false>>(input),
                           merge<StoppingRecorder<VirtualRecorder, false>>(input)}) {
        EXPECT_EQ(m.read, 1);
        EXPECT_EQ(m.log, stopped);
    }
    for (const Merge& m : {merge<StoppingRecorder<Recorder, true>>(input),
                           merge<StoppingRecorder<VirtualRecorder, true>>(input)}) {
        EXPECT_EQ(m.read, 0);
        EXPECT_EQ(m.log, before);
    }
    // The second note on in a track that is not the longest.
    const Bytes shorter =
        smf(1, 96, {"00 90 3C 40 10 90 3E 40 10 90 40 40 00 FF 2F 00", "00 91 3C 40 00 FF 2F 00"});
    const Log both = {"delta 0", "t1@0 on 0 60 64", "t2@0 on 1 60 64"};
    Log ended = both;
    ended.push_back("end");
    for (const Merge& m : {merge<StoppingRecorder<Recorder, false>>(shorter),
                           merge<StoppingRecorder<VirtualRecorder, false>>(shorter)}) {
        EXPECT_EQ(m.read, 1);
        EXPECT_EQ(m.log, ended);
    }
    for (const Merge& m : {merge<StoppingRecorder<Recorder, true>>(shorter),
                           merge<StoppingRecorder<VirtualRecorder, true>>(shorter)}) {
        EXPECT_EQ(m.read, 0);
        EXPECT_EQ(m.log, both);
    }
}

// What stops a merge in a track that is not the longest (whose events go their own way, for
// progress) stops it there as in the longest: an event that cannot be read, the data ending in a
// delta time; a delta time above 24 bits is reported and the merge goes on.
TEST(Merger, AStopInATrackThatIsNotTheLongestStopsTheMergeAsInTheLongest) {
    const std::string longest = "00 90 3C 40 10 90 3E 40 10 90 40 40 10 90 41 40 00 FF 2F 00";
    struct Case {
        const char* what;
        Bytes input;
        int read;
        Log log;
        const char* err;
    };
    // The second track's chunk claims four bytes more than the file holds.
    Bytes cut = smf(1, 96, {longest, "00 91 3C 40 81"});
    cut[cut.size() - 6 - 1] += 4;
    const Case cases[] = {
        {"an event that cannot be read",
         smf(1, 96, {longest, "00 91 3C 40 10 F4 00 FF 2F 00"}),
         0,
         {"delta 0", "t1@0 on 0 60 64", "t2@0 on 1 60 64", "delta 16", "t1@16 on 0 62 64"},
         "error: unexpected command byte F4\n"},
        {"the data ending in a delta time",
         cut,
         0,
         {"delta 0", "t1@0 on 0 60 64", "t2@0 on 1 60 64"},
         "error: unexpected end of file\n"},
        // The step to its next event is an hour's pause too, for the clock: that event is the
        // merge's last.
        {"a delta time above 24 bits",
         smf(1, 96, {longest, "00 91 3C 40 88 80 80 00 91 3E 40 00 FF 2F 00"}),
         1,
         {"delta 0", "t1@0 on 0 60 64", "t2@0 on 1 60 64", "pause 16777216", "delta 16",
          "t1@16 on 0 62 64", "delta 16", "t1@32 on 0 64 64", "delta 16", "t1@48 on 0 65 64",
          "t1@48 eot", "delta 16777168", "pause 16777168", "t2@16777216 on 1 62 64", "end"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Merge& m : {merge<Recorder>(c.input), merge<VirtualRecorder>(c.input)}) {
            EXPECT_EQ(m.read, c.read);
            EXPECT_EQ(m.log, c.log);
            EXPECT_EQ(m.err, c.err);
        }
    }
}

// A handler that marks its own track done (trackdone_, a table of the merger's) ends that track
// there: its later events are not delivered, the other tracks go on.
template <class Base> class MarkingRecorder : public Base {
  public:
    using Base::Base;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        Base::noteon(channel, note, velocity);
        if (this->trackno_ == 1) this->trackdone_[0] = 1;
    }
};

TEST(Merger, AHandlerThatMarksItsTrackDoneEndsThatTrack) {
    const Bytes input = smf(
        1, 96,
        {"00 90 3C 40 00 90 3E 40 10 90 40 40 00 FF 2F 00", "00 91 3C 40 10 91 3E 40 00 FF 2F 00"});
    const Log expected = {"delta 0",  "t1@0 on 0 60 64",  "t2@0 on 1 60 64",
                          "delta 16", "t2@16 on 1 62 64", "t2@16 eot",
                          "end"};
    for (const Merge& m : {merge<MarkingRecorder<Recorder>>(input),
                           merge<MarkingRecorder<VirtualRecorder>>(input)}) {
        EXPECT_EQ(m.read, 1);
        EXPECT_EQ(m.log, expected);
    }
}

// A merge whose stream was closed after the open reads no header and delivers nothing.
TEST(Merger, AMergeWhoseStreamWasClosedDeliversNothing) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), smf(1, 96, {"00 90 3C 40 00 FF 2F 00"}));
    Recorder merger(dir.file("in.mid").c_str());
    merger.log.clear();
    merger.close();
    EXPECT_EQ(merger.readfile(), 0);
    EXPECT_TRUE(merger.log.empty());
}

// A caller that takes the steps of readfile itself, beginmerge, mergenext until none is left and
// endmerge, gets what readfile delivers, with and without the virtual calls.
template <class Merger> Merge steppedmerge(const Bytes& input) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), input);
    Merger merger(dir.file("in.mid").c_str());
    merger.log.clear();
    Merge m;
    m.read = merger.beginmerge();
    while (m.read && merger.mergenext()) {
    }
    if (m.read) m.read = merger.endmerge();
    m.log = merger.log;
    m.percents = merger.percents;
    return m;
}

template <class Merger> void expectstepsuntilfailure() {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), smf(1, 96, {"00 90 3C 40 10 F1 00 FF 2F 00",
                                                        "00 91 3C 40 00 FF 2F 00"}));
    testing::internal::CaptureStderr();
    Merger merger(dir.file("in.mid").c_str());
    merger.log.clear();
    ASSERT_EQ(merger.beginmerge(), 1);
    EXPECT_EQ(merger.mergenext(), 1); // time 0
    EXPECT_EQ(merger.mergenext(), 0); // time 16: an undefined status
    EXPECT_EQ(merger.mergenext(), 0); // nothing after the failure
    EXPECT_EQ(merger.log,
              (Log{"delta 0", "t1@0 on 0 60 64", "t2@0 on 1 60 64", "t2@0 eot", "delta 16"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: unexpected command byte F1\n");
}

TEST(Merger, AStepGivesOneWhileEventsComeAndZeroOnceReadingFailed) {
    expectstepsuntilfailure<Recorder>();
    expectstepsuntilfailure<VirtualRecorder>();
}

TEST(Merger, StepsTakenByTheCallerGiveWhatReadfileGives) {
    for (const ModelCase& c : modelcases()) {
        SCOPED_TRACE(c.name);
        const Bytes input = modelfile(c.tracks, c.division);
        const Merge whole = merge<Recorder>(input);
        for (const Merge& m :
             {steppedmerge<Recorder>(input), steppedmerge<VirtualRecorder>(input)}) {
            EXPECT_EQ(m.read, whole.read);
            EXPECT_EQ(m.log, whole.log);
            EXPECT_EQ(m.percents, whole.percents);
        }
    }
}

// reportprogress reports for the longest track only, and nothing when every track is empty.
TEST(Merger, ProgressIsReportedForTheLongestTrackOnly) {
    testutil::TempDir dir;
    testutil::writefile(
        dir.file("in.mid"),
        smf(1, 96, {"00 90 3C 40 00 FF 2F 00", "00 91 3C 40 10 91 3E 40 00 FF 2F 00"}));
    Recorder merger(dir.file("in.mid").c_str());
    ASSERT_EQ(merger.beginmerge(), 1);
    merger.reportprogress(0);
    EXPECT_TRUE(merger.percents.empty());
    merger.reportprogress(1); // its first event, after its first delta time: 1 byte of 12
    EXPECT_EQ(merger.percents, std::vector<int>{8});
    testutil::writefile(dir.file("empty.mid"),
                        testutil::concat(testutil::mthd(1, 1, 96), testutil::mtrk(Bytes{})));
    Recorder empty(dir.file("empty.mid").c_str());
    ASSERT_EQ(empty.beginmerge(), 1);
    empty.reportprogress(0);
    EXPECT_TRUE(empty.percents.empty());
}

// An overridden mergenext is still called for every point in time, and once more to find none
// left.
TEST(Merger, AnOverriddenMergenextIsCalledForEveryPointInTime) {
    std::vector<ModelTrack> tracks = {{noteon(0, 0, 60), noteon(1, 0, 61), endoftrack(0)},
                                      {noteon(1, 1, 62), endoftrack(2)}};
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), modelfile(tracks, 96));
    StepRecorder merger(dir.file("in.mid").c_str());
    EXPECT_EQ(merger.readfile(), 1);
    EXPECT_EQ(merger.steps, 4); // times 0, 1 and 3, then none
}

// A step asked for where no merge runs delivers nothing and finds no point in time: before the
// merge began, after it ran to its end, after the track tables were released, and after a merge
// that the caller left after its first step when the tables were released then or a new merge
// could not begin (the file closed).
TEST(Merger, AStepWithoutAMergeDeliversNothing) {
    const Bytes input =
        smf(1, 96, {"00 90 3C 40 10 80 3C 00 00 FF 2F 00", "00 91 3C 40 08 81 3C 00 00 FF 2F 00"});
    struct Case {
        const char* name;
        void (*prepare)(StepRecorder&);
    };
    const Case cases[] = {
        {"before the merge", [](StepRecorder&) {}},
        {"after the merge", [](StepRecorder& merger) { EXPECT_EQ(merger.readfile(), 1); }},
        {"after the tables were released", [](StepRecorder& merger) { merger.freetables(); }},
        {"after a merge left, the tables released",
         [](StepRecorder& merger) {
             ASSERT_EQ(merger.beginmerge(), 1);
             EXPECT_EQ(merger.mergenext(), 1);
             merger.freetables();
         }},
        {"after a merge left, a merge that could not begin",
         [](StepRecorder& merger) {
             ASSERT_EQ(merger.beginmerge(), 1);
             EXPECT_EQ(merger.mergenext(), 1);
             merger.close();
             EXPECT_EQ(merger.beginmerge(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        testutil::writefile(dir.file("in.mid"), input);
        StepRecorder merger(dir.file("in.mid").c_str());
        c.prepare(merger);
        merger.log.clear();
        EXPECT_EQ(merger.mergenext(), 0);
        EXPECT_TRUE(merger.log.empty());
    }
}

// ---- the window's jumps between the tracks' places in the blocks below it ---------------------

// Logs, for every event of a merge of a file read through its window, the track, the time, the
// note, where the window lies (on which the next read's way depends) and what it holds; and the
// window after the merge. Through the virtual calls of peek (ThroughRecorder), every jump looks up
// the block that holds the bytes; without them, a track's block noted at an earlier jump is used
// while it is held. At event `rewriteat` the file gets `rewrite`'s bytes, as a write of the library
// would leave it; at percentage `abortat` the merge is aborted.
struct Seen {
    int16_t track;
    int32_t units;
    int16_t note;
    int16_t velocity;
    int32_t windowstart;
    uint16_t windowcount;
    uint32_t windowbytes; // a hash of the window's bytes
};

template <class Base> class WindowRecorderOn : public Base {
  public:
    WindowRecorderOn(const std::string& name) : Base(name.c_str(), nullptr, MidiFile::READWINDOW) {}

    std::vector<Seen> seen;
    size_t rewriteat = SIZE_MAX;
    std::string path;
    Bytes rewrite;
    int16_t abortat = 1000;

    void noteon(int16_t, int16_t note, int16_t velocity) override { add(note, velocity); }
    void noteoff(int16_t, int16_t note, int16_t velocity) override { add(note, -velocity); }
    // A marker as the note -1, its length as the velocity.
    void text(int16_t, uint16_t length, const char*, const uint8_t*) override {
        add(-1, static_cast<int16_t>(length));
    }
    void progress(int16_t percent) override {
        if (percent >= abortat) this->abort_ = 1;
    }

  private:
    void add(int16_t note, int16_t velocity) {
        // The window's bytes, looked at where they are: nothing moves.
        const uint16_t count = this->windowcount_;
        const uint8_t* bytes = this->access(this->windowstart_, count);
        uint32_t hash = 2166136261u;
        for (uint16_t i = 0; bytes && i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
        seen.push_back(
            {this->trackno_, this->units_, note, velocity, this->windowstart_, count, hash});
        if (seen.size() == rewriteat) {
            testutil::writefile(path, rewrite);
            tobrin::notefilewrite(tobrin::identify(::fileno(this->isopen())));
        }
    }
};

using WindowRecorder = WindowRecorderOn<tobrin::HandlersOnly<MidiMerger>>;

class ThroughRecorder : public WindowRecorderOn<MidiMerger> {
  public:
    using WindowRecorderOn::WindowRecorderOn;
    const uint8_t* peek(uint16_t n) override { return MidiReader::peek(n); }
};

// Tracks whose events interleave in time, one to three at a time, with running status and delta
// times of one to three bytes, and now and then a marker (which the window's first look does not
// take as a channel message); the tracks' lengths differ, so that their places move through the
// blocks at different paces, and the last ends at the file's end.
Bytes interleaved(int tracks, int notes, uint8_t velocity) {
    Bytes file = testutil::mthd(1, static_cast<uint16_t>(tracks), 96);
    for (int t = 0; t < tracks; ++t) {
        Bytes body;
        const int count = notes * (t % 3 + 1);
        for (int i = 0; i < count; ++i) {
            const uint32_t delta = (i * 7 + t) % 5 == 0 ? 0 : ((i % 97 == 0) ? 20000 : 1 + i % 3);
            uint8_t quantity[tobrin::VARLENMAXBYTES];
            body.insert(body.end(), quantity, tobrin::encodevarlen(delta, quantity));
            if (i % 12 == 4) body.insert(body.end(), {0xFF, 0x06, 0x02, 0x4D, 0x00, 0x00});
            if (i % 4 != 3) body.push_back(static_cast<uint8_t>(0x90 | t % 16));
            body.insert(body.end(), {static_cast<uint8_t>(i % 128), velocity});
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        file = testutil::concat(file, testutil::mtrk(body));
    }
    return file;
}

struct WindowMerge {
    int read = -1;
    std::vector<Seen> seen;
    int32_t windowstart = 0;
    uint16_t windowcount = 0;
};

template <class Recorder>
WindowMerge windowmerge(const Bytes& input, const Bytes& rewrite, size_t rewriteat,
                        int16_t abortat) {
    testutil::TempDir dir;
    const std::string path = dir.file("in.mid");
    testutil::writefile(path, input);
    Recorder merger(path);
    merger.path = path;
    merger.rewrite = rewrite;
    merger.rewriteat = rewriteat;
    merger.abortat = abortat;
    WindowMerge m;
    m.read = merger.readfile();
    m.seen = merger.seen;
    m.windowstart = merger.windowstart_;
    m.windowcount = merger.windowcount_;
    return m;
}

// A jump back to a track's place uses the block noted for the track while it is held: the same
// events and the same windows as the jumps that look the block up, for few and many tracks over
// one and many blocks (more than are held: blocks replaced), places near the ends of blocks and
// of the file, blocks gone stale after a write of the file (the noted blocks then read again:
// the new bytes; also of a file grown past the stream's end), and a merge aborted by progress (the
// window then stays where it was).
TEST(Merger, JumpsIntoATracksNotedBlockGiveWhatTheLookUpGives) {
    struct Case {
        const char* name;
        int tracks;
        int notes;
        size_t rewriteat;
        size_t grown; // bytes the rewritten file has past the stream's end
        int16_t abortat;
    };
    const Case cases[] = {
        {"two tracks, one block", 2, 2000, SIZE_MAX, 0, 1000},
        {"16 tracks, a few blocks", 16, 4000, SIZE_MAX, 0, 1000},
        {"3 tracks, more blocks than held", 3, 60000, SIZE_MAX, 0, 1000},
        {"stale blocks", 16, 4000, 30000, 0, 1000},
        {"stale blocks of a file grown past the stream", 16, 4000, 30000, 3000, 1000},
        {"aborted by progress", 16, 4000, SIZE_MAX, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = interleaved(c.tracks, c.notes, 0x51);
        // The same places with other velocities: other bytes.
        Bytes rewrite = interleaved(c.tracks, c.notes, 0x52);
        rewrite.resize(rewrite.size() + c.grown, 0x7F);
        const WindowMerge direct =
            windowmerge<WindowRecorder>(input, rewrite, c.rewriteat, c.abortat);
        const WindowMerge through =
            windowmerge<ThroughRecorder>(input, rewrite, c.rewriteat, c.abortat);
        EXPECT_EQ(direct.read, c.abortat > 100 ? 1 : 0);
        EXPECT_EQ(direct.read, through.read);
        ASSERT_EQ(direct.seen.size(), through.seen.size());
        for (size_t i = 0; i < direct.seen.size(); ++i) {
            const auto& a = direct.seen[i];
            const auto& b = through.seen[i];
            ASSERT_TRUE(a.track == b.track && a.units == b.units && a.note == b.note &&
                        a.velocity == b.velocity && a.windowstart == b.windowstart &&
                        a.windowcount == b.windowcount && a.windowbytes == b.windowbytes)
                << "event " << i << ": track " << a.track << " at " << a.units << " note " << a.note
                << "/" << a.velocity << " window " << a.windowstart << "+" << a.windowcount
                << ", looked up: track " << b.track << " at " << b.units << " note " << b.note
                << "/" << b.velocity << " window " << b.windowstart << "+" << b.windowcount;
        }
        EXPECT_EQ(direct.windowstart, through.windowstart);
        EXPECT_EQ(direct.windowcount, through.windowcount);
    }
}

} // namespace
