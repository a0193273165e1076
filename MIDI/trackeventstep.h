// Library-internal: the step of tobrin::TrackEvents, inline for the library's own loops over a
// track's events, and through TrackEvents::next for everyone else. tobrin::read builds a file's
// events in such a loop, the step forced inline into it: otherwise each event costs the calls
// of next and of the step (callgrind, scripts/bench-layer's read on the 1 MB input: 25.8
// instructions per byte under g++ and 29.0 under clang, against 33.4 and 35.1 with the calls).
#ifndef TOBRIN_TRACKEVENTSTEP_H
#define TOBRIN_TRACKEVENTSTEP_H

#include "midibytes.h"
#include "miditrackevents.h"
#include "readerposition.h"
#include "tobrin.h"
#include "trackcursor.h"

#include <cstdint>

namespace tobrin {

template <detail::Looks L>
[[gnu::always_inline]] inline bool TrackEvents::step(TrackEvent& event) {
    MidiReader& r = reader_;
    if (r.abort_) return stop(); // the data ended inside the last event, which was given
    if (r.position_ >= end_) {
        state_ = COMPLETE;
        return false;
    }
    detail::TrackCursor<L> c(r);
    // One look for the delta time and a channel message, as the reader's track loop looks
    // (callgrind, tobrin::Input over the 1 MB input: 32.2 instructions per byte with a look for
    // each, against parsebench's 27.6).
    const uint8_t* p;
    const uint8_t* look = nullptr;
    uint32_t delta;
    if (c.held(detail::DELTAANDMESSAGE, p)) {
        delta = c.deltaat(p);
        look = p + r.varlenbytes_;
    } else {
        delta = c.delta();
        if (r.abort_) return stop(); // the data ended inside it, reported
    }
    time_ += delta;
    event = TrackEvent{};
    event.delta = delta;
    event.time = time_;
    r.eventstart_ = r.position_;

    int16_t status;
    const uint8_t* data;
    if (!look) look = c.look(3);
    const int statusbytes = look ? c.channelat(look, status, data) : -1;
    if (statusbytes >= 0) {
        const uint16_t count = channeldatabytes(status);
        c.take(static_cast<uint32_t>(statusbytes) + count);
        r.runningstatus_ = status;
        event.status = static_cast<uint8_t>(status);
        event.running = statusbytes == 0;
        event.length = count;
        event.data = data;
        event.at = r.position_ - count;
        return true;
    }
    detail::Message m;
    if (!c.message(end_, m)) return stop();
    event.status = static_cast<uint8_t>(m.status);
    event.length = m.length;
    event.data = m.data;
    switch (m.kind) {
    case detail::Message::CHANNEL:
        r.runningstatus_ = m.status;
        event.running = m.running;
        event.at = r.position_ - static_cast<int32_t>(m.length);
        break;
    case detail::Message::SYSTEM:
        event.at = r.position_ - static_cast<int32_t>(m.length);
        break;
    case detail::Message::SYSEXCLUSIVE:
        // The decoder hands the data over in memory when the window holds more than it, as the
        // reader does; the walk also when the window holds just it, at the end of the data.
        event.at = m.at;
        if (!event.data && !fetch(m.at, m.length, event.data)) return stop();
        break;
    default: // METAEVENT: the data when the window can hold it, and on after the declared data
        event.type = static_cast<uint8_t>(m.type);
        event.at = m.at;
        if (!fetch(m.at, m.length, event.data)) return stop();
        r.seek(advanced(m.at, m.length));
        break;
    }
    return true;
}

namespace detail {

// The library's way into a walk without the call of next for each event.
struct TrackWalk {
    // As next, through the window: for a reader whose peek is its own (not hooked()).
    [[gnu::always_inline]] static bool next(TrackEvents& events, TrackEvent& event) {
        if (events.state_ != TrackEvents::WALKING) return false;
        return events.step<Looks::own>(event);
    }
    static bool hooked(const TrackEvents& events) { return events.hooked_; }
    // The walk of a tobrin::TrackRange.
    template <class Range> static TrackEvents& of(Range& range) { return range.events_; }
};

} // namespace detail

} // namespace tobrin

#endif
