// MidiFile reading a file through its window with the file's blocks kept below it: windows
// that span blocks, files whose size is near the block size, reads at far apart positions
// (more than the blocks held), reads after another stream wrote the file, and written files
// that cannot be written by position.
#include "blockcache.h"
#include "smfbytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::TempDir;

namespace {

constexpr int32_t BLOCK = 16384; // the size of the blocks below the window
constexpr uint16_t WINDOW = 1024;

// Bytes that differ from their neighbours and from those one block away.
Bytes pattern(size_t size, uint8_t salt = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251 + salt) & 0xFF);
    return bytes;
}

// The window at pos holds the file's bytes from there.
void expectbytes(MidiFile& file, const Bytes& bytes, int32_t pos, uint16_t n) {
    const uint8_t* p = file.access(pos, n);
    ASSERT_NE(p, nullptr) << "at " << pos << " for " << n;
    ASSERT_EQ(Bytes(p, p + n), Bytes(bytes.begin() + pos, bytes.begin() + pos + n))
        << "at " << pos << " for " << n;
}

class ReportingFile : public MidiFile {
  public:
    using MidiFile::MidiFile;
    ~ReportingFile() override { close(); }
    void error(const char* text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

TEST(MidiFileBlocks, WindowsAroundBlockBoundariesHoldTheFileBytes) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const Bytes bytes = pattern(3 * BLOCK + 100);
    testutil::writefile(path, bytes);
    MidiFile file(path.c_str(), nullptr, MidiFile::READWINDOW);
    for (int32_t boundary : {BLOCK, 2 * BLOCK, 3 * BLOCK}) {
        for (int32_t pos : {boundary - WINDOW, boundary - WINDOW + 1, boundary - 2, boundary - 1,
                            boundary, boundary + 1}) {
            const int32_t left = static_cast<int32_t>(bytes.size()) - pos;
            for (uint16_t n : {uint16_t{1}, uint16_t{2}, WINDOW}) {
                if (n > left) continue;
                file.access(0, 1); // move the window away, so that each request refills it
                expectbytes(file, bytes, pos, n);
            }
        }
    }
    // A window that reaches the end of the file in the last, partial block.
    expectbytes(file, bytes, static_cast<int32_t>(bytes.size()) - WINDOW, WINDOW);
    EXPECT_EQ(file.access(static_cast<int32_t>(bytes.size()) - 1, 2), nullptr);
}

TEST(MidiFileBlocks, FilesOfSizesAroundTheBlockSizeReadWhole) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    for (int32_t size : {BLOCK - 1, BLOCK, BLOCK + 1, 2 * BLOCK - 1, 2 * BLOCK, 2 * BLOCK + 1}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes bytes = pattern(static_cast<size_t>(size));
        testutil::writefile(path, bytes);
        // Mode 1 reads files of this size through the window too, as they are over 32767
        // bytes or, below that, loaded whole at open.
        for (char mode : {MidiFile::READWINDOW, MidiFile::READWHOLE}) {
            MidiFile file(path.c_str(), nullptr, mode);
            ASSERT_EQ(file.midilength(), size);
            Bytes read;
            for (int32_t pos = 0; pos < size;) {
                const uint16_t n = file.windowsize(pos);
                const uint8_t* p = file.access(pos, n);
                ASSERT_NE(p, nullptr) << "at " << pos;
                read.insert(read.end(), p, p + n);
                pos += n;
            }
            EXPECT_EQ(read, bytes);
            EXPECT_EQ(file.access(size, 1), nullptr);
        }
    }
}

TEST(MidiFileBlocks, FarApartReadsOverManyBlocksHoldTheFileBytes) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    // 64 blocks, more than are held at once: reads move round them as a merge of 40 tracks
    // would, so that blocks are dropped and read again.
    const Bytes bytes = pattern(64 * static_cast<size_t>(BLOCK) + 500);
    testutil::writefile(path, bytes);
    MidiFile file(path.c_str(), nullptr, MidiFile::READWINDOW);
    const int32_t tracks = 40;
    const int32_t spacing = static_cast<int32_t>(bytes.size()) / tracks;
    for (int32_t step = 0; step < 300; ++step) {
        for (int32_t t = 0; t < tracks; ++t) {
            const int32_t pos = t * spacing + step * 83; // stays inside the track's part
            expectbytes(file, bytes, pos, static_cast<uint16_t>(1 + (step + t) % 8));
        }
    }
}

