// Note offs through the pending note-off table, seen in the written tracks: time order, ties
// across bar lines, held notes, the table's capacity and its reset between tracks. And the table
// itself against a plain scan of its entries, over random sequences of its operations.
#include "midicheck.h"
#include "noteoffs.h"
#include "testrandom.h"
#include "varnelrun.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

using smfevents::Track;
using sngcomposer::SngComposer;
using testutil::Bytes;

namespace {

// The note ons and note offs of MIDI track index (1 is the song's first track).
Track notes(const SngComposer& sng, size_t index = 1) {
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_GT(c.smf.tracks.size(), index);
    return c.smf.tracks.size() > index ? smfevents::filter(c.smf.tracks[index], 0x80, 0x9F)
                                       : Track{};
}

TEST(NoteOffs, EqualDueTimesComeOutInTheOrderAdded) {
    SngComposer sng;
    sng.song(0)
        .track(0)
        .bar()
        .note(0, 64, 100, 96)
        .note(0, 60, 100, 96)
        .note(10, 67, 100, 86)
        .end();
    Track expected = {{0, "90 40 64"},  {0, "90 3C 64"},  {10, "90 43 64"},
                      {96, "90 40 00"}, {96, "90 3C 00"}, {96, "90 43 00"}};
    EXPECT_EQ(notes(sng), expected);
}

TEST(NoteOffs, RepeatedKeyIsSwitchedOffBeforeItsNextNoteOn) {
    SngComposer sng;
    sng.song(0)
        .track(0)
        .bar()
        .note(0, 60, 100, 96)
        .note(96, 60, 100, 96)
        .note(192, 60, 100, 96)
        .end();
    Track expected = {{0, "90 3C 64"},   {96, "90 3C 00"},  {96, "90 3C 64"},
                      {192, "90 3C 00"}, {192, "90 3C 64"}, {288, "90 3C 00"}};
    EXPECT_EQ(notes(sng), expected);
}

TEST(NoteOffs, TiedNotesSoundOnceAcrossBarLines) {
    struct Case {
        const char* what;
        SngComposer sng;
        Track expected;
    };
    std::vector<Case> cases;
    {
        SngComposer sng; // over one bar line, to tick 48 of the next bar
        sng.song(0).track(0).bar().note(0, 60, 100, TIE).bar().note(TIE, 60, 0, 48).end();
        cases.push_back({"one bar line", sng, {{0, "90 3C 64"}, {432, "90 3C 00"}}});
    }
    {
        SngComposer sng; // over two bar lines: the middle continuation is tied on
        sng.song(0)
            .track(0)
            .bar()
            .note(96, 60, 100, TIE)
            .bar()
            .note(TIE, 60, 0, TIE)
            .bar()
            .note(TIE, 60, 0, 48)
            .end();
        cases.push_back({"two bar lines", sng, {{96, "90 3C 64"}, {816, "90 3C 00"}}});
    }
    {
        SngComposer sng; // over four bar lines, the bars of differing lengths
        sng.song(0)
            .track(0)
            .bar(3, 4)
            .note(0, 60, 100, TIE)
            .bar(2, 4)
            .note(TIE, 60, 0, TIE)
            .bar(4, 4)
            .note(TIE, 60, 0, TIE)
            .bar(6, 8)
            .note(TIE, 60, 0, TIE)
            .bar()
            .note(TIE, 60, 0, 10)
            .end();
        cases.push_back(
            {"four bar lines", sng, {{0, "90 3C 64"}, {288 + 192 + 384 + 288 + 10, "90 3C 00"}}});
    }
    {
        SngComposer sng; // a continuation of length 0 ends the note at its bar line
        sng.song(0)
            .track(0)
            .bar()
            .note(100, 60, 100, TIE)
            .bar()
            .note(TIE, 60, 0, 0)
            .note(50, 62, 100, 10)
            .end();
        cases.push_back(
            {"length 0",
             sng,
             {{100, "90 3C 64"}, {384, "90 3C 00"}, {434, "90 3E 64"}, {444, "90 3E 00"}}});
    }
    {
        SngComposer sng; // a tied-on continuation of a note that was not tied moves it a bar on
        sng.song(0).track(0).bar().note(0, 60, 100, 200).note(TIE, 60, 0, TIE).end();
        cases.push_back({"not held, tied on", sng, {{0, "90 3C 64"}, {200 + 384, "90 3C 00"}}});
    }
    {
        SngComposer sng; // a length that adds up to 510 is a length, not a tie mark
        sng.song(0)
            .track(0)
            .bar()
            .note(0, 60, 100, 300)
            .note(TIE, 60, 0, 210)
            .bar()
            .note(126, 62, 100, 10)
            .note(200, 64, 100, 10)
            .end();
        cases.push_back({"length 510",
                         sng,
                         {{0, "90 3C 64"},
                          {510, "90 3C 00"},
                          {510, "90 3E 64"},
                          {520, "90 3E 00"},
                          {584, "90 40 64"},
                          {594, "90 40 00"}}});
    }
    {
        SngComposer sng; // a continuation without a sounding note is dropped
        sng.song(0)
            .track(0)
            .bar()
            .note(TIE, 60, 100, 48)
            .note(TIE, 61, 100, TIE)
            .note(0, 62, 100, 5)
            .end();
        cases.push_back({"no note to continue", sng, {{0, "90 3E 64"}, {5, "90 3E 00"}}});
    }
    for (const Case& k : cases) EXPECT_EQ(notes(k.sng), k.expected) << k.what;
}

TEST(NoteOffs, HeldNoteWithoutContinuation) {
    // Written by the first flush that finds the writer past its due time, at the writer's time.
    SngComposer sng;
    sng.song(0)
        .track(0)
        .bar()
        .note(0, 60, 100, TIE)
        .bar()
        .note(0, 62, 100, 96)
        .note(10, 64, 100, 96)
        .note(20, 65, 100, 96)
        .end();
    // At the end of a track the final flush writes it at its due time, the bar line.
    sng.song(0).track(1).bar().note(300, 67, 100, TIE).end();
    Track expected = {{0, "90 3C 64"},   {384, "90 3E 64"}, {394, "90 40 64"}, {394, "90 3C 00"},
                      {404, "90 41 64"}, {480, "90 3E 00"}, {490, "90 40 00"}, {500, "90 41 00"}};
    EXPECT_EQ(notes(sng, 1), expected);
    EXPECT_EQ(notes(sng, 2), (Track{{300, "91 43 64"}, {384, "91 43 00"}}));
}

TEST(NoteOffs, NoteOffAtTickZeroIsWritten) {
    SngComposer sng;
    sng.song(0).track(0).bar().note(0, 60, 100, 0).note(0, 62, 100, 20).end();
    sng.song(0).track(1).bar().note(TIE, 60, 0, 48).note(5, 64, 100, 5).end();
    EXPECT_EQ(notes(sng, 1),
              (Track{{0, "90 3C 64"}, {0, "90 3C 00"}, {0, "90 3E 64"}, {20, "90 3E 00"}}));
    // Nothing of the first track is left over to continue.
    EXPECT_EQ(notes(sng, 2), (Track{{5, "91 40 64"}, {10, "91 40 00"}}));
}

TEST(NoteOffs, TableIsEmptyAfterEachTrack) {
    SngComposer sng;
    sng.song(0).track(0).bar().note(200, 60, 100, TIE).end();
    sng.song(0).track(1).bar().note(TIE, 60, 0, 48).end();
    EXPECT_EQ(notes(sng, 1), (Track{{200, "90 3C 64"}, {384, "90 3C 00"}}));
    EXPECT_EQ(notes(sng, 2), Track{});
}

SngComposer chord(int n) {
    SngComposer sng;
    sngcomposer::Events& t = sng.song(0).track(0).bar();
    for (int key = 0; key < n; ++key) t.note(0, key, 100, 96);
    t.end();
    return sng;
}

TEST(NoteOffs, FiftyNotesSoundAtOnceAndTheFiftyFirstStops) {
    Track fifty = notes(chord(50));
    ASSERT_EQ(fifty.size(), 100u);
    EXPECT_EQ(fifty[50], (smfevents::Event{96, "90 00 00"}));
    EXPECT_EQ(fifty[99], (smfevents::Event{96, "90 31 00"}));

    varnelrun::Conversion c = varnelrun::convert(chord(51));
    EXPECT_EQ(c.result.status, 3);
    EXPECT_NE(c.result.err.find(varnelrun::checkfailure("i < noteoffcount")), std::string::npos)
        << c.result.err;
    EXPECT_FALSE(c.written);
    EXPECT_EQ(c.folder, std::vector<std::string>{"song.sng"});
}

TEST(NoteOffs, FreedEntriesAreReusedOnceTheTableIsFull) {
    // 49 long notes keep the table's front busy; short ones come and go at its end, and when
    // the count reaches 50 the holes below it take the new entries.
    SngComposer sng;
    sngcomposer::Events& t = sng.song(0).track(0).bar();
    for (int key = 0; key < 49; ++key) t.note(0, key, 100, 300);
    for (int i = 0; i < 5; ++i) t.note(10 * i, 100 + i, 100, 5);
    t.end();
    Track n = notes(sng);
    ASSERT_EQ(n.size(), 2u * 54);
    EXPECT_EQ(n[49], (smfevents::Event{0, "90 64 64"}));
    EXPECT_EQ(n[50], (smfevents::Event{5, "90 64 00"}));
    EXPECT_EQ(n.back(), (smfevents::Event{300, "90 30 00"}));
}

// The table as it was first written: every search a scan of the entries below the count, free
// ones included. The table's own searches must give what these give, step by step.
struct PlainTable {
    struct Entry : NoteOff {
        bool used = false;
    };
    Entry entries[MAXNOTEOFFS];
    int16_t count = 0;
    int32_t nexttime = 0;
    int16_t next = -1;

