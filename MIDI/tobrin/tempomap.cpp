// The tempo map's spans: built once from the events in player order, then searched by tick or
// by real time.
#include "tempomap.h"

#include "midibytes.h"

#include <algorithm>
#include <limits>

namespace tobrin {

TempoMap::TempoMap(int16_t division) {
    if (tobrin::issmpte(division)) {
        // Every tick lasts rate.micros / rate.ticks microseconds.
        const tobrin::SmpteRate rate = tobrin::smpterate(division);
        fixed_ = true;
        units_ = rate.ticks;
        initialrate_ = rate.micros;
    } else if (division > 0) {
        units_ = static_cast<uint64_t>(division);
        initialrate_ = STARTTEMPO;
    }
    spans_.push_back({0, initialrate_, 0});
}

void TempoMap::add(uint32_t tick, uint32_t msperbeat) {
    if (!fixed_) events_.push_back({tick, msperbeat});
}

void TempoMap::finish() {
    // By tick; at one tick the order of the tracks and of each track's events stays.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    for (const Event& e : events_) {
        Span& last = spans_.back();
        if (e.tick == last.tick) {
            last.rate = e.msperbeat; // the last event at a tick wins
            continue;
        }
        const uint64_t scaled = last.scaled + uint64_t{e.tick - last.tick} * last.rate;
        spans_.push_back({e.tick, e.msperbeat, scaled});
    }
    std::vector<Event>().swap(events_);
}

const TempoMap::Span& TempoMap::spanat(uint32_t tick) const {
    // A listing asks for its ticks in ascending order, track after track: most lie in the span
    // of the last answer or in the one after it.
    const size_t last = spans_.size() - 1;
    if (tick >= spans_[hint_].tick) {
        if (hint_ == last || tick < spans_[hint_ + 1].tick) return spans_[hint_];
        if (hint_ + 1 == last || tick < spans_[hint_ + 2].tick) return spans_[++hint_];
    }
    auto after = std::upper_bound(spans_.begin(), spans_.end(), tick,
                                  [](uint32_t t, const Span& s) { return t < s.tick; });
    hint_ = static_cast<size_t>(after - spans_.begin()) - 1; // the first span begins at tick 0
    return spans_[hint_];
}

uint64_t TempoMap::scaledmicros(uint32_t tick) const {
    const Span& span = spanat(tick);
    return span.scaled + uint64_t{tick - span.tick} * span.rate;
}

uint64_t TempoMap::micros(uint32_t tick) const {
    return units_ ? scaledmicros(tick) / units_ : 0;
}

uint64_t TempoMap::millis(uint32_t tick) const {
    return units_ ? scaledmicros(tick) / (units_ * 1000) : 0;
}

double TempoMap::seconds(uint32_t tick) const {
    return units_ ? static_cast<double>(scaledmicros(tick)) / (static_cast<double>(units_) * 1e6)
                  : 0.0;
}

uint32_t TempoMap::tickat(uint64_t micros) const {
    constexpr uint32_t NEVER = std::numeric_limits<uint32_t>::max();
    if (micros == 0) return 0;
    if (units_ == 0 || micros > std::numeric_limits<uint64_t>::max() / units_) return NEVER;
    const uint64_t target = micros * units_;
    // The first span that begins at or after the target time; the target lies in the span
    // before it, or is its first tick.
    auto at = std::lower_bound(spans_.begin(), spans_.end(), target,
                               [](const Span& s, uint64_t t) { return s.scaled < t; });
    if (at != spans_.end() && at->scaled == target) return at->tick;
    const Span& span = *(at - 1); // spans_[0] begins at time 0, before any target
    if (span.rate == 0) return NEVER;
    const uint64_t ticks = (target - span.scaled + span.rate - 1) / span.rate;
    if (ticks > uint64_t{NEVER} - span.tick) return NEVER;
    return span.tick + static_cast<uint32_t>(ticks);
}

} // namespace tobrin
