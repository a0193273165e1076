// MidiFile: opening, the buffer window for reading and writing, memory blocks, closing and
// write errors.
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::TempDir;

namespace {

Bytes counting(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

long sizeondisk(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A stream that keeps the reports it is given instead of printing them.
class RecordingFile : public MidiFile {
  public:
    using MidiFile::MidiFile;
    ~RecordingFile() override { close(); }
    void error(const char* text) override { errors.push_back(text); }
    void warning(const char* text) override { warnings.push_back(text); }
    std::vector<std::string> errors, warnings;
};

void writeat(MidiFile& file, int32_t pos, const Bytes& bytes) {
    uint8_t* p = file.access(pos, static_cast<uint16_t>(bytes.size()));
    ASSERT_NE(p, nullptr) << "at " << pos;
    std::memcpy(p, bytes.data(), bytes.size());
}

TEST(MidiFileOpen, MissingFileGivesNoStreamAndTheSmallWindow) {
    TempDir dir;
    MidiFile file(dir.file("absent.mid").c_str(), nullptr, MidiFile::READWINDOW);
    EXPECT_EQ(file.isopen(), nullptr);
    EXPECT_EQ(file.midilength(), 0);
    EXPECT_EQ(file.buffersize(), 16);
    EXPECT_STREQ(file.filename(), dir.file("absent.mid").c_str());
    EXPECT_EQ(file.access(0, 1), nullptr);
}

TEST(MidiFileOpen, WindowSizeByModeAndFileLength) {
    struct Case {
        size_t length;
        char mode;
        uint16_t buffersize;
    };
    const Case cases[] = {
        {0, MidiFile::READWHOLE, 1024},      {1, MidiFile::READWHOLE, 1},
        {32767, MidiFile::READWHOLE, 32767}, {32768, MidiFile::READWHOLE, 1024},
        {100, MidiFile::READWINDOW, 1024},   {100, 7, 1024}, // an unknown mode reads as mode 0
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("f.bin");
        testutil::writefile(path, counting(c.length));
        MidiFile file(path.c_str(), nullptr, c.mode);
        SCOPED_TRACE("length " + std::to_string(c.length) + " mode " + std::to_string(c.mode));
        EXPECT_NE(file.isopen(), nullptr);
        EXPECT_EQ(file.midilength(), static_cast<int32_t>(c.length));
        EXPECT_EQ(file.buffersize(), c.buffersize);
    }
}

TEST(MidiFileOpen, WholeFileIsReadAtOpen) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const Bytes bytes = counting(5000);
    testutil::writefile(path, bytes);
    MidiFile file(path.c_str(), nullptr, MidiFile::READWHOLE);
    // The file is gone from disk: every byte now comes from the buffer.
    std::remove(path.c_str());
    const uint8_t* p = file.access(0, 5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 5000), bytes);
    EXPECT_EQ(file.access(4000, 10), p + 4000);
}

TEST(MidiFileOpen, HandedInStreamIsReadFromItsStartAndStaysOpen) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    testutil::writefile(path, testutil::hex("10 20 30 40"));
    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::fseek(stream, 3, SEEK_SET);
    {
        MidiFile file(nullptr, stream, MidiFile::READWINDOW);
        EXPECT_EQ(file.isopen(), stream);
        EXPECT_EQ(file.filename(), nullptr);
        EXPECT_EQ(file.midilength(), 4);
        const uint8_t* p = file.access(0, 2);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0x10);
        file.close();
        EXPECT_EQ(file.access(0, 1), nullptr);
    }
    // Neither close nor destruction closed the caller's stream.
    EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(stream), 0x10);
    std::fclose(stream);
}

