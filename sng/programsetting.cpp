// The instrument's program setting as bank select and program number.
#include "programsetting.h"

namespace {

// The six programs reached through bank 62.
constexpr int16_t programtable[6] = {0, 16, 25, 32, 40, 64};

} // namespace

// The two mappings differ in which settings reach the general sounds (bank 56 or 0/1) and the
// bank 62 table.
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
