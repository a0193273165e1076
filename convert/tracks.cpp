// The MIDI tracks of a song's tracks 0 to 15: a track's setup, its events bar by bar with the
// patterns its bars call expanded in place, and the note offs still pending at its end. A
// track's block is walked event by event; a pattern call converts its one bar through the
// song's event index (patternbar.cpp), or by the same walk when a test asks for it.
#include "convert.h"
#include "noteoffs.h"
#include "output.h"
#include "region.h"
#include "report.h"
#include "songindex.h"
#include "songrun.h"
#include "tobrin.h"

namespace {

bool walkpatterns = false;

int32_t ticksafter(int32_t time, int32_t ticks) {
    return static_cast<int32_t>(static_cast<uint32_t>(time) + static_cast<uint32_t>(ticks));
}

// The writer handed back from the walk's cursor while it lives: the cursor settled when it is
// made, and taking the writer's state again when it ends, however its scope is left. For what
// uses the writer itself in the middle of a walk (a pattern call, a report line, a read that
// stops the run). Always inline, as the cursor's steps are: a call would take the cursor's
// address, and its state would live in memory through the whole walk.
class HandedBack {
  public:
    [[gnu::always_inline]] explicit HandedBack(SongCursor& out) : out_(out) { out_.settle(); }
    [[gnu::always_inline]] ~HandedBack() { out_.take(); }
    HandedBack(const HandedBack&) = delete;
    HandedBack& operator=(const HandedBack&) = delete;

  private:
    SongCursor& out_;
};

// A timed event plays at its bar's start plus its time, and only inside its bar.
[[gnu::always_inline]] inline bool flushtoevent(SongCursor& out, NoteOffTable& offs,
                                                const Region& region, int16_t time) {
    if (time >= region.barlength) [[unlikely]]
        return false;
    offs.flushto(out, region.channel, static_cast<uint32_t>(region.barstart + time));
    return true;
}

[[gnu::always_inline]] inline void convertnote(SongCursor& out, NoteOffTable& offs,
                                               const Region& region, const uint8_t* event) {
    const SngNote note(event);
    if (note.time == TIE) {
        // A note of its own for the call, so that this one stays in registers.
        offs.tie(SngNote(event), region.barlength);
        return;
    }
    if (!flushtoevent(out, offs, region, note.time)) return;
    out.noteon(region.channel, note.key, note.vel);
    int32_t duration;
    if (note.len == TIE)
        duration = region.barend - out.now(); // to the bar line, held for its continuation
    else if (note.time + note.len > region.barlength)
        duration = region.barlength - note.time; // cut at the end of its bar
    else
        duration = note.len;
    // A full table without a free entry stops the run: the writer has what was written.
    if (offs.count() >= MAXNOTEOFFS) [[unlikely]]
        out.settle();
    offs.add(ticksafter(out.now(), duration), note);
}

// How a control, aftertouch, program or pitch record becomes its channel event: the status
// (channel 0), the count of data bytes, and where they lie in the record's bytes 2 and 3 read
// as one 16-bit number: the first shifted down by firstshift and masked, the second the high
// byte masked. A first data byte equal to dropped writes nothing.
struct ChannelForm {
    uint8_t status;
    uint8_t count;
    uint8_t firstshift;
    uint8_t firstmask;
    uint8_t secondmask;
    uint16_t dropped;
};
constexpr uint16_t NONEDROPPED = 0x100; // above every byte
// By SngKind from control on. A controller's number and value are bytes 2 and 3, and
// controller 107 is the song's tempo, which only the master track carries; a pressure is the
// low byte of the 16-bit value; a program number is byte 2's low 7 bits; a pitch bend is the
// 16-bit value shifted down by one, sent in two 7-bit halves.
constexpr ChannelForm CHANNELFORMS[] = {
    {tobrin::CONTROLCHANGE, 2, 0, 0xFF, 0xFF, TEMPOCONTROLLER},
    {tobrin::CHANNELPRESSURE, 1, 0, 0xFF, 0x00, NONEDROPPED},
    {tobrin::PROGRAMCHANGE, 1, 0, 0x7F, 0x00, NONEDROPPED},
    {tobrin::PITCHBEND, 2, 1, 0x7F, 0x7F, NONEDROPPED},
};
static_assert(static_cast<int>(SngKind::aftertouch) == static_cast<int>(SngKind::control) + 1 &&
              static_cast<int>(SngKind::program) == static_cast<int>(SngKind::control) + 2 &&
              static_cast<int>(SngKind::pitch) == static_cast<int>(SngKind::control) + 3);

// A control, aftertouch, program or pitch record (kind), told from its form without a branch
// on the kind: a song mixes them in no fixed order.
[[gnu::always_inline]] inline void convertchannelrecord(SongCursor& out, NoteOffTable& offs,
                                                        const Region& region, const uint8_t* event,
                                                        SngKind kind) {
    if (!flushtoevent(out, offs, region, eventtime(event))) return;
    // Told after the flush, so that nothing of it waits through the note offs written there.
    const ChannelForm& form =
        CHANNELFORMS[static_cast<int>(kind) - static_cast<int>(SngKind::control)];
    const uint32_t value = sngdetail::little16(event + 2);
    const auto first = static_cast<uint8_t>(value >> form.firstshift & form.firstmask);
    const auto second = static_cast<uint8_t>(value >> 8 & form.secondmask);
    if (first == form.dropped) [[unlikely]]
        return;
    out.channelevent(static_cast<int16_t>(form.status + region.channel), first, second, form.count);
}

// What converttimed does, inline for the walk of a block.
[[gnu::always_inline]] inline void writetimed(SongCursor& out, NoteOffTable& offs,
                                              const Region& region, const uint8_t* event,
                                              SngKind kind) {
    switch (kind) {
    case SngKind::note:
        convertnote(out, offs, region, event);
        break;
    case SngKind::control:
    case SngKind::aftertouch:
    case SngKind::program:
    case SngKind::pitch:
        convertchannelrecord(out, offs, region, event, kind);
        break;
    default:
        break;
    }
}

// An unknown record is printed the first time the conversion meets it; a pattern call that
// meets it again prints nothing. A track's own walk prints every one it meets, so that a song
// without pattern calls prints what it always has.
void meetunknown(SongRun& run, const Region& region, const uint8_t* event, int32_t ofs) {
    SongIndex& index = run.index();
    const uint32_t place = gridplace(ofs);
    if (region.depth > 0 && !index.unprinted(place)) return;
    index.markprinted(place);
    reportunknownevent(event);
}

} // namespace

