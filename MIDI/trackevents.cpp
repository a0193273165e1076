// tobrin::TrackEvents: the events of one track chunk from the decoder (trackcursor.h), handed to
// the caller instead of the handlers.
#include "miditrackevents.h"

#include "midibytes.h"
#include "readerposition.h"
#include "tobrin.h"
#include "trackcursor.h"
#include "trackeventstep.h"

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

// One step apart from next, which chooses the looks: each way of looking its own function
// (callgrind, scripts/bench-layer's stream on the 1 MB input: 28.4 instructions per byte, 30.1
// with both steps in next).
template <detail::Looks L> bool TrackEvents::nextwith(TrackEvent& event) {
    return step<L>(event);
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
