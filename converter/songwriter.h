// The converter's writer: a MidiWriter that gathers its windows into blocks, and the cursor
// through which the conversion's walk writes the note ons, note offs and other channel events
// that make up nearly all of a song's events.
#ifndef SONGWRITER_H
#define SONGWRITER_H

#include "midibytes.h"
#include "midivarlen.h"
#include "tobrin.h"
#include "writerfastpath.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

class SongCursor;

// The run's writer gathers its windows into blocks, so that a song reaches the file in a few
// large writes. Its write errors still come one for each window that failed, where window
// writes would put them among the report's lines: every report line writes the gathered blocks
// first (see report.cpp).
class SongWriter final : public MidiWriter {
  public:
    SongWriter(const char* name, FILE* stream) : MidiWriter(name, stream) {}
    void startblocks() { writeinblocks(); }

    // writenoteon and writenoteoff (velocity 0) of a note of a track, whose setup events have
    // already checked the channel (a channel above 15 stops the run at the first of them).
    inline void noteon(int16_t channel, int16_t key, int16_t velocity);
    inline void noteoff(int16_t channel, int16_t key);
    // writecontrol, writechannelpressure, writeprogram and writepitchbend of a track's event
    // (its channel checked by the setup as above).
    inline void control(int16_t channel, int16_t controller, int16_t value);
    inline void channelpressure(int16_t channel, int16_t pressure);
    inline void program(int16_t channel, int16_t program);
    inline void pitchbend(int16_t channel, int16_t value);

    // step(cursor) through a cursor of its own, settled after it: for a step or two of the
    // conversion outside a block's walk.
    template <class Step> void throughcursor(Step step);

  private:
    friend class SongCursor;
};

// The writer's state while the conversion walks a block, held in the walk's own variables: the
// bytes it stores into the window could be any of the writer's members to the compiler, which
// would otherwise read them all again after every event. take() copies the state from the
// writer, settle() gives it back. Between the two only the cursor's steps write; anything else
// that uses the writer (its general step, a report line, a pattern's conversion) comes after a
// settle() and is followed by a take(). A settled cursor may go on writing: the next settle()
// gives the writer what was written since.
class SongCursor {
  public:
    explicit SongCursor(SongWriter& writer) : writer_(&writer) { take(); }
    SongCursor(const SongCursor&) = delete;
    SongCursor& operator=(const SongCursor&) = delete;

    // The writer's time, pending ticks included (currenttime).
    [[gnu::always_inline]] int32_t now() const { return now_; }

    [[gnu::always_inline]] void take() {
        SongWriter& w = *writer_;
        at_ = w.windowend();
        // Appending is all the steps do in place: room for the longest channel event at the end
        // of both the window and the stream of an open track.
        const uint32_t room = w.trackopen() ? w.appendroom(w.position_) : 0;
        constexpr uint32_t longest = tobrin::LONGESTCHANNELEVENT;
        stop_ = room >= longest ? at_ + (room - (longest - 1)) : at_;
        pending_ = w.pendingdelta_;
        now_ = w.currenttime_;
        running_ = w.runningstatus_;
        statusalways_ = userunningstatus == 0;
    }
    [[gnu::always_inline]] void settle() const {
        SongWriter& w = *writer_;
        const auto n = static_cast<uint16_t>(at_ - w.windowend());
        w.appended(n);
        w.position_ += n;
        w.pendingdelta_ = pending_;
        w.currenttime_ = now_;
        w.runningstatus_ = running_;
    }

    // addtime.
    [[gnu::always_inline]] void addtime(uint32_t ticks) {
        if (ticks > tobrin::LARGESTDELTA) [[unlikely]]
            return addlargetime(ticks);
        addshorttime(ticks);
    }
    // addtime for a pause of at most LARGESTDELTA, the longest that is written without a warning.
    [[gnu::always_inline]] void addshorttime(uint32_t ticks) {
        pending_ += ticks;
        now_ = static_cast<int32_t>(static_cast<uint32_t>(now_) + ticks);
    }
    // The writer's steps of the same names.
    [[gnu::always_inline]] void noteon(int16_t channel, int16_t key, int16_t velocity) {
        writenote(static_cast<int16_t>(tobrin::NOTEON + channel), tobrin::byteof(key),
                  tobrin::byteof(velocity));
    }
    [[gnu::always_inline]] void noteoff(int16_t channel, int16_t key) {
        // After any note-on status the release is a note-on of velocity 0.
        const bool afternoteon = running_ >= tobrin::NOTEON && running_ < tobrin::KEYPRESSURE;
        const int16_t kind = afternoteon ? tobrin::NOTEON : tobrin::NOTEOFF;
        writenote(static_cast<int16_t>(kind + channel), tobrin::byteof(key), 0);
    }
    [[gnu::always_inline]] void control(int16_t channel, int16_t controller, int16_t value) {
        channelevent(static_cast<int16_t>(tobrin::CONTROLCHANGE + channel),
                     tobrin::byteof(controller), tobrin::byteof(value), 2);
    }
    [[gnu::always_inline]] void channelpressure(int16_t channel, int16_t pressure) {
        channelevent(static_cast<int16_t>(tobrin::CHANNELPRESSURE + channel),
                     tobrin::byteof(pressure), 0, 1);
    }
    [[gnu::always_inline]] void program(int16_t channel, int16_t program) {
        channelevent(static_cast<int16_t>(tobrin::PROGRAMCHANGE + channel), tobrin::byteof(program),
                     0, 1);
    }
    [[gnu::always_inline]] void pitchbend(int16_t channel, int16_t value) {
        const uint32_t v = static_cast<uint16_t>(value);
        channelevent(static_cast<int16_t>(tobrin::PITCHBEND + channel), tobrin::low7(v),
                     tobrin::low7(v >> 7), 2);
    }

