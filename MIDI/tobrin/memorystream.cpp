// Streams over memory: fmemopen for reading, a cookie stream over a vector for writing.
#include "memorystream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/types.h>

namespace tobrin::detail {

std::FILE* memoryreader(std::span<const std::byte> bytes) {
    // fmemopen does not write through a stream opened for reading.
    void* block = const_cast<std::byte*>(bytes.data());
    std::FILE* stream = ::fmemopen(block, bytes.size(), "rb");
    // Unbuffered: each read of the reader's window is one copy, not two.
    if (stream) std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

namespace {

struct Vector {
    std::vector<std::byte>* bytes;
    size_t at = 0;
};

ssize_t readvector(void* cookie, char* buffer, size_t size) {
    auto* v = static_cast<Vector*>(cookie);
    const size_t n = std::min(size, v->bytes->size() - std::min(v->at, v->bytes->size()));
    if (n > 0) std::memcpy(buffer, v->bytes->data() + v->at, n);
    v->at += n;
    return static_cast<ssize_t>(n);
}

ssize_t writevector(void* cookie, const char* buffer, size_t size) {
    auto* v = static_cast<Vector*>(cookie);
    std::vector<std::byte>& bytes = *v->bytes;
    try {
        if (v->at + size > bytes.size()) bytes.resize(v->at + size);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1; // the writer reports a failed write
    }
    std::memcpy(bytes.data() + v->at, buffer, size);
    v->at += size;
    return static_cast<ssize_t>(size);
}

int seekvector(void* cookie, off64_t* offset, int whence) {
    auto* v = static_cast<Vector*>(cookie);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(v->at)
                                              : static_cast<int64_t>(v->bytes->size());
    const int64_t to = base + *offset;
    // No gaps: the writer never seeks past what it wrote.
    if (to < 0 || to > static_cast<int64_t>(v->bytes->size())) {
        errno = EINVAL;
        return -1;
    }
    v->at = static_cast<size_t>(to);
    *offset = to;
    return 0;
}

int closevector(void* cookie) {
    delete static_cast<Vector*>(cookie);
    return 0;
}

} // namespace

std::FILE* memorywriter(std::vector<std::byte>& bytes) {
    bytes.clear();
    auto* cookie = new (std::nothrow) Vector{&bytes};
    if (!cookie) {
        errno = ENOMEM;
        return nullptr;
    }
    const cookie_io_functions_t io = {readvector, writevector, seekvector, closevector};
    std::FILE* stream = ::fopencookie(cookie, "w+", io);
    if (!stream) {
        delete cookie;
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

} // namespace tobrin::detail
