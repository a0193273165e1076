// tobrin::TrackEvents: the events of one track chunk from the decoder (trackcursor.h), handed to
// the caller instead of the handlers.
#include "miditrackevents.h"

#include "midibytes.h"
#include "readerposition.h"
#include "tobrin.h"
#include "trackcursor.h"

#include <cstdint>

namespace tobrin {

namespace {

// Handed out for meta data of length 0, so that data is null only for data left in the stream.
const uint8_t nodata[1] = {0};

} // namespace

TrackEvents::TrackEvents(MidiReader& reader, int16_t trackno)
    : reader_(reader), hooked_(reader.reading() == MidiReader::Reading::hooked) {
    // The flags of an earlier read go: from here on they tell where the data ended.
    reader.stoptrack_ = 0;
    reader.abort_ = 0;
    begin(reader.seektrack(trackno));
}

TrackEvents::TrackEvents(MidiReader& reader, int16_t trackno, int32_t chunk)
    : reader_(reader), hooked_(reader.reading() == MidiReader::Reading::hooked) {
    reader.stoptrack_ = 0;
    reader.abort_ = 0;
    reader.trackno_ = trackno;
    reader.seek(chunk);
    begin(chunk);
}

void TrackEvents::begin(int32_t chunk) {
    MidiReader& reader = reader_;
    if (chunk < 0) return;
    if (reader.read32() != tagnumber(TRACKTAG)) {
        reader.error("missing midi track MTrk");
        return;
    }
    const uint32_t length = static_cast<uint32_t>(reader.read32());
    // As in the reader's track loop: a length beyond every position ends at the data's end.
    end_ = advanced(reader.position_, length);
    reader.runningstatus_ = -1;
    state_ = WALKING;
}

bool TrackEvents::next(TrackEvent& event) {
    if (state_ != WALKING) return false;
    return hooked_ ? nextwith<detail::Looks::hooked>(event) : nextwith<detail::Looks::own>(event);
}

// The walk ends where the read of a track ends (readtrack's loop, readevent's result).
bool TrackEvents::stop() {
    state_ = STOPPED;
    return false;
}

template <detail::Looks L> bool TrackEvents::nextwith(TrackEvent& event) {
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

// The length bytes at `at` when the window can hold them (none for 0): taken, data pointing at
// them; false when the reading fails (reported), true with data untouched when they stay in the
// stream.
bool TrackEvents::fetch(int32_t at, uint32_t length, const uint8_t*& data) {
    MidiReader& r = reader_;
    if (length == 0) {
        data = nodata;
        return true;
    }
    if (r.windowsize(at) < length) return true;
    r.seek(at);
    data = r.readbytes(static_cast<uint16_t>(length));
    return data != nullptr;
}

} // namespace tobrin
