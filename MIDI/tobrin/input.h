/// @file
/// tobrin::Input: a Standard MIDI File read event by event, without holding its events: a
/// streaming iterator over the library's decoder (TrackEvents).
///
///     auto in = tobrin::Input::open("song.mid");
///     if (!in) return 1;
///     for (uint16_t t = 1; t <= in->header().ntracks; ++t)
///         for (const tobrin::TrackEvent& e : in->track(t))
///             if (tobrin::statuskind(e.status) == tobrin::NOTEON) ...
///     if (in->damage()) ...   // where a track's data ended early
#ifndef TOBRIN_LAYER_INPUT_H
#define TOBRIN_LAYER_INPUT_H

#include "miditrackevents.h"
#include "file.h"
#include "result.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tobrin {

namespace detail {
class LayerReader;
struct CloseStream {
    void operator()(std::FILE* stream) const;
};
} // namespace detail

class Input;

/// The events of one track, for a range-for: each is a TrackEvent (miditrackevents.h) whose
/// data, in the reader's window, is valid until the next step. Data too large for the window
/// stays in the stream (data null): Input::fetch() copies it.
class TrackRange {
  public:
    class iterator {
      public:
        using value_type = TrackEvent;
        using difference_type = std::ptrdiff_t;
        const TrackEvent& operator*() const { return event_; }
        const TrackEvent* operator->() const { return &event_; }
        iterator& operator++() {
            if (!events_->next(event_)) events_ = nullptr;
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return events_ == nullptr; }

      private:
        friend class TrackRange;
        explicit iterator(TrackEvents* events) : events_(events) { ++*this; }
        TrackEvents* events_;
        TrackEvent event_;
    };

    TrackRange(const TrackRange&) = delete;
    TrackRange& operator=(const TrackRange&) = delete;
    ~TrackRange();

    /// The walk; a range is walked once.
    iterator begin() { return iterator(&events_); }
    /// Where the walk ends.
    std::default_sentinel_t end() const { return {}; }
    /// Once walked: whether it reached the chunk's end (else Input::damage() says why not).
    bool complete() const { return events_.complete(); }
    /// The bytes of the chunk's events as its length field says (0 for no track chunk), for a
    /// reader that reserves room for what they hold.
    uint32_t bytes() const;

  private:
    friend class Input;
    friend struct detail::TrackWalk;
    TrackRange(Input& in, MidiReader& reader, uint16_t track);
    TrackRange(Input& in, MidiReader& reader, uint16_t track, int32_t chunk);
    Input& in_;
    uint16_t track_;
    TrackEvents events_;
    int32_t start_ = -1; // where the events begin
    int32_t length_ = 0; // of the stream
};

/// An open input: its header read, its tracks walked one at a time with track(). Move-only;
/// it owns the reader and, for bytes, the stream over them (the bytes are not copied and must
/// outlive it).
class Input {
  public:
    /// A file by its path.
    static Result<Input> open(const std::string& path);
    /// Bytes in memory.
    static Result<Input> open(std::span<const std::byte> bytes);
    /// Moves the reader, and the stream over bytes, into the new owner.
    Input(Input&&) noexcept;
    /// Moves the reader, and the stream over bytes, into the new owner.
    Input& operator=(Input&&) noexcept;
    ~Input();

    /// The header's words, read at open.
    const Header& header() const { return header_; }
    /// Track `track` (counted from 1), found as MidiReader::seektrack finds it; the track after
    /// one walked to its end is found at that one's end, without seeking from the start. Walk
    /// one range at a time: a new one moves the reader.
    TrackRange track(uint16_t track);
    /// The first damage a walk met (the reader's report, where it stood), or none.
    const std::optional<Error>& damage() const;
    /// An event's data, wherever it is: in the window (data) or in the stream (at, length).
    /// Appends to `out`; false when the stream cannot give it (damage() then says so).
    bool fetch(const TrackEvent& event, std::vector<uint8_t>& out);

  private:
    friend class TrackRange;
    Input() = default;
    static Result<Input> opened(Input in);

    std::unique_ptr<std::FILE, detail::CloseStream> stream_; // over bytes: the memory stream
    std::unique_ptr<detail::LayerReader> reader_;
    Header header_;
    uint16_t following_ = 0; // the track after the last one walked to its end
    int32_t followingat_ = -1; // where its chunk begins
};

} // namespace tobrin

#endif
