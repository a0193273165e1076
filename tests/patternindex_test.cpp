// Pattern calls through the song's event index against the walk of the pattern's block that
// they replace: on composed songs with calls of every option, calls nested to the bound and
// past it, bars of every length calling bars of every length, tied notes and continuations,
// events dropped by their bar, unknown records, blocks without end events and damaged files
// (cut short, or with table entries that point into other blocks or past the end), the two
// ways must write the same bytes, print the same lines on both streams and end the same way.
#include "convert.h"
#include "midicheck.h"
#include "sngcomposer.h"
#include "testrandom.h"
#include "testutil.h"
#include "varnel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using sngcomposer::Events;
using sngcomposer::SngComposer;
constexpr int TIECODE = sngcomposer::TIE;
using testutil::Bytes;

namespace {

struct CheckFailed {};

// What one run of varnel did, run in this process.
struct Outcome {
    int status = -1;
    std::string out, err;
    bool written = false;
    Bytes mid;
};

std::string slurp(const std::string& path) {
    Bytes b = testutil::exists(path) ? testutil::readfile(path) : Bytes{};
    return std::string(b.begin(), b.end());
}

// Runs varnelmain with both standard streams sent to files of the folder.
Outcome runvarnel(const Bytes& sng, int songno, bool walk) {
    testutil::TempDir dir;
    const std::string in = dir.file("song.sng"), mid = dir.file("song.mid");
    const std::string out = dir.file("out.txt"), err = dir.file("err.txt");
    testutil::writefile(in, sng);
    walkpatternblocks(walk);
    tobrin::setcheckhandler([](const char*, const char*, int) { throw CheckFailed{}; });
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedout = ::dup(1), savederr = ::dup(2);
    FILE* o = std::fopen(out.c_str(), "w");
    FILE* e = std::fopen(err.c_str(), "w");
    ::dup2(::fileno(o), 1);
    ::dup2(::fileno(e), 2);
    Outcome r;
    std::string song = std::to_string(songno);
    char program[] = "varnel", option[] = "-song";
    char* argv[] = {
        program, option, song.data(), const_cast<char*>(in.c_str()), const_cast<char*>(mid.c_str()),
        nullptr};
    try {
        r.status = varnelmain(5, argv);
    } catch (const CheckFailed&) {
        r.status = 3;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedout, 1);
    ::dup2(savederr, 2);
    ::close(savedout);
    ::close(savederr);
    std::fclose(o);
    std::fclose(e);
    tobrin::setcheckhandler(nullptr);
    walkpatternblocks(false);
    r.out = slurp(out);
    r.err = slurp(err);
    r.written = testutil::exists(mid);
    if (r.written) r.mid = testutil::readfile(mid);
    return r;
}

using testutil::Random;

constexpr int PATTERNS = 6;
const int NUMS[] = {1, 3, 4, 7, 16};
const int DENOMS[] = {2, 4, 8, 16};

// A few keys, so that continuations find the notes they continue.
int key(Random& r) {
    return 60 + r.below(4);
}

int time(Random& r) {
    // Mostly inside a bar; now and then past the end of short bars or of any bar.
    return r.chance(80) ? r.below(200) : r.below(512) == TIECODE ? 511 : r.below(512);
}

void events(Events& e, Random& r, int count) {
    for (int i = 0; i < count; ++i) {
        const int kind = r.below(100);
        if (kind < 35) {
            const int len = r.chance(15) ? TIECODE : r.below(300);
            e.note(time(r), key(r), 2 * r.below(64), len);
        } else if (kind < 50) {
            const int len = r.chance(30) ? TIECODE : r.chance(10) ? 0 : r.below(200);
            e.note(TIECODE, key(r), 100, len); // a continuation
        } else if (kind < 60) {
            e.control(time(r), r.chance(20) ? 107 : r.below(128), r.below(128));
        } else if (kind < 66) {
            e.aftertouch(time(r), r.below(65536));
        } else if (kind < 72) {
            e.program(time(r), r.below(128));
        } else if (kind < 80) {
            e.pitch(time(r), r.below(32768));
        } else if (kind < 90) {
            e.raw(static_cast<uint8_t>(r.below(256)), static_cast<uint8_t>(0x02 + 2 * r.below(4)),
                  static_cast<uint8_t>(r.below(256)), static_cast<uint8_t>(r.below(256)));
        } else {
            // A bar, calling a pattern or not; a pattern number above 99 now and then.
            const int option = r.below(4);
            const int pattern = r.chance(2) ? 100 + r.below(150) : r.below(PATTERNS);
            e.bar(NUMS[r.below(5)], DENOMS[r.below(4)], option, pattern);
        }
    }
}

void block(Events& e, Random& r, int bars, int perbar) {
    if (r.chance(20)) events(e, r, r.below(4)); // before the first bar event
    for (int b = 0; b < bars; ++b) {
        const int option = r.chance(60) ? 1 + r.below(3) : 0;
        e.bar(NUMS[r.below(5)], DENOMS[r.below(4)], option, r.below(PATTERNS));
        events(e, r, r.below(perbar + 1));
    }
    if (r.chance(80)) e.end();
}

Bytes composesong(uint64_t seed) {
    Random r(seed);
    SngComposer sng;
    for (int p = 0; p < PATTERNS; ++p) block(sng.pattern(p), r, r.below(5), 8);
    for (int t = 0; t < 4; ++t)
        if (r.chance(80)) block(sng.song(0).track(t), r, 1 + r.below(24), 6);
    Bytes bytes = sng.build();
    std::vector<uint16_t> entries = sng.entries();
    if (r.chance(25)) {
        // A pattern's entry moved into another block, or past the end of the file.
        const int p = r.below(PATTERNS);
        const uint16_t moved =
            static_cast<uint16_t>(entries[0] + r.below(entries[270] - entries[0] + 40));
        sng.overrideentry(sngcomposer::patternentry(p), moved);
        bytes = sng.build();
    }
    if (r.chance(25)) {
        // Cut short somewhere in the event data.
        const size_t keep = sngcomposer::DATAOFFSET +
                            static_cast<size_t>(r.below(
                                static_cast<int>(bytes.size() - sngcomposer::DATAOFFSET) + 1));
        bytes.resize(keep);
    }
    return bytes;
}

void expectsame(const Outcome& walked, const Outcome& indexed, uint64_t seed) {
    EXPECT_EQ(walked.status, indexed.status) << "seed " << seed;
    EXPECT_EQ(walked.out, indexed.out) << "seed " << seed;
    EXPECT_EQ(walked.err, indexed.err) << "seed " << seed;
    EXPECT_EQ(walked.written, indexed.written) << "seed " << seed;
    EXPECT_EQ(walked.mid, indexed.mid) << "seed " << seed;
}

TEST(PatternIndex, ConvertsWhatTheWalkOfTheBlockConverts) {
    int failed = 0, converted = 0;
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        const Bytes sng = composesong(seed);
        const Outcome walked = runvarnel(sng, 0, true);
        const Outcome indexed = runvarnel(sng, 0, false);
        expectsame(walked, indexed, seed);
        (walked.status == 3 ? failed : converted) += 1;
        if (::testing::Test::HasFailure()) break;
    }
    // The songs reach both ends: conversions that complete and runs stopped by a check.
    EXPECT_GT(failed, 20);
    EXPECT_GT(converted, 100);
}

