// The writer's inline step of a channel event against the general step it shortcuts: the same
// bytes, the same window and the same state after every event, wherever the events fall.
#include "testrandom.h"
#include "testutil.h"
#include "tobrin.h"
#include "writerfastpath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::TempDir;

namespace {

// A writer whose channel events take either the inline step or the general one.
class StepWriter : public MidiWriter {
  public:
    StepWriter(const std::string& path, bool general)
        : MidiWriter(path.c_str()), general_(general) {}
    void channelevent(int16_t status, uint8_t first, uint8_t second, int count) {
        if (general_)
            writechannelplaced(status, first, second, count);
        else
            writechannelevent(status, first, second, count);
    }
    void error(const char* text) override { errors.push_back(text); }
    void warning(const char* text) override { warnings.push_back(text); }
    std::vector<std::string> errors, warnings;

  private:
    bool general_;
};

// What the two writers must agree on after each operation.
std::string stateof(const StepWriter& w) {
    return "position " + std::to_string(w.tell()) + ", length " + std::to_string(w.midilength()) +
           ", window " + std::to_string(w.windowstart_) + "+" + std::to_string(w.windowcount_) +
           ", running status " + std::to_string(w.runningstatus_) + ", pending " +
           std::to_string(w.pendingdelta_) + ", time " + std::to_string(w.currenttime()) +
           ", track " + std::to_string(w.trackstart_);
}

// Ticks whose quantity takes one to four bytes, or more than four (a pause split into pieces).
uint32_t ticksof(testutil::Random& random) {
    static const uint32_t lowest[] = {0, 0x80, 0x4000, 0x200000, 0x10000000};
    const int bytes = random.chance(70) ? 0 : 1 + random.below(random.chance(98) ? 3 : 4);
    const uint32_t span = bytes == 4 ? 0x100 : lowest[bytes + 1] - lowest[bytes];
    return lowest[bytes] + static_cast<uint32_t>(random.below(static_cast<int>(span)));
}

// One step of a random script, done the same way on both writers: mostly channel events of
// every kind and delta, between texts that move them across every window end; now and then a
// large pause, events written over the track's start (inside the stream), running status
// switched off, or a track ended with events after it dropped.
void randomstep(testutil::Random& random, StepWriter& fast, StepWriter& general) {
    const int what = random.below(100);
    StepWriter* const both[] = {&fast, &general};
    if (what < 55) {
        const int16_t status =
            static_cast<int16_t>(0x80 + 0x10 * random.below(7) + random.below(16));
        const uint8_t first = static_cast<uint8_t>(random.below(256));
        const uint8_t second = static_cast<uint8_t>(random.below(256));
        for (StepWriter* w : both)
            w->channelevent(status, first, second, tobrin::channeldatabytes(status));
    } else if (what < 80) {
        const uint32_t ticks = ticksof(random);
        for (StepWriter* w : both) w->addtime(ticks);
    } else if (what < 92) {
        const Bytes text(static_cast<size_t>(random.below(300)), 'x');
        for (StepWriter* w : both) w->writemeta(1, static_cast<uint16_t>(text.size()), text.data());
    } else if (what < 94) {
        for (StepWriter* w : both) {
            if (!w->trackstart_) continue;
            const int32_t end = w->tell();
            w->seek(w->trackstart_ + 8);
            w->channelevent(0x95, 1, 2, 2); // the window moves here, the second goes on from it
            w->channelevent(0xC5, 3, 0, 1);
            w->seek(end);
        }
    } else if (what < 96) {
        userunningstatus = !userunningstatus;
    } else if (what < 98) {
        for (StepWriter* w : both) w->endtrack();
    } else {
        for (StepWriter* w : both) w->begintrack();
    }
}

// The library-wide switch back on when a test ends, however it ends.
struct RunningStatusRestored {
    ~RunningStatusRestored() { userunningstatus = 1; }
};

TEST(WriterFastPath, TheInlineStepWritesWhatTheGeneralStepWrites) {
    const RunningStatusRestored restored;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testutil::Random random(seed);
        TempDir dir;
        const std::string fastpath = dir.file("fast.mid"), generalpath = dir.file("general.mid");
        {
            StepWriter fast(fastpath, false), general(generalpath, true);
            for (StepWriter* w : {&fast, &general}) {
                w->writeheader(1, 0, 96);
                w->begintrack();
            }
            for (int step = 0; step < 3000; ++step) {
                randomstep(random, fast, general);
                ASSERT_EQ(stateof(fast), stateof(general)) << "after step " << step;
            }
            userunningstatus = 1;
            EXPECT_EQ(fast.finish(), general.finish());
            EXPECT_EQ(fast.errors, general.errors);
            EXPECT_EQ(fast.warnings, general.warnings);
        }
        const Bytes written = testutil::readfile(fastpath);
        EXPECT_GT(written.size(), 20000u);
        EXPECT_EQ(written, testutil::readfile(generalpath));
    }
}

} // namespace
