// Library-internal: standard streams over memory, so that the reader and the writer, which
// read and write through a FILE, can read bytes that a caller holds and write into a vector.
#ifndef TOBRIN_LAYER_MEMORYSTREAM_H
#define TOBRIN_LAYER_MEMORYSTREAM_H

#include <cstddef>
#include <cstdio>
#include <span>
#include <vector>

namespace tobrin::detail {

// A read-only, unbuffered stream over the bytes (not copied: they must outlive it); null with
// errno set when none can be made.
std::FILE* memoryreader(std::span<const std::byte> bytes);
// A stream that writes into `bytes` from its start, growing it: positioned writes anywhere up
// to its end (the writer's patches of lengths) and reads; null with errno set.
std::FILE* memorywriter(std::vector<std::byte>& bytes);

} // namespace tobrin::detail

#endif