Region regionfrom(const SongWriter& writer, int16_t channel, int32_t timelimit, int16_t depth) {
    Region region{channel, depth, 0, 0, 0};
    const int32_t start = writer.currenttime();
    region.endtime = ticksafter(start, timelimit);
    region.barstart = region.barend = start;
    return region;
}

void flushto(SongRun& run, const Region& region, int32_t time) {
    run.noteoffs.flush(run.writer(), region.channel, static_cast<uint32_t>(time));
}

void converttimed(SongRun& run, const Region& region, const uint8_t* event, SngKind kind) {
    run.writer().throughcursor(
        [&](SongCursor& out) { writetimed(out, run.noteoffs, region, event, kind); });
}

void beginbar(Region& region, const SngBar& bar) {
    region.barlength = bar.length();
    region.barend = region.barstart + region.barlength;
    if (region.barend > region.endtime) {
        region.barlength = static_cast<int16_t>(region.endtime - region.barstart);
        region.barend = region.endtime;
    }
}

int16_t callpattern(SongRun& run, Region region, const SngBar& bar) {
    if (bar.option == 3) region.patternbar = 0;
    int32_t ofs = run.adr.patternofs(bar.pattern);
    int32_t size = run.adr.patternsize(bar.pattern);
    if (region.depth + 1 > MAXPATTERNDEPTH) {
        // A pattern that calls itself, directly or through others, would never end. The bar
        // record that makes the call is the one before the input's cursor; its warning comes
        // once, however often the calls above it reach it.
        const uint32_t place = gridplace(run.file.position() - SNGEVENTSIZE);
        if (run.index().firstnestingwarning(place)) reportnesting(bar.pattern);
    } else {
        // The pattern's bar, then back to this region's next event.
        int32_t resume = run.file.position();
        const int16_t depth = static_cast<int16_t>(region.depth + 1);
        if (walkpatterns) {
            run.file.seek(ofs);
            convertevents(run, region.channel, size, 1, region.patternbar, region.barlength, depth);
        } else {
            convertpatternbar(run, region.channel, bar.pattern, region.patternbar, region.barlength,
                              depth);
        }
        run.file.seek(resume);
    }
    return static_cast<int16_t>(region.patternbar + 1);
}

void walkpatternblocks(bool walk) {
    walkpatterns = walk;
}

