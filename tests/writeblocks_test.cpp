// A writer that gathers its windows into blocks (writeinblocks) against one that writes each
// window as it fills: the same bytes in the file, far fewer write calls, and on a full disk the
// same reports, one for each window that did not reach the file, in the same place among the
// other lines of the error stream.
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

using testutil::Bytes;
using testutil::TempDir;

namespace {

// A writer that writes each window, or gathers them into blocks; its reports are kept, in
// order, errors and warnings in one list. A warning is a line of its own, so the gathered
// blocks are written first, as a program does before it prints.
class Writer : public MidiWriter {
  public:
    Writer(const std::string& path, bool inblocks) : MidiWriter(path.c_str()) {
        if (inblocks) writeinblocks();
    }
    void error(const char* text) override { lines.push_back(std::string("error: ") + text); }
    void warning(const char* text) override {
        writegathered();
        lines.push_back(std::string("warning: ") + text);
    }
    std::vector<std::string> lines;
};

// Two tracks of notes, a long system exclusive message that spans several windows, and the
// patches of the header and of the track lengths (windows written away from the end). A warning
// falls between the tracks, as a program's own line would.
void writesong(Writer& writer) {
    writer.writeheader(1, 0, 96);
    for (int track = 0; track < 2; ++track) {
        writer.begintrack();
        for (int i = 0; i < 9000; ++i) {
            writer.addtime(1 + i % 3);
            writer.writenoteon(static_cast<int16_t>(track), static_cast<int16_t>(40 + i % 40),
                               static_cast<int16_t>(1 + i % 100));
        }
        const std::vector<uint8_t> sysex(5000, 0x11);
        writer.writesysex(static_cast<int16_t>(sysex.size()), sysex.data());
        writer.endtrack();
        if (track == 0) writer.warning("between the tracks");
    }
}

struct Outcome {
    Bytes file;
    std::vector<std::string> lines;
    int finished = 0;
};

Outcome write(const std::string& path, bool inblocks) {
    Outcome o;
    Writer writer(path, inblocks);
    writesong(writer);
    o.finished = writer.finish();
    o.lines = writer.lines;
    o.file = testutil::readfile(path);
    return o;
}

// Write calls made by this process so far (the kernel's count).
long long writecalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}

} // namespace

TEST(WriteBlocks, TheSameBytesInFewerWrites) {
    TempDir dir;
    const long long before = writecalls();
    const Outcome windows = write(dir.file("windows.mid"), false);
    const long long between = writecalls();
    const Outcome blocks = write(dir.file("blocks.mid"), true);
    const long long after = writecalls();
    EXPECT_EQ(blocks.file, windows.file);
    EXPECT_EQ(blocks.lines, windows.lines);
    EXPECT_EQ(blocks.finished, 1);
    ASSERT_GT(windows.file.size(), 50000u);
    if (before < 0) GTEST_SKIP() << "no write counts in /proc/self/io";
    // A 1024-byte window makes a write for each KiB; a block of 16 KiB gathers sixteen.
    const long long windowwrites = between - before, blockwrites = after - between;
    EXPECT_GE(windowwrites, static_cast<long long>(windows.file.size() / 1024));
    EXPECT_LE(blockwrites, static_cast<long long>(windows.file.size() / 16384 + 8));
}

// The file size limit stands for a disk that fills at that byte (SIGXFSZ ignored, the write
// fails with EFBIG, a write across the limit stops at it). At every limit, in a window's middle
// or on its edge, in a block's middle or on its edge, the block writer leaves the same bytes
// and reports the same lines in the same order as the window writer.
TEST(WriteBlocks, AFullDiskIsReportedAsWindowWritesReportIt) {
    const long long limits[] = {0,     1,     13,    1023,  1024,  1025,  5000,
                                16383, 16384, 16385, 17408, 32768, 40000, 60001};
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldhandler = std::signal(SIGXFSZ, SIG_IGN);
    for (long long limit : limits) {
        TempDir dir;
        struct rlimit small = old;
        small.rlim_cur = static_cast<rlim_t>(limit);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const Outcome windows = write(dir.file("windows.mid"), false);
        const Outcome blocks = write(dir.file("blocks.mid"), true);
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(blocks.file, windows.file) << "limit " << limit;
        EXPECT_EQ(blocks.lines, windows.lines) << "limit " << limit;
        EXPECT_EQ(blocks.finished, 0) << "limit " << limit;
        EXPECT_EQ(windows.finished, 0) << "limit " << limit;
        EXPECT_GT(windows.lines.size(), 1u) << "limit " << limit; // errors and the warning
    }
    std::signal(SIGXFSZ, oldhandler);
}

// Printed by the library: the blocks gathered are written before a warning is printed, so a
// failed block's reports come before it, as the windows' own reports would.
TEST(WriteBlocks, GatheredBlocksAreWrittenBeforeALineIsPrinted) {
    std::string printed[2];
    for (int inblocks = 0; inblocks < 2; ++inblocks) {
        testing::internal::CaptureStderr();
        {
            class Full : public MidiWriter {
              public:
                explicit Full(bool blocks) : MidiWriter("/dev/full") {
                    if (blocks) writeinblocks();
                }
            } writer(inblocks != 0);
            writer.writeheader(1, 0, 96);
            writer.begintrack();
            for (int i = 0; i < 3000; ++i) {
                writer.addtime(1);
                writer.writenoteon(0, 60, 100);
                if (i == 1500) writer.warning("half way");
            }
            writer.endtrack();
            writer.finish();
        }
        printed[inblocks] = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(printed[1], printed[0]);
    EXPECT_NE(printed[0].find("error: write error (maybe disk full)\nwarning: half way\n"),
              std::string::npos)
        << printed[0];
}
