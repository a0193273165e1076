// The file blocks below a read stream's window: positioned reads of whole blocks, kept while
// they are recently used and until a stream of the library writes to their file.
#include "blockcache.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tobrin {

namespace {

// The caches of the process (one thread: a plain list).
BlockCache* caches = nullptr;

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
        if (same) c->stale_ = true;
    }
}

BlockCache::BlockCache(int fd) : fd_(fd), file_(identify(fd)) {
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
    for (Block& b : blocks_) std::free(b.bytes);
}

BlockCache::Result BlockCache::copy(int32_t pos, uint8_t* target, uint32_t n) {
    if (stale_) {
        dropall();
        stale_ = false;
    }
    // A window spans at most two blocks.
    while (n > 0) {
        const int64_t number = pos / BLOCKBYTES;
        const uint32_t offset = static_cast<uint32_t>(pos % BLOCKBYTES);
        Result failure = COPIED;
        Block* b = find(number, failure);
        if (!b) return failure;
        if (b->count <= offset) return SHORT;
        uint32_t piece = b->count - offset;
        if (piece > n) piece = n;
        std::memcpy(target, b->bytes + offset, piece);
        target += piece;
        pos += static_cast<int32_t>(piece);
        n -= piece;
        if (n > 0 && b->count < BLOCKBYTES) return SHORT; // the file ends inside the window
    }
    return COPIED;
}

BlockCache::Block* BlockCache::find(int64_t number, Result& failure) {
    ++clock_;
    if (last_ && last_->number == number) {
        last_->lastuse = clock_;
        return last_;
    }
    for (Block& b : blocks_) {
        if (b.number == number) {
            b.lastuse = clock_;
            last_ = &b;
            return &b;
        }
    }
    Block* b = victim();
    if (!b->bytes) b->bytes = static_cast<uint8_t*>(std::malloc(BLOCKBYTES));
    if (!b->bytes) {
        failure = UNSUPPORTED;
        return nullptr;
    }
    b->number = -1;
    uint32_t count = 0;
    const off_t start = static_cast<off_t>(number) * BLOCKBYTES;
    while (count < BLOCKBYTES) {
        const ssize_t got = ::pread(fd_, b->bytes + count, BLOCKBYTES - count, start + count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = count == 0 && (errno == ESPIPE || errno == EINVAL) ? UNSUPPORTED : SHORT;
            return nullptr;
        }
        if (got == 0) break;
        count += static_cast<uint32_t>(got);
    }
    b->number = number;
    b->count = count;
    b->lastuse = clock_;
    last_ = b;
    return b;
}

// An empty block if there is one, else the least recently used.
BlockCache::Block* BlockCache::victim() {
    Block* oldest = &blocks_[0];
    for (Block& b : blocks_) {
        if (b.number < 0) return &b;
        if (b.lastuse < oldest->lastuse) oldest = &b;
    }
    return oldest;
}

void BlockCache::dropall() {
    for (Block& b : blocks_) b.number = -1;
    last_ = nullptr;
}

} // namespace tobrin
