// tobrin::WriterCursor: appends channel events and delta times to a MidiWriter's open track,
// with the writer's state held in the caller's own variables, for a loop that writes little but
// channel events (a converter's walk over its input).
//
// Each step writes exactly the bytes the writer operation of the same name writes (writenoteon,
// writenoteoff with velocity 0, writecontrol, writechannelpressure, writeprogram, writepitchbend,
// addtime) and leaves the writer as that operation would, once the cursor is settled:
//
//   tobrin::WriterCursor out(writer);      // takes the writer's state
//   out.addtime(96);
//   out.noteon(0, 60, 100);
//   out.settle();                          // gives it back; the writer may be used again
//
// Between take() (or the construction) and settle() only the cursor writes: any other use of
// the writer (one of its operations, its destruction, a report line of a program that gathers
// its blocks) comes after a settle() and is followed by a take(). A settled cursor may go on
// writing; the next settle() gives the writer what was written since.
//
// The channel of every step must be 0 to 15: the cursor does not check it (write an event of
// the channel through the writer first, whose check stops the run on any other). Wherever an
// event does not fit where the cursor writes (no open track, a delta time of more than one byte,
// the end of the window, a write inside the stream) the step takes the writer's own general way,
// with the same bytes.
//
// Speed: the steps write into the window without a call, and the state lives in the caller's
// variables, which a store into the window cannot change. Every step is declared always inline:
// left out of line, one takes the cursor's address into a call, and its state goes back to memory
// at every step (callgrind, `make bench`'s varnel row: 37.1 instead of 34.2 instructions per SNG
// byte under g++ with take, settle and the time steps left so; 46.0 instead of 40.2 under clang
// with the event steps). The ways out of the steps are marked unlikely (34.8 instead of 34.2
// without).
#ifndef TOBRIN_MIDIWRITERCURSOR_H
#define TOBRIN_MIDIWRITERCURSOR_H

#include "midibytes.h"
#include "midiwriter.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tobrin {

class WriterCursor {
  public:
    explicit WriterCursor(MidiWriter& writer) : writer_(&writer) { take(); }
    WriterCursor(const WriterCursor&) = delete;
    WriterCursor& operator=(const WriterCursor&) = delete;

    // The writer's time, pending ticks included (currenttime).
    [[gnu::always_inline]] int32_t now() const { return now_; }

    // Copies the writer's state into the cursor.
    [[gnu::always_inline]] void take() {
        MidiWriter& w = *writer_;
        at_ = w.windowend();
        // Appending is all the steps do in place: room for the longest channel event at the end
        // of both the window and the stream of an open track.
        const uint32_t room = w.trackopen() ? w.appendroom(w.position_) : 0;
        constexpr uint32_t longest = LONGESTCHANNELEVENT;
        stop_ = room >= longest ? at_ + (room - (longest - 1)) : at_;
        pending_ = w.pendingdelta_;
        now_ = w.currenttime_;
        running_ = w.runningstatus_;
        statusalways_ = userunningstatus == 0;
    }
    // Gives the writer what the cursor wrote and its state.
    [[gnu::always_inline]] void settle() const {
        MidiWriter& w = *writer_;
        const auto n = static_cast<uint16_t>(at_ - w.windowend());
        w.appended(n);
        w.position_ += n;
        w.pendingdelta_ = pending_;
        w.currenttime_ = now_;
        w.runningstatus_ = running_;
    }

    // addtime.
    [[gnu::always_inline]] void addtime(uint32_t ticks) {
        if (ticks > LARGESTDELTA) [[unlikely]]
            return addlargetime(ticks);
        addshorttime(ticks);
    }
    // addtime for a pause of at most LARGESTDELTA, the longest that is written without a
    // warning.
    [[gnu::always_inline]] void addshorttime(uint32_t ticks) {
        pending_ += ticks;
        now_ = static_cast<int32_t>(static_cast<uint32_t>(now_) + ticks);
    }
    // writenoteon.
    [[gnu::always_inline]] void noteon(int16_t channel, int16_t key, int16_t velocity) {
        writenote(static_cast<int16_t>(NOTEON + channel), byteof(key), byteof(velocity));
    }
    // writenoteoff with velocity 0: after any note-on status the release is a note-on of
    // velocity 0.
    [[gnu::always_inline]] void noteoff(int16_t channel, int16_t key) {
        const bool afternoteon = running_ >= NOTEON && running_ < KEYPRESSURE;
        const int16_t kind = afternoteon ? NOTEON : NOTEOFF;
        writenote(static_cast<int16_t>(kind + channel), byteof(key), 0);
    }
    // writecontrol, writechannelpressure, writeprogram, writepitchbend.
    [[gnu::always_inline]] void control(int16_t channel, int16_t controller, int16_t value) {
        channelevent(static_cast<int16_t>(CONTROLCHANGE + channel), byteof(controller),
                     byteof(value), 2);
    }
    [[gnu::always_inline]] void channelpressure(int16_t channel, int16_t pressure) {
        channelevent(static_cast<int16_t>(CHANNELPRESSURE + channel), byteof(pressure), 0, 1);
    }
    [[gnu::always_inline]] void program(int16_t channel, int16_t program) {
        channelevent(static_cast<int16_t>(PROGRAMCHANGE + channel), byteof(program), 0, 1);
    }
    [[gnu::always_inline]] void pitchbend(int16_t channel, int16_t value) {
        const uint32_t v = static_cast<uint16_t>(value);
        channelevent(static_cast<int16_t>(PITCHBEND + channel), low7(v), low7(v >> 7), 2);
    }

    // A channel event of status control change to pitch bend (B0h to EFh), with count data
    // bytes (1 or 2; second is ignored for 1), appended as the writer writes it: such a status
    // never runs on. A song mixes these kinds in no fixed order, so their bytes are stored
    // without a branch on the kind or the count.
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
    // The writer's general way for an event that does not fit, between a settle and a take.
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

    MidiWriter* writer_;
    uint8_t* at_ = nullptr;   // the window's end, where the next event goes
    uint8_t* stop_ = nullptr; // an event goes in place while at_ lies below
    uint32_t pending_ = 0;    // the delta not yet written
    int32_t now_ = 0;
    int16_t running_ = -1;
    bool statusalways_ = false; // userunningstatus off: no status runs on
};

} // namespace tobrin

#endif