namespace {

// The walk of convertevents through out, which its caller settles. The region stays in the
// walk's own variables too: what leaves the walk (a pattern call) gets a copy. A track's walk
// converts from its first bar on (fromfirst), and then never tests a bar's index against it.
template <bool fromfirst>
[[gnu::always_inline]] inline void walkevents(SongRun& run, SongCursor& out, Region& region,
                                              int32_t size, int16_t firstbar, int32_t lastbar) {
    if constexpr (fromfirst) firstbar = 0;
    NoteOffTable& offs = run.noteoffs;
    SongFile& file = run.file;
    int32_t barindex = 0; // index of the latest bar event read
    int32_t barsread = 0;
    // The block's records where they lie; the walk ends where a read at the cursor would end.
    const SongFile::Records records = file.recordsat(size);
    const uint8_t* event = records.first;
    // The walk ends once the writer reaches the region's end, which only a bar record brings it
    // to: the other records of a bar write before its end, and a bar ends by the region's.
    if (out.now() >= region.endtime) return;
    for (; event != records.end; event += SNGEVENTSIZE) {
        if (ISNOTE(event)) [[likely]] {
            // The commonest record, told by its bit 7 alone.
            if (barindex >= firstbar) convertnote(out, offs, region, event);
            continue;
        }
        SngKind kind = sngkind(event);
        if (kind != SngKind::bar && barindex < firstbar) continue;

        switch (kind) {
        case SngKind::bar: {
            SngBar bar(event);
            barindex = barsread;
            // The note offs of the previous bar, and the writer to its end.
            if (out.now() < region.barend)
                offs.flushto(out, region.channel, static_cast<uint32_t>(region.barend));
            region.barstart = region.barend;
            ++barsread;
            if (barindex >= lastbar) return;
            if (barindex >= firstbar) { // else not converted: the bar end stays put
                beginbar(region, bar);
                if (bar.option != 0) {
                    // The pattern's bar comes back to the record after this one.
                    file.seek(file.positionof(event + SNGEVENTSIZE));
                    {
                        HandedBack back(out);
                        region.patternbar = callpattern(run, region, bar);
                    }
                    // Only a pattern call multiplies what a block writes: once the output's
                    // bound is passed, nothing more is written and the walk ends here.
                    if (run.writer().lengthpassed()) [[unlikely]]
                        return;
                }
            }
            if (out.now() >= region.endtime) return;
            break;
        }
        case SngKind::end:
            return;
        case SngKind::unknown:
            [[unlikely]] {
                HandedBack back(out); // before the report's line
                meetunknown(run, region, event, file.positionof(event));
                break;
            }
        case SngKind::control:
        case SngKind::aftertouch:
        case SngKind::program:
        case SngKind::pitch:
            // Not through writetimed, whose switch would be a second dispatch (0.1 ms more on
            // a 1 MB song).
            convertchannelrecord(out, offs, region, event, kind);
            break;
        case SngKind::note: // told by its bit alone, above
            break;
        }
    }
    if (records.cut && event == records.end && out.now() < region.endtime) {
        // The read of the record that the file does not hold whole: it stops the run.
        HandedBack back(out);
        file.seek(file.positionof(event));
        readevent(file);
    }
}

} // namespace

void convertevents(SongRun& run, int16_t channel, int32_t size, int16_t nbars, int16_t firstbar,
                   int32_t timelimit, int16_t depth) {
    SongWriter& writer = run.writer();
    Region region = regionfrom(writer, channel, timelimit, depth);
    const int32_t lastbar = firstbar + nbars; // the bar index at which the call is done
    // The bar limit moves only at a bar record: it is tested here and after each bar.
    if (lastbar <= 0) return;
    SongCursor out(writer);
    if (firstbar == 0)
        walkevents<true>(run, out, region, size, firstbar, lastbar);
    else
        walkevents<false>(run, out, region, size, firstbar, lastbar);
    out.settle();
}

void converttrack(SongRun& run, int16_t songno, int16_t trackno) {
    SongWriter& writer = run.writer();
    // Used unchanged: a channel byte above 15 is refused by the first setup event.
    int16_t channel = run.param.channel(trackno);
    run.file.seek(run.adr.trackofs(songno, trackno));
    int32_t size = run.adr.tracksize(songno, trackno);
    writer.begintrack();
    writesetup(writer, channel, run.param.trackparams(trackno));
    convertevents(run, channel, size, TRACKBARS, 0, TRACKTICKS);
    run.noteoffs.flush(writer, channel, ALLNOTEOFFS);
    writer.endtrack();
}
