// The writer's steps of a channel event against one another: the inline step, the general step
// it shortcuts, and the byte-by-byte pieces that the general one shortcuts in turn. The same
// bytes, the same window and the same state after every event, wherever the events fall.
#include "testrandom.h"
#include "testutil.h"
#include "tobrin.h"
#include "writerfastpath.h"
#include "writerstate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::TempDir;

namespace {

// A writer whose channel events take one of the steps.
enum class Step { INLINE, GENERAL, PIECES };

class StepWriter : public MidiWriter {
  public:
    StepWriter(const std::string& path, Step step) : MidiWriter(path.c_str()), step_(step) {}
    void channelevent(int16_t status, uint8_t first, uint8_t second, int count) {
        switch (step_) {
        case Step::INLINE:
            writechannelevent(status, first, second, count);
            break;
        case Step::GENERAL:
            writechannelplaced(status, first, second, count);
            break;
        case Step::PIECES:
            if (trackopen()) writechannelpieces(status, first, second, count);
            break;
        }
    }
    void error(const char* text) override { errors.push_back(text); }
    void warning(const char* text) override { warnings.push_back(text); }
    std::vector<std::string> errors, warnings;

  private:
    Step step_;
};

// Ticks whose quantity takes one to four bytes, or more than four (a pause split into pieces).
uint32_t ticksof(testutil::Random& random) {
    static const uint32_t lowest[] = {0, 0x80, 0x4000, 0x200000, 0x10000000};
    const int bytes = random.chance(70) ? 0 : 1 + random.below(random.chance(98) ? 3 : 4);
    const uint32_t span = bytes == 4 ? 0x100 : lowest[bytes + 1] - lowest[bytes];
    return lowest[bytes] + static_cast<uint32_t>(random.below(static_cast<int>(span)));
}

// One step of a random script, done the same way on every writer: mostly channel events of
// every kind and delta, between texts that move them across every window end; now and then a
// large pause, events written over the track's start (inside the stream), running status
// switched off, or a track ended with events after it dropped.
void randomstep(testutil::Random& random, const std::vector<StepWriter*>& writers) {
    const int what = random.below(100);
    if (what < 55) {
        const int16_t status =
            static_cast<int16_t>(0x80 + 0x10 * random.below(7) + random.below(16));
        const uint8_t first = static_cast<uint8_t>(random.below(256));
        const uint8_t second = static_cast<uint8_t>(random.below(256));
        for (StepWriter* w : writers)
            w->channelevent(status, first, second, tobrin::channeldatabytes(status));
    } else if (what < 80) {
        const uint32_t ticks = ticksof(random);
        for (StepWriter* w : writers) w->addtime(ticks);
    } else if (what < 92) {
        const Bytes text(static_cast<size_t>(random.below(300)), 'x');
        for (StepWriter* w : writers)
            w->writemeta(1, static_cast<uint16_t>(text.size()), text.data());
    } else if (what < 94) {
        for (StepWriter* w : writers) {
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
        for (StepWriter* w : writers) w->endtrack();
    } else {
        for (StepWriter* w : writers) w->begintrack();
    }
}

// The library-wide switch back on when a test ends, however it ends.
struct RunningStatusRestored {
    ~RunningStatusRestored() { userunningstatus = 1; }
};

TEST(WriterFastPath, EveryStepWritesWhatThePiecesWrite) {
    const RunningStatusRestored restored;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testutil::Random random(seed);
        TempDir dir;
        const std::string paths[] = {dir.file("inline.mid"), dir.file("general.mid"),
                                     dir.file("pieces.mid")};
        {
            StepWriter inlined(paths[0], Step::INLINE), general(paths[1], Step::GENERAL),
                pieces(paths[2], Step::PIECES);
            const std::vector<StepWriter*> writers = {&inlined, &general, &pieces};
            for (StepWriter* w : writers) {
                w->writeheader(1, 0, 96);
                w->begintrack();
            }
            for (int step = 0; step < 3000; ++step) {
                randomstep(random, writers);
                ASSERT_EQ(testutil::writerstate(inlined), testutil::writerstate(pieces))
                    << "after step " << step;
                ASSERT_EQ(testutil::writerstate(general), testutil::writerstate(pieces))
                    << "after step " << step;
            }
            userunningstatus = 1;
            for (StepWriter* w : {&inlined, &general}) {
                EXPECT_EQ(w->finish(), pieces.finish());
                EXPECT_EQ(w->errors, pieces.errors);
                EXPECT_EQ(w->warnings, pieces.warnings);
            }
        }
        const Bytes written = testutil::readfile(paths[2]);
        EXPECT_GT(written.size(), 20000u);
        EXPECT_EQ(testutil::readfile(paths[0]), written);
        EXPECT_EQ(testutil::readfile(paths[1]), written);
    }
}

} // namespace
