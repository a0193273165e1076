// The tempo map of a whole file: real times at ticks and ticks at real times, exact, from the
// tempo events of every track in player order; for one track what the reader's clock says.
#include "tobrin/tempomap.h"
#include "testutil.h"
#include "tobrin.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr uint32_t NEVER = std::numeric_limits<uint32_t>::max();

struct Tempo {
    uint32_t tick;
    uint32_t msperbeat;
};

tobrin::TempoMap mapof(int16_t division, const std::vector<Tempo>& tempi) {
    tobrin::TempoMap map(division);
    for (const Tempo& t : tempi) map.add(t.tick, t.msperbeat);
    map.finish();
    return map;
}

TEST(TempoMap, RealTimeAtATick) {
    struct Case {
        const char* what;
        int16_t division;
        std::vector<Tempo> tempi;
        uint32_t tick;
        uint64_t micros;
    } cases[] = {
        {"the default tempo", 96, {}, 96, 500000},
        {"a tick at the default tempo", 96, {}, 1, 5208}, // 5208.33 truncated
        {"96 ticks one by one are 500000", 96, {}, 96, 500000},
        {"after a change", 96, {{96, 250000}}, 192, 750000},
        {"before a change", 96, {{96, 250000}}, 48, 250000},
        {"two at one tick: the last wins", 96, {{96, 1000000}, {96, 250000}}, 192, 750000},
        {"events out of order (later tracks)", 96, {{192, 100000}, {96, 250000}}, 288, 850000},
        {"a tempo of 0 stops time", 96, {{96, 0}}, 960, 500000},
        {"a change at tick 0", 480, {{0, 600000}}, 480, 600000},
        {"SMPTE 25 fps, 40 ticks per frame", -(25 << 8) + 40, {{0, 1}}, 1000, 1000000},
        {"SMPTE 29.97 fps, 100 ticks per frame", -(29 << 8) + 100, {}, 2997, 1000000},
        {"SMPTE 24 fps, 2 ticks per frame", -(24 << 8) + 2, {}, 48, 1000000},
        {"division 0", 0, {}, 1000, 0},
        {"the largest tick", 96, {{0, 0xFFFFFF}}, NEVER, uint64_t{NEVER} * 0xFFFFFF / 96},
    };
    for (const Case& k : cases) {
        tobrin::TempoMap map = mapof(k.division, k.tempi);
        EXPECT_EQ(map.micros(k.tick), k.micros) << k.what;
        EXPECT_EQ(map.millis(k.tick), k.micros / 1000) << k.what;
    }
}

TEST(TempoMap, TheFirstTickOfARealTime) {
    // 96 per quarter: 500 ms a beat, then from tick 96 250 ms, from tick 192 time stands still.
    tobrin::TempoMap map = mapof(96, {{96, 250000}, {192, 0}});
    struct Case {
        uint64_t micros;
        uint32_t tick;
    } cases[] = {
        {0, 0},       {1, 1},        {5208, 1},     {5209, 2},     {500000, 96},
        {500001, 97}, {625000, 144}, {749999, 192}, {750000, 192}, {750001, NEVER},
    };
    for (const Case& k : cases) EXPECT_EQ(map.tickat(k.micros), k.tick) << k.micros;
    // Each answer is the first tick that late.
    for (uint64_t us = 0; us < 750000; us += 997) {
        const uint32_t t = map.tickat(us);
        EXPECT_GE(map.scaledmicros(t), us * map.units()) << us;
        if (t > 0) {
            EXPECT_LT(map.scaledmicros(t - 1), us * map.units()) << us;
        }
    }
    EXPECT_EQ(mapof(0, {}).tickat(1), NEVER);
    EXPECT_EQ(mapof(96, {}).tickat(std::numeric_limits<uint64_t>::max()), NEVER);
    EXPECT_EQ(mapof(1, {{0, 1}}).tickat(uint64_t{NEVER} + 1), NEVER); // past the last tick
}

