// The file blocks below a read stream's window (library-internal).
//
// A window refill is served from a few recently read blocks of the file, each read with one
// positioned read. A reader that moves between distant parts of a file (the merger visits
// every track for every point in time) then costs a copy from memory per refill instead of
// a seek and a read of the file, and a reader that goes straight through reads the file in
// blocks rather than windows. The window itself stays exactly as large as before.
//
// The blocks are memory of the stream's own, and the stream's position in the standard I/O
// sense is never used or moved. A window that any stream of the library writes to the same
// file makes the held blocks stale: the next refill reads the file again, so that a reader
// sees what another stream wrote, as it would without the blocks.
#ifndef TOBRIN_BLOCKCACHE_H
#define TOBRIN_BLOCKCACHE_H

#include <cstdint>

namespace tobrin {

// Which file an open descriptor is: device and inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool known = false;
};
FileIdentity identify(int fd);

// A window was written to the file: the blocks held of it are stale.
void notefilewrite(const FileIdentity& written);

class BlockCache {
  public:
    static constexpr uint32_t BLOCKBYTES = 16384;
    static constexpr int BLOCKS = 32; // 512 KiB at most, allocated as blocks are first used

    explicit BlockCache(int fd);
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    enum Result { COPIED, SHORT, UNSUPPORTED };
    // Copies the n bytes (at most one block) from file position pos on into target. SHORT
    // when the file holds fewer, UNSUPPORTED when the file cannot be read by position (a pipe)
    // or no block can be allocated: the caller then reads as it did without blocks.
    Result copy(int32_t pos, uint8_t* target, uint32_t n);

  private:
    friend void notefilewrite(const FileIdentity& written);

    struct Block {
        uint32_t count = 0; // bytes read into it; fewer than BLOCKBYTES at the end of the file
        uint64_t lastuse = 0;
        uint8_t* bytes = nullptr;
    };

    // The slot holding the file's block `number`, read when it is not held; -1 on failure.
    int find(int32_t number, Result& failure);
    int victim() const;
    void dropall();

    int fd_;
    FileIdentity file_;
    bool stale_ = false;
    uint64_t clock_ = 0;
    int last_ = -1; // the slot of the latest copy: a straight read stays in it
    // The file's block in each slot, -1 when it holds none; apart from the slots themselves,
    // so that the search looks through one small array.
    int32_t numbers_[BLOCKS];
    // A guess at the slot of each block, by the block's number modulo HINTS: checked against
    // numbers_ before it is taken, so that a wrong guess only costs the search.
    static constexpr int HINTS = 64;
    int8_t hints_[HINTS];
    Block blocks_[BLOCKS];
    // Every cache in the process is on one list, so that a write can find those of its file.
    BlockCache* previous_ = nullptr;
    BlockCache* next_ = nullptr;
};

} // namespace tobrin

#endif
