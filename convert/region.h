// What the two ways of converting a block's events share (tracks.cpp walks a block event by
// event; patternbar.cpp converts one bar of a pattern through the song's event index): the
// values one call keeps while it converts, the handling of the events that play at a time of
// their bar, and the call of a pattern from a bar.
#ifndef REGION_H
#define REGION_H

#include "sng.h"

#include <cstdint>

class SongRun;
class SongWriter;

// What one call of convertevents keeps while it converts its region.
struct Region {
    int16_t channel;
    int16_t depth;
    int32_t endtime;
    int32_t barstart;
    int32_t barend;
    int16_t barlength = 0; // 0 until the first converted bar: timed events before it are dropped
    int16_t patternbar = 0;
};

// A region that starts at the writer's time and ends timelimit ticks later.
Region regionfrom(const SongWriter& writer, int16_t channel, int32_t timelimit, int16_t depth);

// Flushes up to time: the note offs due by then, and the writer brought to it.
void flushto(SongRun& run, const Region& region, int32_t time);

// An event that plays at its bar's start plus its time (a note that is no continuation, a
// control change, an aftertouch, a program change, a pitch bend), of the kind given: flushed up
// to its time and written, or dropped when its time is not inside the bar.
void converttimed(SongRun& run, const Region& region, const uint8_t* event, SngKind kind);

// A bar's option calls a pattern: one bar of it converted in place, the input's cursor where it
// was before. The pattern bar counts the region's calls: gives the one its next call takes.
int16_t callpattern(SongRun& run, Region region, const SngBar& bar);

// The bar that a bar event begins: the bar start moves to the last bar's end, and the bar's
// length is cut where it would end after the region's end time.
void beginbar(Region& region, const SngBar& bar);

#endif