TEST(PatternIndex, CallsNestedToTheBoundAndCutByTheirCallers) {
    // Pattern 0 calls itself from its bar 0; its bars are longer or shorter than the callers'.
    struct Case {
        int num, denom;   // the track's bars
        int pnum, pdenom; // pattern 0's bars
        int option;
    };
    const Case cases[] = {{4, 4, 4, 4, 3},   {3, 4, 4, 4, 1},   {4, 4, 3, 4, 2},
                          {16, 2, 1, 16, 3}, {1, 16, 16, 2, 1}, {7, 8, 4, 4, 1}};
    for (const Case& c : cases) {
        SngComposer sng;
        Events& p = sng.pattern(0);
        p.bar(c.pnum, c.pdenom, c.option, 0).note(0, 60, 100, 500).raw(1, 2, 3, 4);
        for (int t = 0; t < 512; t += 37) p.control(t, 7, t / 4).note(t, 61, 90, 40);
        p.note(TIECODE, 60, 100, 20).bar(c.pnum, c.pdenom).note(5, 62, 100, 10).end();
        Events& track = sng.song(0).track(0);
        for (int b = 0; b < 5; ++b) track.bar(c.num, c.denom, b == 0 ? 3 : c.option, 0);
        track.end();
        const Bytes bytes = sng.build();
        expectsame(runvarnel(bytes, 0, true), runvarnel(bytes, 0, false), 0);
    }
}

TEST(PatternIndex, BlocksThatRunPastTheEndOfTheFile) {
    // Every cut of a song whose pattern has no end event: the walk fails where it reads past
    // the end, and only if it gets there; what it printed before stays.
    SngComposer sng;
    sng.pattern(1).raw(9, 2, 0, 0).bar().raw(8, 2, 0, 0).note(0, 60, 100, 400).control(100, 1, 2);
    sng.pattern(1).bar(3, 4).raw(7, 2, 0, 0).pitch(10, 5);
    sng.song(0).track(0).call(1, 3).call(1, 1).call(1, 1).bar().note(0, 70, 100, 10).end();
    const Bytes whole = sng.build();
    const int32_t pattern = SngComposer::blockoffset(sng.entries(), sngcomposer::patternentry(1));
    for (size_t size = static_cast<size_t>(pattern); size <= whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(size));
        expectsame(runvarnel(cut, 0, true), runvarnel(cut, 0, false), size);
    }
}

} // namespace