// A stream taken over is the object's own: read by position through its descriptor, without
// moving the stream's own position, and closed by close().
TEST(MidiFileOpen, AStreamTakenOverIsReadByPositionAndClosed) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const Bytes bytes = counting(5000);
    testutil::writefile(path, bytes);
    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    const int fd = ::fileno(stream);
    MidiFile file("f.bin", stream, MidiFile::READWINDOW);
    file.takestream();
    ASSERT_EQ(std::fseek(stream, 7, SEEK_SET), 0);
    const uint8_t* p = file.access(4000, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 16), Bytes(bytes.begin() + 4000, bytes.begin() + 4016));
    EXPECT_EQ(std::ftell(stream), 7); // a stream handed in and not taken would stand at 5000
    file.close();
    EXPECT_EQ(file.isopen(), nullptr);
    errno = 0;
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1); // closed with the stream
    EXPECT_EQ(errno, EBADF);
}

TEST(MidiFileRead, BoundsOfTheStream) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const Bytes bytes = counting(3000);
    testutil::writefile(path, bytes);
    MidiFile file(path.c_str(), nullptr, MidiFile::READWINDOW);
    const uint8_t* last = file.access(2999, 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, bytes[2999]);
    EXPECT_EQ(file.access(3000, 1), nullptr);
    EXPECT_EQ(file.access(0, 1025), nullptr);
    EXPECT_EQ(file.access(-1, 1), nullptr);
    EXPECT_EQ(file.windowsize(-1), 0);
    EXPECT_EQ(file.windowsize(0), 1024);
    EXPECT_EQ(file.windowsize(2500), 500);
    EXPECT_EQ(file.windowsize(3000), 0);
}

// A read answered inside the window and one that takes the general way give the same: the
// bytes of the file, the window moved only where it must be, and for no bytes what the
// general tests give (a pointer inside the window, else none).
TEST(MidiFileRead, RequestsInsideTheWindowAndAtItsEdgesGiveTheFileBytes) {
    struct Case {
        const char* what;
        int32_t pos;
        uint16_t n;
        bool bytes;          // a pointer is given
        int32_t windowstart; // where the window then starts
    };
    const Case cases[] = {
        {"at the window's start", 1024, 8, true, 1024},
        {"up to the window's end", 2040, 8, true, 1024},
        {"one past the window's end", 2041, 8, true, 2041},
        {"just before the window", 1023, 1, true, 1023},
        {"the whole window", 1024, 1024, true, 1024},
        {"more than a window", 1024, 1025, false, 1024},
        {"the stream's last byte", 2999, 1, true, 2999},
        {"past the stream's end", 3000, 1, false, 1024},
        {"before the stream", -1, 1, false, 1024},
        {"no bytes inside the window", 1500, 0, true, 1024},
        {"no bytes at the window's end", 2048, 0, true, 1024},
        {"no bytes past the window", 2500, 0, true, 2500},
        {"no bytes at the stream's end", 3000, 0, true, 3000},
        {"no bytes past the stream's end", 3001, 0, false, 1024},
    };
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const Bytes bytes = counting(3000);
    testutil::writefile(path, bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiFile file(path.c_str(), nullptr, MidiFile::READWINDOW);
        // Reading on from the start: the window then holds 1024 to 2048.
        ASSERT_NE(file.access(0, 1), nullptr);
        ASSERT_NE(file.access(1024, 1), nullptr);
        const uint8_t* const window = file.access(1024, 1);
        const uint8_t* p = file.access(c.pos, c.n);
        EXPECT_EQ(p != nullptr, c.bytes);
        EXPECT_EQ(file.windowstart_, c.windowstart);
        if (p && c.n > 0) {
            EXPECT_EQ(Bytes(p, p + c.n), Bytes(bytes.begin() + c.pos, bytes.begin() + c.pos + c.n));
        }
        if (c.n == 0 && c.windowstart == 1024 && c.bytes) {
            EXPECT_EQ(p, window + (c.pos - 1024));
        }
    }
    // No bytes of a written stream and of a closed one.
    MidiFile written(dir.file("out.bin").c_str(), nullptr, MidiFile::WRITE);
    writeat(written, 0, counting(10));
    EXPECT_EQ(written.access(4, 0), written.access(4, 1));
    written.close();
    EXPECT_EQ(written.access(0, 0), nullptr);
}