// The real time at a tick, scaled as scaledmicros() scales it, summed span by span from the
// tempo events sorted by tick (at one tick the last one's span is what remains).
uint64_t scaledbywalking(std::vector<Tempo> tempi, uint32_t tick) {
    std::stable_sort(tempi.begin(), tempi.end(),
                     [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    uint64_t scaled = 0;
    uint32_t at = 0, rate = 500000;
    for (const Tempo& t : tempi) {
        if (t.tick > tick) break;
        scaled += uint64_t{t.tick - at} * rate;
        at = t.tick;
        rate = t.msperbeat;
    }
    return scaled + uint64_t{tick - at} * rate;
}

TEST(TempoMap, AnyOrderOfTicksGivesTheSameTimes) {
    const std::vector<Tempo> tempi = {{0, 600000},   {96, 250000},  {96, 400000},  {97, 300000},
                                      {480, 0},      {481, 1},      {960, 700000}, {1920, 500000},
                                      {1921, 90000}, {5000, 123456}};
    std::vector<uint32_t> ascending = {0, 1, NEVER - 1, NEVER};
    for (const Tempo& t : tempi)
        for (uint32_t d : {0u, 1u, 2u, 3u})
            ascending.insert(ascending.end(), {t.tick + d, t.tick - d});
    std::sort(ascending.begin(), ascending.end());
    std::vector<uint32_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<uint32_t> shuffled = ascending;
    std::mt19937 random(16);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // A listing's order: ascending track after track, each from tick 0 again, ticks repeated.
    std::vector<uint32_t> tracks;
    for (int track = 0; track < 3; ++track)
        for (uint32_t t : ascending) tracks.insert(tracks.end(), {t, t});
    const struct {
        const char* order;
        const std::vector<uint32_t>& ticks;
    } orders[] = {{"ascending", ascending},
                  {"descending", descending},
                  {"shuffled", shuffled},
                  {"track after track", tracks}};
    for (const auto& o : orders) {
        const tobrin::TempoMap map = mapof(96, tempi); // a fresh map for each order
        for (uint32_t tick : o.ticks) {
            const uint64_t scaled = scaledbywalking(tempi, tick);
            ASSERT_EQ(map.scaledmicros(tick), scaled) << o.order << " tick " << tick;
            ASSERT_EQ(map.millis(tick), scaled / 96000) << o.order << " tick " << tick;
        }
    }
}

// For a file whose tempo events all lie in one track, that track's events have the real times
// the reader's own clock gives them.
class ClockRecorder : public MidiReader {
  public:
    explicit ClockRecorder(const char* name) : MidiReader(name, nullptr, READWHOLE) {}
    void warning(const char*) override { warned = true; }
    void tempo(int32_t msperbeat) override {
        tempi.push_back({static_cast<uint32_t>(units_), static_cast<uint32_t>(msperbeat)});
        tempotracks.push_back(trackno_);
    }
    int32_t readevent(int32_t end) override {
        events.push_back({trackno_, static_cast<uint32_t>(units_), millis_});
        return MidiReader::readevent(end);
    }
    struct Event {
        int16_t track;
        uint32_t tick;
        int32_t millis;
    };
    std::vector<Event> events;
    std::vector<Tempo> tempi;
    std::vector<int16_t> tempotracks;
    bool warned = false;
};

TEST(TempoMap, AgreesWithTheReadersClockOnRealFiles) {
    const std::vector<std::string> files = testutil::listfiles(testutil::corpusdir() + "/real");
    ASSERT_GT(files.size(), 100u) << "no corpus at " << testutil::corpusdir();
    size_t compared = 0;
    for (const std::string& file : files) {
        ClockRecorder reader(file.c_str());
        if (!reader.readfile() || reader.warned || reader.unitsperbeat_ <= 0) continue;
        const int16_t track = reader.tempotracks.empty() ? 1 : reader.tempotracks.front();
        bool onetrack = true;
        for (int16_t t : reader.tempotracks) onetrack = onetrack && t == track;
        if (!onetrack) continue;
        tobrin::TempoMap map(reader.unitsperbeat_);
        for (const Tempo& t : reader.tempi) map.add(t.tick, t.msperbeat);
        map.finish();
        for (const ClockRecorder::Event& e : reader.events) {
            if (e.track != track) continue;
            ASSERT_EQ(map.millis(e.tick), static_cast<uint64_t>(e.millis))
                << file << " track " << track << " tick " << e.tick;
            ++compared;
        }
    }
    EXPECT_GT(compared, 100000u); // the comparison met real files, not none
}

} // namespace
