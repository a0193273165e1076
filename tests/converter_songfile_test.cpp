// The song file object, in-process: what load() takes in (everything up to the bound, in order,
// from a file or a pipe), the cursor's moves and the short reads the checks depend on.
#include "songfile.h"
#include "testutil.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using testutil::Bytes;

namespace {

// Bytes 0, 1, 2, ... 255, 0, 1, ...: every offset shows in what is read there.
Bytes counting(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// A temporary file of these bytes, open for reading at its start.
struct TempFile {
    FILE* f = std::tmpfile();
    explicit TempFile(const Bytes& bytes) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
    }
    ~TempFile() { std::fclose(f); }
};

SongFile loaded(const Bytes& bytes) {
    TempFile file(bytes);
    SongFile song;
    song.load(file.f);
    return song;
}

TEST(SongFile, TheBoundIsTheEndOfTheFarthestBlock) {
    EXPECT_EQ(SongFile::LIMIT, 3718u + 16u * 65535u);
    EXPECT_EQ(SongFile::LIMIT, 1052278u);
}

TEST(SongFile, LoadTakesTheWholeFileUpToTheBound) {
    struct Case {
        size_t filesize;
        size_t held;
    } cases[] = {
        {0, 0},
        {10, 10},
        {64 * 1024, 64 * 1024}, // one block of the load exactly
        {64 * 1024 + 1, 64 * 1024 + 1},
        {SongFile::LIMIT - 1, SongFile::LIMIT - 1},
        {SongFile::LIMIT, SongFile::LIMIT},
        {SongFile::LIMIT + 1, SongFile::LIMIT},
        {SongFile::LIMIT + 100000, SongFile::LIMIT},
    };
    for (const Case& k : cases) {
        const Bytes bytes = counting(k.filesize);
        SongFile song = loaded(bytes);
        ASSERT_EQ(song.size(), k.held) << k.filesize;
        EXPECT_EQ(song.position(), 0);
        Bytes read(k.held);
        EXPECT_TRUE(song.read(read.data(), read.size())) << k.filesize;
        EXPECT_EQ(read, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(k.held)));
        uint8_t more;
        EXPECT_FALSE(song.read(&more, 1)) << k.filesize;
    }
}

TEST(SongFile, ALargeSparseFileIsNotReadWhole) {
    testutil::TempDir dir;
    const std::string path = dir.file("sparse.sng");
    testutil::writefile(path, {'K', 'O', 'R', 'G'});
    ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 32), 0); // 4 GiB of holes
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    SongFile song;
    song.load(f);
    std::fclose(f);
    EXPECT_EQ(song.size(), SongFile::LIMIT);
    SngHead head;
    EXPECT_TRUE(song.readhead(head));
    EXPECT_TRUE(head.iskorg());
}

// A pipe is read in order, as a file is: the same bytes, and the records read from them by
// offset are those of the file.
TEST(SongFile, APipeIsReadAsAFileIs) {
    const Bytes bytes = counting(5000);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    FILE* f = ::fdopen(fds[0], "rb");
    ASSERT_NE(f, nullptr);
    SongFile song;
    song.load(f);
    std::fclose(f);
    ASSERT_EQ(song.size(), bytes.size());
    Bytes read(bytes.size());
    EXPECT_TRUE(song.read(read.data(), read.size()));
    EXPECT_EQ(read, bytes);

    SongFile fromfile = loaded(bytes);
    SngParam param, fileparam;
    EXPECT_TRUE(song.readparam(9, param));
    EXPECT_TRUE(fromfile.readparam(9, fileparam));
    EXPECT_EQ(Bytes(param.bytes, param.bytes + sizeof param.bytes),
              Bytes(fileparam.bytes, fileparam.bytes + sizeof fileparam.bytes));
    EXPECT_EQ(param.bytes[0], static_cast<uint8_t>(16 + 296 * 9)); // the record at its offset
}

TEST(SongFile, SeekPutsTheCursorInsideTheFile) {
    // 64 bytes: an offset before the start or past the end leaves the cursor at the end.
    SongFile song = loaded(counting(64));
    struct Case {
        int32_t ofs;
        int32_t position;
        bool readable; // a whole event record follows
    } cases[] = {
        {0, 0, true},    {8, 8, true},           {60, 60, true},
        {61, 61, false}, {64, 64, false},        {65, 64, false},
        {-4, 64, false}, {INT32_MIN, 64, false}, {INT32_MAX, 64, false},
    };
    for (const Case& k : cases) {
        song.seek(k.ofs);
        EXPECT_EQ(song.position(), k.position) << k.ofs;
        uint8_t event[SNGEVENTSIZE] = {};
        EXPECT_EQ(song.readevent(event), k.readable) << k.ofs;
        if (k.readable) {
            const Bytes expected = counting(static_cast<size_t>(k.ofs) + 4);
            EXPECT_EQ(Bytes(event, event + 4), Bytes(expected.end() - 4, expected.end()));
        }
        EXPECT_EQ(song.position(), k.readable ? k.position + 4 : 64) << k.ofs;
    }
}