    // False when the table is full (the run would stop there); nothing changes then.
    bool add(int32_t time, const SngNote& note) {
        int16_t i;
        if (count < MAXNOTEOFFS) {
            i = count++;
        } else {
            i = 0;
            while (i < count && entries[i].used) ++i;
            if (i == count) return false;
        }
        entries[i].time = time;
        entries[i].key = note.key;
        entries[i].used = true;
        entries[i].held = note.len == TIE;
        consider(i);
        return true;
    }
    void consider(int16_t i) {
        if (next < 0 || entries[i].time < nexttime) {
            next = i;
            nexttime = entries[i].time;
        }
    }
    void findnext() {
        nexttime = 0;
        next = -1;
        for (int16_t i = 0; i < count; ++i)
            if (entries[i].used) consider(i);
    }
    int16_t findkey(int16_t key) const {
        for (int16_t i = 0; i < count; ++i)
            if (entries[i].used && entries[i].key == key) return i;
        return -1;
    }
    static int32_t later(int32_t time, uint32_t ticks) {
        return static_cast<int32_t>(static_cast<uint32_t>(time) + ticks);
    }
    void tie(const SngNote& note, int16_t barlength) {
        const int16_t i = findkey(note.key);
        if (i < 0) return;
        NoteOff& entry = entries[i];
        if (note.len == TIE) {
            entry.time = later(entry.time, static_cast<uint32_t>(barlength));
        } else {
            entry.time = later(entry.time, static_cast<uint32_t>(note.len));
            entry.held = false;
        }
        findnext();
    }
    bool ties(int16_t key, const TieRun& run, int16_t barlength) {
        if (run.count == 0) return false;
        const int16_t i = findkey(key);
        if (i < 0) return false;
        NoteOff& entry = entries[i];
        entry.time = later(entry.time, run.tied * static_cast<uint32_t>(barlength) + run.lengths);
        if (run.count > run.tied) {
            entry.held = false;
        }
        return true;
    }
    void remove(int16_t i) {
        entries[i].used = false;
        entries[i].held = false;
        entries[i].time = 0;
        while (count > 0 && !entries[count - 1].used) --count;
        if (i == next) findnext();
    }
};

// The table's state against the plain one's.
void expectsametable(const NoteOffTable& table, const PlainTable& plain, size_t step) {
    ASSERT_EQ(table.count(), plain.count) << "step " << step;
    ASSERT_EQ(table.earliest(), plain.next) << "step " << step;
    ASSERT_EQ(table.earliesttime(), plain.nexttime) << "step " << step;
    // The due tick that a flush compares with its limit: the earliest entry's as unsigned, or
    // one above every limit when there is none.
    const uint64_t due = plain.next < 0 ? NOTEOFFSNONE : static_cast<uint32_t>(plain.nexttime);
    ASSERT_EQ(table.due(), due) << "step " << step;
    // A free entry's fields carry nothing: those of the entries in use are compared.
    for (int16_t i = 0; i < MAXNOTEOFFS; ++i) {
        const NoteOff& a = table.entry(i);
        const PlainTable::Entry& b = plain.entries[i];
        ASSERT_EQ(table.inuse(i), b.used) << "step " << step << " entry " << i;
        if (!b.used) continue;
        ASSERT_EQ(a.held, b.held) << "step " << step << " entry " << i;
        ASSERT_EQ(a.time, b.time) << "step " << step << " entry " << i;
        ASSERT_EQ(a.key, b.key) << "step " << step << " entry " << i;
    }
}

// The table's own sequence of random operations for each seed.
class Random : public testutil::Random {
  public:
    explicit Random(uint64_t seed) : testutil::Random(seed, 7) {}
};

// Due times that often coincide, now and then at the ends of the signed range, where adding a
// bar wraps around.
int32_t duetime(Random& r) {
    switch (r.below(10)) {
    case 0:
        return INT32_MAX - r.below(4000);
    case 1:
        return INT32_MIN + r.below(4);
    case 2:
        return -r.below(3);
    default:
        return r.below(64);
    }
}

SngNote randomnote(Random& r) {
    SngNote note;
    note.time = static_cast<int16_t>(r.chance(20) ? TIE : r.below(512));
    note.len = static_cast<int16_t>(r.chance(25) ? TIE : r.chance(10) ? 0 : r.below(512));
    note.vel = static_cast<int16_t>(2 * r.below(64));
    note.key = static_cast<int16_t>(r.below(8)); // few keys: continuations find their notes
    return note;
}

int16_t barlength(Random& r) {
    const int16_t lengths[] = {0, 1, 96, 288, 384, 3072};
    return lengths[r.below(6)];
}

struct TableFull {};

TEST(NoteOffs, TableGivesWhatAPlainScanGives) {
    tobrin::setcheckhandler([](const char*, const char*, int) { throw TableFull{}; });
    ::testing::internal::CaptureStderr(); // the failed checks' messages
    size_t fulls = 0, steps = 0;
    for (uint64_t seed = 1; seed <= 200 && !::testing::Test::HasFatalFailure(); ++seed) {
        Random r(seed);
        PlainTable plain;
        NoteOffTable table;
        // Some sequences mostly add, so that the table fills up and its holes are reused.
        const int adds = r.chance(30) ? 70 : 45;
        for (size_t step = 0; step < 600 && !::testing::Test::HasFatalFailure(); ++step) {
            const int op = r.below(100);
            if (op < adds) {
                const int32_t time = duetime(r);
                const SngNote note = randomnote(r);
                const bool added = plain.add(time, note);
                bool threw = false;
                try {
                    table.add(time, note);
                } catch (const TableFull&) {
                    threw = true;
                }
                ASSERT_EQ(threw, !added) << "step " << step;
                if (!added) ++fulls;
            } else if (op < adds + 10) {
                SngNote note = randomnote(r);
                note.time = TIE;
                const int16_t bar = barlength(r);
                plain.tie(note, bar);
                table.tie(note, bar);
            } else if (op < adds + 14) {
                TieRun run;
                run.count = static_cast<uint32_t>(r.below(4));
                run.tied = run.count == 0 ? 0 : static_cast<uint32_t>(r.below(run.count + 1));
                run.lengths = static_cast<uint32_t>(r.below(600));
                run.firstzero = run.count > run.tied && r.chance(30);
                const int16_t key = static_cast<int16_t>(r.below(8)), bar = barlength(r);
                ASSERT_EQ(table.tieruns(key, run, bar), plain.ties(key, run, bar));
                // The caller recomputes the earliest entry after its runs, not after each.
                if (r.chance(50)) {
                    plain.findnext();
                    table.findnext();
                }
            } else if (op < adds + 30) {
                if (plain.next >= 0) {
                    const int16_t i = plain.next; // as a flush takes the earliest
                    plain.remove(i);
                    table.remove(i);
                }
            } else if (op < adds + 34) {
                if (plain.count > 0) {
                    const int16_t i = static_cast<int16_t>(r.below(plain.count));
                    plain.remove(i);
                    table.remove(i);
                }
            } else if (op < adds + 36) {
                plain.findnext();
                EXPECT_EQ(table.findnext(), plain.nexttime);
            } else if (op < adds + 37) {
                plain = PlainTable();
                table = NoteOffTable();
            }
            expectsametable(table, plain, step);
            ++steps;
        }
    }
    ::testing::internal::GetCapturedStderr();
    tobrin::setcheckhandler(nullptr);
    // The sequences reach a full table, and get past it.
    EXPECT_GT(fulls, 10u);
    EXPECT_GT(steps, 100000u);
}

// The walk's flush to a time of its bar (flushnoteoffsto) writes what the flush to any limit
// writes and leaves the table as that leaves it: random notes, held ones among them, flushed
// now and then to a time a little ahead of the writer, or to its own time, one way and the other.
TEST(NoteOffs, TheWalksFlushWritesWhatTheFlushToAnyLimitWrites) {
    for (uint64_t seed = 1; seed <= 100 && !::testing::Test::HasFatalFailure(); ++seed) {
        Bytes written[2];
        int32_t next[2] = {0, 0};
        for (int way = 0; way < 2; ++way) {
            Random r(seed);
            NoteOffTable table;
            testutil::TempDir dir;
            const std::string path = dir.file("flush.mid");
            FILE* stream = std::fopen(path.c_str(), "w+b");
            ASSERT_NE(stream, nullptr);
            {
                SongWriter w(path.c_str(), stream);
                w.writeheader(1, 0, 96);
                w.begintrack();
                for (int step = 0; step < 400; ++step) {
                    SongCursor out(w);
                    if (r.below(3) != 0 && table.count() < MAXNOTEOFFS) {
                        SngNote note = randomnote(r);
                        out.noteon(3, note.key, 100);
                        table.add(out.now() + static_cast<int32_t>(r.below(300)), note);
                    } else {
                        const auto limit = static_cast<uint32_t>(
                            out.now() + (r.chance(20) ? 0 : static_cast<int32_t>(r.below(200))));
                        if (way == 0)
                            table.flush(out, 3, limit);
                        else
                            table.flushto(out, 3, limit);
                    }
                    out.settle();
                }
                next[way] = table.earliest() < 0 ? -1 : table.earliesttime();
                EXPECT_EQ(w.finish(), 1);
            }
            std::fclose(stream);
            written[way] = testutil::readfile(path);
        }
        EXPECT_EQ(written[0], written[1]) << "seed " << seed;
        EXPECT_EQ(next[0], next[1]) << "seed " << seed;
        EXPECT_GT(written[0].size(), 1000u);
    }
}

} // namespace
