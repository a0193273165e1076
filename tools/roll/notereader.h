// A reader that hands over the notes of a file track by track, paired as notepairs.h pairs them,
// of every track or of one chosen track. Both of midiroll's readings are such readers: the
// survey and the drawing see the same notes.
#ifndef NOTEREADER_H
#define NOTEREADER_H

#include "notepairs.h"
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

  protected:
    // Each note of the chosen tracks, when it ends (open ones when their track ends).
    virtual void note(const Note& note, uint32_t track) = 0;
    // Where notes still sounding at a track's end are drawn to.
    virtual uint32_t openend() const = 0;
    // A track is done: after its open notes (also a track cut short, which has no endtrack).
    virtual void trackdone(uint32_t track);

  private:
    bool chosen() const { return chosen_ == 0 || chosen_ == track_; }
    void closetrack();

    uint32_t chosen_;
    uint32_t track_ = 0;
    bool trackopen_ = false;
    NotePairs pairs_;
};

#endif
