// The song file's bytes and cursor: taking the input in, moving the cursor, and the reads of
// the fixed records.
#include "songfile.h"

#include <algorithm>

namespace {

// The input is read by blocks of this size, and held in no more memory than LIMIT.
constexpr size_t LOADBLOCK = 64 * 1024;

} // namespace

void SongFile::load(FILE* f, const uint8_t* taken, size_t n) {
    bytes_.clear();
    cursor_ = 0;
    if (taken) bytes_.assign(taken, taken + std::min(n, LIMIT));
    uint8_t block[LOADBLOCK];
    while (bytes_.size() < LIMIT) {
        const size_t wanted = std::min(LOADBLOCK, LIMIT - bytes_.size());
        const size_t got = std::fread(block, 1, wanted, f);
        // Room grows twofold, as a vector's does, but never past LIMIT.
        if (bytes_.capacity() - bytes_.size() < got)
            bytes_.reserve(std::min(LIMIT, std::max(2 * bytes_.capacity(), bytes_.size() + got)));
        bytes_.insert(bytes_.end(), block, block + got);
        if (got < wanted) break; // the end of the input, or a read error
    }
}

void SongFile::clear() {
    std::vector<uint8_t>().swap(bytes_);
    cursor_ = 0;
}

void SongFile::seek(int32_t ofs) {
    const bool inside = ofs >= 0 && static_cast<size_t>(ofs) <= bytes_.size();
    cursor_ = inside ? static_cast<size_t>(ofs) : bytes_.size();
}

bool SongFile::read(void* record, size_t n) {
    const size_t available = std::min(n, bytes_.size() - cursor_);
    if (available > 0) std::memcpy(record, bytes_.data() + cursor_, available);
    cursor_ += available;
    return available == n;
}

bool SongFile::readat(int32_t ofs, void* record, size_t n) {
    seek(ofs);
    return read(record, n);
}

bool SongFile::readhead(SngHead& head) {
    return readat(SNGHEADOFS, head.bytes, sizeof(head.bytes));
}

bool SongFile::readparam(int16_t songno, SngParam& param) {
    return readat(SNGPARAMOFS + SNGPARAMSIZE * songno, param.bytes, sizeof(param.bytes));
}

bool SongFile::readpatparams(SngPatParams& params) {
    return readat(PATPARAMSOFS, params.bytes, sizeof(params.bytes));
}