// A refill that jumps asks first whether a held block holds its bytes, and only then takes the
// general way: that gives the bytes the general way alone gives, and leaves the same blocks
// held, across misses, blocks replaced (more blocks than are held), requests that span two
// blocks or pass the file's end, and blocks gone stale after a write.
TEST(MidiFileBlocks, AHeldBlockGivesWhatTheGeneralWayGivesAndKeepsTheSameBlocks) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    Bytes bytes = pattern(64 * static_cast<size_t>(BLOCK) + 500);
    testutil::writefile(path, bytes);
    FILE* streams[] = {std::fopen(path.c_str(), "rb"), std::fopen(path.c_str(), "rb")};
    ASSERT_NE(streams[0], nullptr);
    ASSERT_NE(streams[1], nullptr);
    tobrin::BlockCache first(::fileno(streams[0]));   // held, then the general way
    tobrin::BlockCache general(::fileno(streams[1])); // the general way alone
    const uint32_t sizes[] = {1, 3, 128, 1024, BLOCK, BLOCK + 1};
    uint32_t seed = 12345;
    int32_t last = 0;
    for (int step = 0; step < 4000; ++step) {
        seed = seed * 1103515245 + 12345;
        // Mostly a few blocks near each other, sometimes anywhere, sometimes at the end.
        const int32_t size = static_cast<int32_t>(bytes.size());
        const int32_t spread = step % 7 == 0 ? size : 6 * BLOCK;
        int32_t pos = static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(spread));
        if (step % 11 == 0) pos = size - static_cast<int32_t>(seed % 600);
        uint32_t n = sizes[(seed >> 3) % 6];
        if (step == 2000) {
            // The file gets other bytes, as a write of the library would leave it, and the
            // block just used is asked for again.
            pos = last;
            n = 1;
            bytes = pattern(bytes.size(), 1);
            testutil::writefile(path, bytes);
            tobrin::notefilewrite(tobrin::identify(::fileno(streams[0])));
        }
        SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(pos) + " for " +
                     std::to_string(n));
        uint8_t* viahold = first.held(pos, n);
        if (!viahold) viahold = first.view(pos, n);
        uint8_t* direct = general.view(pos, n);
        last = pos;
        ASSERT_EQ(viahold != nullptr, direct != nullptr);
        if (direct) {
            ASSERT_LE(static_cast<size_t>(pos) + n, bytes.size());
            ASSERT_EQ(Bytes(viahold, viahold + n), Bytes(direct, direct + n));
            ASSERT_EQ(Bytes(direct, direct + n),
                      Bytes(bytes.begin() + pos, bytes.begin() + pos + n));
        }
    }
    // The same blocks are held in the end (asked in the same order of both).
    for (int32_t block = 0; block < 65; ++block) {
        SCOPED_TRACE("block " + std::to_string(block));
        EXPECT_EQ(first.held(block * BLOCK, 1) != nullptr,
                  general.held(block * BLOCK, 1) != nullptr);
    }
    for (FILE* stream : streams) std::fclose(stream);
}

// A stream whose window can be looked at.
class WindowFile : public MidiFile {
  public:
    using MidiFile::MidiFile;
    int32_t start() const { return windowstart_; }
    uint16_t count() const { return windowcount_; }
};

