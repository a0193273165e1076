// A track's sound settings as the seven setup events at its start: the program setting mapped
// to bank select and program, the pan, the reverb and chorus sends, the volume.
#include "convert.h"
#include "output.h"
#include "programsetting.h"
#include "tobrin.h"

void writesetup(SongWriter& writer, int16_t channel, const SngTrackParams& params) {
    Sound sound = mapprogram(params.program, params.altmapping);
    writer.writebankmsb(channel, sound.bankmsb);
    writer.writebanklsb(channel, sound.banklsb);
    writer.writeprogram(channel, sound.program);
    writer.writepan(channel, panvalue(params.pan));
    writer.writereverb(channel, effectvalue(params.reverb));
    writer.writechorus(channel, effectvalue(params.chorus));
    writer.writevolume(channel, params.volume);
}

int16_t panvalue(uint8_t setting) {
    if (setting == 15 || setting == 31) return 64; // the two centre settings
    int value = setting * 64 / 15;
    return static_cast<int16_t>(value > 127 ? 127 : value);
}

int16_t effectvalue(uint8_t setting) {
    return static_cast<int16_t>(setting == 2 ? 39 : setting * 8);
}
