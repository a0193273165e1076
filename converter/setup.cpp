// A track's sound settings as the seven setup events at its start: the program setting mapped
// to bank select and program, the pan, the reverb and chorus sends, the volume.
#include "convert.h"
#include "output.h"
#include "tobrin.h"

namespace {

// The six programs reached through bank 62.
constexpr int16_t programtable[6] = {0, 16, 25, 32, 40, 64};

} // namespace

// The instrument's program setting as bank select and program number. The two mappings differ
// in which settings reach the general sounds (bank 56 or 0/1) and the bank 62 table.
Sound mapprogram(uint8_t p, bool altmapping) {
    if (altmapping) {
        if (p <= 127) return {56, 0, p};
        if (p <= 133) return {62, 0, programtable[p - 128]};
        if (p <= 197) return {0, 1, static_cast<int16_t>(p - 134)};
        return {0, 0, 0};
    }
    if (p <= 63) return {0, 1, static_cast<int16_t>(p + 64)};
    if (p <= 65) return {62, 0, programtable[p - 64]};
    return {0, 0, 0};
}

void writesetup(int16_t channel, const SngTrackParams& params) {
    Sound sound = mapprogram(params.program, params.altmapping);
    midi->writebankmsb(channel, sound.bankmsb);
    midi->writebanklsb(channel, sound.banklsb);
    midi->writeprogram(channel, sound.program);
    midi->writepan(channel, panvalue(params.pan));
    midi->writereverb(channel, effectvalue(params.reverb));
    midi->writechorus(channel, effectvalue(params.chorus));
    midi->writevolume(channel, params.volume);
}

int16_t panvalue(uint8_t setting) {
    if (setting == 15 || setting == 31) return 64; // the two centre settings
    int value = setting * 64 / 15;
    return static_cast<int16_t>(value > 127 ? 127 : value);
}

int16_t effectvalue(uint8_t setting) {
    return static_cast<int16_t>(setting == 2 ? 39 : setting * 8);
}
