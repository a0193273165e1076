// Choosing the ticks, the rows and lanes, and the strides of the scales.
#include "rolllayout.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int DRUMCHANNEL = 9;
constexpr uint32_t NEVER = std::numeric_limits<uint32_t>::max();
constexpr Coord MINBARGAP = 6 * RollLayout::PX;    // between drawn bar lines
constexpr Coord MINLABELGAP = 32 * RollLayout::PX; // between bar numbers
constexpr Coord MINSECONDGAP = 56 * RollLayout::PX;
// Seconds between marks, in the order tried; past the last, doubled.
constexpr uint32_t SECONDSTEPS[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};

// The smallest power of two n such that count / n marks fit the room at gap apart.
uint32_t stride(uint64_t count, Coord room, Coord gap) {
    const uint64_t fits = std::max<Coord>(1, room / gap);
    uint32_t n = 1;
    while (count / n > fits && n < (1u << 31)) n *= 2;
    return n;
}

} // namespace

RollLayout::RollLayout(const RollSurvey& survey, const RollOptions& options)
    : width_(Coord{options.width} * PX) {
    choosetime(survey, options);
    choosekeys(survey);
    choosestrides(survey);
    int lines = 1; // the line that explains the notes
    for (int c = 0; c < 16; ++c)
        if (survey.channel(c).notes > 0) ++lines;
    height_ = legendtop() + lines * LEGENDLINE + 8 * PX;
}

void RollLayout::choosetime(const RollSurvey& survey, const RollOptions& options) {
    const BarMap& bars = survey.bars();
    const uint32_t last = survey.lasttick();
    if (!bars.hasbars()) { // no quarter notes: the whole file
        from_ = 0;
        to_ = std::max<uint32_t>(last, 1);
        return;
    }
    if (options.firstbar > 0) {
        firstbar_ = options.firstbar;
        lastbar_ = std::max(options.lastbar, options.firstbar);
    } else {
        firstbar_ = 1;
        lastbar_ = last > 0 ? bars.barat(last - 1) : 1; // the bar that holds the last event
    }
    from_ = bars.barstart(firstbar_);
    to_ = lastbar_ < NEVER ? bars.barstart(lastbar_ + 1) : NEVER;
    if (from_ == NEVER) from_ = NEVER - 1;
    if (to_ <= from_) to_ = from_ + 1;
}

void RollLayout::choosekeys(const RollSurvey& survey) {
    lane_.fill(-1);
    std::bitset<128> keys;
    for (int c = 0; c < 16; ++c)
        if (c != DRUMCHANNEL) keys |= survey.channel(c).keys;
    if (keys.any()) {
        haskeys_ = true;
        int low = 0, high = 127;
        while (!keys.test(static_cast<size_t>(low))) ++low;
        while (!keys.test(static_cast<size_t>(high))) --high;
        lowkey_ = low - low % 12;                        // from a C
        highkey_ = std::min(127, high - high % 12 + 11); // to a B
    }
    const std::bitset<128>& drumkeys = survey.channel(DRUMCHANNEL).keys;
    for (int key = 0; key < 128; ++key) {
        if (!drumkeys.test(static_cast<size_t>(key))) continue;
        lane_[static_cast<size_t>(key)] = static_cast<int16_t>(drums_.size());
        drums_.push_back(static_cast<uint8_t>(key));
    }
    // Without any note the frame shows one empty octave.
    if (!haskeys_ && drums_.empty()) haskeys_ = true;
    const Coord keysbottom = haskeys_ ? keytop(lowkey_) + ROW : TOP;
    drumstop_ = drums_.empty() ? keysbottom : (haskeys_ ? keysbottom + GAP : TOP);
    plotbottom_ = drumstop_ + static_cast<Coord>(drums_.size()) * LANE;
}

void RollLayout::choosestrides(const RollSurvey& survey) {
    const Coord room = plotright() - LEFT;
    const uint64_t bars = uint64_t{lastbar_} - firstbar_ + 1;
    barstride_ = stride(bars, room, MINBARGAP);
    labelstride_ = std::max(barstride_, stride(bars, room, MINLABELGAP));
    const TempoMap& tempo = survey.tempomap();
    const uint64_t seconds = (tempo.micros(to_) - tempo.micros(from_)) / 1000000;
    const uint64_t fits = std::max<Coord>(1, room / MINSECONDGAP);
    uint64_t step = 0;
    for (uint32_t s : SECONDSTEPS) {
        step = s;
        if (seconds / step <= fits) break;
    }
    while (seconds / step > fits) step *= 2;
    secondstep_ = static_cast<uint32_t>(std::min<uint64_t>(step, NEVER));
}

Coord RollLayout::x(uint32_t tick) const {
    const uint32_t t = std::clamp(tick, from_, to_);
    return LEFT + static_cast<Coord>(uint64_t{t - from_} *
                                     static_cast<uint64_t>(plotright() - LEFT) / (to_ - from_));
}

Coord RollLayout::lanetop(size_t lane) const {
    return drumstop_ + static_cast<Coord>(drums_.size() - 1 - lane) * LANE;
}

bool RollLayout::visible(const Note& note) const {
    if (note.start >= to_) return false;
    return note.end > from_ || (note.end == note.start && note.start >= from_);
}

Coord RollLayout::notetop(const Note& note) const {
    if (note.channel == DRUMCHANNEL) {
        // Every drum key the survey found has a lane; a file changed since has no other.
        const int16_t lane = lane_[note.key];
        return (lane < 0 ? drumstop_ : lanetop(static_cast<size_t>(lane))) + PX;
    }
    return keytop(note.key) + PX / 2;
}

Coord RollLayout::noteheight(const Note& note) const {
    return note.channel == DRUMCHANNEL ? LANE - 2 * PX : ROW - PX;
}
