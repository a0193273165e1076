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

// The bytes of a file that positions reach (they are 32-bit).
uint64_t sizeof_(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return 0;
    return std::min<uint64_t>(static_cast<uint64_t>(st.st_size), uint64_t{1} << 31);
}

// The blocks of `bytes` that `size` bytes fill.
uint32_t blocksof(uint64_t size, uint32_t bytes) {
    return static_cast<uint32_t>((size + bytes - 1) / bytes);
}

// What a held block takes beside its bytes: its slot and its allocation's overhead.
constexpr uint64_t SLOTCOST = sizeof(void*) * 2 + 32;

// The slots for `regions` parts read side by side in blocks of `bytes`: one a part, and one
// more for the parts whose window spans two blocks, as many as the windows (of up to 1 KiB, and
// twice that for the part that goes on from one) are large beside the blocks; and the usual few.
uint32_t slotsfor(uint32_t regions, uint32_t bytes) {
    const uint32_t spanning = static_cast<uint32_t>(
        std::min<uint64_t>(regions, uint64_t{regions} * 2048 / bytes));
    return regions + spanning + BlockCache::BLOCKS;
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
    : fd_(fd), file_(identify(fd)), filesize_(sizeof_(fd)),
      fileblocks_(blocksof(filesize_, BLOCKBYTES)), generation_(++cachesmade << 32) {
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
    // A block for every part read side by side and the usual few more; no more than the file's,
    // and as large as the budget allows.
    uint32_t bytes = blockbytes_;
    const auto cost = [&](uint32_t b) {
        return uint64_t{std::max(BLOCKS, std::min(slotsfor(regions, b), blocksof(filesize_, b)))} *
               (b + SLOTCOST);
    };
    // The largest that fits the budget; when none does, the one that takes the least.
    uint32_t least = bytes;
    while (bytes > SMALLESTBLOCK && cost(bytes) > BUDGET) {
        bytes /= 2;
        if (cost(bytes) < cost(least)) least = bytes;
    }
    if (cost(bytes) > BUDGET) bytes = least;
    if (bytes != blockbytes_) resize(bytes);
    const uint32_t wanted = std::max(BLOCKS, std::min(slotsfor(regions, bytes), fileblocks_));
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
    const int32_t number = pos >> blockshift_;
    const uint32_t offset = static_cast<uint32_t>(pos) & (blockbytes_ - 1);
    if (offset + n > blockbytes_) return nullptr;
    Result failure = COPIED;
    const int32_t slot = find(number, failure);
    if (slot < 0 || blocks_[slot].count < offset + n) return nullptr;
    return blocks_[slot].bytes + offset;
}

void BlockCache::note(int32_t pos, int32_t streamend, uint32_t reach, HeldBlock& noted) {
    const int32_t number = pos >> blockshift_;
    Block& b = blocks_[slotof_[number]];
    const int64_t start = int64_t{number} << blockshift_;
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
    // A window spans a few blocks at most.
    while (n > 0) {
        const int32_t number = pos >> blockshift_;
        const uint32_t offset = static_cast<uint32_t>(pos) & (blockbytes_ - 1);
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
        if (n > 0 && b.count < blockbytes_) return SHORT; // the file ends inside the window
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

// A slot never used while there is room for one, else the least recently used of VICTIMSCAN
// slots from where the last search ended (of all, when there are no more): a read then costs a
// bounded search however many slots there are, and a block still in use is among the most
// recently used, which the search leaves to the others.
int32_t BlockCache::victim() {
    if (used_ < capacity_) {
        uint8_t* bytes = static_cast<uint8_t*>(std::malloc(blockbytes_));
        if (bytes) {
            new (&blocks_[used_]) Block();
            blocks_[used_].bytes = bytes;
            return static_cast<int32_t>(used_++);
        }
    }
    if (used_ == 0) return NONE;
    const uint32_t scan = std::min(used_, VICTIMSCAN);
    if (hand_ >= used_) hand_ = 0;
    uint32_t oldest = hand_;
    for (uint32_t k = 1, i = hand_; k < scan; ++k) {
        if (++i == used_) i = 0;
        if (blocks_[i].lastuse < blocks_[oldest].lastuse) oldest = i;
    }
    hand_ = (hand_ + scan) % used_;
    return static_cast<int32_t>(oldest);
}

bool BlockCache::read(Block& b, int32_t number, Result& failure) {
    uint32_t count = 0;
    const off_t start = static_cast<off_t>(number) << blockshift_;
    while (count < blockbytes_) {
        const ssize_t got = ::pread(fd_, b.bytes + count, blockbytes_ - count, start + count);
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

// Blocks of another size: every block held is released, and the map of the file's blocks too.
void BlockCache::resize(uint32_t blockbytes) {
    for (uint32_t i = 0; i < used_; ++i) std::free(blocks_[i].bytes);
    used_ = 0;
    std::free(slotof_);
    slotof_ = nullptr;
    blockbytes_ = blockbytes;
    blockshift_ = 0;
    while ((uint32_t{1} << blockshift_) < blockbytes) ++blockshift_;
    fileblocks_ = blocksof(filesize_, blockbytes);
    changed();
}

void BlockCache::dropall() {
    changed();
    for (uint32_t i = 0; i < used_; ++i) blocks_[i].number = NONE;
    if (slotof_) std::fill(slotof_, slotof_ + fileblocks_, NONE);
}

} // namespace tobrin