TEST(MidiFileRead, RequestAcrossTheWindowEndReloadsFromThatPosition) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const Bytes bytes = counting(3000);
    testutil::writefile(path, bytes);
    MidiFile file(path.c_str(), nullptr, MidiFile::READWINDOW);
    const uint8_t* start = file.access(0, 1);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(file.access(1000, 10), start + 1000); // inside the window
    const uint8_t* p = file.access(1020, 8);        // crosses its end
    EXPECT_EQ(p, start);
    EXPECT_EQ(Bytes(p, p + 8), Bytes(bytes.begin() + 1020, bytes.begin() + 1028));
    EXPECT_EQ(file.access(10, 4)[0], bytes[10]); // before the window: reloaded too
}

TEST(MidiFileMemory, BlockIsTheWindowAndNoFileIsTouched) {
    uint8_t block[] = {1, 2, 3, 4, 5};
    MidiFile file(block, sizeof block, 0);
    EXPECT_EQ(file.isopen(), nullptr);
    EXPECT_EQ(file.midilength(), 5);
    EXPECT_EQ(file.buffersize(), 5);
    EXPECT_EQ(file.access(0, 5), block);
    EXPECT_EQ(file.access(3, 2), block + 3);
    EXPECT_EQ(file.access(4, 2), nullptr);
    EXPECT_EQ(file.access(5, 1), nullptr);
    file.close();
    EXPECT_EQ(file.access(0, 1), nullptr);
    file.close();
    EXPECT_EQ(block[0], 1); // not freed, not changed

    MidiFile none(nullptr, 10, 0);
    EXPECT_EQ(none.midilength(), 0);
    EXPECT_EQ(none.access(0, 1), nullptr);
}

TEST(MidiFileWrite, AppendRaisesTheLengthAndAGapIsRefused) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    MidiFile file(path.c_str(), nullptr, MidiFile::WRITE);
    ASSERT_NE(file.isopen(), nullptr);
    EXPECT_EQ(file.midilength(), 0);
    writeat(file, 0, testutil::hex("01 02 03"));
    EXPECT_EQ(file.midilength(), 3);
    EXPECT_EQ(file.access(4, 1), nullptr);
    EXPECT_EQ(file.windowsize(3), 1024);
    EXPECT_EQ(file.windowsize(4), 0);
    writeat(file, 3, testutil::hex("04"));
    EXPECT_EQ(file.midilength(), 4);
    file.close();
    EXPECT_EQ(testutil::readfile(path), testutil::hex("01 02 03 04"));
}

TEST(MidiFileWrite, BytesThatDoNotFitFlushTheWindowFirst) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    const Bytes first = counting(1020);
    MidiFile file(path.c_str(), nullptr, MidiFile::WRITE);
    writeat(file, 0, first);
    EXPECT_EQ(sizeondisk(path), 0);
    writeat(file, 1020, testutil::hex("A0 A1 A2 A3 A4 A5 A6 A7"));
    EXPECT_EQ(sizeondisk(path), 1020); // the first window went out whole
    EXPECT_EQ(testutil::readfile(path), first);
    file.close();
    EXPECT_EQ(sizeondisk(path), 1028);
}

TEST(MidiFileWrite, LengthPatchLandsInPlaceAtTheNextFlush) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    const Bytes body = counting(3000);
    MidiFile file(path.c_str(), nullptr, MidiFile::WRITE);
    for (int32_t pos = 0; pos < 3000; pos += 500)
        writeat(file, pos, Bytes(body.begin() + pos, body.begin() + pos + 500));
    writeat(file, 4, testutil::hex("DE AD BE EF"));
    EXPECT_EQ(sizeondisk(path), 3000); // the patch flushed the window before it
    EXPECT_EQ(testutil::readfile(path), body);
    writeat(file, 3000, testutil::hex("77"));
    Bytes expected = body;
    std::memcpy(expected.data() + 4, testutil::hex("DE AD BE EF").data(), 4);
    EXPECT_EQ(testutil::readfile(path), expected); // the patch went out in place
    file.close();
    expected.push_back(0x77);
    EXPECT_EQ(testutil::readfile(path), expected);
}

