// The song file's event index: built once per run from the song file's bytes and the address
// table, then asked by every pattern call for the events of its bar that it can write.
#include "songindex.h"

#include "songfile.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

// A timed record's entry: its time above its grid place (places need 19 bits: the format
// bounds a file to 263,069 records).
constexpr uint32_t PLACEBITS = 19;
constexpr uint32_t PLACEMASK = (uint32_t{1} << PLACEBITS) - 1;
static_assert((SongFile::LIMIT - GRIDSTART) / SNGEVENTSIZE <= PLACEMASK);
constexpr uint32_t NOPLACE = std::numeric_limits<uint32_t>::max();
constexpr int32_t LATEST = 512; // above every time a record can hold

uint32_t firstfrom(const std::vector<uint32_t>& places, uint32_t g) {
    return static_cast<uint32_t>(std::lower_bound(places.begin(), places.end(), g) -
                                 places.begin());
}

int16_t notekey(const uint8_t* record) {
    return static_cast<int16_t>(record[3] >> 1);
}

int16_t notelength(const uint8_t* record) {
    return static_cast<int16_t>(record[2] | ((record[3] & 0x01) << 8));
}

} // namespace

void SongIndex::build(const SongFile& file, const SngAddressTable& adr) {
    clear();
    const size_t size = file.size();
    readable_ = size >= static_cast<size_t>(GRIDSTART)
                    ? static_cast<uint32_t>((size - GRIDSTART) / SNGEVENTSIZE)
                    : 0;
    locatepatterns(file, adr);
    classify(file);
    countbars();
    cutpieces();
    built_ = true;
}

void SongIndex::clear() {
    *this = SongIndex();
}

// Where each pattern's block begins and ends for a walk.
void SongIndex::locatepatterns(const SongFile& file, const SngAddressTable& adr) {
    for (int16_t patno = 0; patno < SNGPATTERNS; ++patno) {
        PatternBlock& block = patterns_[patno];
        const int32_t ofs = adr.patternofs(patno);
        const int32_t size = adr.patternsize(patno);
        block = PatternBlock();
        if (size <= 0) continue;
        block.empty = false;
        // An offset outside the file leaves the input at its end: the first read is short.
        if (ofs < 0 || static_cast<size_t>(ofs) > file.size() || gridplace(ofs) >= readable_) {
            block.fails = true;
            block.failofs = ofs;
            continue;
        }
        block.first = gridplace(ofs);
        const uint32_t records = static_cast<uint32_t>((size + SNGEVENTSIZE - 1) / SNGEVENTSIZE);
        const uint32_t end = block.first + records;
        block.end = std::min(end, readable_);
        block.fails = readable_ < end;
        block.failofs = gridoffset(readable_);
    }
}

// The records that the walks of the patterns' blocks can read, as ascending runs of places that
// neither overlap nor touch. No pattern call reads any other record, so only these are indexed.
std::vector<SongIndex::Span> SongIndex::patternspans() const {
    std::vector<Span> spans;
    for (const PatternBlock& block : patterns_)
        if (block.first < block.end) spans.push_back(Span{block.first, block.end});
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.first < b.first; });
    std::vector<Span> merged;
    for (const Span& span : spans) {
        if (!merged.empty() && span.first <= merged.back().end)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.push_back(span);
    }
    return merged;
}

// Sorts the records of the patterns' blocks by what a pattern call does with them. Every other
// record is left out as if it were known and printed: no pattern call meets it.
void SongIndex::classify(const SongFile& file) {
    const std::vector<Span> spans = patternspans();
    if (!spans.empty()) {
        printfirst_ = spans.front().first;
        printend_ = spans.back().end;
    }
    unprinted_.resize(printend_ - printfirst_ + 1);
    std::iota(unprinted_.begin(), unprinted_.end(), printfirst_ + 1);
    link(printend_) = printend_;
    std::array<uint32_t, 128> tied{}, lengths{};
    for (const Span& span : spans)
        for (uint32_t g = span.first; g < span.end; ++g) classifyrecord(file, g, tied, lengths);
    for (size_t key = 0; key < keyties_.size(); ++key) {
        std::vector<Tie>& ties = keyties_[key];
        const uint32_t n = static_cast<uint32_t>(ties.size());
        ties.push_back(Tie{NOPLACE, tied[key], lengths[key], n});
        for (uint32_t i = n; i-- > 0;) {
            const bool other = ties[i + 1].tied == ties[i].tied;
            ties[i].nextother = other ? i : ties[i + 1].nextother;
        }
    }
}

// One record of a pattern's block; tied and lengths are the running sums of each key's
// continuations so far.
void SongIndex::classifyrecord(const SongFile& file, uint32_t g, std::array<uint32_t, 128>& tied,
                               std::array<uint32_t, 128>& lengths) {
    const uint8_t* record = file.data() + gridoffset(g);
    const SngKind kind = sngkind(record);
    if (kind == SngKind::unknown) {
        link(g) = g;
    } else if (kind == SngKind::bar) {
        bars_.push_back(g);
    } else if (kind == SngKind::end) {
        ends_.push_back(g);
    } else if (kind == SngKind::note && eventtime(record) == TIE) {
        const int16_t key = notekey(record);
        const int16_t length = notelength(record);
        tieplaces_.push_back(g);
        keyties_[key].push_back(Tie{g, tied[key], lengths[key], 0});
        if (length == TIE)
            ++tied[key];
        else
            lengths[key] += static_cast<uint32_t>(length);
    } else {
        timed_.push_back(static_cast<uint32_t>(eventtime(record)) << PLACEBITS | g);
    }
}

