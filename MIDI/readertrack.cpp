// MidiReader: the delta-time loop of a track chunk, the reader's one front end on the decoder
// (trackcursor.h), and the choice of how it reaches the operations a class may replace.
#include "readerevent.h"
#include "tobrin.h"
#include "trackcursor.h"

#include <cstdint>
#include <typeinfo>

using namespace tobrin;
using detail::Looks;

// A class closes peek and readevent (and deltatime) only by deriving from HandlersOnly (the
// copiers do), which declares them final; and an object whose class is MidiReader itself replaces
// nothing. The same answer under every compiler.
MidiReader::Reading MidiReader::reading() const {
    if (typeid(*this) == typeid(MidiReader)) return Reading::plain;
    return ownreading_;
}

// Events are read while the track is not stopped and the position is before the end. Progress is
// reported whenever the percentage of the position differs from percent_: a position is tested
// against the span of the percentage last worked out (cut at the chunk's end, so that the same
// comparison tests the end), which holds whatever changes the reader's own span, since a
// percentage depends on nothing but the position and the length. The first event finds no span.
template <MidiReader::Reading R> int MidiReader::readtrackevents(int32_t end) {
    if (stoptrack_) return 1;
    detail::ProgressSpan span;
    uint32_t limit = 0;
    for (;;) {
        const int32_t at = position_;
        if (static_cast<uint32_t>(at) - span.from >= limit || midilength() != span.length ||
            percent_ != span.percent) {
            if (at >= end) return 1;
            reportprogressfully();
            span = progressspan_;
            limit = span.cutat(end);
            if constexpr (R == Reading::plain) {
                const int going = checkedtrackevent(end);
                if (going >= 0) return going;
                continue;
            }
        }
        const int going = trackevent<R, R != Reading::plain>(end);
        if (going >= 0) return going;
    }
}

// One event after the progress: its delta time, the clock and the event. Unless peek is replaced,
// the window is looked at once: nearly always it holds the delta time and a channel message after
// it, and both are decoded from that one look, as the looks of the slow way would give them.
// Whenever a handler may have run since the look (deltatime, largepause from the clock), the
// event is read the slow way.
//
// Declared always inline: out of the loop, it is a call for every event (callgrind, parse row:
// 34.9 against 30.1 instructions per byte when the loop was made).
//
// Checked: a handler may have run since abort_ was last found clear. When deltatime is not called
// (plain), no handler runs between the end of an event (whose handlers stopping() follows) and
// the next event but progress: the test waits for progress and for the window's edge, where the
// delta time is read byte by byte.
template <MidiReader::Reading R, bool Checked>
[[gnu::always_inline]] inline int MidiReader::trackevent(int32_t end) {
    constexpr Looks L = R == Reading::hooked ? Looks::hooked : Looks::own;
    detail::TrackCursor<L> c(*this);
    const uint8_t* p = nullptr;
    // The look still holds the event: no handler has run since.
    bool looked = c.held(detail::DELTAANDMESSAGE, p);
    if constexpr (!Checked) {
        if (!looked) return checkedtrackevent(end);
    }
    uint32_t delta;
    if (looked) {
        delta = c.deltaat(p);
        p += varlenbytes_;
    } else {
        delta = c.delta();
    }
    if (delta > LARGESTDELTA) {
        largepause(delta);
        stoptrack_ = 1;
        return 1;
    }
    if constexpr (R != Reading::plain) {
        deltatime(delta);
        looked = false;
    }
    if constexpr (Checked) {
        if (abort_) return 0; // set by deltatime, progress, begintrack or the delta's reading
    }
    units_ = static_cast<int32_t>(static_cast<uint32_t>(units_) + delta);
    // The clock, into its members from values of the step's own, so that no member's address is
    // kept across the loop for it (clang's parse row: 31.4 instructions per byte, against 31.8
    // with the members' references). No time, no change; the full step may call largepause,
    // which sees the clock before the step.
    if (int32_t ms, fr; quickclock(delta, ms, fr)) {
        millis_ = ms;
        millifrac_ = fr;
    } else if (delta != 0) {
        advanceclockfully(delta, ms, fr);
        millis_ = ms;
        millifrac_ = fr;
        looked = false;
    }
    // Where the look is gone, a plain reading (whose readevent is its own) takes the event with
    // a call: that is rare for it.
    int32_t took;
    if (looked) {
        took = eventat<L>(p, end);
    } else if constexpr (R == Reading::own) {
        took = ownevent(end);
    } else {
        took = readevent(end);
    }
    if (took <= 0) {
        stoptrack_ = 0;
        return 0;
    }
    if (stopping()) return abort_ ? 0 : 1;
    return -1;
}

// A plain reading's event after progress and at the window's edge, out of the loop's way.
int MidiReader::checkedtrackevent(int32_t end) {
    return trackevent<Reading::plain, true>(end);
}

template int MidiReader::readtrackevents<MidiReader::Reading::hooked>(int32_t end);
template int MidiReader::readtrackevents<MidiReader::Reading::own>(int32_t end);
template int MidiReader::readtrackevents<MidiReader::Reading::plain>(int32_t end);
