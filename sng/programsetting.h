// The sound that a track's program setting selects: the instrument's setting as bank select
// and program number, by either of its two mappings.
#ifndef PROGRAMSETTING_H
#define PROGRAMSETTING_H

#include <cstdint>

// The bank select pair and program number that a track's program setting selects; altmapping
// is the track's mapping selector (SngTrackParams::altmapping).
struct Sound {
    int16_t bankmsb;
    int16_t banklsb;
    int16_t program;
};
Sound mapprogram(uint8_t p, bool altmapping);

#endif
