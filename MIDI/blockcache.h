// The file blocks below a read stream's window (library-internal).
//
// A window refill is served from recently read blocks of the file, each read with one
// positioned read: 32 blocks, or one for each part of the file that the reader says it reads
// side by side (the merger: one a track), some more for the parts whose window spans two blocks,
// and 32 more, never more than the file has. The block
// least recently used makes room for a new one. Blocks are of 16 KiB, smaller when that many
// would take more than 6 MiB (down to 256 bytes): a merge of thousands of tracks keeps a small
// block at each track's place rather than the whole file, so that its memory stays bounded
// whatever the file's size. A reader that moves between distant parts of a file
// (the merger visits every track for every point in time) then costs a copy from memory per refill
// instead of a seek and a read of the file, and a reader that goes straight through reads the file
// in blocks rather than windows. The window itself stays exactly as large as before.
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

// A block that a jump of the window found held, noted by a reader that comes back to it (the
// merger, at each track's next bytes): where the block's bytes are, the positions from which a
// jump's window of `reach` bytes lies in the block and in the stream (from `start`, `span` more),
// where its uses are counted, and the cache's generation when it was noted. Generation 0 notes no
// block.
struct HeldBlock {
    const uint8_t* bytes = nullptr;
    int32_t start = 0;
    uint32_t span = 0;
    uint64_t* lastuse = nullptr;
    uint64_t generation = 0;
};

class BlockCache {
  public:
    static constexpr uint32_t BLOCKBYTES = 16384; // the largest block
    static constexpr uint32_t BLOCKS = 32;        // the least it holds: 512 KiB at most
    // What the blocks may take, each with its slot and its allocation's overhead, before they
    // become smaller; and the smallest, which still holds a jump's window (JUMPBYTES) from half
    // its positions.
    static constexpr uint64_t BUDGET = 6 << 20;
    static constexpr uint32_t SMALLESTBLOCK = 256;
    // The slots a search for the block to replace looks at: all of them up to this many.
    static constexpr uint32_t VICTIMSCAN = 64;

    // Holds a block for each of `regions` parts, more for those whose window spans two, and
    // BLOCKS more (a reader that moves between that many parts of the file keeps the blocks of
    // each), but never more than the file has.
    explicit BlockCache(int fd, uint32_t regions = 0);
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The caller now reads `regions` parts of the file side by side: the cache may grow to hold
    // a block of each (it never shrinks), and its blocks may become smaller (every block held
    // is then dropped).
    void setregions(uint32_t regions);
    uint32_t blockbytes() const { return blockbytes_; }
    uint32_t capacity() const { return capacity_; }

    enum Result { COPIED, SHORT, UNSUPPORTED };
    // The n bytes from file position pos on where they lie in a held block, read into one when
    // needed: null when they span two blocks or the file holds fewer, or on any failure, so that
    // the caller then copies them.
    uint8_t* view(int32_t pos, uint32_t n);
    // The same bytes when a block that holds them all is held and the blocks are not stale,
    // with the same use of the block; otherwise null, and nothing changes.
    inline uint8_t* held(int32_t pos, uint32_t n);
    // Notes the block that held found for pos, with the positions from which `reach` bytes lie
    // in it and before streamend (no position when none).
    void note(int32_t pos, int32_t streamend, uint32_t reach, HeldBlock& noted);
    // Whether a noted block is still held in its slot with the same bytes and the blocks are not
    // stale: the generation changes whenever a slot takes another block, the slots move, all are
    // dropped or they become stale, and no two caches of the process share one.
    bool stillheld(const HeldBlock& noted) const { return noted.generation == generation_; }
    // A use of the noted block, as held counts one (the least recently used makes room).
    void use(const HeldBlock& noted) { *noted.lastuse = ++uses_; }
    // Copies the n bytes (at most one block) from file position pos on into target. SHORT
    // when the file holds fewer, UNSUPPORTED when the file cannot be read by position (a pipe)
    // or no block can be allocated: the caller then reads as it did without blocks.
    Result copy(int32_t pos, uint8_t* target, uint32_t n);

  private:
    friend void notefilewrite(const FileIdentity& written);

    static constexpr int32_t NONE = -1;
    struct Block {
        int32_t number = NONE; // the file's block held, NONE for none
        uint32_t count = 0;    // bytes read into it; fewer than a block's at the end of the file
        uint64_t lastuse = 0;  // when it was last used, for finding the least recently used
        uint8_t* bytes = nullptr;
    };

    // The slot holding the file's block `number`, read when it is not held; NONE on failure.
    int32_t find(int32_t number, Result& failure);
    int32_t victim();
    bool read(Block& b, int32_t number, Result& failure);
    void dropall();
    void resize(uint32_t blockbytes);

    int fd_;
    FileIdentity file_;
    bool stale_ = false;
    uint64_t filesize_ = 0;   // the file's size when the cache was made
    uint32_t blockbytes_ = BLOCKBYTES;
    uint32_t blockshift_ = 14; // log2 of blockbytes_
    uint32_t fileblocks_ = 0;  // the file's size in blocks when the cache was made
    uint32_t capacity_ = 0;
    // The slots, their number growing up to capacity_ as blocks are first needed; the blocks'
    // slots by block number (one entry for each block of the file), so that a look-up is one
    // read whatever the number of slots.
    Block* blocks_ = nullptr;
    uint32_t used_ = 0;
    int32_t* slotof_ = nullptr;
    // Counts the uses: a hit stamps its block, and a miss with every slot taken replaces the
    // block with the oldest stamp of those searched (see victim; only when a block is read).
    uint64_t uses_ = 0;
    uint32_t hand_ = 0; // where the next search for the block to replace begins
    // See stillheld: this cache's serial in the process above a count of its changes.
    uint64_t generation_ = 0;
    void changed() { ++generation_; }
    // Every cache in the process is on one list, so that a write can find those of its file.
    BlockCache* previous_ = nullptr;
    BlockCache* next_ = nullptr;
};

inline uint8_t* BlockCache::held(int32_t pos, uint32_t n) {
    const int32_t number = pos >> blockshift_;
    const uint32_t offset = static_cast<uint32_t>(pos) & (blockbytes_ - 1);
    if (stale_ || !slotof_ || number < 0 || static_cast<uint32_t>(number) >= fileblocks_)
        return nullptr;
    const int32_t slot = slotof_[number];
    // A block holds at most blockbytes_: the count's test is also that of bytes spanning two.
    if (slot == NONE || blocks_[slot].count < offset + n) return nullptr;
    blocks_[slot].lastuse = ++uses_;
    return blocks_[slot].bytes + offset;
}

} // namespace tobrin

#endif