    // A channel event of status control change to pitch bend (B0h to EFh, a channel's), with
    // count data bytes (1 or 2; second is ignored for 1), appended in place as the writer's
    // inline step writes it: such a status never runs on. A song mixes these kinds in no fixed
    // order, so their bytes are stored without a branch on the kind or the count. Every other
    // case (no track, a pause beyond one byte, a write inside the stream, a window to flush)
    // takes the writer's general step, which gives the same bytes and the same window.
    [[gnu::always_inline]] void channelevent(int16_t status, uint8_t first, uint8_t second,
                                             int count) {
        if (pending_ >= 0x80 || at_ >= stop_) [[unlikely]]
            return writeplaced(status, first, second, count);
        const uint32_t event = uint32_t{first} | uint32_t{second} << 8;
        storeevent(at_, pending_ | static_cast<uint32_t>(status & 0xFF) << 8 | event << 16);
        at_ += 2 + count;
        pending_ = 0;
        running_ = status;
    }

  private:
    // A note event (status 80h to 9Fh) with a one-byte delta: its bytes stored at once, the
    // status byte left out when it runs on.
    [[gnu::always_inline]] void writenote(int16_t status, uint8_t key, uint8_t velocity) {
        if (pending_ >= 0x80 || at_ >= stop_) [[unlikely]]
            return writeplaced(status, key, velocity, 2);
        // A note status always may run on. Whether it does follows the song's notes and other
        // events, which come in no fixed order: the bytes are placed without a branch. The
        // status goes after the delta's place, or on it when it runs on; the delta then
        // takes its place.
        const bool withstatus = (status != running_) | statusalways_;
        const uint32_t event =
            static_cast<uint32_t>(status & 0xFF) | uint32_t{key} << 8 | uint32_t{velocity} << 16;
        storeevent(at_ + withstatus, event);
        *at_ = static_cast<uint8_t>(pending_);
        at_ += withstatus ? 4 : 3;
        pending_ = 0;
        running_ = status;
    }
    // Inline, as every step: a cursor whose address reached a call would live in memory again.
    [[gnu::always_inline]] void writeplaced(int16_t status, uint8_t first, uint8_t second,
                                            int count) {
        settle();
        writer_->writechannelplaced(status, first, second, count);
        take();
    }
    [[gnu::always_inline]] void addlargetime(uint32_t ticks) {
        settle(); // a large pause is reported, and the report writes what is gathered
        writer_->addtime(ticks);
        take();
    }
    // The four bytes of bytes at p, the lowest first; room for seven is there, and a byte past
    // the event's end is no part of the stream.
    static void storeevent(uint8_t* p, uint32_t bytes) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p, &bytes, sizeof bytes);
        } else {
            for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bytes >> (8 * i));
        }
    }

    SongWriter* writer_;
    uint8_t* at_ = nullptr;   // the window's end, where the next event goes
    uint8_t* stop_ = nullptr; // an event goes in place while at_ lies below
    uint32_t pending_ = 0;    // the delta not yet written
    int32_t now_ = 0;
    int16_t running_ = -1;
    bool statusalways_ = false; // userunningstatus off: no status runs on
};

// The steps through a cursor of their own.
template <class Step> inline void SongWriter::throughcursor(Step step) {
    SongCursor c(*this);
    step(c);
    c.settle();
}
inline void SongWriter::noteon(int16_t channel, int16_t key, int16_t velocity) {
    throughcursor([&](SongCursor& c) { c.noteon(channel, key, velocity); });
}
inline void SongWriter::noteoff(int16_t channel, int16_t key) {
    throughcursor([&](SongCursor& c) { c.noteoff(channel, key); });
}
inline void SongWriter::control(int16_t channel, int16_t controller, int16_t value) {
    throughcursor([&](SongCursor& c) { c.control(channel, controller, value); });
}
inline void SongWriter::channelpressure(int16_t channel, int16_t pressure) {
    throughcursor([&](SongCursor& c) { c.channelpressure(channel, pressure); });
}
inline void SongWriter::program(int16_t channel, int16_t program) {
    throughcursor([&](SongCursor& c) { c.program(channel, program); });
}
inline void SongWriter::pitchbend(int16_t channel, int16_t value) {
    throughcursor([&](SongCursor& c) { c.pitchbend(channel, value); });
}

#endif
