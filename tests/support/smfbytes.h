// Builds Standard MIDI File bytes for tests from annotated hex track bodies: the chunk headers
// and their lengths are computed, the events stay visible in the test.
#ifndef SMFBYTES_H
#define SMFBYTES_H

#include "testutil.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// "MThd", length 6, format, track count and division.
Bytes mthd(uint16_t format, uint16_t ntracks, uint16_t division);
// "MTrk", the body's length, the body.
Bytes mtrk(const Bytes& body);
// A whole file: the header with the number of bodies as its track count, then one MTrk each.
Bytes smf(uint16_t format, uint16_t division, const std::vector<std::string>& trackbodies);
// a followed by b.
Bytes concat(Bytes a, const Bytes& b);

} // namespace testutil

#endif
