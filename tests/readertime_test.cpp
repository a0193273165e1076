// The reader's real-time clock, the large-pause test and the tick conversions.
#include "midicheck.h"
#include "readerlog.h"
#include "smfbytes.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <memory>

using testutil::MemoryInput;
using testutil::ReaderLog;
using testutil::smf;
using Lines = std::vector<std::string>;

namespace {

// A reader that has read the header of a file with the given division (tempo 500000).
struct Clock {
    explicit Clock(uint16_t division)
        : input(smf(0, division, {"00 FF 2F 00"})), reader(input.stream()) {
        EXPECT_EQ(reader.readheader(), 1);
    }
    void advance(uint32_t ticks) { reader.advanceclock(ticks, reader.millis_, reader.millifrac_); }
    MemoryInput input;
    ReaderLog reader;
};

TEST(ReaderClock, AdvancesExactly) {
    struct Case {
        const char* what;
        uint16_t division;
        int32_t tempo;
        std::vector<uint32_t> deltas;
        int32_t millis;
        int32_t frac;
    };
    const Case cases[] = {
        {"a beat", 96, 500000, {96}, 500, 0},
        {"a beat tick by tick", 96, 500000, std::vector<uint32_t>(96, 1), 500, 0},
        {"one tick", 96, 500000, {1}, 5, 20000},
        {"a beat at division 960", 960, 500000, {960}, 500, 0},
        {"just under an hour", 96, 500000, {719999}, 3749994, 76000},
        {"no tempo: no time passes", 96, 0, {96, 1000}, 0, 0},
        {"division 0: the clock stays", 0, 500000, {96}, 0, 0},
        {"zero ticks", 96, 500000, {0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clock clock(c.division);
        clock.reader.msperbeat_ = c.tempo;
        for (uint32_t d : c.deltas) clock.advance(d);
        EXPECT_EQ(clock.reader.millis_, c.millis);
        EXPECT_EQ(clock.reader.millifrac_, c.frac);
        EXPECT_FALSE(clock.reader.stoptrack_);
        EXPECT_TRUE(clock.reader.log.size() == 1); // the header, no large pause
    }
}

// The clock after reading a whole file, the same through each way the track loop reads.
template <class Reader> std::pair<int32_t, int32_t> clockafter(const testutil::Bytes& bytes) {
    MemoryInput input(bytes);
    Reader reader(input.stream());
    EXPECT_EQ(reader.readfile(), 1);
    return {reader.millis_, reader.millifrac_};
}

TEST(ReaderClock, TheTrackLoopCountsSingleTicksBeforeAndAfterATempoChange) {
    // Deltas of one tick where the tick's length is not worked out yet (the track's start) and
    // where it no longer holds (after a tempo change), at division 96: 2 ticks at 500000 and
    // one at 1000000 microseconds a beat, 2000000 / 96000 ms.
    const testutil::Bytes bytes = smf(
        0, 96, {"01 90 3C 40  01 80 3C 40  00 FF 51 03 0F 42 40  01 90 3C 40  00 FF 2F 00"});
    const std::pair<int32_t, int32_t> expected = {20, 80000};
    EXPECT_EQ(clockafter<ReaderLog>(bytes), expected);
    EXPECT_EQ(clockafter<testutil::OwnReaderLog>(bytes), expected);
    EXPECT_EQ(clockafter<testutil::PlainReaderLog>(bytes), expected);
}

TEST(ReaderClock, AnHourIsAnUnrealisticPause) {
    Clock clock(96);
    clock.reader.millis_ = 7;
    clock.reader.millifrac_ = 20000;
    int32_t ms = -1, fr = -1;
    clock.reader.advanceclock(720000, ms, fr); // (720000 / 1000) * 5 = 3600
    EXPECT_EQ(ms, 3600007);
    EXPECT_EQ(fr, 0);
    EXPECT_TRUE(clock.reader.stoptrack_);
    EXPECT_EQ(clock.reader.millis_, 7); // the clock itself moves only where it is told to
    EXPECT_EQ(clock.reader.log, (Lines{"header(0, 1, 96)", "largepause(720000)",
                                       "warning: Unrealistic large pause found"}));
}

TEST(ReaderClock, TheTrackEndsAfterTheEventThatFollowsAPause) {
    // A delta of 720000 ticks (AB F9 00) before the note off.
    MemoryInput input(smf(0, 96, {"00 90 3C 40  AB F9 00 80 3C 40  00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readfile(), 1);
    EXPECT_EQ(reader.log, (Lines{"header(0, 1, 96)", "begintrack(1, 14, 0)", "noteon(0, 60, 64)",
                                 "largepause(720000)", "warning: Unrealistic large pause found",
                                 "noteoff(0, 60, 64)", "endoffile()"}));
    EXPECT_EQ(reader.ticks.back(), 720000);
    EXPECT_EQ(reader.millis_, 3600000);
}

TEST(ReaderClock, TickTimesWrapAndTheClockStaysExact) {
    // 130 deltas of 0xFFFFFF ticks: the tick sum passes 2^31 and wraps through unsigned
    // arithmetic; at division 960 no step is an hour long.
    std::string body;
    for (int i = 0; i < 130; ++i) body += "87 FF FF 7F 90 3C 40 ";
    MemoryInput input(smf(0, 960, {body + "00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readfile(), 1);
    EXPECT_EQ(reader.ticks[129], static_cast<int32_t>(130u * 0xFFFFFFu));
    EXPECT_EQ(reader.ticks[129], -2113929346);
    EXPECT_EQ(reader.millis_, 1135957265); // 2181037950 ticks * 25 / 48 ms
    EXPECT_EQ(reader.millifrac_, 600000);
}

TEST(ReaderClock, ClockToUnits) {
    struct Case {
        uint32_t ms;
        uint32_t fr;
        int32_t units;
    };
    const Case cases[] = {
        {10000, 0, 1000},     // the clock's own time
        {10500, 0, 1096},     // 500 ms later
        {10499, 0, 1095},     // truncated towards the current event
        {9500, 0, 904},       // 500 ms earlier
        {10005, 20000, 1001}, // one tick later exactly
        {10005, 19999, 1000},
        {9994, 76000, 999},                 // the fraction borrows: exactly one tick back
        {0xFFFFFFFFu, 0, 1000 + 824631800}, // far away, in one step
    };
    Clock clock(96);
    clock.reader.units_ = 1000;
    clock.reader.millis_ = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(clock.reader.clocktounits(c.ms, c.fr), c.units);
    }
    // Without a tempo a tick has no length: the current event's time.
    clock.reader.msperbeat_ = 0;
    EXPECT_EQ(clock.reader.clocktounits(20000, 0), 1000);
    EXPECT_EQ(clock.reader.clocktounits(0, 0), 1000);
}

TEST(ReaderClock, Conversions) {
    Clock clock(96);
    EXPECT_EQ(clock.reader.unitstomicros(96, 500000), 499968u); // the tempo is divided first
    EXPECT_EQ(clock.reader.unitstomicros(500000, 96000), 499968000u);
    EXPECT_EQ(clock.reader.microstounits(500000, 500000), 96u);
    EXPECT_EQ(clock.reader.microstounits(250000, 500000), 48u);
    EXPECT_EQ(clock.reader.microstounits(60000, 500000), 11u); // 60000 * 3 / 15625
    EXPECT_EQ(clock.reader.microstounits(0, 500000), 0u);
}

TEST(ReaderClock, ConversionsCheckTheirDivisors) {
    Clock nodivision(0);
    EXPECT_EXIT(nodivision.reader.unitstomicros(96, 500000),
                testing::ExitedWithCode(tobrin::CHECK_EXIT_STATUS),
                "Assertion failed: unitsperbeat_ != 0, file \\.\\.\\\\MIDI\\\\TOBRIN");
    EXPECT_EXIT(nodivision.reader.microstounits(96, 500000),
                testing::ExitedWithCode(tobrin::CHECK_EXIT_STATUS), "unitsperbeat_ != 0");
    Clock clock(96);
    EXPECT_EXIT(clock.reader.microstounits(96, 0),
                testing::ExitedWithCode(tobrin::CHECK_EXIT_STATUS),
                "Assertion failed: msperbeat > 0, file");
}

// A division with its top bit set (SMPTE timing): frames per second and ticks per frame, so
// that every tick lasts the same real time, whatever the tempo says.
TEST(ReaderClock, SmpteDivisionKeepsRealTime) {
    struct Case {
        const char* what;
        uint16_t division;
        int32_t tempo;
        std::vector<uint32_t> deltas;
        int32_t millis;
        int32_t frac; // in 1/fracpermilli_ ms
        int32_t permilli;
    };
    const Case cases[] = {
        {"25 frames of 40 ticks: a tick is a millisecond", 0xE728, 500000, {4283}, 4283, 0, 1000},
        {"the tempo does not count", 0xE728, 250000, {4283}, 4283, 0, 1000},
        {"30 frames of 80 ticks: a second", 0xE250, 500000, {2400}, 1000, 0, 2400},
        {"30 frames of 80 ticks: one tick", 0xE250, 500000, {1}, 0, 1000, 2400},
        {"tick by tick", 0xE250, 500000, std::vector<uint32_t>(2400, 1), 1000, 0, 2400},
        {"24 frames of 2 ticks: a second", 0xE802, 500000, {48}, 1000, 0, 48},
        {"29.97 frames of 100 ticks: a second", 0xE364, 500000, {2997}, 1000, 0, 299700},
        {"29.97 frames of 100 ticks: 2998 ticks", 0xE364, 500000, {2998}, 1000, 100000, 299700},
        {"no ticks per frame: no time passes", 0xE700, 500000, {1000}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clock clock(c.division);
        EXPECT_EQ(clock.reader.unitsperbeat_, static_cast<int16_t>(c.division));
        EXPECT_EQ(clock.reader.fracpermilli_, c.permilli);
        clock.reader.msperbeat_ = c.tempo;
        for (uint32_t d : c.deltas) clock.advance(d);
        EXPECT_EQ(clock.reader.millis_, c.millis);
        EXPECT_EQ(clock.reader.millifrac_, c.frac);
        EXPECT_FALSE(clock.reader.stoptrack_);
    }
    // An hour at a millisecond a tick is an unrealistic pause; a tick less is not.
    Clock clock(0xE728);
    int32_t ms = 0, fr = 0;
    clock.reader.advanceclock(3599999, ms, fr);
    EXPECT_FALSE(clock.reader.stoptrack_);
    EXPECT_EQ(ms, 3599999);
    clock.reader.advanceclock(3600000, ms, fr);
    EXPECT_TRUE(clock.reader.stoptrack_);
    EXPECT_EQ(ms, 3600000);
    // Back from real time to ticks, at any tempo.
    Clock back(0xE250);
    back.reader.msperbeat_ = 1000000;
    EXPECT_EQ(back.reader.clocktounits(1000, 0), 2400);
    EXPECT_EQ(back.reader.clocktounits(0, 999), 0);
    EXPECT_EQ(back.reader.clocktounits(0, 1000), 1);
    // The tick conversions keep their formulas, with the division word as a (negative) count.
    EXPECT_EQ(clock.reader.unitstomicros(96, 500000), 0u);
    EXPECT_EQ(clock.reader.microstounits(500000, 500000), static_cast<uint32_t>(-6360));
}

// A header read anew works the tick out for its own division: none kept from another file
// whose division and tempo give the same numbers is taken for it.
TEST(ReaderClock, EachHeaderWorksOutItsTick) {
    // Division 1 gives 1000 fraction units a millisecond at tempo 500000 (500 ms a tick); 25
    // frames of 40 ticks give 1000 too, at a millisecond a tick.
    MemoryInput quarters(smf(0, 1, {"00 FF 2F 00"}));
    MemoryInput frames(smf(0, 0xE728, {"00 FF 2F 00"}));
    ReaderLog reader(quarters.stream());
    ASSERT_EQ(reader.readheader(), 1);
    reader.advanceclock(1, reader.millis_, reader.millifrac_);
    EXPECT_EQ(reader.millis_, 500);
    reader.open("frames", frames.stream(), MidiFile::READWINDOW);
    ASSERT_EQ(reader.readheader(), 1);
    EXPECT_EQ(reader.fracpermilli_, 1000);
    EXPECT_EQ(reader.msperbeat_, 500000);
    reader.advanceclock(1, reader.millis_, reader.millifrac_);
    EXPECT_EQ(reader.millis_, 1);
}

} // namespace
