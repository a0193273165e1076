// Choosing the ticks, the lines of text, the rows and lanes, and the strides of the scales.
#include "rolllayout.h"

#include "rolltexts.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int DRUMCHANNEL = 9;
constexpr uint32_t NEVER = std::numeric_limits<uint32_t>::max();
constexpr Coord PX = RollLayout::PX;
constexpr Coord MINBARGAP = 6 * PX;    // between drawn bar lines
constexpr Coord MINLABELGAP = 32 * PX; // between bar numbers
constexpr Coord MINSECONDGAP = 56 * PX;
constexpr Coord FIRSTTITLEY = 14 * PX; // the title's first base line
constexpr Coord TITLELINE = 12 * PX;
constexpr Coord PLOTBELOWTITLE = 28 * PX; // from the title's last base line to the plot
constexpr Coord LEGENDBELOWPLOT = 30 * PX;
constexpr Coord BOTTOM = 8 * PX; // below the legend's last line, besides its line
// The least room for the legend's text right of the plot's edge; with less it begins at the
// picture's margin.
constexpr Coord MINLEGENDROOM = 240 * PX;
// Notes of several channels in the key rows: at one of three offsets a pixel apart, lower by
// the two pixels that the offsets take.
constexpr int PLACES = 3;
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

RollLayout::RollLayout(const RollSurvey& survey, const RollOptions& options,
                       const std::string& title)
    : width_(Coord{options.width} * PX) {
    choosetime(survey, options);
    choosetitle(survey, title);
    choosekeys(survey);
    chooseheights(survey);
    choosestrides(survey);
    chooselegend(survey);
}

void RollLayout::choosetime(const RollSurvey& survey, const RollOptions& options) {
    const BarMap& bars = survey.bars();
    const uint32_t first = survey.spanfrom(), last = survey.spanto();
    // Every note is drawn, one that begins on the last tick too.
    const uint32_t start = survey.hasnotes() ? survey.laststart() : first;
    if (!bars.hasbars()) { // no quarter notes: the whole span
        auto after = [](uint32_t tick) { return tick < NEVER ? tick + 1 : NEVER; };
        from_ = first;
        to_ = std::max({last, after(start), after(first)});
        if (to_ <= from_) from_ = to_ - 1;
        return;
    }
    if (options.firstbar > 0) {
        firstbar_ = options.firstbar;
        lastbar_ = std::max(options.lastbar, options.firstbar);
    } else {
        firstbar_ = bars.barat(first);
        // The bar that holds the last event, or the note that begins last.
        lastbar_ = std::max(
            {firstbar_, last > first ? bars.barat(last - 1) : firstbar_, bars.barat(start)});
    }
    from_ = bars.barstart(firstbar_);
    to_ = lastbar_ < NEVER ? bars.barstart(lastbar_ + 1) : NEVER;
    if (from_ == NEVER) from_ = NEVER - 1;
    if (to_ <= from_) to_ = from_ + 1;
}

void RollLayout::choosetitle(const RollSurvey& survey, const std::string& title) {
    const Coord room = width_ - 2 * MARGIN;
    titlelines_ = textfit::wrapped(titlepieces(survey, title, firstbar_, lastbar_, room), room);
    top_ = titley(titlelines_.size() - 1) + PLOTBELOWTITLE;
}

Coord RollLayout::titley(size_t line) const {
    return FIRSTTITLEY + static_cast<Coord>(line) * TITLELINE;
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
    const Coord keysbottom = haskeys_ ? keytop(lowkey_) + ROW : top_;
    drumstop_ = drums_.empty() ? keysbottom : (haskeys_ ? keysbottom + GAP : top_);
    plotbottom_ = drumstop_ + static_cast<Coord>(drums_.size()) * LANE;
}

// One channel in the key rows: its notes fill the row but for half a pixel above and below.
// More: lower notes, placed by the channel's place among them (two channels: at the top and the
// bottom of the row).
void RollLayout::chooseheights(const RollSurvey& survey) {
    std::vector<int> shared;
    for (int c = 0; c < 16; ++c)
        if (c != DRUMCHANNEL && survey.channel(c).notes > 0) shared.push_back(c);
    noteoffset_.fill(PX / 2);
    if (shared.size() < 2) return;
    notesize_ = ROW - PX - (PLACES - 1) * PX;
    for (size_t place = 0; place < shared.size(); ++place) {
        const Coord step = shared.size() == 2 ? static_cast<Coord>(place) * (PLACES - 1)
                                              : static_cast<Coord>(place % PLACES);
        noteoffset_[static_cast<size_t>(shared[place])] = PX / 2 + step * PX;
    }
}

void RollLayout::choosestrides(const RollSurvey& survey) {
    const Coord room = plotright() - LEFT;
    const uint64_t bars = uint64_t{lastbar_} - firstbar_ + 1;
    barstride_ = stride(bars, room, MINBARGAP);
    labelstride_ = std::max(barstride_, stride(bars, room, MINLABELGAP));
    const tobrin::TempoMap& tempo = survey.tempomap();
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

void RollLayout::chooselegend(const RollSurvey& survey) {
    const Coord right = width_ - MARGIN;
    if (right - LEFT - SWATCH < MINLEGENDROOM) legendleft_ = MARGIN;
    Coord y = plotbottom_ + LEGENDBELOWPLOT;
    const Coord room = right - legendleft_ - SWATCH;
    for (int c = 0; c < 16; ++c) {
        if (survey.channel(c).notes == 0) continue;
        legend_.push_back({c, textfit::wrapped(legendpieces(survey, c, room), room), y});
        y += static_cast<Coord>(legend_.back().lines.size()) * LEGENDLINE;
    }
    const Coord wide = right - legendleft_;
    legend_.push_back({-1, textfit::wrapped(explanationpieces(survey), wide), y});
    y += static_cast<Coord>(legend_.back().lines.size()) * LEGENDLINE;
    height_ = y + BOTTOM;
}

Coord RollLayout::x(uint32_t tick) const {
    const uint32_t t = std::clamp(tick, from_, to_);
    return LEFT + static_cast<Coord>(uint64_t{t - from_} *
                                     static_cast<uint64_t>(plotright() - LEFT) / (to_ - from_));
}

Coord RollLayout::lanetop(size_t lane) const {
    return drumstop_ + static_cast<Coord>(drums_.size() - 1 - lane) * LANE;
}

bool RollLayout::visible(const tobrin::Note& note) const {
    if (note.start >= to_) return false;
    return note.end > from_ || (note.end == note.start && note.start >= from_);
}

Coord RollLayout::notetop(const tobrin::Note& note) const {
    if (note.channel.index() == DRUMCHANNEL) {
        // Every drum key the survey found has a lane; a file changed since has no other.
        const int16_t lane = lane_[note.key];
        return (lane < 0 ? drumstop_ : lanetop(static_cast<size_t>(lane))) + PX;
    }
    return keytop(note.key) + noteoffset_[note.channel.index()];
}

Coord RollLayout::noteheight(const tobrin::Note& note) const {
    return note.channel.index() == DRUMCHANNEL ? LANE - 2 * PX : notesize_;
}