// The bar events of each pattern's block, once the blocks' records are classified.
void SongIndex::countbars() {
    for (PatternBlock& block : patterns_) {
        if (block.first >= block.end) continue;
        block.firstbar = firstfrom(bars_, block.first);
        block.bars = firstfrom(bars_, block.end) - block.firstbar;
    }
}

// Cuts the records into pieces at every bar and end event and where a pattern's block ends,
// and sorts each piece's timed records by time.
void SongIndex::cutpieces() {
    cuts_ = {0, readable_};
    for (const std::vector<uint32_t>* events : {&bars_, &ends_}) {
        for (uint32_t g : *events) {
            cuts_.push_back(g);
            cuts_.push_back(g + 1);
        }
    }
    for (const PatternBlock& block : patterns_)
        if (!block.empty) cuts_.push_back(block.end);
    std::sort(cuts_.begin(), cuts_.end());
    cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
    piecestart_.resize(cuts_.size());
    size_t entry = 0;
    for (size_t piece = 0; piece < cuts_.size(); ++piece) {
        while (entry < timed_.size() && (timed_[entry] & PLACEMASK) < cuts_[piece]) ++entry;
        piecestart_[piece] = static_cast<uint32_t>(entry);
    }
    for (size_t piece = 0; piece + 1 < cuts_.size(); ++piece)
        std::sort(timed_.begin() + piecestart_[piece], timed_.begin() + piecestart_[piece + 1]);
}

const std::vector<uint32_t>& SongIndex::timedbelow(uint32_t from, uint32_t to, int32_t limit) {
    TimedList& list = timedlist_;
    if (list.made && list.from == from && list.to == to && list.limit == limit) return list.places;
    list.from = from;
    list.to = to;
    list.limit = limit;
    list.made = true;
    std::vector<uint32_t>& out = list.places;
    out.clear();
    if (limit <= 0 || from >= to) return out;
    const uint32_t below = static_cast<uint32_t>(std::min(limit, LATEST)) << PLACEBITS;
    size_t piece =
        static_cast<size_t>(std::upper_bound(cuts_.begin(), cuts_.end(), from) - cuts_.begin() - 1);
    for (; piece + 1 < cuts_.size() && cuts_[piece] < to; ++piece) {
        const auto first = timed_.begin() + piecestart_[piece];
        const auto last = std::lower_bound(first, timed_.begin() + piecestart_[piece + 1], below);
        for (auto it = first; it != last; ++it) out.push_back(*it & PLACEMASK);
    }
    std::sort(out.begin(), out.end());
    return out;
}

uint32_t SongIndex::endevent(uint32_t from, uint32_t limit) const {
    const uint32_t i = firstfrom(ends_, from);
    return i < ends_.size() && ends_[i] < limit ? ends_[i] : limit;
}

bool SongIndex::tiesin(uint32_t from, uint32_t to) const {
    const uint32_t i = firstfrom(tieplaces_, from);
    return i < tieplaces_.size() && tieplaces_[i] < to;
}

TieRun SongIndex::ties(int16_t key, uint32_t from, uint32_t to) const {
    const std::vector<Tie>& ties = keyties_[key];
    auto at = [&ties](uint32_t g) {
        return static_cast<uint32_t>(
            std::lower_bound(ties.begin(), ties.end() - 1, g,
                             [](const Tie& t, uint32_t place) { return t.place < place; }) -
            ties.begin());
    };
    TieRun run;
    const uint32_t i = at(from), j = at(to);
    if (i >= j) return run;
    run.count = j - i;
    run.tied = ties[j].tied - ties[i].tied;
    run.lengths = ties[j].lengths - ties[i].lengths;
    const uint32_t other = ties[i].nextother;
    run.firstzero = other < j && ties[other + 1].lengths == ties[other].lengths;
    return run;
}

uint32_t SongIndex::nextunprinted(uint32_t g) {
    // Every unknown record that a pattern call can meet lies from printfirst_ to printend_.
    if (g < printfirst_) g = printfirst_;
    if (g >= printend_) return readable_;
    // The links skip printed records and everything not unknown; each walk shortens them.
    while (link(g) != g) {
        link(g) = link(link(g));
        g = link(g);
    }
    return g == printend_ ? readable_ : g;
}

bool SongIndex::firstnestingwarning(uint32_t g) {
    if (g < printfirst_ || g >= printend_) return true;
    if (nestingwarned_.empty()) nestingwarned_.resize(printend_ - printfirst_);
    if (nestingwarned_[g - printfirst_]) return false;
    nestingwarned_[g - printfirst_] = true;
    return true;
}
