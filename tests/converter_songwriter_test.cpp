// The converter's writer against the library's: its inline note ons and note offs write the
// same bytes and leave the same state as writenoteon and writenoteoff with velocity 0, and its
// other channel events the same as the library's operations of their kind, wherever
// the events fall (at a window's end, after a pause of any length, inside the stream, outside a
// track, with running status on or off, after other events); one event at a time, and through a
// cursor held over many events and settled now and then.
#include "songwriter.h"
#include "testrandom.h"
#include "testutil.h"
#include "tobrin.h"
#include "writerstate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::TempDir;

namespace {

// The song writer's side of a script: its steps through a cursor held from one step to the
// next, given back to the writer before anything else uses it and taken again after; or, when
// not held, through the writer's one-event steps.
class SongSide {
  public:
    SongSide(SongWriter& writer, bool held) : writer_(writer), held_(held) {}
    // The writer for its own operations: the cursor settled, and taken again at its next step.
    SongWriter& writer() {
        settle();
        stale_ = true;
        return writer_;
    }
    // Gives the state to the writer, for a comparison, and goes on with the same cursor (one
    // that the writer's own operations made stale has nothing to give).
    void settle() {
        if (cursor_ && !stale_) cursor_->settle();
    }
    void noteon(int16_t channel, int16_t key, int16_t velocity) {
        step<&SongWriter::noteon, &SongCursor::noteon>(channel, key, velocity);
    }
    void noteoff(int16_t channel, int16_t key) {
        step<&SongWriter::noteoff, &SongCursor::noteoff>(channel, key);
    }
    void control(int16_t channel, int16_t controller, int16_t value) {
        step<&SongWriter::control, &SongCursor::control>(channel, controller, value);
    }
    void channelpressure(int16_t channel, int16_t pressure) {
        step<&SongWriter::channelpressure, &SongCursor::channelpressure>(channel, pressure);
    }
    void program(int16_t channel, int16_t program) {
        step<&SongWriter::program, &SongCursor::program>(channel, program);
    }
    void pitchbend(int16_t channel, int16_t value) {
        step<&SongWriter::pitchbend, &SongCursor::pitchbend>(channel, value);
    }
    void addtime(uint32_t ticks) { step<&MidiWriter::addtime, &SongCursor::addtime>(ticks); }

