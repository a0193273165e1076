// The runs of bars: built once from the time signatures in player order, then searched by tick
// or by bar number.
#include "barmap.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint32_t NEVER = std::numeric_limits<uint32_t>::max();
// The meter until a time signature.
constexpr int16_t STARTNUMERATOR = 4, STARTDENOMINATOR = 4;

} // namespace

BarMap::BarMap(int16_t division) : division_(division) {
    if (division_ > 0)
        runs_.push_back(
            {0, 1, barlength(STARTNUMERATOR, STARTDENOMINATOR), STARTNUMERATOR, STARTDENOMINATOR});
}

void BarMap::restart(uint32_t tick) {
    add(tick, STARTNUMERATOR, STARTDENOMINATOR);
}

uint32_t BarMap::barlength(int16_t numerator, int16_t denominator) const {
    if (numerator <= 0 || denominator <= 0) return 0;
    const uint64_t length = uint64_t(numerator) * 4 * uint64_t(division_) / uint64_t(denominator);
    return length > NEVER ? 0 : static_cast<uint32_t>(length);
}

void BarMap::add(uint32_t tick, int16_t numerator, int16_t denominator) {
    if (division_ > 0) signatures_.push_back({tick, numerator, denominator});
}

void BarMap::apply(const Signature& s) {
    const uint32_t length = barlength(s.numerator, s.denominator);
    if (length == 0) return;
    Run& last = runs_.back();
    if (s.tick == last.tick) { // at the run's first bar: that bar takes the new meter
        last.length = length;
        last.numerator = s.numerator;
        last.denominator = s.denominator;
        return;
    }
    const uint32_t into = s.tick - last.tick;
    const uint32_t bars = into / last.length;
    // At a bar line the new meter begins with that bar; inside a bar the bar ends here.
    const uint32_t bar = last.firstbar + bars + (into % last.length == 0 ? 0 : 1);
    runs_.push_back({s.tick, bar, length, s.numerator, s.denominator});
}

void BarMap::finish() {
    std::stable_sort(signatures_.begin(), signatures_.end(),
                     [](const Signature& a, const Signature& b) { return a.tick < b.tick; });
    for (const Signature& s : signatures_) apply(s);
    std::vector<Signature>().swap(signatures_);
}

uint32_t BarMap::barat(uint32_t tick) const {
    if (runs_.empty()) return 1;
    auto after = std::upper_bound(runs_.begin(), runs_.end(), tick,
                                  [](uint32_t t, const Run& r) { return t < r.tick; });
    const Run& run = *(after - 1); // the first run begins at tick 0
    return run.firstbar + (tick - run.tick) / run.length;
}

const BarMap::Run& BarMap::runofbar(uint32_t bar) const {
    auto after = std::upper_bound(runs_.begin(), runs_.end(), bar,
                                  [](uint32_t b, const Run& r) { return b < r.firstbar; });
    return after == runs_.begin() ? runs_.front() : *(after - 1);
}

uint32_t BarMap::barstart(uint32_t bar) const {
    if (runs_.empty() || bar <= 1) return 0;
    const Run& run = runofbar(bar);
    const uint64_t tick = run.tick + uint64_t{bar - run.firstbar} * run.length;
    return tick >= NEVER ? NEVER : static_cast<uint32_t>(tick);
}
