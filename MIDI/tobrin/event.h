/// @file
/// tobrin::Event and tobrin::Track: the events of an in-memory file, at absolute ticks, for
/// reading and editing.
#ifndef TOBRIN_LAYER_EVENT_H
#define TOBRIN_LAYER_EVENT_H

#include "channel.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tobrin {

/// What an event is, from its status byte.
enum class Kind : uint8_t {
    noteoff,         ///< 8n: note(), velocity()
    noteon,          ///< 9n: note(), velocity() (0: a release, isnoteoff())
    keypressure,     ///< An: note(), value()
    control,         ///< Bn: controller(), value()
    program,         ///< Cn: program()
    channelpressure, ///< Dn: value()
    pitchbend,       ///< En: bend() 0 to 16383, 8192 the centre
    sysex,           ///< F0 (or the F7 of an escape): its data in Track::data
    system,          ///< F1 to FE: system common or real-time, data1 and data2
    meta,            ///< FF: type, its data in Track::data
};

/// One event of a track: its absolute tick, its status, and its data: one or two data bytes
/// in place for a channel or system message, or a stretch of the track's `data` for a system
/// exclusive message or a meta event. Sixteen bytes.
struct Event {
    uint32_t tick = 0;   ///< ticks since the track's start
    uint8_t status = 0;  ///< 80 to EF channel, F0 or F7 system exclusive, F1 to FE system, FF meta
    uint8_t type = 0;    ///< a meta event's type
    uint8_t data1 = 0;   ///< a channel or system message's first data byte
    uint8_t data2 = 0;   ///< its second
    uint32_t offset = 0; ///< system exclusive and meta: where the data begins in Track::data
    uint32_t length = 0; ///< and its length (system exclusive: up to and including F7)

    /// What the status byte makes it.
    Kind kind() const {
        if (status < 0xF0) return static_cast<Kind>((status >> 4) - 8);
        if (status == 0xFF) return Kind::meta;
        return status == 0xF0 || status == 0xF7 ? Kind::sysex : Kind::system;
    }
    /// A channel message (80 to EF).
    bool ischannel() const { return status >= 0x80 && status < 0xF0; }
    /// A channel message's channel.
    Channel channel() const { return Channel::indexed(status & 0x0F); }
    /// A note-on of velocity above 0.
    bool isnoteon() const { return (status & 0xF0) == 0x90 && data2 > 0; }
    /// A note-off, or a note-on of velocity 0.
    bool isnoteoff() const { return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0); }
    /// A note-on or a note-off.
    bool isnote() const { return (status & 0xE0) == 0x80; }

    /// A note event's or a key pressure's key (data1).
    uint8_t note() const { return data1; }
    /// A note event's velocity (data2).
    uint8_t velocity() const { return data2; }
    /// A control change's controller (data1).
    uint8_t controller() const { return data1; }
    /// A program change's program (data1).
    uint8_t program() const { return data1; }
    /// A key pressure's or a control change's value (data2), a channel pressure's (data1).
    uint8_t value() const { return kind() == Kind::channelpressure ? data1 : data2; }
    /// A pitch bend's value, 0 to 16383, 8192 the centre.
    uint16_t bend() const { return static_cast<uint16_t>(data1 | data2 << 7); }
    /// Moves a note event by `semitones`; false, with the note as it was, when the key would
    /// leave 0 to 127.
    bool transpose(int semitones) {
        const int key = data1 + semitones;
        if (!isnote() || key < 0 || key > 127) return false;
        data1 = static_cast<uint8_t>(key);
        return true;
    }

    /// Makers of channel messages: data bytes above 127 are kept as given, as the reader keeps
    /// those it reads.
    static Event noteon(uint32_t tick, Channel c, uint8_t note, uint8_t velocity) {
        return message(tick, 0x90, c, note, velocity);
    }
    /// A note-off.
    static Event noteoff(uint32_t tick, Channel c, uint8_t note, uint8_t velocity = 0) {
        return message(tick, 0x80, c, note, velocity);
    }
    /// A control change.
    static Event control(uint32_t tick, Channel c, uint8_t controller, uint8_t value) {
        return message(tick, 0xB0, c, controller, value);
    }
    /// A program change.
    static Event programchange(uint32_t tick, Channel c, uint8_t program) {
        return message(tick, 0xC0, c, program, 0);
    }
    /// A pitch bend, 0 to 16383 (8192 the centre).
    static Event pitchbend(uint32_t tick, Channel c, uint16_t bend) {
        return message(tick, 0xE0, c, static_cast<uint8_t>(bend & 0x7F),
                       static_cast<uint8_t>(bend >> 7 & 0x7F));
    }
    /// A channel message of kind `high` (80, 90, A0 to E0); an invalid channel gives status 0,
    /// which writing refuses.
    static Event message(uint32_t tick, uint8_t high, Channel c, uint8_t first, uint8_t second) {
        Event e;
        e.tick = tick;
        e.status = c.valid() ? static_cast<uint8_t>(high | c.index()) : uint8_t{0};
        e.data1 = first;
        e.data2 = second;
        return e;
    }
};

/// A track: its events in the order they play (ascending ticks; at one tick, the order held)
/// and the data of its system exclusive messages and meta events.
struct Track {
    std::vector<Event> events; ///< in the order they play
    std::vector<uint8_t> data; ///< the data of its system exclusive messages and meta events

    /// An event's system exclusive or meta data (empty when its offset and length lie
    /// outside `data`).
    std::span<const uint8_t> bytes(const Event& e) const {
        if (e.offset > data.size() || e.length > data.size() - e.offset) return {};
        return std::span<const uint8_t>(data).subspan(e.offset, e.length);
    }
    /// Appends a channel or system message.
    void add(const Event& e) { events.push_back(e); }
    /// Appends a meta event of `type` with its data (a text, a tempo's three bytes).
    void addmeta(uint32_t tick, uint8_t type, std::span<const uint8_t> bytes);
    /// Appends a tempo event, microseconds per quarter note.
    void addtempo(uint32_t tick, uint32_t microsperquarter);
    /// Appends a system exclusive message: its bytes after F0, up to and including F7 (added
    /// when missing).
    void addsysex(uint32_t tick, std::span<const uint8_t> bytes);
    /// The last event's tick (0 for no event).
    uint32_t end() const { return events.empty() ? 0 : events.back().tick; }
};

} // namespace tobrin

#endif
