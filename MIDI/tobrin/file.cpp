// tobrin::File: read through tobrin::Input, timed, paired and written through tobrin::Output.
#include "file.h"

#include "input.h"
#include "midibytes.h"
#include "output.h"
#include "trackeventstep.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <istream>
#include <iterator>
#include <utility>

namespace tobrin {

namespace {

// A large vector's room (the allocator maps it, untouched) in pages of 2 MB where the system
// gives them on request (transparent huge pages in madvise mode): filling the 92 MB of events
// of a 20 MB file takes some 23,000 page faults of 4 KB, and 50 so (scripts/bench-layer's
// median: 161 ms before, 140 ms after; the peak memory 93 MB before, 109 MB after, the last
// huge page of each track filled in part). Nothing changes where the system has none.
template <class T> void askhugepages(std::vector<T>& v) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t HUGE = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(v.data());
    const uintptr_t end = begin + v.capacity() * sizeof(T);
    const uintptr_t first = (begin + HUGE - 1) & ~(HUGE - 1);
    const uintptr_t last = end & ~(HUGE - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)v;
#endif
}

// The event the decoder gave, with its data in the track. Forced inline into the loop of
// readinput with the step (trackeventstep.h, whose figures show it).
[[gnu::always_inline]] inline bool take(Input& in, const TrackEvent& e, Track& track) {
    if (e.status < SYSEX) [[likely]] {
        // A channel message: one or two data bytes in the window.
        Event& event = track.events.emplace_back();
        event.tick = e.time;
        event.status = e.status;
        event.data1 = e.data[0];
        if (e.length > 1) event.data2 = e.data[1];
        return true;
    }
    Event event;
    event.tick = e.time;
    event.status = e.status;
    if (e.status == META || e.status == SYSEX || e.status == ENDOFSYSEX) {
        event.type = e.type;
        event.offset = static_cast<uint32_t>(track.data.size());
        event.length = e.length;
        if (!in.fetch(e, track.data)) return false;
    } else {
        // None to two data bytes of a system message.
        if (e.length > 0) event.data1 = e.data[0];
        if (e.length > 1) event.data2 = e.data[1];
    }
    track.events.push_back(event);
    return true;
}

Result<File> readinput(Result<Input> opened, Policy policy) {
    if (!opened) return opened.error();
    Input& in = *opened;
    File file;
    file.format = in.header().format;
    file.division = in.header().division;
    file.tracks.reserve(in.header().ntracks);
    for (uint32_t n = 1; n <= in.header().ntracks; ++n) {
        Track track;
        TrackRange events = in.track(static_cast<uint16_t>(n));
        // Every event takes two bytes at least (a delta and a data byte in running status):
        // room for that many is reserved, of which only the pages the events fill are ever
        // touched, and the vector is never moved while it fills.
        track.events.reserve(events.bytes() / 2);
        askhugepages(track.events);
        bool fetched = true;
        TrackEvents& walk = detail::TrackWalk::of(events);
        if (detail::TrackWalk::hooked(walk)) {
            for (const TrackEvent& e : events)
                if (!(fetched = take(in, e, track))) break;
        } else {
            // The step inline, without a call for each event.
            for (TrackEvent e; detail::TrackWalk::next(walk, e);)
                if (!(fetched = take(in, e, track))) break;
        }
        const bool whole = fetched && events.complete();
        if (whole || (policy == Policy::salvage && !track.events.empty()))
            file.tracks.push_back(std::move(track));
        if (whole) continue;
        Error damage = in.damage() ? *in.damage()
                                   : Error{Damage::other, 0, "track " + std::to_string(n) +
                                                                 " ends early"};
        if (policy == Policy::strict) return damage;
        file.damage = std::move(damage);
        break; // as MidiReader stops
    }
    return file;
}

} // namespace

Result<File> read(const std::string& path, Policy policy) {
    return readinput(Input::open(path), policy);
}

Result<File> read(std::span<const std::byte> bytes, Policy policy) {
    return readinput(Input::open(bytes), policy);
}

Result<File> read(std::istream& in, Policy policy) {
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error{Damage::unreadable, 0, "the stream could not be read"};
    return read(std::as_bytes(std::span<const char>(chars)), policy);
}

std::vector<Timed> merged(const File& file) {
    std::vector<Timed> all;
    size_t count = 0;
    for (const Track& t : file.tracks) count += t.events.size();
    all.reserve(count);
    for (size_t n = 0; n < file.tracks.size(); ++n)
        for (const Event& e : file.tracks[n].events) all.push_back({&e, static_cast<uint16_t>(n)});
    // The tracks in file order, each in its own order: a stable sort by tick keeps both.
    std::stable_sort(all.begin(), all.end(),
                     [](const Timed& a, const Timed& b) { return a.event->tick < b.event->tick; });
    return all;
}

namespace {

void addtempi(TempoMap& map, const Track& track) {
    for (const Event& e : track.events) {
        if (e.status != META || e.type != METATEMPO || e.length < 3) continue;
        const std::span<const uint8_t> d = track.bytes(e);
        map.add(e.tick, uint32_t{d[0]} << 16 | uint32_t{d[1]} << 8 | d[2]);
    }
}

} // namespace

TempoMap tempomap(const File& file) {
    TempoMap map(file.division);
    for (const Track& track : file.tracks) addtempi(map, track);
    map.finish();
    return map;
}

TempoMap tempomap(const File& file, size_t track) {
    TempoMap map(file.division);
    if (track < file.tracks.size()) addtempi(map, file.tracks[track]);
    map.finish();
    return map;
}

std::vector<Note> notes(const File& file, size_t track) {
    std::vector<Note> found;
    if (track >= file.tracks.size()) return found;
    uint32_t end = 0;
    for (const Track& t : file.tracks) end = std::max(end, t.end());
    NotePairs pairs([&found](const Note& n) { found.push_back(n); });
    for (const Event& e : file.tracks[track].events) {
        if (e.isnoteon())
            pairs.noteon(static_cast<int16_t>(e.channel().index()), e.note(), e.velocity(), e.tick);
        else if (e.isnoteoff())
            pairs.noteoff(static_cast<int16_t>(e.channel().index()), e.note(), e.tick);
    }
    pairs.endtrack(end);
    return found;
}

namespace {

Result<void> writeinto(Output& out, const File& file) {
    out.header(file.format, file.division);
    std::vector<Event> sorted;
    for (const Track& track : file.tracks) {
        out.begintrack();
        const std::vector<Event>* events = &track.events;
        auto bytick = [](const Event& a, const Event& b) { return a.tick < b.tick; };
        if (!std::is_sorted(events->begin(), events->end(), bytick)) {
            sorted = track.events;
            std::stable_sort(sorted.begin(), sorted.end(), bytick);
            events = &sorted;
        }
        for (const Event& e : *events) {
            const bool withdata = e.status == META || e.status == SYSEX || e.status == ENDOFSYSEX;
            out.add(e, withdata ? track.bytes(e) : std::span<const uint8_t>());
        }
        out.endtrack();
    }
    return out.finish();
}

} // namespace

Result<void> save(const File& file, const std::string& path) {
    Result<Output> out = Output::create(path);
    if (!out) return out.error();
    return writeinto(*out, file);
}

Result<std::vector<std::byte>> bytes(const File& file) {
    Output out = Output::memory();
    if (Result<void> done = writeinto(out, file); !done) return done.error();
    return out.take();
}

} // namespace tobrin
