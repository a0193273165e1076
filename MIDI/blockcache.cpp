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
    dropall();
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
        const int32_t number = pos / static_cast<int32_t>(BLOCKBYTES);
        const uint32_t offset = static_cast<uint32_t>(pos) % BLOCKBYTES;
        Result failure = COPIED;
        const int slot = find(number, failure);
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

int BlockCache::find(int32_t number, Result& failure) {
    ++clock_;
    if (last_ >= 0 && numbers_[last_] == number) {
        blocks_[last_].lastuse = clock_;
        return last_;
    }
    int8_t& hint = hints_[number % HINTS];
    if (hint >= 0 && numbers_[hint] == number) {
        blocks_[hint].lastuse = clock_;
        last_ = hint;
        return hint;
    }
    for (int i = 0; i < BLOCKS; ++i) {
        if (numbers_[i] == number) {
            blocks_[i].lastuse = clock_;
            last_ = i;
            hint = static_cast<int8_t>(i);
            return i;
        }
    }
    const int slot = victim();
    Block& b = blocks_[slot];
    if (!b.bytes) b.bytes = static_cast<uint8_t*>(std::malloc(BLOCKBYTES));
    if (!b.bytes) {
        failure = UNSUPPORTED;
        return -1;
    }
    numbers_[slot] = -1;
    uint32_t count = 0;
    const off_t start = static_cast<off_t>(number) * BLOCKBYTES;
    while (count < BLOCKBYTES) {
        const ssize_t got = ::pread(fd_, b.bytes + count, BLOCKBYTES - count, start + count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = count == 0 && (errno == ESPIPE || errno == EINVAL) ? UNSUPPORTED : SHORT;
            return -1;
        }
        if (got == 0) break;
        count += static_cast<uint32_t>(got);
    }
    numbers_[slot] = number;
    b.count = count;
    b.lastuse = clock_;
    last_ = slot;
    hint = static_cast<int8_t>(slot);
    return slot;
}

// An empty slot if there is one, else the least recently used.
int BlockCache::victim() const {
    int oldest = 0;
    for (int i = 0; i < BLOCKS; ++i) {
        if (numbers_[i] < 0) return i;
        if (blocks_[i].lastuse < blocks_[oldest].lastuse) oldest = i;
    }
    return oldest;
}

void BlockCache::dropall() {
    for (int32_t& n : numbers_) n = -1;
    for (int8_t& h : hints_) h = -1;
    last_ = -1;
}

} // namespace tobrin
