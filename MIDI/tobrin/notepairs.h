/// @file
/// tobrin::NotePairs and tobrin::Note: the notes of a track, as midiroll pairs them.
#ifndef TOBRIN_LAYER_NOTEPAIRS_H
#define TOBRIN_LAYER_NOTEPAIRS_H

#include "channel.h"

#include <array>
#include <cstdint>
#include <functional>

namespace tobrin {

/// A note: a note-on and the release that ends it.
struct Note {
    Channel channel;      ///< the note's channel
    uint8_t key = 0;      ///< 0 to 127
    int16_t velocity = 0; ///< the note-on's
    uint32_t start = 0;   ///< the note-on's tick
    uint32_t end = 0;     ///< the release's tick
    bool open = false;    ///< still sounding at the end of its track
};

/// The notes of a track: note-ons paired with the note-offs that end them, as a player pairs
/// them within the track.
///
/// A note-off (or a note-on of velocity 0, which the reader delivers as a note-off) ends the note
/// of its channel and key that is sounding; one that finds none is ignored. A note-on of a key
/// that is already sounding on its channel ends the sounding note there and begins a new one, so
/// every note-on becomes exactly one note. The notes still sounding when the track ends are left
/// open: they are given to the sink ending at the tick the caller names (the end of the file).
/// Keys above 127 (data bytes the reader delivers as read, after its warning) are no notes.
///
/// Memory: one entry per channel and key, 16 KB whatever the track holds.
class NotePairs {
  public:
    /// Where each note goes once it ends.
    using Sink = std::function<void(const Note&)>;
    /// Pairs into `sink`.
    explicit NotePairs(Sink sink) : sink_(std::move(sink)) {}

    /// A note-on of velocity above 0 (channel 0 to 15).
    void noteon(int16_t channel, int16_t key, int16_t velocity, uint32_t tick);
    /// A note-off, or a note-on of velocity 0 (channel 0 to 15).
    void noteoff(int16_t channel, int16_t key, uint32_t tick);
    /// The notes still sounding, open, ending at `end`, by channel and key; the track is done.
    void endtrack(uint32_t end);

  private:
    struct Sounding {
        uint32_t start = 0;
        int16_t velocity = 0;
        bool on = false;
    };
    static constexpr int KEYS = 128;
    Sounding* at(int16_t channel, int16_t key);
    void finish(int index, uint32_t end, bool open);

    Sink sink_;
    int count_ = 0; // notes sounding
    std::array<Sounding, 16 * KEYS> sounding_{};
};

} // namespace tobrin

#endif
