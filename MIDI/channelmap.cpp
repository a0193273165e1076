/*
 * Rewrites single entries of a caller's channel map, checking before the channel becomes an array
 * index.
 */
#include "channelmap.h"

#include "check.h"

namespace tobrin {

void setchannelmap(int16_t (&map)[16], int channel, int newchannel) {
    TOBRIN_CHECK(channel >= 0 && channel < 16, "channel >= 0 && channel < 16");
    TOBRIN_CHECK(newchannel >= 0 && newchannel < 16, "newchannel >= 0 && newchannel < 16");
    // Mapping 3 to 9 leaves entry 9 alone, so two inputs can share an output.
    map[channel] = static_cast<int16_t>(newchannel);
}

void dropchannelmap(int16_t (&map)[16], int channel) {
    TOBRIN_CHECK(channel >= 0 && channel < 16, "channel >= 0 && channel < 16");
    // A later setchannelmap on this channel undoes the drop.
    map[channel] = DROPCHANNEL;
}

} // namespace tobrin