TEST(MidiFileWrite, UncreatableFileTakesWritesIntoTheSmallWindowAndDropsThem) {
    TempDir dir;
    RecordingFile file(dir.file("no/such/folder.bin").c_str(), nullptr, MidiFile::WRITE);
    EXPECT_EQ(file.isopen(), nullptr);
    EXPECT_EQ(file.buffersize(), 16);
    writeat(file, 0, counting(16));
    writeat(file, 16, counting(16));
    file.close();
    EXPECT_TRUE(file.errors.empty());
    EXPECT_EQ(file.writefailed(), 0);
}

TEST(MidiFileWrite, FullDiskIsReportedForEachFailedWindowAndRemembered) {
    RecordingFile file("/dev/full", nullptr, MidiFile::WRITE);
    ASSERT_NE(file.isopen(), nullptr);
    EXPECT_EQ(file.writefailed(), 0);
    writeat(file, 0, counting(1000));
    writeat(file, 1000, counting(1000)); // does not fit: the first window is written
    EXPECT_EQ(file.errors, std::vector<std::string>{"write error (maybe disk full)"});
    EXPECT_NE(file.writefailed(), 0);
    // Positions and the length go on as if the bytes had been written.
    EXPECT_EQ(file.midilength(), 2000);
    file.close();
    EXPECT_EQ(file.errors.size(), 2u);
    EXPECT_NE(file.writefailed(), 0);
}

// n bytes of a file at pos, read without reading what comes before them.
Bytes readat(const std::string& path, off_t pos, size_t n) {
    Bytes bytes(n);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), n, pos);
    if (fd >= 0) ::close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

// A file holds at most 2 GiB less one byte. The stream stands where 2 GiB of writes would leave
// it (its length set near the largest position, so that the file written is sparse): bytes up
// to the largest position are taken, a write past it is a write error, reported once however
// many follow, and earlier positions still take their patches.
TEST(MidiFileWrite, AWritePastTheLargestPositionIsAWriteErrorReportedOnce) {
    TempDir dir;
    const std::string path = dir.file("far.bin");
    RecordingFile file(path.c_str(), nullptr, MidiFile::WRITE);
    ASSERT_NE(file.isopen(), nullptr);
    writeat(file, 0, testutil::hex("01 02"));
    constexpr int32_t FAR = INT32_MAX - 4;
    file.length_ = FAR;
    writeat(file, FAR, testutil::hex("F1 F2 F3 F4")); // its last byte at the largest position
    EXPECT_EQ(file.midilength(), INT32_MAX);
    EXPECT_TRUE(file.errors.empty());
    EXPECT_EQ(file.writefailed(), 0);
    EXPECT_EQ(file.access(INT32_MAX, 1), nullptr);
    EXPECT_EQ(file.errors, std::vector<std::string>{"write error (maybe disk full)"});
    EXPECT_NE(file.writefailed(), 0);
    EXPECT_EQ(file.access(INT32_MAX - 2, 3), nullptr);
    EXPECT_EQ(file.access(INT32_MAX, 1000), nullptr);
    writeat(file, 1, testutil::hex("AA"));
    file.close();
    EXPECT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.midilength(), INT32_MAX);
    EXPECT_EQ(sizeondisk(path), INT32_MAX);
    EXPECT_EQ(readat(path, 0, 2), testutil::hex("01 AA"));
    EXPECT_EQ(readat(path, FAR, 8), testutil::hex("F1 F2 F3 F4"));
}

