// One bar of a pattern, converted through the song's event index: the events that the bar can
// write, in file order, with what a walk of the pattern's block would also do on the way (the
// continuations of tied notes, the unknown records it prints, the short read that stops the
// run), and nothing of the events that it would pass over without effect.
#include "convert.h"
#include "noteoffs.h"
#include "output.h"
#include "region.h"
#include "report.h"
#include "songindex.h"
#include "songrun.h"
#include "tobrin.h"

#include <vector>

namespace {

bool writerbefore(SongRun& run, const Region& region) {
    return run.writer().currenttime() < region.endtime;
}

const uint8_t* readrecord(SongFile& file, uint32_t place) {
    file.seek(gridoffset(place));
    return readevent(file);
}

// The read that a walk would find short: it stops the run.
void failread(SongFile& file, int32_t ofs) {
    file.seek(ofs);
    readevent(file);
}

// The continuations of [from, to) as NoteOffTable::tie would apply them one by one: between two
// timed events no note off comes or goes, so those of one key all extend the same note off.
void applyties(NoteOffTable& offs, const Region& region, const SongIndex& index, uint32_t from,
               uint32_t to) {
    uint64_t seen[2] = {0, 0};
    bool extended = false;
    for (int16_t i = 0, end = offs.count(); i < end; ++i) {
        if (!offs.inuse(i)) continue;
        const int16_t key = offs.entry(i).key;
        uint64_t& word = seen[key >> 6];
        const uint64_t bit = uint64_t{1} << (key & 63);
        if (word & bit) continue;
        word |= bit;
        if (offs.tieruns(key, index.ties(key, from, to), region.barlength)) extended = true;
    }
    if (extended) offs.findnext();
}

// What the events of [from, to) other than the timed ones do: unknown records not yet printed
// are printed, continuations extend their note offs.
void convertuntimed(SongRun& run, const Region& region, uint32_t from, uint32_t to) {
    if (from >= to) return; // two timed events in a row, the usual case
    SongIndex& index = run.index();
    for (uint32_t g = index.nextunprinted(from); g < to; g = index.nextunprinted(g + 1)) {
        const uint8_t* event = readrecord(run.file, g);
        index.markprinted(g);
        reportunknownevent(event);
    }
    if (index.tiesin(from, to)) applyties(run.noteoffs, region, index, from, to);
}

// The events of a bar from its bar event to the next, [from, to). False when the writer reached
// the region's end time, where a walk stops reading.
bool convertbody(SongRun& run, const Region& region, uint32_t from, uint32_t to) {
    // The bar's calls were made before its events: nothing asks for another list meanwhile.
    const std::vector<uint32_t>& timed = run.index().timedbelow(from, to, region.barlength);
    uint32_t at = from;
    for (size_t i = 0; i < timed.size(); ++i) {
        if (!writerbefore(run, region)) return false;
        const uint32_t place = timed[i];
        convertuntimed(run, region, at, place);
        const uint8_t* event = readrecord(run.file, place);
        converttimed(run, region, event, sngkind(event));
        at = place + 1;
    }
    if (!writerbefore(run, region)) return false;
    convertuntimed(run, region, at, to);
    return true;
}

} // namespace

void convertpatternbar(SongRun& run, int16_t channel, int16_t patno, int16_t barno,
                       int32_t timelimit, int16_t depth) {
    SongIndex& index = run.index();
    const PatternBlock& block = index.pattern(patno);
    Region region = regionfrom(run.writer(), channel, timelimit, depth);
    // Past the output's bound nothing more is written (see run.h): the call does nothing.
    if (block.empty || barno < 0 || !writerbefore(run, region) || run.writer().lengthpassed())
        return;
    const uint32_t k = static_cast<uint32_t>(barno);
    const bool hasbar = k < block.bars;
    if (k == 0) {
        // Bar 0 takes the events before the first bar event too, with a bar length of 0; an
        // end event there ends the call. (Before a later bar, end events are passed over.)
        const uint32_t bar0 = hasbar ? index.bar(block.firstbar) : block.end;
        const uint32_t stop = index.endevent(block.first, bar0);
        convertuntimed(run, region, block.first, stop);
        if (stop < bar0) return;
    }
    if (!hasbar) {
        if (block.fails) failread(run.file, block.failofs);
        return;
    }
    // Nothing before the bar event moved the writer: the bar starts where the call does.
    const uint32_t barplace = index.bar(block.firstbar + k);
    SngBar bar(readrecord(run.file, barplace));
    region.barstart = region.barend;
    beginbar(region, bar);
    if (bar.option != 0) {
        region.patternbar = callpattern(run, region, bar);
        if (run.writer().lengthpassed()) [[unlikely]]
            return;
    }
    const bool nextbar = k + 1 < block.bars;
    const uint32_t barsend = nextbar ? index.bar(block.firstbar + k + 1) : block.end;
    const uint32_t bodyend = index.endevent(barplace + 1, barsend);
    if (!writerbefore(run, region) || !convertbody(run, region, barplace + 1, bodyend)) return;
    if (bodyend < barsend) return; // an end event
    if (nextbar) {
        // The next bar event ends the call at the end of this bar.
        if (run.writer().currenttime() < region.barend) flushto(run, region, region.barend);
        return;
    }
    if (block.fails) failread(run.file, block.failofs);
}