// A read that jumps into a block held below the window is answered before the general tests;
// a stream handed in by its caller, which keeps no blocks, takes the general way for every
// read. Both give the same bytes, the same refusals and the same window (where it starts and
// how many bytes it holds, on which the next read's way depends) for jumps back and forth
// over a few blocks, reads that go on from the window, reads at and past the stream's end,
// requests for no bytes and for more than the window holds.
TEST(MidiFileBlocks, AJumpIntoAHeldBlockGivesWhatTheGeneralWayGives) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const Bytes bytes = pattern(4 * static_cast<size_t>(BLOCK) + 300);
    testutil::writefile(path, bytes);
    WindowFile held(path.c_str(), nullptr, MidiFile::READWINDOW);
    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    WindowFile general(path.c_str(), stream, MidiFile::READWINDOW);
    const uint16_t sizes[] = {1, 2, 3, 4, 0, 127, 128, 129, WINDOW, WINDOW + 1};
    const int32_t size = static_cast<int32_t>(bytes.size());
    uint32_t seed = 777;
    int32_t pos = 0;
    for (int step = 0; step < 6000; ++step) {
        seed = seed * 1103515245 + 12345;
        const uint16_t n = sizes[(seed >> 4) % 10];
        switch ((seed >> 12) % 4) {
        case 0: // on from the window's end
            pos = general.start() + general.count();
            break;
        case 1: // near the stream's end, past it too; now and then before its start
            pos = size - static_cast<int32_t>((seed >> 16) % 160);
            if (step % 13 == 0) pos = -static_cast<int32_t>(seed % 3) - 1;
            break;
        default: // anywhere, mostly in a few blocks
            pos = static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(size + 40));
            break;
        }
        SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(pos) + " for " +
                     std::to_string(n));
        const uint8_t* fast = held.access(pos, n);
        const uint8_t* slow = general.access(pos, n);
        ASSERT_EQ(fast != nullptr, slow != nullptr);
        ASSERT_EQ(held.start(), general.start());
        ASSERT_EQ(held.count(), general.count());
        if (slow) {
            ASSERT_EQ(Bytes(fast, fast + n), Bytes(slow, slow + n));
            ASSERT_EQ(Bytes(slow, slow + n), Bytes(bytes.begin() + pos, bytes.begin() + pos + n));
        }
    }
    general.close();
    std::fclose(stream);
}

TEST(MidiFileBlocks, ReadsDoNotDependOnTheStreamPositionThatOthersMove) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const Bytes bytes = pattern(5 * static_cast<size_t>(BLOCK));
    testutil::writefile(path, bytes);
    MidiFile file(path.c_str(), nullptr, MidiFile::READWINDOW);
    expectbytes(file, bytes, 100, 8);
    // The writer copies regions of a reader's stream through the stream itself, as the copier
    // does with large events; the reader's next refill must not care where that left it.
    std::fseek(file.isopen(), 3 * BLOCK + 5, SEEK_SET);
    std::fgetc(file.isopen());
    expectbytes(file, bytes, 2 * BLOCK + 10, WINDOW);
    std::fseek(file.isopen(), 0, SEEK_END);
    expectbytes(file, bytes, 120, 8);
}

TEST(MidiFileBlocks, ARefillAfterAnotherStreamWroteTheFileSeesTheNewBytes) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const Bytes before = pattern(4 * static_cast<size_t>(BLOCK), 0);
    testutil::writefile(path, before);
    MidiFile reader(path.c_str(), nullptr, MidiFile::READWINDOW);
    expectbytes(reader, before, 0, 16);             // block 0 is now held
    expectbytes(reader, before, 2 * BLOCK + 3, 16); // and block 2

    // Another stream overwrites the first 3000 bytes and bytes in block 2.
    Bytes after = before;
    FILE* stream = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    {
        MidiFile writer(nullptr, stream, MidiFile::WRITE);
        for (int32_t pos = 0; pos < 3000; pos += 500) {
            uint8_t* p = writer.access(pos, 500);
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < 500; ++i) p[i] = after[static_cast<size_t>(pos + i)] ^= 0x5A;
        }
        writer.flush();
    }
    std::fclose(stream);
    {
        // A second writer by name would truncate the file; this one rewrites block 2 through a
        // stream it opened itself.
        FILE* again = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(again, nullptr);
        std::fseek(again, 2 * BLOCK, SEEK_SET);
        for (int i = 0; i < 100; ++i) after[static_cast<size_t>(2 * BLOCK + i)] ^= 0xFF;
        std::fwrite(after.data() + 2 * BLOCK, 1, 100, again);
        std::fclose(again);
    }

    // The reader's window still holds what it held; its next refills read the file again for
    // the region the library wrote. (The plain standard I/O write to block 2 came after a write
    // by the library, so it is seen too.)
    expectbytes(reader, before, 2 * BLOCK + 3, 16);
    expectbytes(reader, after, 2000, 16);
    expectbytes(reader, after, 2 * BLOCK, 100);
    expectbytes(reader, after, 3 * BLOCK, 16);
}