// A length limit below the largest position is kept as that position is, but not reported: the
// stream takes bytes up to the limit, refuses every write that would pass it, fails and tells
// lengthpassed(); earlier positions still take their patches. It holds over the next open too.
TEST(MidiFileWrite, ALengthLimitIsKeptAndLeftToItsSetterToReport) {
    TempDir dir;
    const std::string path = dir.file("limited.bin");
    RecordingFile file(path.c_str(), nullptr, MidiFile::WRITE);
    ASSERT_NE(file.isopen(), nullptr);
    file.setlengthlimit(1030); // past the first window of 1024 bytes
    EXPECT_EQ(file.lengthlimit(), 1030);
    writeat(file, 0, counting(1024));
    writeat(file, 1024, counting(6)); // the last byte at the limit
    EXPECT_FALSE(file.lengthpassed());
    EXPECT_EQ(file.writefailed(), 0);
    EXPECT_EQ(file.access(1030, 1), nullptr);
    EXPECT_TRUE(file.lengthpassed());
    EXPECT_NE(file.writefailed(), 0);
    EXPECT_EQ(file.access(1028, 3), nullptr);
    writeat(file, 1029, testutil::hex("EE")); // inside the limit: still taken
    writeat(file, 0, testutil::hex("AA"));
    file.close();
    EXPECT_TRUE(file.errors.empty());
    EXPECT_EQ(sizeondisk(path), 1030);
    EXPECT_EQ(readat(path, 0, 1), testutil::hex("AA"));
    EXPECT_EQ(readat(path, 1029, 1), testutil::hex("EE"));

    file.open(path.c_str(), nullptr, MidiFile::WRITE);
    EXPECT_FALSE(file.lengthpassed());
    EXPECT_EQ(file.writefailed(), 0);
    EXPECT_EQ(file.lengthlimit(), 1030);
    writeat(file, 0, counting(1000));
    EXPECT_EQ(file.access(1000, 31), nullptr);
    EXPECT_TRUE(file.lengthpassed());
}

// A stream that answers where bytes would go in its window, as the writer's common step asks.
class RoomFile : public RecordingFile {
  public:
    using RecordingFile::RecordingFile;
    uint8_t* room(int32_t pos, uint16_t n) const { return windowroom(pos, n); }
};

