// The pending note-off table: storing, tying on and writing the note offs of a track's notes,
// in the order of their due times.
#include "noteoffs.h"

#include "varnelcheck.h"

#include <bit>

namespace {

int32_t later(int32_t time, int32_t ticks) {
    return static_cast<int32_t>(static_cast<uint32_t>(time) + static_cast<uint32_t>(ticks));
}

} // namespace

int16_t NoteOffTable::findkey(int16_t key) const {
    for (int16_t i = 0, end = count(); i < end; ++i)
        if (inuse(i) && entries_[i].key == key) return i;
    return -1;
}

int16_t NoteOffTable::freeentryinfull() const {
    const int16_t i = static_cast<int16_t>(std::countr_one(used_)); // the first free one
    VARNEL_CHECK(i < count(), "i < noteoffcount");
    return i;
}

void NoteOffTable::tie(const SngNote& note, int16_t barlength) {
    int16_t i = findkey(note.key);
    if (i < 0) return;
    NoteOff& entry = entries_[i];
    if (note.len == TIE) {
        // Tied on again: the note sounds through this whole bar and stays as held as it was.
        entry.time = later(entry.time, barlength);
    } else {
        entry.time = later(entry.time, note.len);
        entry.held = false;
    }
    findnext();
}

bool NoteOffTable::tieruns(int16_t key, const TieRun& run, int16_t barlength) {
    if (run.count == 0) return false;
    int16_t i = findkey(key);
    if (i < 0) return false;
    NoteOff& entry = entries_[i];
    const uint32_t bar = static_cast<uint32_t>(barlength);
    entry.time = later(entry.time, static_cast<int32_t>(run.tied * bar + run.lengths));
    if (run.count > run.tied) {
        // As the first continuation with a length releases a held note, and the others add on.
        entry.held = false;
    }
    return true;
}
