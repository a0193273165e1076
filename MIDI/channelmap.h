// The channel map shared by the copying tools: 16 entries indexed by input channel, each the
// output channel 0 to 15 or DROPCHANNEL.
#ifndef TOBRIN_CHANNELMAP_H
#define TOBRIN_CHANNELMAP_H

#include <cstdint>

namespace tobrin {

constexpr int16_t DROPCHANNEL = -1;

// Sets the entry of `channel` to `newchannel`, after checking both.
void setchannelmap(int16_t (&map)[16], int channel, int newchannel);
// Sets the entry of `channel` to DROPCHANNEL, after checking it.
void dropchannelmap(int16_t (&map)[16], int channel);

// The output channel of an event of input channel `channel`, or DROPCHANNEL. A channel outside
// 0 to 15 has no entry and is passed on unchanged; the reader never delivers one.
inline int16_t mappedchannel(const int16_t (&map)[16], int16_t channel) {
    if (channel < 0 || channel > 15) return channel;
    return map[channel];
}

} // namespace tobrin

#endif
