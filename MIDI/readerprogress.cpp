// MidiReader: the progress of a read, the percentage of the stream's bytes before the next
// event. The track loop tests it inline (midireader_detail.h) and comes here only when the
// position left the span of the percentage last reported, the length changed or percent_ holds
// another value.
#include "tobrin.h"

#include <algorithm>
#include <cstdint>

void MidiReader::reportprogressfully() {
    int32_t length = midilength();
    if (length <= 0) return;
    int16_t percent = percentat(position_, length);
    if (percent != percent_) {
        percent_ = percent;
        progress(percent);
    }
}

// position * 100 / length, truncated. The same percentage holds from the first position p with
// p * 100 >= percent * length to the last before the next percentage's first: the division is
// made once per percentage, not once per event. The span holds only positions a stream can
// have, below 2^31, so that no negative position (which a handler may set) falls into it when
// taken as unsigned; a negative position's own span holds nothing.
int16_t MidiReader::percentat(int32_t position, int32_t length) {
    if (length != progressspan_.length || position < 0 ||
        static_cast<uint32_t>(position) - progressspan_.from >= progressspan_.width) {
        const int64_t percent = int64_t{position} * 100 / length;
        const int64_t from = (percent * length + 99) / 100;
        const int64_t to = std::min(((percent + 1) * length + 99) / 100, int64_t{1} << 31);
        progressspan_.length = length;
        progressspan_.from = static_cast<uint32_t>(from);
        progressspan_.width = position < 0 ? 0 : static_cast<uint32_t>(to - from);
        progressspan_.percent = static_cast<int16_t>(percent);
    }
    return progressspan_.percent;
}