// The inline answer gives room exactly where access places the bytes without moving the
// window, and none wherever access would flush, refuse a gap or a position past the largest.
TEST(MidiFileWrite, RoomInTheWindowIsWhereAccessPlacesTheBytesWithoutAFlush) {
    constexpr int32_t FAR = INT32_MAX - 4;
    struct Case {
        const char* what;
        int32_t start; // the window's start, after `count` bytes written there
        uint16_t count;
        int32_t pos;
        uint16_t n;
        bool room;
    };
    const Case cases[] = {
        {"at the window's start", 0, 100, 0, 4, true},
        {"inside the bytes written", 0, 100, 50, 50, true},
        {"appending", 0, 100, 100, 4, true},
        {"up to the buffer's end", 0, 100, 100, 924, true},
        {"one byte past the buffer's end", 0, 100, 100, 925, false},
        {"a gap", 0, 100, 101, 1, false},
        {"appending to a nearly full window", 0, 1020, 1020, 4, true},
        {"past a nearly full window", 0, 1020, 1021, 4, false},
        {"up to the largest position", FAR, 4, FAR, 4, true},
        {"nothing at the largest position", FAR, 4, INT32_MAX, 0, true},
        {"past the largest position", FAR, 4, FAR + 1, 4, false},
        {"just before the window", FAR, 4, FAR - 1, 1, false},
        {"far before the window", FAR, 4, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RoomFile file(dir.file("room.bin").c_str(), nullptr, MidiFile::WRITE);
        ASSERT_NE(file.isopen(), nullptr);
        file.length_ = c.start; // a file this long (sparse), as in the test above
        writeat(file, c.start, counting(c.count));
        ASSERT_EQ(file.windowstart_, c.start);
        uint8_t* const room = file.room(c.pos, c.n);
        EXPECT_EQ(room != nullptr, c.room);
        uint8_t* const placed = file.access(c.pos, c.n);
        if (c.room) {
            EXPECT_EQ(placed, room);
            EXPECT_EQ(file.windowstart_, c.start);
        } else {
            EXPECT_TRUE(placed == nullptr || file.windowstart_ != c.start);
        }
    }
}

// A stream that answers the writer's append test and counts what it appends.
class AppendFile : public RecordingFile {
  public:
    using RecordingFile::RecordingFile;
    bool fits(int32_t pos, uint16_t n) const { return appendfits(pos, n); }
    uint8_t* room(int32_t pos, uint16_t n) const { return windowroom(pos, n); }
    uint8_t* end() const { return windowend(); }
    void append(const Bytes& bytes) {
        std::memcpy(windowend(), bytes.data(), bytes.size());
        appended(static_cast<uint16_t>(bytes.size()));
    }
};

// The append test says yes exactly where n bytes go at the end of both the window and the
// stream without a flush: there windowroom gives the window's end, and appending leaves the
// window, the stream and the file as access placing the same bytes does. Anywhere else (inside
// the written bytes, a gap, a window that would be flushed, a window behind the stream's end
// after a length patch, past the largest position) it says no.
TEST(MidiFileWrite, AppendingIsWhereAccessPlacesBytesAtTheEndOfTheWindowAndTheStream) {
    constexpr int32_t FAR = INT32_MAX - 10;
    struct Case {
        const char* what;
        int32_t start; // the window's start, after `count` bytes written from there
        uint16_t count;
        int32_t patch; // where 4 bytes are then written over; -1: none
        int32_t pos;
        uint16_t n;
        bool fits;
    };
    const Case cases[] = {
        {"appending", 0, 100, -1, 100, 7, true},
        {"appending to an empty stream", 0, 0, -1, 0, 7, true},
        {"appending up to the buffer's end", 0, 1017, -1, 1017, 7, true},
        {"one byte past the buffer's end", 0, 1018, -1, 1018, 7, false},
        {"inside the bytes written", 0, 100, -1, 96, 4, false},
        {"at the window's start", 0, 100, -1, 0, 7, false},
        {"a gap", 0, 100, -1, 101, 1, false},
        {"at the stream's end, the window patched behind it", 0, 1500, 4, 1500, 7, false},
        {"at the patched window's end, inside the stream", 0, 1500, 4, 8, 4, false},
        {"appending after a patch inside the window", 0, 100, 96, 100, 7, true},
        {"up to the largest position", FAR, 4, -1, FAR + 4, 6, true},
        {"past the largest position", FAR, 4, -1, FAR + 4, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes appended = counting(c.n);
        // Two streams with the same window: one appends, the other places through access.
        AppendFile file(dir.file("append.bin").c_str(), nullptr, MidiFile::WRITE);
        AppendFile twin(dir.file("access.bin").c_str(), nullptr, MidiFile::WRITE);
        for (AppendFile* f : {&file, &twin}) {
            ASSERT_NE(f->isopen(), nullptr);
            f->length_ = c.start; // a file this long (sparse), as in the tests above
            const Bytes written = counting(c.count);
            for (uint16_t at = 0; at < c.count; at = static_cast<uint16_t>(at + 500)) {
                const uint16_t piece = std::min<uint16_t>(500, static_cast<uint16_t>(c.count - at));
                writeat(*f, c.start + at,
                        Bytes(written.begin() + at, written.begin() + at + piece));
            }
            if (c.patch >= 0) writeat(*f, c.patch, testutil::hex("A0 A1 A2 A3"));
        }
        EXPECT_EQ(file.fits(c.pos, c.n), c.fits);
        if (!c.fits) continue;
        EXPECT_EQ(file.room(c.pos, c.n), file.end());
        file.append(appended);
        writeat(twin, c.pos, appended);
        EXPECT_EQ(file.windowstart_, twin.windowstart_);
        EXPECT_EQ(file.windowcount_, twin.windowcount_);
        EXPECT_EQ(file.midilength(), twin.midilength());
        EXPECT_EQ(file.midilength(), c.pos + c.n);
        if (c.start > 0) continue; // the sparse files are not read back
        file.close();
        twin.close();
        EXPECT_EQ(testutil::readfile(dir.file("append.bin")),
                  testutil::readfile(dir.file("access.bin")));
    }
}

TEST(MidiFileWrite, AReadStreamOrOneWithoutAFileHasNoRoom) {
    TempDir dir;
    const std::string path = dir.file("in.bin");
    testutil::writefile(path, counting(100));
    RoomFile reading(path.c_str(), nullptr, MidiFile::READWINDOW);
    ASSERT_NE(reading.access(0, 4), nullptr);
    EXPECT_EQ(reading.room(0, 4), nullptr);
    RoomFile closed(dir.file("out.bin").c_str(), nullptr, MidiFile::WRITE);
    writeat(closed, 0, counting(4));
    closed.close();
    EXPECT_EQ(closed.room(0, 4), nullptr);
}

TEST(MidiFileWrite, FullDiskReportGoesToTheErrorStream) {
    testing::internal::CaptureStderr();
    {
        MidiFile file("/dev/full", nullptr, MidiFile::WRITE);
        writeat(file, 0, testutil::hex("4D 54 68 64"));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: write error (maybe disk full)\n");
}

TEST(MidiFileWrite, HandedInStreamThatFailsIsReported) {
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    {
        RecordingFile file(nullptr, full, MidiFile::WRITE);
        writeat(file, 0, testutil::hex("01 02"));
        file.flush();
        EXPECT_EQ(file.errors, std::vector<std::string>{"write error (maybe disk full)"});
        EXPECT_NE(file.writefailed(), 0);
    }
    std::fclose(full);
}

// A written stream whose writes succeed and whose closing fails, as a file system may do.
ssize_t acceptwrite(void*, const char*, size_t size) {
    return static_cast<ssize_t>(size);
}
int acceptseek(void*, off64_t*, int) {
    return 0;
}
int failclose(void*) {
    return -1;
}

TEST(MidiFileWrite, FailingCloseIsAWriteError) {
    cookie_io_functions_t io = {};
    io.write = acceptwrite;
    io.seek = acceptseek;
    io.close = failclose;
    FILE* stream = fopencookie(nullptr, "wb", io);
    ASSERT_NE(stream, nullptr);
    RecordingFile file(nullptr, stream, MidiFile::WRITE);
    file.takestream();
    writeat(file, 0, testutil::hex("01 02 03"));
    file.flush();
    EXPECT_TRUE(file.errors.empty());
    EXPECT_EQ(file.writefailed(), 0);
    file.close();
    EXPECT_EQ(file.errors, std::vector<std::string>{"write error (maybe disk full)"});
    EXPECT_NE(file.writefailed(), 0);
    EXPECT_EQ(file.isopen(), nullptr);
}

TEST(MidiFileClose, LaterAccessFailsAndASecondCloseDoesNothing) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    RecordingFile file(path.c_str(), nullptr, MidiFile::WRITE);
    writeat(file, 0, testutil::hex("01 02"));
    file.close();
    EXPECT_EQ(file.isopen(), nullptr);
    EXPECT_EQ(file.access(0, 1), nullptr);
    EXPECT_EQ(file.access(2, 1), nullptr);
    file.close();
    EXPECT_EQ(testutil::readfile(path), testutil::hex("01 02"));
    EXPECT_TRUE(file.errors.empty());
}

TEST(MidiFileReport, ErrorAndWarningPrintTheirText) {
    MidiFile file(nullptr, nullptr, MidiFile::READWINDOW);
    testing::internal::CaptureStderr();
    file.error("bad thing");
    file.warning("odd thing");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad thing\nwarning: odd thing\n");
}

TEST(MidiFileVersion, NamesTheLibraryAndItsVersion) {
    const std::string version = MidiFile::version();
    EXPECT_EQ(version.rfind("tobrin ", 0), 0u);
    EXPECT_GT(version.size(), std::string("tobrin ").size());
}

} // namespace
