// Pairing notes: one table entry per channel and key holds the note that sounds there.
#include "notepairs.h"

namespace tobrin {

NotePairs::Sounding* NotePairs::at(int16_t channel, int16_t key) {
    if (channel < 0 || channel > 15 || key < 0 || key >= KEYS) return nullptr;
    // Channel 2, key 60 is entry 2 * 128 + 60 = 316; finish() gets both back as 316 / 128 and 316
    // % 128.
    return &sounding_[static_cast<size_t>(channel * KEYS + key)];
}

void NotePairs::finish(int index, uint32_t end, bool open) {
    Sounding& s = sounding_[static_cast<size_t>(index)];
    Note note;
    note.channel = Channel::indexed(index / KEYS);
    note.key = static_cast<uint8_t>(index % KEYS);
    note.velocity = s.velocity;
    note.start = s.start;
    note.end = end;
    note.open = open;
    // The entry is cleared and the count lowered before the sink runs, so a sink that throws
    // leaves the note already ended.
    s.on = false;
    --count_;
    sink_(note);
}

void NotePairs::noteon(int16_t channel, int16_t key, int16_t velocity, uint32_t tick) {
    Sounding* s = at(channel, key);
    if (!s) return;
    const int index = static_cast<int>(s - sounding_.data());
    // Must run before the entry is overwritten, since finish() reads the old start and velocity
    // from it. Its decrement and the increment below leave count_ unchanged for a repeated key.
    if (s->on) finish(index, tick, false);
    *s = {tick, velocity, true};
    ++count_;
}

void NotePairs::noteoff(int16_t channel, int16_t key, uint32_t tick) {
    Sounding* s = at(channel, key);
    if (s && s->on) finish(static_cast<int>(s - sounding_.data()), tick, false);
}

void NotePairs::endtrack(uint32_t end) {
    // finish() lowers count_, so the scan stops after the last sounding note and is skipped when
    // none is left.
    for (int index = 0; count_ > 0 && index < 16 * KEYS; ++index)
        if (sounding_[static_cast<size_t>(index)].on) finish(index, end, true);
}

} // namespace tobrin