TEST(MidiFileBlocks, ABlockWrittenByTheLibraryToAnotherFileStaysHeld) {
    TempDir dir;
    const std::string in = dir.file("in.bin");
    const Bytes bytes = pattern(3 * static_cast<size_t>(BLOCK));
    testutil::writefile(in, bytes);
    MidiFile reader(in.c_str(), nullptr, MidiFile::READWINDOW);
    expectbytes(reader, bytes, 0, 16);
    // The file changes behind the library's back, and a writer writes a different file: the
    // held block is kept, so the reader still sees the bytes it read first.
    Bytes changed = bytes;
    changed[5000] ^= 0xFF;
    {
        FILE* f = std::fopen(in.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 5000, SEEK_SET);
        std::fputc(changed[5000], f);
        std::fclose(f);
    }
    {
        MidiFile writer(dir.file("out.bin").c_str(), nullptr, MidiFile::WRITE);
        uint8_t* p = writer.access(0, 100);
        ASSERT_NE(p, nullptr);
        std::memset(p, 1, 100);
        writer.flush();
    }
    expectbytes(reader, bytes, 4500, WINDOW);
}

TEST(MidiFileBlocks, AFileCutShortAfterOpenGivesNothingPastItsNewEnd) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const Bytes bytes = pattern(4 * static_cast<size_t>(BLOCK));
    testutil::writefile(path, bytes);
    MidiFile file(path.c_str(), nullptr, MidiFile::READWINDOW);
    ASSERT_EQ(::truncate(path.c_str(), 2 * BLOCK + 10), 0);
    // A refill fills the whole window, as far as the length found at open: a window that ends
    // by the new end reads, one that runs past it fails as a short read does.
    expectbytes(file, bytes, 2 * BLOCK + 10 - WINDOW, WINDOW);
    expectbytes(file, bytes, 10, 10);
    EXPECT_EQ(file.access(2 * BLOCK - 100, 10), nullptr);
    EXPECT_EQ(file.access(3 * BLOCK, 1), nullptr);
    expectbytes(file, bytes, BLOCK, 10);
}

TEST(MidiFileBlocks, AWrittenFileThatCannotBeWrittenByPositionReportsEachWindow) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    size_t drained = 0;
    std::thread drain([&] {
        int fd = ::open(fifo.c_str(), O_RDONLY);
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0) drained += static_cast<size_t>(got);
        ::close(fd);
    });
    std::vector<std::string> errors;
    {
        ReportingFile file(fifo.c_str(), nullptr, MidiFile::WRITE);
        ASSERT_NE(file.isopen(), nullptr);
        // Two windows: a pipe has no positions, so neither window can be placed; each failed
        // window is reported once, and nothing reaches the pipe.
        uint8_t* p = file.access(0, WINDOW);
        ASSERT_NE(p, nullptr);
        std::memset(p, 7, WINDOW);
        p = file.access(WINDOW, 10);
        ASSERT_NE(p, nullptr);
        file.close();
        errors = file.errors;
        EXPECT_TRUE(file.writefailed());
    }
    drain.join();
    EXPECT_EQ(errors, std::vector<std::string>(2, "write error (maybe disk full)"));
    EXPECT_EQ(drained, 0u);
}

} // namespace