TEST(SongFile, ARecordReadInPlaceIsTheRecordACopyingReadGives) {
    // From every offset of a 64-byte file and around it: the same bytes, the same cursor, and
    // no record where the copying read comes up short.
    SongFile copying = loaded(counting(64)), inplace = loaded(counting(64));
    for (int32_t ofs = -2; ofs <= 66; ++ofs) {
        copying.seek(ofs);
        inplace.seek(ofs);
        uint8_t event[SNGEVENTSIZE] = {};
        const bool readable = copying.readevent(event);
        const uint8_t* record = inplace.nextevent();
        EXPECT_EQ(record != nullptr, readable) << ofs;
        if (record) {
            EXPECT_EQ(Bytes(record, record + 4), Bytes(event, event + 4)) << ofs;
        }
        EXPECT_EQ(inplace.position(), copying.position()) << ofs;
    }
    inplace.clear();
    EXPECT_EQ(inplace.nextevent(), nullptr);
}

TEST(SongFile, ABlockReadInPlaceHasTheRecordsThatReadsOneByOneGive) {
    // The records of a block, taken in one piece, against nextevent from the same cursor as a
    // walk reads them: as many records as the size asks for (a last partial one counting whole),
    // the same places, and the cut where nextevent first comes up short.
    struct Case {
        size_t filesize;
        int32_t ofs;
        int32_t size;
    } cases[] = {
        {100, 0, 40},   // inside the file
        {100, 0, 100},  // to its last byte
        {100, 2, 96},   // from an offset off the 4-byte grid
        {100, 0, 101},  // a partial last record counts whole: past the end, cut
        {100, 0, 97},   // the same
        {100, 1, 96},   // the last record has three bytes only: cut
        {101, 2, 99},   // ends on the file's last byte with a partial record asked for
        {100, 96, 16},  // one record held of four asked for
        {100, 98, 4},   // two bytes left: cut at once
        {100, 100, 4},  // at the end: cut at once
        {100, 50, 1},   // one byte asks for a whole record
        {100, 50, 3},   // so do three
        {100, 50, 0},   // nothing asked for
        {100, 50, -16}, // a negative size asks for nothing
        {0, 0, 16},     // an empty file
        {0, 0, 0},
    };
    for (const Case& k : cases) {
        SongFile song = loaded(counting(k.filesize));
        song.seek(k.ofs);
        const int32_t start = song.position();
        const SongFile::Records records = song.recordsat(k.size);
        EXPECT_EQ(song.position(), start) << k.filesize << " " << k.ofs << " " << k.size;
        const size_t held = static_cast<size_t>(records.end - records.first) / SNGEVENTSIZE;
        const int32_t asked = k.size > 0 ? (k.size + 3) / 4 : 0;
        bool cut = false;
        size_t read = 0;
        for (int32_t i = 0; i < asked; ++i) {
            const uint8_t* record = song.nextevent();
            if (!record) {
                cut = true;
                break;
            }
            ++read;
            ASSERT_LT(read - 1, held) << k.filesize << " " << k.ofs << " " << k.size;
            EXPECT_EQ(record, records.first + SNGEVENTSIZE * (read - 1));
            EXPECT_EQ(song.positionof(record), start + 4 * i);
        }
        EXPECT_EQ(read, held) << k.filesize << " " << k.ofs << " " << k.size;
        EXPECT_EQ(records.cut, cut) << k.filesize << " " << k.ofs << " " << k.size;
    }
}

TEST(SongFile, AShortReadCopiesWhatRemainsAndEndsAtTheEnd) {
    SongFile song = loaded(testutil::hex("4B 4F 52 47 01 02 03"));
    SngHead head;
    EXPECT_FALSE(song.readhead(head));
    EXPECT_EQ(song.position(), 7);
    EXPECT_EQ(Bytes(head.bytes, head.bytes + sizeof(head.bytes)),
              testutil::hex("4B 4F 52 47 01 02 03 00 00 00 00 00 00 00 00 00"));
    EXPECT_TRUE(head.iskorg());

    song.seek(5);
    uint8_t event[SNGEVENTSIZE] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_FALSE(song.readevent(event));
    EXPECT_EQ(Bytes(event, event + 4), testutil::hex("02 03 EE EE"));
    EXPECT_EQ(song.position(), 7);

    // Three bytes do not show "KORG".
    SngHead three;
    EXPECT_FALSE(loaded(testutil::hex("4B 4F 52")).readhead(three));
    EXPECT_FALSE(three.iskorg());
}

TEST(SongFile, FixedRecordsComeFromTheirOwnOffsets) {
    SongFile song = loaded(counting(4000));
    song.seek(1234);
    SngParam param;
    ASSERT_TRUE(song.readparam(2, param));
    EXPECT_EQ(param.bytes[0], static_cast<uint8_t>(16 + 2 * 296));
    EXPECT_EQ(song.position(), 16 + 3 * 296);
    SngPatParams patparams;
    ASSERT_TRUE(song.readpatparams(patparams));
    EXPECT_EQ(patparams.bytes[0], static_cast<uint8_t>(2976));
    EXPECT_EQ(song.position(), 3176); // at the address table
    SngHead head;
    ASSERT_TRUE(song.readhead(head));
    EXPECT_EQ(head.bytes[15], 15);
    EXPECT_EQ(song.position(), 16);
}

TEST(SongFile, ClearLeavesNothingToRead) {
    SongFile song = loaded(counting(100));
    song.clear();
    EXPECT_EQ(song.size(), 0u);
    EXPECT_EQ(song.position(), 0);
    uint8_t event[SNGEVENTSIZE];
    EXPECT_FALSE(song.readevent(event));
}

} // namespace
