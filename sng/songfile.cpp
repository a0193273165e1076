// The song file's bytes and cursor: taking the input in, moving the cursor, and the reads of
// the fixed records.
#include "songfile.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// The input is read by blocks of at least this size, and held in no more memory than LIMIT.
constexpr size_t LOADBLOCK = 64 * 1024;

// The bytes a regular file holds after its position, 0 when that is not known (a pipe, a device,
// a stream without a descriptor).
size_t remainingbytes(FILE* f) {
    const int fd = ::fileno(f);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const long at = std::ftell(f);
    return at >= 0 && st.st_size > at ? static_cast<size_t>(st.st_size - at) : 0;
}

} // namespace

void SongFile::load(FILE* f, const uint8_t* taken, size_t n) {
    loadupto(LIMIT, f, taken, n);
}

void SongFile::loadfixedpart(FILE* f) {
    loadupto(SNGDATAOFS, f, nullptr, 0);
}

void SongFile::loadupto(size_t most, FILE* f, const uint8_t* taken, size_t n) {
    clear();
    const size_t first = taken ? std::min(n, most) : 0;
    // One byte more than a regular file holds, so that the read that finds its end needs no
    // more room.
    reserve(std::min(most, first + std::max(remainingbytes(f) + 1, LOADBLOCK)));
    if (first > 0) std::memcpy(bytes_.get(), taken, first);
    size_ = first;
    while (size_ < most) {
        // Room grows twofold, as a vector's does, but never past the most.
        if (size_ == capacity_) reserve(std::min(most, 2 * capacity_));
        const size_t wanted = capacity_ - size_;
        const size_t got = std::fread(bytes_.get() + size_, 1, wanted, f);
        size_ += got;
        if (got < wanted) break; // the end of the input, or a read error
    }
}

void SongFile::reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

void SongFile::clear() {
    bytes_.reset();
    size_ = 0;
    capacity_ = 0;
    cursor_ = 0;
}

void SongFile::seek(int32_t ofs) {
    const bool inside = ofs >= 0 && static_cast<size_t>(ofs) <= size_;
    cursor_ = inside ? static_cast<size_t>(ofs) : size_;
}

bool SongFile::read(void* record, size_t n) {
    const size_t available = std::min(n, size_ - cursor_);
    if (available > 0) std::memcpy(record, bytes_.get() + cursor_, available);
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