namespace {

// The read calls this process has made so far.
// A count of /proc/self/io ("syscr" or "rchar"), -1 without it.
long iocount(const char* format) {
    FILE* io = std::fopen("/proc/self/io", "r");
    if (!io) return -1;
    char line[128];
    long count = -1;
    while (std::fgets(line, sizeof line, io))
        if (std::sscanf(line, format, &count) == 1) break;
    std::fclose(io);
    return count;
}

long readcalls() {
    return iocount("syscr: %ld");
}

long readbytes() {
    return iocount("rchar: %ld");
}

// tracks tracks whose notes interleave in time: track i plays at ticks i, i + tracks, ...,
// `notes` of them, so that a merge takes one event from each track in turn.
Bytes interleavedtracks(uint16_t tracks, int notes) {
    Bytes file = testutil::hex("4D 54 68 64 00 00 00 06 00 01");
    file.push_back(static_cast<uint8_t>(tracks >> 8));
    file.push_back(static_cast<uint8_t>(tracks));
    file.insert(file.end(), {0x00, 0x60});
    for (uint16_t i = 0; i < tracks; ++i) {
        Bytes body;
        for (int n = 0; n < notes; ++n) {
            const uint32_t delta = n == 0 ? i : tracks;
            if (delta >= 128) body.push_back(static_cast<uint8_t>(0x80 | delta >> 7));
            body.push_back(static_cast<uint8_t>(delta & 0x7F));
            body.insert(body.end(), {static_cast<uint8_t>(0x90 | (i % 16)), 60, 100});
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        const Bytes chunk = testutil::mtrk(body);
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}

} // namespace

// A merge moves between every track for every point in time; the blocks kept below its window
// grow to hold one for each track, so that each block of the file is read about once, however
// many tracks there are (with 32 blocks for 128 tracks, nearly every event read one again).
TEST(MidiFileBlocks, AMergeOfManyTracksReadsEachBlockAboutOnce) {
    struct Case {
        uint16_t tracks;
        int notes;
    };
    for (const Case c : {Case{16, 20000}, Case{128, 4000}, Case{1000, 300}}) {
        TempDir dir;
        const Bytes file = interleavedtracks(c.tracks, c.notes);
        testutil::writefile(dir.file("in.mid"), file);
        const long blocks = static_cast<long>((file.size() + BLOCK - 1) / BLOCK);
        MidiMerger merger(dir.file("in.mid").c_str(), nullptr, MidiFile::READWINDOW);
        const long before = readcalls();
        ASSERT_GE(before, 0) << "no /proc/self/io";
        EXPECT_EQ(merger.readfile(), 1);
        const long reads = readcalls() - before;
        EXPECT_LE(reads, blocks + blocks / 8 + 8) << c.tracks << " tracks, " << blocks << " blocks";
    }
}

// A merge of thousands of tracks in a file larger than the blocks' budget keeps smaller blocks,
// one or two at each track's place, rather than the whole file: they take no more than the budget
// and give the file's bytes wherever they are asked for, and the merge still reads the file's
// bytes about once, never twice (a block for each track alone would have the windows that span
// two blocks push each other's blocks out, and the file read over and over).
TEST(MidiFileBlocks, ThousandsOfTracksInALargeFileKeepSmallBlocksThatHoldTheFileBytes) {
    TempDir dir;
    const std::string path = dir.file("in.mid");
    const Bytes file = interleavedtracks(4096, 350); // about 7 MB
    ASSERT_GT(file.size(), tobrin::BlockCache::BUDGET);
    testutil::writefile(path, file);

    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    tobrin::BlockCache cache(::fileno(stream));
    EXPECT_EQ(cache.blockbytes(), tobrin::BlockCache::BLOCKBYTES);
    cache.setregions(4096);
    const uint32_t block = cache.blockbytes();
    EXPECT_LT(block, tobrin::BlockCache::BLOCKBYTES);
    EXPECT_LE(uint64_t{cache.capacity()} * block, tobrin::BlockCache::BUDGET);
    uint32_t seed = 99;
    int helds = 0, views = 0; // the requests within one block that held and view answered
    for (int step = 0; step < 20000; ++step) {
        seed = seed * 1103515245 + 12345;
        const int32_t pos = static_cast<int32_t>((seed >> 4) % (file.size() - 2048));
        const uint32_t n = 1 + (seed >> 20) % (step % 3 == 0 ? 2048 : 64);
        SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(pos) + " for " +
                     std::to_string(n));
        const Bytes expected(file.begin() + pos, file.begin() + pos + n);
        if (const uint8_t* held = cache.held(pos, n)) {
            ASSERT_EQ(Bytes(held, held + n), expected);
            ++helds;
        }
        if (const uint8_t* view = cache.view(pos, n)) {
            ASSERT_EQ(Bytes(view, view + n), expected);
            ++views;
        }
        Bytes copied(n);
        ASSERT_EQ(cache.copy(pos, copied.data(), n), tobrin::BlockCache::COPIED);
        ASSERT_EQ(copied, expected);
    }
    EXPECT_GT(helds, 1000);
    EXPECT_GT(views, 1000);
    std::fclose(stream);

    MidiMerger merger(path.c_str(), nullptr, MidiFile::READWINDOW);
    const long before = readbytes();
    ASSERT_GE(before, 0) << "no /proc/self/io";
    EXPECT_EQ(merger.readfile(), 1);
    const long read = readbytes() - before;
    EXPECT_LE(read, static_cast<long>(2 * file.size()));
}
