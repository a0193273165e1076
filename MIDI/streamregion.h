// Regions of another open stream, as the writer copies them (library-internal).
#ifndef TOBRIN_STREAMREGION_H
#define TOBRIN_STREAMREGION_H

#include <cstdint>
#include <cstdio>

namespace tobrin {

// How many of the length bytes from pos on the stream actually holds (0 to length). The
// stream's position is left where it was.
int32_t regionpresent(FILE* stream, int32_t pos, int32_t length);

} // namespace tobrin

#endif
