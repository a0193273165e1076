// A reader that hands over the notes of a file track by track, paired as notepairs.h pairs them,
// of every track or of one chosen track. Both of midiroll's readings are such readers: the
// survey and the drawing see the same notes.
//
// Ticks are those of the picture's time axis: a track's own ticks, except in a format 2 file,
// whose tracks are sequences of their own played one after another: there each track's ticks
// count from where its sequence begins (sequencestart), the end of the one before. Times past
// tick 2^32 - 1 are held there.
#ifndef NOTEREADER_H
#define NOTEREADER_H

#include "tobrin/notepairs.h"
#include "tobrin.h"

#include <cstdint>
#include <cstdio>

class NoteReader : public MidiReader {
  public:
    // Reads `stream`, which it takes over (MidiFile::takestream), under `name`; track: the one
    // track whose notes count (from 1), or 0 for every track. Without a stream isopen() is null.
    NoteReader(const char* name, FILE* stream, uint32_t track);

    // The whole file; the last track's sounding notes are handed over at the end.
    int readfile() override;

    void begintrack(int16_t trackno, int32_t length, int16_t channel) override;
    void endtrack(int16_t trackno) override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;

    // The number of track chunks begun so far (counted without the header's signed count).
    uint32_t tracksread() const { return track_; }
    // The track whose notes count, 0 for every track.
    uint32_t chosentrack() const { return chosen_; }

  protected:
    // Each note of the chosen tracks, when it ends (open ones when their track ends).
    virtual void note(const tobrin::Note& note, uint32_t track) = 0;
    // Where the notes of `track` still sounding at its end are drawn to.
    virtual uint32_t openend(uint32_t track) const = 0;
    // Where the sequence of `track` (from 1) of a format 2 file begins on the time axis; asked
    // when the track begins.
    virtual uint32_t sequencestart(uint32_t track) const = 0;
    // A track is done: after its open notes (also a track cut short, which has no endtrack).
    virtual void trackdone(uint32_t track);

    // The current event's tick on the time axis.
    uint32_t axistick() const;

  private:
    bool chosen() const { return chosen_ == 0 || chosen_ == track_; }
    void closetrack();

    uint32_t chosen_;
    uint32_t track_ = 0;
    uint32_t start_ = 0; // where the current track's ticks begin on the time axis
    bool trackopen_ = false;
    tobrin::NotePairs pairs_;
};

#endif