  private:
    // The step of the writer, or of the held cursor.
    template <auto writerstep, auto cursorstep, class... Args> void step(Args... args) {
        if (!held_) return (writer_.*writerstep)(args...);
        (cursor().*cursorstep)(args...);
    }
    SongCursor& cursor() {
        if (!cursor_) cursor_.emplace(writer_);
        if (stale_) cursor_->take();
        stale_ = false;
        return *cursor_;
    }
    SongWriter& writer_;
    bool held_;
    std::optional<SongCursor> cursor_;
    bool stale_ = false;
};

// Both writers on files of their own; the song writer takes the notes' inline steps.
struct Writers {
    Writers(const TempDir& dir, bool held)
        : songpath(dir.file("song.mid")), librarypath(dir.file("library.mid")),
          songstream(std::fopen(songpath.c_str(), "w+b")),
          librarystream(std::fopen(librarypath.c_str(), "w+b")), song(songpath.c_str(), songstream),
          library(librarypath.c_str(), librarystream), side(song, held) {}
    ~Writers() {
        std::fclose(songstream);
        std::fclose(librarystream);
    }
    std::string songpath, librarypath;
    FILE* songstream;
    FILE* librarystream;
    SongWriter song;
    MidiWriter library;
    SongSide side;
    // Both writers for the library's own operations.
    std::vector<MidiWriter*> both() { return {&side.writer(), &library}; }
};

// Ticks whose delta takes one byte to four.
uint32_t ticksof(testutil::Random& random) {
    static const uint32_t ticks[] = {0, 1, 0x7F, 0x80, 0x3FFF, 0x4000, 0x1FFFFF, 0x200000};
    if (random.chance(60)) return static_cast<uint32_t>(random.below(0x30));
    return ticks[random.below(8)];
}

// A channel event other than a note (a status that never runs on), of a random kind, with
// arguments beyond 7 bits now and then.
void otherevent(testutil::Random& random, int16_t channel, Writers& w) {
    const auto first = static_cast<int16_t>(random.below(random.chance(90) ? 128 : 256));
    const auto second = static_cast<int16_t>(random.below(random.chance(90) ? 128 : 256));
    switch (random.below(4)) {
    case 0:
        w.side.control(channel, first, second);
        w.library.writecontrol(channel, first, second);
        break;
    case 1:
        w.side.channelpressure(channel, first);
        w.library.writechannelpressure(channel, first);
        break;
    case 2:
        w.side.program(channel, first);
        w.library.writeprogram(channel, first);
        break;
    default: {
        const auto bend = static_cast<int16_t>(random.below(32768)); // beyond 14 bits too
        w.side.pitchbend(channel, bend);
        w.library.writepitchbend(channel, bend);
        break;
    }
    }
}

// One step of a random script, done on both writers: mostly notes, on and off, on a few
// channels (so that running status runs and breaks), with pauses between them; texts that move
// them across every window end; now and then another channel event, notes
// written over the track's start, running status switched, or a track ended or begun.
void randomstep(testutil::Random& random, Writers& w) {
    const int what = random.below(100);
    const auto channel = static_cast<int16_t>(random.below(3) * 5);
    const auto key = static_cast<int16_t>(random.below(128));
    if (what < 30) {
        const auto velocity = static_cast<int16_t>(random.below(64) * 2);
        w.side.noteon(channel, key, velocity);
        w.library.writenoteon(channel, key, velocity);
    } else if (what < 60) {
        w.side.noteoff(channel, key);
        w.library.writenoteoff(channel, key, 0);
    } else if (what < 80) {
        const uint32_t ticks = ticksof(random);
        w.side.addtime(ticks);
        w.library.addtime(ticks);
    } else if (what < 88) {
        const Bytes text(static_cast<size_t>(random.below(300)), 'x');
        for (MidiWriter* m : w.both())
            m->writemeta(1, static_cast<uint16_t>(text.size()), text.data());
    } else if (what < 92) {
        otherevent(random, channel, w);
    } else if (what < 94) {
        if (!w.side.writer().trackstart_) return;
        const int32_t end = w.side.writer().tell();
        for (MidiWriter* m : w.both()) m->seek(m->trackstart_ + 8);
        w.side.noteon(channel, key, 64); // inside the stream, the window moved here
        w.library.writenoteon(channel, key, 64);
        w.side.noteoff(channel, key);
        w.library.writenoteoff(channel, key, 0);
        for (MidiWriter* m : w.both()) m->seek(end);
    } else if (what < 96) {
        w.side.writer(); // a cursor takes the switch when it is taken
        userunningstatus = !userunningstatus;
    } else if (what < 98) {
        for (MidiWriter* m : w.both()) m->endtrack();
    } else {
        for (MidiWriter* m : w.both()) m->begintrack();
    }
}

// The library-wide switch back on when a test ends, however it ends.
struct RunningStatusRestored {
    ~RunningStatusRestored() { userunningstatus = 1; }
};

TEST(SongWriter, NotesWriteWhatTheLibraryWrites) {
    const RunningStatusRestored restored;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        // Every other pair of seeds through a held cursor, settled at one step in four.
        const bool held = seed % 4 >= 2;
        SCOPED_TRACE("seed " + std::to_string(seed) + (held ? ", held cursor" : ""));
        testutil::Random random(seed);
        TempDir dir;
        Writers w(dir, held);
        if (seed % 2 == 0) w.song.startblocks();
        for (MidiWriter* m : w.both()) m->writeheader(1, 0, 96);
        // Notes before the first track are dropped by both.
        w.side.noteon(1, 60, 100);
        w.library.writenoteon(1, 60, 100);
        w.side.settle();
        ASSERT_EQ(testutil::writerstate(w.song), testutil::writerstate(w.library));
        for (MidiWriter* m : w.both()) m->begintrack();
        for (int step = 0; step < 4000; ++step) {
            randomstep(random, w);
            if (held && random.below(4) != 0) continue;
            w.side.settle();
            ASSERT_EQ(testutil::writerstate(w.song), testutil::writerstate(w.library))
                << "after step " << step;
        }
        w.side.writer();
        userunningstatus = 1;
        EXPECT_EQ(w.song.finish(), w.library.finish());
        std::fflush(w.songstream);
        std::fflush(w.librarystream);
        const Bytes written = testutil::readfile(w.librarypath);
        EXPECT_GT(written.size(), 10000u);
        EXPECT_EQ(testutil::readfile(w.songpath), written);
    }
}

// A few notes with every byte shown: running status after a note on, a note off after a
// controller (a note-off status), the status written again after running status is switched
// off, a two-byte delta.
TEST(SongWriter, NoteBytes) {
    const RunningStatusRestored restored;
    struct Case {
        const char* name;
        void (*script)(SongWriter&);
        Bytes events; // the track's events before its end
    };
    const Case cases[] = {
        {"note on, note off run on",
         [](SongWriter& s) {
             s.noteon(2, 60, 100);
             s.addtime(96);
             s.noteoff(2, 60);
         },
         {0x00, 0x92, 60, 100, 0x60, 60, 0x00}},
        {"note off after a controller",
         [](SongWriter& s) {
             s.writecontrol(2, 7, 100);
             s.noteoff(2, 60);
             s.noteoff(2, 61);
         },
         {0x00, 0xB2, 7, 100, 0x00, 0x82, 60, 0x00, 0x00, 61, 0x00}},
        {"another channel, a two-byte delta",
         [](SongWriter& s) {
             s.noteon(2, 60, 100);
             s.addtime(200);
             s.noteon(3, 61, 90);
             s.noteoff(2, 60);
         },
         {0x00, 0x92, 60, 100, 0x81, 0x48, 0x93, 61, 90, 0x00, 0x92, 60, 0x00}},
        {"running status off",
         [](SongWriter& s) {
             userunningstatus = 0;
             s.noteon(2, 60, 100);
             s.noteoff(2, 60);
         },
         {0x00, 0x92, 60, 100, 0x00, 0x92, 60, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        userunningstatus = 1;
        TempDir dir;
        const std::string path = dir.file("song.mid");
        FILE* stream = std::fopen(path.c_str(), "w+b");
        ASSERT_NE(stream, nullptr);
        {
            SongWriter s(path.c_str(), stream);
            s.writeheader(1, 0, 96);
            s.begintrack();
            c.script(s);
            EXPECT_EQ(s.finish(), 1);
        }
        std::fclose(stream);
        Bytes track(c.events);
        for (uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
        const Bytes file = testutil::readfile(path);
        ASSERT_EQ(file.size(), 14 + 8 + track.size());
        EXPECT_EQ(Bytes(file.begin() + 22, file.end()), track);
    }
}

} // namespace
