// The file blocks below a read stream's window: positioned reads of whole blocks, kept while
// they are recently used and until a stream of the library writes to their file.
#include "blockcache.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tobrin {

namespace {

// The caches of the process (one thread: a plain list).
BlockCache* caches = nullptr;
// The caches made so far, so that each has generations of its own.
uint64_t cachesmade = 0;

// The blocks a file has (positions are 32-bit, so at most 131072).
uint32_t blocksof(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return 0;
    const uint64_t size = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), uint64_t{1} << 31);
    return static_cast<uint32_t>((size + BlockCache::BLOCKBYTES - 1) / BlockCache::BLOCKBYTES);
}

} // namespace

FileIdentity identify(int fd) {
    FileIdentity id;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        id.device = static_cast<uint64_t>(st.st_dev);
        id.inode = static_cast<uint64_t>(st.st_ino);
        id.known = true;
    }
    return id;
}

void notefilewrite(const FileIdentity& written) {
    for (BlockCache* c = caches; c; c = c->next_) {
        // A file whose identity is not known may be any file.
        const bool same = !written.known || !c->file_.known ||
                          (written.device == c->file_.device && written.inode == c->file_.inode);
        if (same) {
            c->stale_ = true;
            c->changed();
        }
    }
}

BlockCache::BlockCache(int fd, uint32_t regions)
    : fd_(fd), file_(identify(fd)), fileblocks_(blocksof(fd)), generation_(++cachesmade << 32) {
    setregions(regions);
    next_ = caches;
    if (caches) caches->previous_ = this;
    caches = this;
}

BlockCache::~BlockCache() {
    if (previous_) {
        previous_->next_ = next_;
    } else {
        caches = next_;
    }
    if (next_) next_->previous_ = previous_;
    for (uint32_t i = 0; i < used_; ++i) std::free(blocks_[i].bytes);
    std::free(blocks_);
    std::free(slotof_);
}

void BlockCache::setregions(uint32_t regions) {
    // A block for every part read side by side and the usual few more; no more than the file's.
    const uint32_t wanted = std::max(BLOCKS, std::min(regions + BLOCKS, fileblocks_));
    if (wanted <= capacity_) return;
    Block* grown = static_cast<Block*>(std::realloc(blocks_, sizeof(Block) * wanted));
    if (!grown) return; // keeps the slots it has
    blocks_ = grown;
    capacity_ = wanted;
    changed(); // the slots moved
}

uint8_t* BlockCache::view(int32_t pos, uint32_t n) {
    if (stale_) {
        dropall();
        stale_ = false;
    }
    const int32_t number = pos / static_cast<int32_t>(BLOCKBYTES);
    const uint32_t offset = static_cast<uint32_t>(pos) % BLOCKBYTES;
    if (offset + n > BLOCKBYTES) return nullptr;
    Result failure = COPIED;
    const int32_t slot = find(number, failure);
    if (slot < 0 || blocks_[slot].count < offset + n) return nullptr;
    return blocks_[slot].bytes + offset;
}

void BlockCache::note(int32_t pos, int32_t streamend, uint32_t reach, HeldBlock& noted) {
    const int32_t number = pos / static_cast<int32_t>(BLOCKBYTES);
    Block& b = blocks_[slotof_[number]];
    const int64_t start = int64_t{number} * BLOCKBYTES;
    const int64_t last = std::min<int64_t>(start + b.count, streamend) - reach;
    noted = HeldBlock{};
    if (last < start) return;
    noted = {b.bytes, static_cast<int32_t>(start), static_cast<uint32_t>(last - start), &b.lastuse,
             generation_};
}

BlockCache::Result BlockCache::copy(int32_t pos, uint8_t* target, uint32_t n) {
    if (stale_) {
        dropall();
        stale_ = false;
    }
    // A window spans at most two blocks.
    while (n > 0) {
        const int32_t number = pos / static_cast<int32_t>(BLOCKBYTES);
        const uint32_t offset = static_cast<uint32_t>(pos) % BLOCKBYTES;
        Result failure = COPIED;
        const int32_t slot = find(number, failure);
        if (slot < 0) return failure;
        const Block& b = blocks_[slot];
        if (b.count <= offset) return SHORT;
        uint32_t piece = b.count - offset;
        if (piece > n) piece = n;
        std::memcpy(target, b.bytes + offset, piece);
        target += piece;
        pos += static_cast<int32_t>(piece);
        n -= piece;
        if (n > 0 && b.count < BLOCKBYTES) return SHORT; // the file ends inside the window
    }
    return COPIED;
}

int32_t BlockCache::find(int32_t number, Result& failure) {
    // The map covers the blocks the file had when the cache was made; past them the file has
    // nothing to read either, unless it grew, which a read then finds out.
    if (!slotof_ && fileblocks_ > 0) {
        slotof_ = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * fileblocks_));
        if (!slotof_) {
            failure = UNSUPPORTED;
            return NONE;
        }
        std::fill(slotof_, slotof_ + fileblocks_, NONE);
    }
    const bool mapped = number >= 0 && static_cast<uint32_t>(number) < fileblocks_;
    if (mapped && slotof_[number] != NONE) {
        blocks_[slotof_[number]].lastuse = ++uses_;
        return slotof_[number];
    }
    if (!mapped) {
        // Rare: a file that grew since. Its blocks are found by a search.
        for (uint32_t i = 0; i < used_; ++i) {
            if (blocks_[i].number == number) {
                blocks_[i].lastuse = ++uses_;
                return static_cast<int32_t>(i);
            }
        }
    }
    const int32_t slot = victim();
    if (slot == NONE) {
        failure = UNSUPPORTED;
        return NONE;
    }
    Block& b = blocks_[slot];
    if (b.number != NONE && static_cast<uint32_t>(b.number) < fileblocks_) slotof_[b.number] = NONE;
    b.number = NONE;
    changed();
    if (!read(b, number, failure)) return NONE;
    b.number = number;
    if (mapped) slotof_[number] = slot;
    b.lastuse = ++uses_;
    return slot;
}

// A slot never used while there is room for one, else the least recently used.
int32_t BlockCache::victim() {
    if (used_ < capacity_) {
        uint8_t* bytes = static_cast<uint8_t*>(std::malloc(BLOCKBYTES));
        if (bytes) {
            new (&blocks_[used_]) Block();
            blocks_[used_].bytes = bytes;
            return static_cast<int32_t>(used_++);
        }
    }
    if (used_ == 0) return NONE;
    uint32_t oldest = 0;
    for (uint32_t i = 1; i < used_; ++i)
        if (blocks_[i].lastuse < blocks_[oldest].lastuse) oldest = i;
    return static_cast<int32_t>(oldest);
}

bool BlockCache::read(Block& b, int32_t number, Result& failure) {
    uint32_t count = 0;
    const off_t start = static_cast<off_t>(number) * BLOCKBYTES;
    while (count < BLOCKBYTES) {
        const ssize_t got = ::pread(fd_, b.bytes + count, BLOCKBYTES - count, start + count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = count == 0 && (errno == ESPIPE || errno == EINVAL) ? UNSUPPORTED : SHORT;
            return false;
        }
        if (got == 0) break;
        count += static_cast<uint32_t>(got);
    }
    b.count = count;
    return true;
}

void BlockCache::dropall() {
    changed();
    for (uint32_t i = 0; i < used_; ++i) blocks_[i].number = NONE;
    if (slotof_) std::fill(slotof_, slotof_ + fileblocks_, NONE);
}

} // namespace tobrin
