// The conversion of one song into MIDI tracks: the master track, the tracks 0 to 15 with their
// setup, and the events of a track or pattern block.
#ifndef CONVERT_H
#define CONVERT_H

#include "sng.h"

#include <cstdint>

class SongRun;
class SongWriter;

// ---- the master track (mastertrack.cpp) -------------------------------------------------------

// Writes the master track of song songno: its name, tempo changes and time signatures.
void writemastertrack(SongRun& run, int16_t songno);

// ---- the tracks (tracks.cpp) -------------------------------------------------------------------

// A whole track: this many bars from bar 0, ending at this tick at the latest.
constexpr int16_t TRACKBARS = 10000;
constexpr int32_t TRACKTICKS = 0x7FFFFF;
// Pattern calls nest at most this deep, the call from the track counting as the first.
constexpr int16_t MAXPATTERNDEPTH = 8;

// Writes the MIDI track of track trackno (0 to 15) of song songno: setup events, the events,
// the note offs still pending.
void converttrack(SongRun& run, int16_t songno, int16_t trackno);

// Converts nbars bars from bar firstbar of the region of size bytes at the run's file cursor
// into events on channel, at most timelimit ticks from the writer's time. depth counts the
// pattern calls that enclose this call (0 for a track).
void convertevents(SongRun& run, int16_t channel, int32_t size, int16_t nbars, int16_t firstbar,
                   int32_t timelimit, int16_t depth = 0);

// Converts bar barno of pattern patno as convertevents would at the pattern's block with one
// bar from barno, through the song's event index (patternbar.cpp): what the bar cannot write
// is never visited, and what it writes, prints and fails on is the same.
void convertpatternbar(SongRun& run, int16_t channel, int16_t patno, int16_t barno,
                       int32_t timelimit, int16_t depth);
// Pattern calls walk the pattern's block event by event, as convertevents does, instead of
// going through the index: for the tests that compare the two. Off at program start.
void walkpatternblocks(bool walk);

// ---- a track's setup (setup.cpp) ---------------------------------------------------------------

// Controller 10 value of a pan setting.
int16_t panvalue(uint8_t setting);
// Controller 91 or 93 value of a 4-bit send setting.
int16_t effectvalue(uint8_t setting);
// The seven setup events at the writer's time, on channel: bank select MSB and LSB, program,
// pan, reverb, chorus, volume.
void writesetup(SongWriter& writer, int16_t channel, const SngTrackParams& params);

#endif
