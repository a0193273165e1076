// The converter's writer: a MidiWriter that gathers its windows into blocks, with inline steps
// for the note ons and note offs that make up nearly all of a song's events.
#ifndef SONGWRITER_H
#define SONGWRITER_H

#include "midibytes.h"
#include "tobrin.h"
#include "writerfastpath.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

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
    void noteon(int16_t channel, int16_t key, int16_t velocity) {
        writenote(static_cast<int16_t>(tobrin::NOTEON + channel), tobrin::byteof(key),
                  tobrin::byteof(velocity));
    }
    void noteoff(int16_t channel, int16_t key) {
        // After any note-on status the release is a note-on of velocity 0.
        const bool afternoteon =
            runningstatus_ >= tobrin::NOTEON && runningstatus_ < tobrin::KEYPRESSURE;
        const int16_t kind = afternoteon ? tobrin::NOTEON : tobrin::NOTEOFF;
        writenote(static_cast<int16_t>(kind + channel), tobrin::byteof(key), 0);
    }

    // writecontrol, writechannelpressure, writeprogram and writepitchbend of a track's event
    // (its channel checked by the setup as above), through the writer's inline step.
    void control(int16_t channel, int16_t controller, int16_t value) {
        writechannelevent(static_cast<int16_t>(tobrin::CONTROLCHANGE + channel),
                          tobrin::byteof(controller), tobrin::byteof(value), 2);
    }
    void channelpressure(int16_t channel, int16_t pressure) {
        writechannelevent(static_cast<int16_t>(tobrin::CHANNELPRESSURE + channel),
                          tobrin::byteof(pressure), 0, 1);
    }
    void program(int16_t channel, int16_t program) {
        writechannelevent(static_cast<int16_t>(tobrin::PROGRAMCHANGE + channel),
                          tobrin::byteof(program), 0, 1);
    }
    void pitchbend(int16_t channel, int16_t value) {
        const uint32_t v = static_cast<uint16_t>(value);
        writechannelevent(static_cast<int16_t>(tobrin::PITCHBEND + channel), tobrin::low7(v),
                          tobrin::low7(v >> 7), 2);
    }

  private:
    // A note event (status 80h to 9Fh) appended with a one-byte delta at the end of the window
    // and of the stream: its bytes are stored at the window's end, the status byte left out
    // when it runs on. Every other case takes the writer's general step.
    void writenote(int16_t status, uint8_t key, uint8_t velocity) {
        const uint32_t delta = pendingdelta_;
        if (delta >= 0x80 || !trackopen() || !appendfits(position_, tobrin::LONGESTCHANNELEVENT))
            return writechannelplaced(status, key, velocity, 2);
        uint8_t* const p = windowend();
        const bool withstatus = status != runningstatus_ || !userunningstatus;
        const uint16_t n = withstatus ? 4 : 3;
        // The state first: the bytes stored into the window could be any of it to the compiler.
        appended(n);
        position_ += n;
        pendingdelta_ = 0;
        runningstatus_ = status;
        const uint32_t data = uint32_t{key} | uint32_t{velocity} << 8;
        const uint32_t event = withstatus ? static_cast<uint32_t>(status & 0xFF) | data << 8 : data;
        storeevent(p, delta | event << 8);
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
};

#endif
