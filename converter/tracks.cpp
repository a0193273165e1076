// The MIDI tracks of a song's tracks 0 to 15: a track's setup, its events bar by bar with the
// patterns its bars call expanded in place, and the note offs still pending at its end.
#include "convert.h"
#include "noteoffs.h"
#include "output.h"
#include "report.h"
#include "tobrin.h"
#include "varnelstate.h"

namespace {

// What one call of convertevents keeps while it walks its region.
struct Region {
    int16_t channel;
    int16_t depth;
    int32_t endtime;
    int32_t barstart;
    int32_t barend;
    int16_t barlength = 0; // 0 until the first converted bar: timed events before it are dropped
    int16_t patternbar = 0;
};

int32_t ticksafter(int32_t time, int32_t ticks) {
    return static_cast<int32_t>(static_cast<uint32_t>(time) + static_cast<uint32_t>(ticks));
}

void flushto(const Region& region, int32_t time) {
    flushnoteoffs(region.channel, static_cast<uint32_t>(time));
}

// A timed event plays at its bar's start plus its time, and only inside its bar.
bool flushtoevent(const Region& region, int16_t time) {
    if (time >= region.barlength) return false;
    flushto(region, region.barstart + time);
    return true;
}

void convertnote(const Region& region, const uint8_t* event) {
    SngNote note(event);
    if (note.time == TIE) {
        tienoteoff(note, region.barlength);
        return;
    }
    if (!flushtoevent(region, note.time)) return;
    midi->writenoteon(region.channel, note.key, note.vel);
    int32_t duration;
    if (note.len == TIE)
        duration =
            region.barend - midi->currenttime(); // to the bar line, held for its continuation
    else if (note.time + note.len > region.barlength)
        duration = region.barlength - note.time; // cut at the end of its bar
    else
        duration = note.len;
    addnoteoff(ticksafter(midi->currenttime(), duration), note);
}

void callpattern(Region& region, const SngBar& bar) {
    if (bar.option == 3) region.patternbar = 0;
    int32_t ofs = adr.patternofs(bar.pattern);
    int32_t size = adr.patternsize(bar.pattern);
    if (region.depth + 1 > MAXPATTERNDEPTH) {
        // A pattern that calls itself, directly or through others, would never end.
        reportnesting(bar.pattern);
    } else {
        // The pattern's block, then back to this region's next event.
        int32_t resume = sngfile.position();
        sngfile.seek(ofs);
        convertevents(region.channel, size, 1, region.patternbar, region.barlength,
                      static_cast<int16_t>(region.depth + 1));
        sngfile.seek(resume);
    }
    ++region.patternbar;
}

} // namespace

void convertevents(int16_t channel, int32_t size, int16_t nbars, int16_t firstbar,
                   int32_t timelimit, int16_t depth) {
    Region region{channel, depth, 0, 0, 0};
    int32_t start = midi->currenttime();
    region.endtime = ticksafter(start, timelimit);
    region.barstart = region.barend = start;
    int32_t lastbar = firstbar + nbars; // the bar index at which the call is done
    int32_t barindex = 0;               // index of the latest bar event read
    int32_t barsread = 0;

    int32_t remaining = size;
    while (remaining > 0 && midi->currenttime() < region.endtime) {
        if (barindex >= lastbar) break;
        uint8_t event[SNGEVENTSIZE];
        readevent(event);
        remaining -= SNGEVENTSIZE;
        SngKind kind = sngkind(event);
        if (kind != SngKind::bar && barindex < firstbar) continue;

        switch (kind) {
        case SngKind::note:
            convertnote(region, event);
            break;
        case SngKind::bar: {
            SngBar bar(event);
            barindex = barsread;
            // The note offs of the previous bar, and the writer to its end.
            if (midi->currenttime() < region.barend) flushto(region, region.barend);
            region.barstart = region.barend;
            ++barsread;
            if (barindex < firstbar) break; // not converted: the bar end stays put
            if (barindex >= lastbar) return;
            region.barlength = bar.length();
            region.barend = region.barstart + region.barlength;
            if (region.barend > region.endtime) {
                region.barlength = static_cast<int16_t>(region.endtime - region.barstart);
                region.barend = region.endtime;
            }
            if (bar.option != 0) callpattern(region, bar);
            break;
        }
        case SngKind::control: {
            SngControl control(event);
            if (!flushtoevent(region, control.time)) break;
            // Controller 107 is the song's tempo, which only the master track carries.
            if (control.controller != TEMPOCONTROLLER)
                midi->writecontrol(channel, control.controller, control.value);
            break;
        }
        case SngKind::aftertouch: {
            SngAftertouch touch(event);
            if (flushtoevent(region, touch.time))
                midi->writechannelpressure(channel, static_cast<int16_t>(touch.value & 0xFF));
            break;
        }
        case SngKind::program: {
            SngProgram program(event);
            if (flushtoevent(region, program.time)) midi->writeprogram(channel, program.programno);
            break;
        }
        case SngKind::pitch: {
            SngPitch pitch(event);
            if (flushtoevent(region, pitch.time)) midi->writepitchbend(channel, pitch.value);
            break;
        }
        case SngKind::end:
            return;
        case SngKind::unknown:
            reportunknownevent(event);
            break;
        }
    }
}

void converttrack(int16_t songno, int16_t trackno) {
    // Used unchanged: a channel byte above 15 is refused by the first setup event.
    int16_t channel = sngparam.channel(trackno);
    sngfile.seek(adr.trackofs(songno, trackno));
    int32_t size = adr.tracksize(songno, trackno);
    midi->begintrack();
    writesetup(channel, sngparam.trackparams(trackno));
    convertevents(channel, size, TRACKBARS, 0, TRACKTICKS);
    flushnoteoffs(channel, ALLNOTEOFFS);
    midi->endtrack();
}
