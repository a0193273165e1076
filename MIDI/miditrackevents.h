// tobrin::TrackEvents: walks the events of one track chunk in file order, without handlers. Each
// next() gives one event as the reader's track loop decodes it (the same decoder): its delta time,
// its status with running status resolved, and its data, in the reader's window or, when larger
// than the window, left in the stream.
//
//   MidiReader reader("song.mid", nullptr, MidiFile::READWHOLE);
//   tobrin::TrackEvents events(reader, 1);
//   for (tobrin::TrackEvent e; events.next(e);)
//       if (tobrin::statuskind(e.status) == tobrin::NOTEON) ...
//
// The walk reads through the reader: its stream and window (a file held whole in memory, or read
// through the window), its position_, runningstatus_, eventstart_ and varlenbytes_, its flags
// stoptrack_ and abort_ (cleared when the walk begins, set where the data ends, as the byte-level
// operations set them), and its looks (peek, when a class replaces it). Nothing else of the
// reader is used or changed: no handler is called, the clock is not kept, and the reader must not
// read anything else while the walk goes on.
//
// What next() gives, and where it stops:
// - Channel messages (80h to EFh) with one or two data bytes; a data byte after a channel message
//   goes on in its status (running). System exclusive (F0h, and F7h the same way) with its data
//   up to and including the closing F7, measured as the reader measures it. System common and
//   real-time messages with their data. Meta events (FFh) with their type and the data of their
//   declared length; an end of track (type 2Fh) is an event like the others.
// - Delta times as the file holds them, of any size; time is their sum, modulo 2^32.
// - The walk ends at the chunk's declared end: next() gives false and complete() is true. It
//   ends early, after a report through the reader's error(), where the data ends inside an event
//   ("unexpected end of file"; a meta event whose length field the data ends in is still given,
//   with length 0), at a data byte with no channel status in force ("illegal midi command"), at a
//   status that no event begins with ("unexpected command byte") and at a system exclusive message
//   without its F7 in the chunk ("end of sysex not found"): complete() is then false. A track that
//   is not in the file, or whose chunk is no track chunk ("missing midi track MTrk"), gives no
//   event.
#ifndef TOBRIN_MIDITRACKEVENTS_H
#define TOBRIN_MIDITRACKEVENTS_H

#include "midireader.h"

#include <cstdint>

namespace tobrin {

namespace detail {
struct TrackWalk; // the library's own loops over a walk (internal)
}

struct TrackEvent {
    uint32_t delta = 0; // ticks since the previous event of the track
    uint32_t time = 0;  // ticks since the track's start
    // 80h to EFh a channel message, F0h or F7h system exclusive, F2h to FEh a system common or
    // real-time message, FFh a meta event.
    uint8_t status = 0;
    uint8_t type = 0;     // a meta event's type
    bool running = false; // a channel message without a status byte of its own
    // The data's bytes: 1 or 2 for a channel message, 0 to 2 for a system message, system
    // exclusive up to and including its F7, a meta event's declared length.
    uint32_t length = 0;
    // The data in the reader's window, valid until the next read of the reader (next() among
    // them); null when the window cannot hold it: it is then `length` bytes at `at` in the
    // reader's stream (isopen()).
    const uint8_t* data = nullptr;
    int32_t at = 0; // the stream position of the data
};

class TrackEvents {
  public:
    // Over track `trackno` (counted from 1) of the reader's file, found as seektrack finds it.
    TrackEvents(MidiReader& reader, int16_t trackno);
    // Over the chunk at stream position `chunk`, as track `trackno`: for a walk of the tracks
    // in file order, each chunk found at the end() of the one before without seeking from the
    // file's start again (a file of 65535 tracks would cost 2^31 chunk headers).
    TrackEvents(MidiReader& reader, int16_t trackno, int32_t chunk);
    TrackEvents(const TrackEvents&) = delete;
    TrackEvents& operator=(const TrackEvents&) = delete;

    // The next event; false at the chunk's end, or where an event cannot be read.
    bool next(TrackEvent& event);
    // Once next() gave false: whether the walk reached the chunk's end.
    bool complete() const { return state_ == COMPLETE; }
    // The position after the chunk (as its length field says), where the next chunk begins;
    // -1 when there was no track chunk.
    int32_t end() const { return end_; }

  private:
    friend struct detail::TrackWalk;
    void begin(int32_t chunk);
    template <detail::Looks L> bool nextwith(TrackEvent& event);
    template <detail::Looks L> bool step(TrackEvent& event); // trackeventstep.h
    bool fetch(int32_t at, uint32_t length, const uint8_t*& data);
    bool stop();

    MidiReader& reader_;
    int32_t end_ = -1; // the position after the chunk
    uint32_t time_ = 0;
    bool hooked_ = false; // the reader's peek may be replaced: every look goes through it
    enum : uint8_t { WALKING, COMPLETE, STOPPED } state_ = STOPPED;
};

} // namespace tobrin

#endif
