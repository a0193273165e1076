// The survey's handlers: the maps' events, the last tick, the sequences of a format 2 file, the
// channels' notes, names and programs.
#include "rollsurvey.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int16_t TRACKNAME = 3; // the meta type of a track's name

} // namespace

RollSurvey::RollSurvey(const char* name, FILE* stream, uint32_t track)
    : NoteReader(name, stream, track) {}

int RollSurvey::readfile() {
    const int whole = NoteReader::readfile();
    if (!tempomap_) header(0, 0, 0); // no header read: maps without time
    tempomap_->finish();
    bars_->finish();
    return whole;
}

int32_t RollSurvey::readevent(int32_t end) {
    lasttick_ = std::max(lasttick_, axistick());
    tracklast_ = std::max(tracklast_, static_cast<uint32_t>(units_));
    return NoteReader::readevent(end);
}

void RollSurvey::header(int16_t, int16_t, int16_t division) {
    tempomap_.emplace(division);
    bars_.emplace(division);
}

void RollSurvey::begintrack(int16_t trackno, int32_t length, int16_t channel) {
    if (format_ == 2) beginsequence();
    NoteReader::begintrack(trackno, length, channel); // the track before ends here
    tracklast_ = 0;
    trackname_.clear();
    named_ = false;
}

// The next track's sequence begins where the one before ends, at its start tempo and meter.
void RollSurvey::beginsequence() {
    const uint64_t start = starts_.empty() ? 0 : uint64_t{starts_.back()} + tracklast_;
    starts_.push_back(
        static_cast<uint32_t>(std::min<uint64_t>(start, std::numeric_limits<uint32_t>::max())));
    tempomap_->restart(starts_.back());
    bars_->restart(starts_.back());
}

uint32_t RollSurvey::sequencestart(uint32_t track) const {
    return track >= 1 && track <= starts_.size() ? starts_[track - 1] : 0;
}

uint32_t RollSurvey::sequenceend(uint32_t track) const {
    // A sequence ends where the next begins; the last at the end of the file.
    return track < starts_.size() ? starts_[track] : lasttick_;
}

uint32_t RollSurvey::spanfrom() const {
    return chosentrack() != 0 ? sequencestart(chosentrack()) : 0;
}

uint32_t RollSurvey::spanto() const {
    return chosentrack() != 0 && !starts_.empty() ? sequenceend(chosentrack()) : lasttick_;
}

// While the survey reads, only the notes count, not where they end.
uint32_t RollSurvey::openend(uint32_t) const {
    return lasttick_;
}

void RollSurvey::text(int16_t type, uint16_t length, const char*, const uint8_t* bytes) {
    if (type != TRACKNAME || named_) return;
    named_ = true;
    // Many files end their names with a zero byte, as C strings do: the name ends there.
    const uint8_t* end = std::find(bytes, bytes + std::min<size_t>(length, NAMEBYTES), 0);
    trackname_.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
}

void RollSurvey::tempo(int32_t msperbeat) {
    tempomap_->add(axistick(), static_cast<uint32_t>(msperbeat));
}

void RollSurvey::timesig(int16_t numerator, int16_t denominator, int16_t, int16_t) {
    bars_->add(axistick(), numerator, denominator);
}

void RollSurvey::program(int16_t channel, int16_t program) {
    if (channel < 0 || channel > 15) return;
    std::vector<int16_t>& programs = channels_[channel].programs;
    if (std::find(programs.begin(), programs.end(), program) == programs.end())
        programs.push_back(program);
}

void RollSurvey::note(const tobrin::Note& note, uint32_t track) {
    ChannelUse& use = channels_[note.channel.index()];
    use.keys.set(note.key);
    ++use.notes;
    if (note.open) ++use.open;
    if (use.firsttrack == 0) use.firsttrack = track;
    uint32_t& last = lasttrack_[note.channel.index()];
    if (last != track) ++use.tracks; // tracks are read one after another
    last = track;
    laststart_ = std::max(laststart_, note.start);
}

void RollSurvey::trackdone(uint32_t track) {
    for (ChannelUse& use : channels_) {
        if (use.firsttrack == track) use.trackname = trackname_;
    }
}

bool RollSurvey::hasnotes() const {
    return std::any_of(std::begin(channels_), std::end(channels_),
                       [](const ChannelUse& use) { return use.notes > 0; });
}

uint32_t RollSurvey::opennotes() const {
    uint32_t open = 0;
    for (const ChannelUse& use : channels_) open += use.open;
    return open;
}

uint64_t RollSurvey::notes() const {
    uint64_t notes = 0;
    for (const ChannelUse& use : channels_) notes += use.notes;
    return notes;
}
