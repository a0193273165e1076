// MidiWriter: file framing (header, tracks, patched lengths and track count), delta times and
// variable-length quantities, the running-status and note-off rules, and the bytes of every
// event writer.
#include "midicheck.h"
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::hex;
using testutil::TempDir;

namespace {

// A writer that keeps its reports instead of printing them.
class RecordingWriter : public MidiWriter {
  public:
    // The overrides below are not in force while the base constructor or destructor runs, so
    // whatever the base reports at those times does not reach the vectors. Tests that look at
    // reports therefore end the track, close or finish while the object still lives.
    explicit RecordingWriter(const std::string& path) : MidiWriter(path.c_str()) {}
    void error(const char* text) override { errors.push_back(text); }
    void warning(const char* text) override { warnings.push_back(text); }
    // Reports are appended in the order they arrive and nothing here clears them, so comparing a
    // whole vector checks the number of reports as well as their text.
    std::vector<std::string> errors, warnings;
};

using Events = std::function<void(MidiWriter&)>;

// Writes a format 0 file whose one track holds what `events` writes and returns the track's
// bytes after its chunk header, checking the header chunk and the patched chunk length.
Bytes trackof(const Events& events, std::vector<std::string>* warnings = nullptr) {
    // Declared before the writer's scope so that the directory outlives both the writer and the
    // read of the file after it.
    TempDir dir;
    const std::string path = dir.file("t.mid");
    {
        RecordingWriter writer(path);
        writer.writeheader(0, 1, 96);
        writer.begintrack();
        events(writer);
        // The destructor would end the track too, but reports made while ending it would then miss
        // the recorder. For a long pause left at the end of the track, this is the call that
        // writes the ticks.
        writer.endtrack();
        // Replaces whatever the caller's vector held, and has to happen here because the recorder
        // goes out of scope with the file still unread.
        if (warnings) *warnings = writer.warnings;
        EXPECT_TRUE(writer.errors.empty());
    }
    const Bytes file = testutil::readfile(path);
    const Bytes framing = hex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B");
    // The 22 bytes are the 14 of the header chunk plus the 8 of the track's chunk header. The size
    // test comes first because the comparison reads 18 bytes and the length below reads bytes 18
    // to 21. The framing pins format 0, one track and division 96, the values passed to
    // writeheader above.
    if (file.size() < 22 || !std::equal(framing.begin(), framing.end(), file.begin())) {
        // A non-fatal failure, because the fatal ASSERT macros return without a value and cannot
        // be used in a function that returns Bytes. The empty result then makes the caller's
        // comparison fail too.
        ADD_FAILURE() << "bad framing: " << testutil::hexstring(file);
        return {};
    }
    // The length is stored big-endian. Widening to uint32_t before the shifts keeps a high first
    // byte from being shifted into the sign bit of an int.
    const uint32_t length = (uint32_t(file[18]) << 24) | (uint32_t(file[19]) << 16) |
                            (uint32_t(file[20]) << 8) | file[21];
    // One note-on and the end of track, for example, take 8 bytes: the file is 30 bytes long and
    // the field must say 8.
    EXPECT_EQ(length, file.size() - 22) << "track length field";
    return Bytes(file.begin() + 22, file.end());
}

// Runs `events` in a track of a writer on /dev/null: for runs that end at a failed check and
// so leave nothing to clean up.
void deadtrack(const Events& events) {
    // The body runs in the child process of a death test, and the failed check leaves that process
    // before the end of this function. The track is therefore not ended here, and a normal return
    // would itself fail the test.
    MidiWriter writer("/dev/null");
    writer.writeheader(0, 1, 96);
    writer.begintrack();
    events(writer);
}

// One row of a table: a label for the failure message, the calls to make and the bytes they must
// give. The text members are plain pointers, so they must point at something that outlives the
// row, such as a string literal.
struct EventCase {
    const char* what;
    Events events;
    const char* track; // the track's bytes, end of track included
};

// Each row gets a new writer and file through trackof, so neither running status nor pending time
// carries over from one row to the next. Both sides are compared as hex text to make a mismatch
// readable, and c.what tells which row failed.
void expectcases(const std::vector<EventCase>& cases) {
    for (const EventCase& c : cases)
        EXPECT_EQ(testutil::hexstring(trackof(c.events)), testutil::hexstring(hex(c.track)))
            << c.what;
}

// ---- framing ---------------------------------------------------------------------------------

TEST(WriterFraming, OneNoteFileByteForByte) {
    TempDir dir;
    const std::string path = dir.file("note.mid");
    {
        MidiWriter* writer = new MidiWriter(path.c_str());
        // Fatal, since the calls that follow are about the bytes of a file and mean nothing
        // without a stream.
        ASSERT_NE(writer->isopen(), nullptr);
        writer->writeheader(1, 0, 96);
        writer->begintrack();
        writer->writenoteon(0, 60, 100);
        // The 96 ticks stay pending until the next event, whose delta becomes 60 hex.
        writer->addtime(96);
        writer->writenoteoff(0, 60, 0);
        writer->endtrack();
        EXPECT_EQ(writer->trackcount(), 1);
        // Destruction completes the file, so it has to come before the file is read back. The
        // track's 11 bytes are 4 for the note-on, 3 for the note-off without a status and 4 for
        // the end of track.
        delete writer;
    }
    EXPECT_EQ(testutil::readfile(path), hex(R"(
        4D 54 68 64 00 00 00 06  # MThd, length 6
        00 01 00 01 00 60        # format 1, 1 track (was 0), division 96
        4D 54 72 6B 00 00 00 0B  # MTrk, 11 bytes
        00 90 3C 64              # note on
        60 3C 00                 # note off as note on, velocity 0, running status
        00 FF 2F 00              # end of track
    )"));
}

// With no track begun there is no count to patch in, so the 3 given by the caller stands, unlike
// the 0 that becomes 1 in the test above.
TEST(WriterFraming, HeaderWithoutTracksKeepsTheCallersTrackCount) {
    TempDir dir;
    const std::string path = dir.file("empty.mid");
    {
        MidiWriter writer(path.c_str());
        writer.writeheader(1, 3, 480);
        // The header chunk is 8 bytes of identifier and length plus 6 of data. The division 480 is
        // 01 E0 in hex.
        EXPECT_EQ(writer.tell(), 14);
    }
    EXPECT_EQ(testutil::readfile(path), hex("4D 54 68 64 00 00 00 06 00 01 00 03 01 E0"));
}

// A new writer stands at position 0 and time 0 with no ticks pending.
TEST(WriterFraming, ANewWriterStartsAtTheStartWithNothingPending) {
    TempDir dir;
    const std::string path = dir.file("raw.mid");
    {
        MidiWriter writer(path.c_str());
        EXPECT_EQ(writer.tell(), 0);
        EXPECT_EQ(writer.currenttime(), 0);
        writer.droptime();
        EXPECT_EQ(writer.currenttime(), 0);
        writer.writebyte(0x4D);
    }
    EXPECT_EQ(testutil::readfile(path), hex("4D"));
}

// A writer closed inside a track leaves the track as it stands: no end of track, and a length
// field that claims no bytes.
TEST(WriterFraming, ClosedInsideATrackTheLengthClaimsNothing) {
    TempDir dir;
    const std::string path = dir.file("open.mid");
    {
        MidiWriter writer(path.c_str());
        writer.writeheader(0, 1, 96);
        writer.begintrack();
        writer.writenoteon(0, 60, 100);
        writer.close();
    }
    EXPECT_EQ(
        testutil::readfile(path),
        hex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60  4D 54 72 6B 00 00 00 00  00 90 3C 64"));
}

// A length limit that ends the file just after the header's track count still lets the count
// be patched to the tracks begun.
TEST(WriterFraming, TheTrackCountIsPatchedWhenTheFileEndsJustAfterIt) {
    TempDir dir;
    const std::string path = dir.file("cut.mid");
    {
        RecordingWriter writer(path);
        writer.setlengthlimit(12);
        writer.writeheader(1, 0, 96);
        writer.begintrack();
        EXPECT_EQ(writer.finish(), 0);
        EXPECT_TRUE(writer.errors.empty());
    }
    EXPECT_EQ(testutil::readfile(path), hex("4D 54 68 64 00 00 00 06 00 01 00 01"));
}

TEST(WriterFraming, TracksCloseThemselvesAndTheCountIsPatched) {
    TempDir dir;
    const std::string path = dir.file("three.mid");
    {
        MidiWriter writer(path.c_str());
        writer.writeheader(1, 0, 96);
        writer.begintrack();
        writer.writeprogram(0, 5);
        writer.begintrack(); // closes the first
        writer.addtime(7);
        writer.endtrack(); // the pending ticks become the end of track's delta
        writer.endtrack(); // writes nothing
        writer.begintrack();
        writer.writeprogram(1, 6); // left open: the destructor ends it
    }
    // The lengths are patched per track: a program change of 3 bytes and the end of track make 7,
    // the track with the end of track alone has 4. The count in the header goes from 0 to 3.
    EXPECT_EQ(testutil::readfile(path), hex(R"(
        4D 54 68 64 00 00 00 06 00 01 00 03 00 60
        4D 54 72 6B 00 00 00 07  00 C0 05  00 FF 2F 00
        4D 54 72 6B 00 00 00 04  07 FF 2F 00
        4D 54 72 6B 00 00 00 07  00 C1 06  00 FF 2F 00
    )"));
}

TEST(WriterFraming, NoEventLandsOutsideATrack) {
    TempDir dir;
    const std::string path = dir.file("t.mid");
    FILE* other = std::tmpfile();
    ASSERT_NE(other, nullptr);
    // The literal is in two pieces because \x01A would be read as the single escape 1A hex. The
    // stream holds the three bytes 03 01 41.
    std::fputs("\x03\x01"
               "A",
               other);
    const uint8_t text[] = {'A'};
    // Begins with addtime and ends with endtrack, so the test also covers ticks added outside a
    // track: the program change written later must still have a delta of 00, not 05.
    const auto everything = [&](MidiWriter& w) {
        w.addtime(5);
        w.writenoteon(0, 60, 100);
        w.writenoteoff(0, 60, 0);
        w.writecontrol(0, 7, 100);
        w.writebendrange(0, 2);
        w.writemeta(1, 1, text);
        w.writefilemeta(1, other, 0, 3);
        w.writetempo(500000);
        w.writeendoftrack();
        w.writeclock();
        w.writesongposition(3);
        w.writegmon();
        w.writefilesysex(other, 0, 3);
        w.writeevent(0xFF, 3, text);
        w.writefileevent(0xFF, other, 0, 3);
        w.endtrack();
    };
    {
        MidiWriter writer(path.c_str());
        // Nothing may be written here, or the header chunk would not start at offset 0.
        everything(writer); // before the header
        writer.writeheader(0, 1, 96);
        everything(writer); // after the header, before any track
        writer.begintrack();
        writer.writeprogram(0, 1);
        writer.endtrack();
        everything(writer); // after the track was ended
    }
    std::fclose(other);
    // The file must hold the header and the single program change alone, whatever was called
    // around them. The division into three rounds covers the states before, between and after.
    EXPECT_EQ(testutil::readfile(path), hex(R"(
        4D 54 68 64 00 00 00 06 00 00 00 01 00 60
        4D 54 72 6B 00 00 00 07  00 C0 01  00 FF 2F 00
    )"));
}

// ---- time and quantities ---------------------------------------------------------------------

TEST(WriterTime, VariableLengthQuantities) {
    // The values sit on both sides of the points where another 7-bit group is needed. 128 is 1 *
    // 128 + 0 and gives 81 00, where the high bit of the first byte says that more follow; 16383
    // is 127 * 128 + 127 and gives FF 7F.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "00"},
        {127, "7F"},
        {128, "81 00"},
        {16383, "FF 7F"},
        {16384, "81 80 00"},
        {0x1FFFFF, "FF FF 7F"},
        {0x200000, "81 80 80 00"},
        {0x0FFFFFFF, "FF FF FF 7F"},
    };
    for (const auto& [value, bytes] : cases) {
        // A structured binding cannot be captured by name before C++20, hence the capture with an
        // initializer. writevarlen puts out the bare quantity without a delta, so the result is
        // not a valid track, just the bytes under test followed by the end of track.
        const Bytes track = trackof([value = value](MidiWriter& w) { w.writevarlen(value); });
        EXPECT_EQ(testutil::hexstring(track),
                  testutil::hexstring(hex(std::string(bytes) + " 00 FF 2F 00")))
            << value;
    }
}

// The time has a written part and a pending part. After the first clock 30 ticks are written; 10
// and 5 more make 45, and droptime returns to 30. The second clock therefore has a delta of 00
// where it would otherwise have 0F.
TEST(WriterTime, CurrentTimeCountsPendingTicksAndDroptimeTakesThemBack) {
    const Bytes track = trackof([](MidiWriter& w) {
        w.addtime(30);
        w.writeclock();
        EXPECT_EQ(w.currenttime(), 30);
        w.addtime(10);
        w.addtime(5);
        EXPECT_EQ(w.currenttime(), 45);
        w.droptime();
        EXPECT_EQ(w.currenttime(), 30);
        w.writeclock();
    });
    EXPECT_EQ(track, hex("1E F8 00 F8 00 FF 2F 00"));
}

TEST(WriterTime, UnrealisticPauseWarnsOnceAndIsWrittenWhole) {
    std::vector<std::string> warnings;
    const Bytes track = trackof(
        [](MidiWriter& w) {
            // This is 16777215 ticks, one below the count used next, so the two calls pin the
            // warning to the exact boundary.
            w.addtime(0xFFFFFF); // the largest pause without a warning
            w.writeclock();
            w.addtime(16777216);
            w.writeclock();
        },
        &warnings);
    // Comparing with a list of one entry shows both that the larger pause warned and that the
    // smaller one did not.
    EXPECT_EQ(warnings, std::vector<std::string>{"generating unrealistic large pause"});
    // The top group of 16777215 is 7, giving 87 FF FF 7F; one tick more carries through all the
    // lower groups to 88 80 80 00.
    EXPECT_EQ(track, hex("87 FF FF 7F F8  88 80 80 00 F8  00 FF 2F 00"));
}

// A large pause is told before its ticks are counted: largepause sees the time as it stood,
// and the ticks count all the same; a pause up to 0xFFFFFF is not told.
TEST(WriterTime, ALargePauseIsToldBeforeItsTicksCount) {
    class PauseWriter : public MidiWriter {
      public:
        using MidiWriter::MidiWriter;
        void largepause(uint32_t ticks) override {
            told.push_back({ticks, pendingdelta_, currenttime()});
        }
        struct Told {
            uint32_t ticks, pending;
            int32_t time;
            bool operator==(const Told&) const = default;
        };
        std::vector<Told> told;
    };
    struct Case {
        const char* what;
        uint32_t first, second; // added one after the other
        std::vector<PauseWriter::Told> told;
        int32_t time;
    };
    const Case cases[] = {
        {"no large pause", 0xFFFFFF, 5, {}, 0x1000004},
        {"the second is large", 7, 0x1000000, {{0x1000000, 7, 7}}, 0x1000007},
        {"both are large",
         0x1000000,
         0xFFFFFFFF,
         {{0x1000000, 0, 0}, {0xFFFFFFFF, 0x1000000, 0x1000000}},
         0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PauseWriter w("/dev/null");
        w.writeheader(0, 1, 96);
        w.begintrack();
        w.addtime(c.first);
        w.addtime(c.second);
        EXPECT_EQ(w.told, c.told);
        EXPECT_EQ(w.currenttime(), c.time);
        EXPECT_EQ(w.pendingdelta_, c.first + c.second);
    }
}

TEST(WriterTime, PauseBeyondFourByteQuantitiesIsSplitAndKeepsExactTimes) {
    expectcases({
        {"2^28 ticks",
         [](MidiWriter& w) {
             w.addtime(0x10000000);
             w.writenoteon(0, 60, 100);
         },
         R"(FF FF FF 7F FF 01 00   # 0x0FFFFFFF ticks, empty text event
            01 90 3C 64            # the one tick left
            00 FF 2F 00)"},
        {"2^29 + 3 ticks in two additions, between two notes",
         [](MidiWriter& w) {
             w.writenoteon(0, 60, 100);
             w.addtime(0x10000000);
             w.addtime(0x10000003);
             w.writenoteon(0, 62, 100); // the text events ended the run: status again
         },
         R"(00 90 3C 64
            FF FF FF 7F FF 01 00
            FF FF FF 7F FF 01 00
            05 90 3E 64
            00 FF 2F 00)"},
        {"at the end of the track", [](MidiWriter& w) { w.addtime(0x0FFFFFFF + 2); },
         "FF FF FF 7F FF 01 00  02 FF 2F 00"},
        {"exactly 0x0FFFFFFF ticks fit one quantity",
         [](MidiWriter& w) {
             w.addtime(0x0FFFFFFF);
             w.writeendoftrack();
         },
         "FF FF FF 7F FF 2F 00"},
    });
}

TEST(WriterTimeDeath, QuantityTooLargeForFourBytesIsRefused) {
    // The check ends the process with exit code 3 rather than a signal, so ExitedWithCode is the
    // right predicate. In the pattern, four backslashes stand for one in the output, and the line
    // number is left open so that edits to the writer do not break the test.
    EXPECT_EXIT(
        deadtrack([](MidiWriter& w) { w.writevarlen(0x10000000); }), testing::ExitedWithCode(3),
        "Assertion failed: value <= 0x0FFFFFFF, file \\.\\.\\\\MIDI\\\\TOBRIN, line [0-9]+\n"
        "Abnormal program termination");
}

TEST(WriterSeek, WithinTheWrittenStreamOnly) {
    trackof([](MidiWriter& w) {
        // The length itself is a valid position: it is the place just after the last byte, where
        // the next write goes.
        w.seek(w.midilength());
        EXPECT_EQ(w.tell(), w.midilength());
        w.seek(0);
        EXPECT_EQ(w.tell(), 0);
        // Back to the end before returning, because trackof goes on to end the track from the
        // position left here.
        w.seek(w.midilength());
    });
    // One past the length and, below, one before the start: the nearest positions on either side
    // that the check has to refuse.
    EXPECT_EXIT(
        deadtrack([](MidiWriter& w) { w.seek(w.midilength() + 1); }), testing::ExitedWithCode(3),
        "Assertion failed: pos >= 0 && pos <= midilength\\(\\), file \\.\\.\\\\MIDI\\\\TOBRIN");
    EXPECT_EXIT(deadtrack([](MidiWriter& w) { w.seek(-1); }), testing::ExitedWithCode(3),
                "pos >= 0 && pos <= midilength\\(\\)");
}

TEST(WriterBytes, FixedWidthNumbersAreBigEndian) {
    const Bytes track = trackof([](MidiWriter& w) {
        // The narrower writers drop the bits that do not fit: 1AB leaves AB, and write24 below
        // loses the 7F at the top of its argument.
        w.writebyte(0x1AB);
        w.write16(0x1234);
        w.write24(0x7F563412);
        // The literal does not fit in int32_t and has type unsigned int, so the cast makes the
        // conversion to a negative number explicit.
        w.write32(static_cast<int32_t>(0x89ABCDEF));
        const uint8_t data[] = {1, 2, 3};
        w.writebytes(3, data);
        // A count of zero and, on the next line, a null pointer both write nothing, even though
        // the null call asks for 3 bytes.
        w.writebytes(0, data);
        w.writebytes(3, nullptr);
    });
    EXPECT_EQ(track, hex("AB 12 34 56 34 12 89 AB CD EF 01 02 03 00 FF 2F 00"));
}

TEST(WriterBytes, LongBlocksGoThroughTheWindowInPieces) {
    Bytes block(5000);
    // A period of 251, a prime, does not line up with block sizes that are powers of two, so a
    // piece that is lost, repeated or taken from the wrong place changes the bytes.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i % 251);
    FILE* other = std::tmpfile();
    ASSERT_NE(other, nullptr);
    std::fwrite(block.data(), 1, block.size(), other);
    // A position in the middle, neither start nor end, so that the ftell check below can tell a
    // restored position from one left by reading. The seek is also what C requires between writing
    // a stream and reading it.
    std::fseek(other, 123, SEEK_SET);
    const Bytes track = trackof([&](MidiWriter& w) {
        w.writebytes(static_cast<uint16_t>(block.size()), block.data());
        w.writefilebytes(other, 0, 5000);
        // The request is cut to what the stream holds from offset 4990: 5000 - 4990 = 10 bytes,
        // with no padding for the other 90.
        w.writefilebytes(other, 4990, 100); // only 10 bytes are there
    });
    EXPECT_EQ(std::ftell(other), 123);
    std::fclose(other);
    // The block from memory, the same block from the stream, its last 10 bytes and the end of
    // track: 5000 + 5000 + 10 + 4 = 10014 bytes.
    Bytes expected = block;
    expected.insert(expected.end(), block.begin(), block.end());
    expected.insert(expected.end(), block.end() - 10, block.end());
    for (uint8_t b : hex("00 FF 2F 00")) expected.push_back(b);
    EXPECT_EQ(track, expected);
}

// A block of a window and one byte more, written over earlier bytes (as a patch is): every byte
// of it reaches the file, its last in a piece of its own, and the earlier bytes after it stay.
TEST(WriterBytes, ALongBlockOverEarlierBytesIsWrittenWholeAndNoFurther) {
    Bytes expected;
    const Bytes track = trackof([&](MidiWriter& w) {
        const uint16_t n = static_cast<uint16_t>(w.buffersize() + 1); // a window and a byte
        const Bytes earlier(n + 10u, 0xAA);
        const int32_t at = w.tell();
        w.writebytes(static_cast<uint16_t>(earlier.size()), earlier.data());
        Bytes block(n + 1u, 0x55);
        block[n] = 0x77; // past the block: never written
        w.seek(at);
        w.writebytes(n, block.data());
        expected.assign(n, 0x55);
        expected.insert(expected.end(), 10, 0xAA);
    });
    for (uint8_t b : hex("00 FF 2F 00")) expected.push_back(b);
    EXPECT_EQ(testutil::hexstring(track), testutil::hexstring(expected));
}

// ---- running status and the note-off rule ----------------------------------------------------

TEST(WriterRunningStatus, OnlyNoteStatusesRunOn) {
    expectcases({
        {"two note-ons on one channel",
         [](MidiWriter& w) {
             w.writenoteon(2, 60, 100);
             w.writenoteon(2, 64, 100);
         },
         "00 92 3C 64  00 40 64  00 FF 2F 00"},
        {"two note-offs with a velocity",
         [](MidiWriter& w) {
             // A velocity other than zero keeps these as true note-offs, so status 82 can be left
             // out of the second one.
             w.writenoteoff(2, 60, 64);
             w.writenoteoff(2, 64, 64);
         },
         "00 82 3C 40  00 40 40  00 FF 2F 00"},
        {"two control changes",
         [](MidiWriter& w) {
             // The statuses are equal here and are still written twice, which shows that the rule
             // depends on the kind of message and not just on a repeated byte.
             w.writecontrol(0, 7, 100);
             w.writecontrol(0, 7, 80);
         },
         "00 B0 07 64  00 B0 07 50  00 FF 2F 00"},
        {"two program changes",
         [](MidiWriter& w) {
             w.writeprogram(0, 1);
             w.writeprogram(0, 1);
         },
         "00 C0 01  00 C0 01  00 FF 2F 00"},
        {"a meta event between two note-ons",
         [](MidiWriter& w) {
             const uint8_t text[] = {'A'};
             w.writenoteon(0, 60, 100);
             // A meta event ends the run, so the following note-on needs its 90 again although the
             // channel has not changed.
             w.writemeta(1, 1, text);
             w.writenoteon(0, 62, 100);
         },
         "00 90 3C 64  00 FF 01 01 41  00 90 3E 64  00 FF 2F 00"},
        {"a system exclusive message between two note-ons",
         [](MidiWriter& w) {
             w.writenoteon(0, 60, 100);
             w.writegmon();
             w.writenoteon(0, 62, 100);
         },
         "00 90 3C 64  00 F0 05 7E 7F 09 01 F7  00 90 3E 64  00 FF 2F 00"},
        {"a clock between two note-ons",
         [](MidiWriter& w) {
             w.writenoteon(0, 60, 100);
             // On a MIDI cable a clock leaves running status alone; this writer nevertheless
             // writes the status again after one.
             w.writeclock();
             w.writenoteon(0, 62, 100);
         },
         "00 90 3C 64  00 F8  00 90 3E 64  00 FF 2F 00"},
        {"note-ons on two channels",
         [](MidiWriter& w) {
             w.writenoteon(0, 60, 100);
             w.writenoteon(1, 60, 100);
         },
         "00 90 3C 64  00 91 3C 64  00 FF 2F 00"},
    });
}

// Events that fit into the window are written straight into it, the others byte by byte through
// the window's flush: a text of every length from 960 to 1010 bytes moves a run of channel
// events across the end of the first window, so that each of its bytes is the first of the next
// window once, and the run's bytes, running status and note-off rule included, stay the same.
TEST(WriterRunningStatus, ChannelEventsAcrossTheWindowEndKeepTheirBytes) {
    const Events run = [](MidiWriter& w) {
        w.writenoteon(0, 60, 100);
        // 200 is 1 * 128 + 72, hence the delta 81 48.
        w.addtime(200); // a two-byte delta
        w.writenoteon(0, 62, 100);
        w.writenoteoff(0, 60, 0); // after a note-on: a note-on of velocity 0
        // The last status was 90, from the note-off turned into a note-on, so this one needs its
        // own 80. The next note-off then runs on from it.
        w.writenoteoff(0, 62, 64);
        w.writenoteoff(0, 64, 64);
        w.writecontrol(0, 7, 100);
        w.writecontrol(0, 7, 80);
        w.writeprogram(0, 5);
        w.writechannelpressure(0, 30);
        w.writepitchbend(0, 8192);
        // 20000 is 1 * 16384 + 28 * 128 + 32, hence the delta 81 9C 20.
        w.addtime(20000); // a three-byte delta
        w.writenoteon(1, 60, 100);
        w.writenoteon(1, 61, 100);
    };
    const Bytes expected = hex("00 90 3C 64  81 48 3E 64  00 3C 00  00 80 3E 40  00 40 40"
                               "  00 B0 07 64  00 B0 07 50  00 C0 05  00 D0 1E  00 E0 00 40"
                               "  81 9C 20 91 3C 64  00 3D 64  00 FF 2F 00");
    // The run starts at file offset 22 + 5 + length, so it moves from 987 to 1037 one byte at a
    // time. A new file is made for each length, so that the shift depends on the text alone.
    for (uint16_t length = 960; length <= 1010; ++length) {
        const Bytes text(length, 'x');
        const Bytes track = trackof([&](MidiWriter& w) {
            w.writemeta(1, length, text.data());
            run(w);
        });
        const size_t textend = 5u + length; // delta, FF 01, a two-byte length, the text
        // Fatal, because building the range from textend to the end is undefined if the track is
        // shorter than that. The loop stops at the first length that fails this way.
        ASSERT_GE(track.size(), textend) << "text of " << length;
        EXPECT_EQ(
            testutil::hexstring(Bytes(track.begin() + static_cast<long>(textend), track.end())),
            testutil::hexstring(expected))
            << "text of " << length;
    }
}

// Each channel message writes its event straight into the window when it fits and piece by
// piece when it does not: every message, with deltas of one to four bytes, gives the same bytes
// wherever the window's end falls in it.
TEST(WriterRunningStatus, EachChannelMessageAcrossTheWindowEndKeepsItsBytes) {
    struct Case {
        const char* what;
        Events events;
        const char* bytes; // after the text, end of track included
    };
    const std::vector<Case> cases = {
        {"note on, one-byte delta",
         [](MidiWriter& w) {
             w.addtime(5);
             w.writenoteon(3, 60, 100);
         },
         "05 93 3C 64  00 FF 2F 00"},
        {"note off as a note on, two-byte delta",
         [](MidiWriter& w) {
             // Sets up the status from which the note-off runs on. 300 is 2 * 128 + 44, so the
             // delta is 82 2C, followed by 3C 00 with no status between them.
             w.writenoteon(3, 60, 100);
             w.addtime(300);
             w.writenoteoff(3, 60, 0);
         },
         "00 93 3C 64  82 2C 3C 00  00 FF 2F 00"},
        {"note off, three-byte delta",
         [](MidiWriter& w) {
             w.addtime(0x4000);
             w.writenoteoff(9, 61, 64);
         },
         "81 80 00 89 3D 40  00 FF 2F 00"},
        {"key pressure, four-byte delta",
         [](MidiWriter& w) {
             w.addtime(0x200000);
             w.writekeypressure(4, 60, 33);
         },
         "81 80 80 00 A4 3C 21  00 FF 2F 00"},
        {"control change", [](MidiWriter& w) { w.writecontrol(1, 7, 90); },
         "00 B1 07 5A  00 FF 2F 00"},
        {"program", [](MidiWriter& w) { w.writeprogram(15, 127); }, "00 CF 7F  00 FF 2F 00"},
        {"channel pressure", [](MidiWriter& w) { w.writechannelpressure(1, 80); },
         "00 D1 50  00 FF 2F 00"},
        {"pitch bend", [](MidiWriter& w) { w.writepitchbend(2, 8193); },
         "00 E2 01 40  00 FF 2F 00"},
    };
    for (const Case& c : cases) {
        // A narrower range than in the test above is enough: the longest sequence here has 12
        // bytes, against 49 for the whole run there. Each combination of case and length gets its
        // own file.
        for (uint16_t length = 995; length <= 1010; ++length) {
            const Bytes text(length, 'x');
            const Bytes track = trackof([&](MidiWriter& w) {
                w.writemeta(1, length, text.data());
                c.events(w);
            });
            const size_t textend = 5u + length; // delta, FF 01, a two-byte length, the text
            ASSERT_GE(track.size(), textend) << c.what << ", text of " << length;
            EXPECT_EQ(
                testutil::hexstring(Bytes(track.begin() + static_cast<long>(textend), track.end())),
                testutil::hexstring(hex(c.bytes)))
                << c.what << ", text of " << length;
        }
    }
}

TEST(WriterRunningStatus, SwitchedOffEveryStatusIsWritten) {
    // This switch is global and outlives the writer, so it affects all writers made while it is
    // off.
    userunningstatus = 0;
    const Bytes track = trackof([](MidiWriter& w) {
        w.writenoteon(0, 60, 100);
        w.writenoteon(0, 62, 100);
        w.writenoteoff(0, 60, 0);
    });
    // Put back before the comparison, so that the switch is restored whatever the result is. The
    // expected bytes still have 90 3C 00 for the note-off: the rule that turns it into a note-on
    // does not depend on the switch.
    userunningstatus = 1;
    EXPECT_EQ(track, hex("00 90 3C 64  00 90 3E 64  00 90 3C 00  00 FF 2F 00"));
}

TEST(WriterRunningStatus, EveryTrackStartsWithAStatusByte) {
    TempDir dir;
    const std::string path = dir.file("t.mid");
    {
        MidiWriter writer(path.c_str());
        writer.writeheader(1, 2, 96);
        writer.begintrack();
        writer.writenoteon(0, 60, 100);
        // Closes the first track with a note-on as its last channel event, on the same channel as
        // the note that follows, which is the case where a status carried over would be left out.
        writer.begintrack();
        writer.writenoteon(0, 60, 100);
    }
    const Bytes file = testutil::readfile(path);
    // Each track takes 8 bytes of chunk header and 8 of events, 46 bytes in all with the file
    // header. The first track's events are at 22 to 29 and the second's start at 38; the size must
    // be right before those ranges are formed.
    ASSERT_EQ(file.size(), 14u + 2 * 16u);
    EXPECT_EQ(Bytes(file.begin() + 22, file.begin() + 30), hex("00 90 3C 64 00 FF 2F 00"));
    EXPECT_EQ(Bytes(file.begin() + 38, file.end()), hex("00 90 3C 64 00 FF 2F 00"));
}

// What counts is the kind of the last status written, not its channel or its key. With no status
// yet in the track, or after a message that is not a note, a note-off keeps its 8x status.
TEST(WriterNoteOff, VelocityZeroAfterANoteOnBecomesANoteOn) {
    expectcases({
        {"same channel",
         [](MidiWriter& w) {
             w.writenoteon(3, 60, 90);
             w.writenoteoff(3, 60, 0);
         },
         "00 93 3C 5A  00 3C 00  00 FF 2F 00"},
        {"another channel",
         [](MidiWriter& w) {
             w.writenoteon(3, 60, 90);
             // The channel differs, so the status is written, but it is 95 rather than 85: the
             // rule applies across channels.
             w.writenoteoff(5, 60, 0);
         },
         "00 93 3C 5A  00 95 3C 00  00 FF 2F 00"},
        {"velocity 64",
         [](MidiWriter& w) {
             w.writenoteon(3, 60, 90);
             w.writenoteoff(3, 60, 64);
         },
         "00 93 3C 5A  00 83 3C 40  00 FF 2F 00"},
        {"first event of the track", [](MidiWriter& w) { w.writenoteoff(3, 60, 0); },
         "00 83 3C 00  00 FF 2F 00"},
        {"after a control change",
         [](MidiWriter& w) {
             w.writenoteon(3, 60, 90);
             // Takes away the note-on as the last status, so the note-off that follows is written
             // as 83 although its velocity is zero.
             w.writecontrol(3, 64, 0);
             w.writenoteoff(3, 60, 0);
         },
         "00 93 3C 5A  00 B3 40 00  00 83 3C 00  00 FF 2F 00"},
        {"after a note-off written as note-on",
         [](MidiWriter& w) {
             w.writenoteon(3, 60, 90);
             w.writenoteoff(3, 60, 0);
             // The converted note-off counts as a note-on for the next one, so a whole string of
             // them can share a single status.
             w.writenoteoff(3, 62, 0);
         },
         "00 93 3C 5A  00 3C 00  00 3E 00  00 FF 2F 00"},
    });
}

// ---- event bytes -----------------------------------------------------------------------------

TEST(WriterEvents, ChannelMessages) {
    // Pitch bend is split into two 7-bit halves, low half first: 8192 is 64 * 128 + 0 and gives 00
    // 40, while 16383 gives 7F 7F.
    expectcases({
        {"key pressure", [](MidiWriter& w) { w.writekeypressure(4, 60, 33); },
         "00 A4 3C 21  00 FF 2F 00"},
        {"program", [](MidiWriter& w) { w.writeprogram(15, 127); }, "00 CF 7F  00 FF 2F 00"},
        {"channel pressure", [](MidiWriter& w) { w.writechannelpressure(1, 80); },
         "00 D1 50  00 FF 2F 00"},
        {"pitch bend centre", [](MidiWriter& w) { w.writepitchbend(2, 8192); },
         "00 E2 00 40  00 FF 2F 00"},
        {"pitch bend top", [](MidiWriter& w) { w.writepitchbend(0, 16383); },
         "00 E0 7F 7F  00 FF 2F 00"},
        {"pitch bend bottom", [](MidiWriter& w) { w.writepitchbend(0, 0); },
         "00 E0 00 00  00 FF 2F 00"},
        {"data bytes are not masked to seven bits",
         [](MidiWriter& w) { w.writecontrol(0, 0x107, 200); }, "00 B0 07 C8  00 FF 2F 00"},
    });
}

TEST(WriterEvents, ControllerShortcuts) {
    using Shortcut = void (MidiWriter::*)(int16_t, int16_t);
    // Pairs each shortcut with the controller number it must send. The shortcuts share one
    // signature, so a table of member pointers can drive them all and a wrong number shows up as
    // one failing row.
    const std::pair<Shortcut, int> cases[] = {
        {&MidiWriter::writebankmsb, 0},        {&MidiWriter::writemodulation, 1},
        {&MidiWriter::writebreath, 2},         {&MidiWriter::writefoot, 4},
        {&MidiWriter::writeportamentotime, 5}, {&MidiWriter::writedataentry, 6},
        {&MidiWriter::writevolume, 7},         {&MidiWriter::writepan, 10},
        {&MidiWriter::writeexpression, 11},    {&MidiWriter::writebanklsb, 32},
        {&MidiWriter::writesustain, 64},       {&MidiWriter::writereverb, 91},
        {&MidiWriter::writechorus, 93},        {&MidiWriter::writedataincrement, 96},
        {&MidiWriter::writedatadecrement, 97}, {&MidiWriter::writerpnlsb, 100},
        {&MidiWriter::writerpnmsb, 101},
    };
    for (const auto& [shortcut, controller] : cases) {
        // Channel 6 gives status B6. The value 55 hex matches none of the controller numbers, so
        // swapped arguments would show.
        const Bytes track = trackof([s = shortcut](MidiWriter& w) { (w.*s)(6, 0x55); });
        EXPECT_EQ(track, Bytes({0x00, 0xB6, static_cast<uint8_t>(controller), 0x55, 0x00, 0xFF,
                                0x2F, 0x00}))
            << "controller " << controller;
    }
}

TEST(WriterEvents, BendRangeIsThreeControlChanges) {
    const Bytes track = trackof([](MidiWriter& w) {
        w.addtime(10);
        // The pending 10 ticks go to the first message and the other two have a delta of 00. The
        // order matters to a receiver: controllers 101 and 100 select parameter 0, the bend range,
        // before controller 6 sets it to 12 semitones.
        w.writebendrange(3, 12);
    });
    EXPECT_EQ(track, hex("0A B3 65 00  00 B3 64 00  00 B3 06 0C  00 FF 2F 00"));
}

TEST(WriterEvents, MetaEvents) {
    const uint8_t name[] = {'D', 'e', 'm', 'o'};
    // In the SMPTE rows the first data byte holds the rate above the five bits of the hour: rate 1
    // and hour 2 give 1 * 32 + 2 = 22 hex, and rate 3 with hour 33 gives 3 * 32 + 1 = 61 hex. In
    // the time signature the denominator 8 is stored as its exponent, 3.
    expectcases({
        {"track name", [&](MidiWriter& w) { w.writemeta(3, 4, name); },
         "00 FF 03 04 44 65 6D 6F  00 FF 2F 00"},
        {"null data writes type and length only", [](MidiWriter& w) { w.writemeta(1, 0, nullptr); },
         "00 FF 01 00  00 FF 2F 00"},
        {"channel prefix", [](MidiWriter& w) { w.writechannelprefix(9); },
         "00 FF 20 01 09  00 FF 2F 00"},
        {"port", [](MidiWriter& w) { w.writeport(2); }, "00 FF 21 01 02  00 FF 2F 00"},
        {"sequence number", [](MidiWriter& w) { w.writesequencenumber(0x1234); },
         "00 FF 00 02 12 34  00 FF 2F 00"},
        {"SMPTE offset", [](MidiWriter& w) { w.writesmpteoffset(1, 2, 3, 4, 5, 6); },
         "00 FF 54 05 22 03 04 05 06  00 FF 2F 00"},
        {"SMPTE hours are taken modulo 32",
         [](MidiWriter& w) { w.writesmpteoffset(3, 33, 0, 0, 0, 0); },
         "00 FF 54 05 61 00 00 00 00  00 FF 2F 00"},
        {"time signature 6/8", [](MidiWriter& w) { w.writetimesig(6, 8, 24, 8); },
         "00 FF 58 04 06 03 18 08  00 FF 2F 00"},
        {"key signature", [](MidiWriter& w) { w.writekeysig(-3, 1); },
         "00 FF 59 02 FD 01  00 FF 2F 00"},
        {"tempo", [](MidiWriter& w) { w.writetempo(500000); }, "00 FF 51 03 07 A1 20  00 FF 2F 00"},
        {"tempo keeps its low 24 bits", [](MidiWriter& w) { w.writetempo(0x12345678); },
         "00 FF 51 03 34 56 78  00 FF 2F 00"},
        {"end of track written early, once",
         [](MidiWriter& w) {
             // These 4 ticks become the delta of the early end of track. The 9 added after it are
             // lost, and the endtrack call in trackof adds no second end.
             w.addtime(4);
             w.writeendoftrack();
             w.addtime(9);
             w.writeendoftrack();
         },
         "04 FF 2F 00"},
    });
}

TEST(WriterEvents, TimeSignatureDenominatorsArePowersOfTwo) {
    // The exponent runs from 0 to 8, so the denominators are 1 to 256, the full range accepted;
    // the byte after the numerator must be the exponent itself.
    for (int16_t power = 0; power <= 8; ++power) {
        const int16_t denominator = static_cast<int16_t>(1 << power);
        const Bytes track =
            trackof([denominator](MidiWriter& w) { w.writetimesig(4, denominator, 24, 8); });
        EXPECT_EQ(track, Bytes({0x00, 0xFF, 0x58, 0x04, 0x04, static_cast<uint8_t>(power), 0x18,
                                0x08, 0x00, 0xFF, 0x2F, 0x00}))
            << denominator;
    }
}

TEST(WriterEvents, MetaFromAnotherStream) {
    FILE* other = std::tmpfile();
    ASSERT_NE(other, nullptr);
    std::fputs("xxHello", other);
    std::fseek(other, 1, SEEK_SET);
    expectcases({
        {"region inside the stream", [&](MidiWriter& w) { w.writefilemeta(1, other, 2, 5); },
         "00 FF 01 05 48 65 6C 6C 6F  00 FF 2F 00"},
        {"region past the end: the length counts the bytes present",
         [&](MidiWriter& w) { w.writefilemeta(1, other, 4, 300); },
         "00 FF 01 03 6C 6C 6F  00 FF 2F 00"},
        {"region starting at the end", [&](MidiWriter& w) { w.writefilemeta(1, other, 7, 2); },
         "00 FF 01 00  00 FF 2F 00"},
        {"a region before the stream's start holds nothing",
         [&](MidiWriter& w) { w.writefilemeta(1, other, -1, 3); }, "00 FF 01 00  00 FF 2F 00"},
        {"a negative length holds nothing",
         [&](MidiWriter& w) { w.writefilemeta(1, other, 2, -1); }, "00 FF 01 00  00 FF 2F 00"},
    });
    EXPECT_EQ(std::ftell(other), 1);
    std::fclose(other);
}

// The other stream at its first byte is a stream like any other, and is left there.
TEST(WriterEvents, MetaFromAnotherStreamAtItsStart) {
    FILE* other = std::tmpfile();
    ASSERT_NE(other, nullptr);
    std::fputs("xxHello", other);
    std::rewind(other);
    expectcases(
        {{"region inside the stream", [&](MidiWriter& w) { w.writefilemeta(1, other, 2, 5); },
          "00 FF 01 05 48 65 6C 6C 6F  00 FF 2F 00"}});
    EXPECT_EQ(std::ftell(other), 0);
    std::fclose(other);
}

// A stream that cannot tell its position (a pipe) holds no region: the event is written empty.
TEST(WriterEvents, MetaFromAStreamWithoutPositionsIsEmpty) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "Hello", 5), 5);
    close(fds[1]);
    FILE* other = fdopen(fds[0], "r");
    ASSERT_NE(other, nullptr);
    expectcases({{"a pipe", [&](MidiWriter& w) { w.writefilemeta(1, other, 0, 5); },
                  "00 FF 01 00  00 FF 2F 00"}});
    std::fclose(other);
}

TEST(WriterEvents, SystemMessages) {
    // The song position goes out low half first: 300 is 2 * 128 + 44, hence 2C 02.
    expectcases({
        {"song position", [](MidiWriter& w) { w.writesongposition(300); },
         "00 F2 2C 02  00 FF 2F 00"},
        {"song select", [](MidiWriter& w) { w.writesongselect(5); }, "00 F3 05  00 FF 2F 00"},
        {"single bytes, each with its status",
         [](MidiWriter& w) {
             w.writetunerequest();
             w.writeclock();
             w.writeclock();
             w.writestart();
             w.writecontinue();
             w.writestop();
             w.writeactivesensing();
         },
         "00 F6 00 F8 00 F8 00 FA 00 FB 00 FC 00 FE  00 FF 2F 00"},
    });
}

// ---- failed checks ---------------------------------------------------------------------------

TEST(WriterDeath, ChannelOutsideSixteenStopsTheRun) {
    // The pattern is shared by the four calls, so notes, a controller shortcut and pitch bend must
    // all end in the same check. The values include the nearest ones outside the range, -1 and 16.
    const char* diagnostic = "Assertion failed: channel >= 0 && channel < 16, file "
                             "\\.\\.\\\\MIDI\\\\TOBRIN, line [0-9]+\nAbnormal program termination";
    EXPECT_EXIT(deadtrack([](MidiWriter& w) { w.writenoteon(16, 60, 100); }),
                testing::ExitedWithCode(3), diagnostic);
    EXPECT_EXIT(deadtrack([](MidiWriter& w) { w.writenoteoff(-1, 60, 0); }),
                testing::ExitedWithCode(3), diagnostic);
    EXPECT_EXIT(deadtrack([](MidiWriter& w) { w.writevolume(16, 100); }),
                testing::ExitedWithCode(3), diagnostic);
    EXPECT_EXIT(deadtrack([](MidiWriter& w) { w.writepitchbend(100, 0); }),
                testing::ExitedWithCode(3), diagnostic);
}

TEST(WriterDeath, DenominatorThatIsNoPowerOfTwoUpTo256StopsTheRun) {
    // Covers zero, negative numbers, numbers between two powers and 512, a power of two just above
    // the limit. The two extremes of int16_t show that the search for the exponent ends for them
    // as well.
    for (int16_t denominator : {12, 0, -4, 3, 512, 32767, -32768}) {
        EXPECT_EXIT(
            deadtrack([denominator](MidiWriter& w) { w.writetimesig(4, denominator, 24, 8); }),
            testing::ExitedWithCode(3),
            "Assertion failed: \\(1 << log2denom\\) == denom, file \\.\\.\\\\MIDI\\\\TOBRIN")
            << denominator;
    }
}

TEST(WriterDeath, StatusBelow80hStopsTheRun) {
    // 7F is the largest value without the high bit, which is what marks a status byte in MIDI.
    EXPECT_EXIT(deadtrack([](MidiWriter& w) { w.writestatus(0x7F); }), testing::ExitedWithCode(3),
                "Assertion failed: code >= 0x80, file \\.\\.\\\\MIDI\\\\TOBRIN");
}

// ---- write errors ----------------------------------------------------------------------------

TEST(WriterFinish, CompletesTheFileAndTellsWhetherItWasWritten) {
    TempDir dir;
    std::string name = dir.file("one.mid");
    {
        MidiWriter writer(name.c_str());
        writer.writeheader(1, 0, 96);
        writer.begintrack();
        writer.writenoteon(0, 60, 100);
        // Called with the track still open and the count still 0 in the header, so finish has to
        // end the track and patch both fields before it closes the stream.
        EXPECT_EQ(writer.finish(), 1);
        EXPECT_EQ(writer.isopen(), nullptr);
        // The file is complete now; destruction adds nothing.
        EXPECT_EQ(testutil::hexstring(testutil::readfile(name)),
                  "4D 54 68 64 00 00 00 06 00 01 00 01 00 60 "
                  "4D 54 72 6B 00 00 00 08 00 90 3C 64 00 FF 2F 00");
    }
    // Read again after destruction: 14 + 8 + 8 = 30 bytes, so no second end of track was added.
    EXPECT_EQ(testutil::readfile(name).size(), 30u);

    // This writer is not a recorder, so its report goes to stderr and has to be captured there.
    testing::internal::CaptureStderr();
    // On Linux this device opens normally and refuses writes as a full disk would, so the failure
    // appears when bytes are sent out and not on opening.
    MidiWriter full("/dev/full");
    full.writeheader(1, 0, 96);
    full.begintrack();
    EXPECT_EQ(full.finish(), 0);
    EXPECT_EQ(full.finish(), 0); // once finished, it stays so and reports nothing more
    // Captured after both calls to finish, so the single line shows that the second one was
    // silent.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: write error (maybe disk full)\n");
}

// A writer on a stream it is handed writes the file from the stream's start, keeps the name it
// is given only as its name, and leaves the stream open for the caller.
TEST(WriterFinish, AHandedInStreamIsWrittenFromItsStartAndLeftOpen) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // The old text is shorter than the 30 bytes of the file, so writing from offset 0 covers it
    // completely. Writing from where the stream stands would leave the text in front of the
    // header.
    ASSERT_GE(std::fputs("left over", stream), 0); // the stream stands at 9
    {
        MidiWriter writer("shown.mid", stream);
        EXPECT_EQ(writer.isopen(), stream);
        EXPECT_STREQ(writer.filename(), "shown.mid");
        writer.writeheader(1, 0, 96);
        writer.begintrack();
        writer.writenoteon(0, 60, 100);
        EXPECT_EQ(writer.finish(), 1);
    }
    ASSERT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
    // Larger than the 30 bytes expected, so anything extra after the end of the track would be
    // read and would fail the comparison.
    Bytes written(64);
    written.resize(std::fread(written.data(), 1, written.size(), stream));
    EXPECT_EQ(testutil::hexstring(written), "4D 54 68 64 00 00 00 06 00 01 00 01 00 60 "
                                            "4D 54 72 6B 00 00 00 08 00 90 3C 64 00 FF 2F 00");
    std::fclose(stream);
}

TEST(WriterErrors, FullDiskIsReportedAndTheWriterGoesOn) {
    RecordingWriter writer("/dev/full");
    ASSERT_NE(writer.isopen(), nullptr);
    writer.writeheader(1, 0, 96);
    writer.begintrack();
    // The first note takes 4 bytes and the other 399 take 3, 1201 in all, more than the window
    // holds, so the writer has to send bytes out during the loop and not just at the end.
    for (int i = 0; i < 400; ++i) {
        writer.addtime(1);
        writer.writenoteon(0, 60, 100);
    }
    writer.endtrack();
    // Closed by hand so that failures on the last flush are still recorded.
    writer.close();
    // At least one report is required, and each must have the one text; how many there are is left
    // open.
    EXPECT_FALSE(writer.errors.empty());
    for (const std::string& e : writer.errors) EXPECT_EQ(e, "write error (maybe disk full)");
    // The failure can still be asked for after the stream is closed.
    EXPECT_NE(writer.writefailed(), 0);
    // The writer kept counting as if the bytes had gone out.
    EXPECT_EQ(writer.midilength(), 14 + 8 + 4 + 399 * 3 + 4);
}

// The writer where 2 GiB of events would leave it (the stream's length set near the largest
// position a file can hold, so that the file written is sparse): the first event that would pass
// that position is a write error, reported once however many events follow, and finish() tells
// that the file was not written; the header and the track's length are patched all the same.
TEST(WriterErrors, AFileThatWouldPassTwoGibibytesIsAWriteError) {
    TempDir dir;
    const std::string path = dir.file("far.mid");
    RecordingWriter writer(path);
    writer.writeheader(1, 0, 96);
    writer.begintrack();
    constexpr int32_t FAR = INT32_MAX - 10;
    // Must come before the seek, which refuses a position beyond the stream's length.
    writer.length_ = FAR;
    writer.seek(FAR);
    writer.addtime(1);
    // The two notes take 4 + 3 = 7 bytes from FAR and end three bytes below INT32_MAX, so both
    // still fit and no error may have been reported yet.
    writer.writenoteon(0, 60, 100); // 01 90 3C 64
    writer.addtime(1);
    writer.writenoteon(0, 62, 100); // 01 3E 64, running status
    EXPECT_TRUE(writer.errors.empty());
    for (int i = 0; i < 1000; ++i) {
        writer.addtime(1);
        writer.writenoteon(0, 64, 100);
    }
    EXPECT_EQ(writer.errors, std::vector<std::string>{"write error (maybe disk full)"});
    // The result tells of the earlier failure although finish can still patch the header and the
    // length. The report count on the next line shows that finishing adds no second error.
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(writer.errors.size(), 1u);
    EXPECT_TRUE(writer.warnings.empty());
    // The file is read with positioned reads of its two interesting ends, because reading it whole
    // would mean loading about 2 GiB of mostly empty space.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Zeroed, so that bytes left out by a short read do not match the expected ones by chance.
    uint8_t head[22] = {}, tail[7] = {};
    EXPECT_EQ(::pread(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
    EXPECT_EQ(::pread(fd, tail, sizeof tail, FAR), static_cast<ssize_t>(sizeof tail));
    ::close(fd);
    // One track, whose length runs to where the writer stood: the largest position less the
    // header (14 bytes) and the track's own (8).
    EXPECT_EQ(Bytes(head, head + sizeof head),
              hex("4D 54 68 64 00 00 00 06 00 01 00 01 00 60 4D 54 72 6B 7F FF FF E9"));
    // The events written before the limit must be intact at FAR; the failure further on may not
    // damage them.
    EXPECT_EQ(Bytes(tail, tail + sizeof tail), hex("01 90 3C 64 01 3E 64"));
}

struct CheckFailed {
    std::string text;
};

// Runs `write` with failed checks thrown back here, as a failure of the test.
void withoutfailedchecks(const std::function<void()>& write) {
    tobrin::setcheckhandler([](const char* text, const char*, int) { throw CheckFailed{text}; });
    try {
        write();
    } catch (const CheckFailed& failed) {
        ADD_FAILURE() << "a check failed: " << failed.text;
    }
    tobrin::setcheckhandler(nullptr);
}

// A track begun where the largest position leaves no room for its chunk header: the header is
// refused with the write error, and the end of the track, which has no length field to patch,
// fails no check (the writer stands where 2 GiB of writes would leave it, as above).
TEST(WriterErrors, ATrackWhoseHeaderWouldPassTwoGibibytesFailsNoCheck) {
    TempDir dir;
    const std::string path = dir.file("far.mid");
    // A writer whose check failed is left as it stands: its destructor would meet the check
    // again.
    auto* writer = new RecordingWriter(path);
    withoutfailedchecks([&] {
        writer->writeheader(1, 0, 96);
        writer->begintrack();
        constexpr int32_t FAR = INT32_MAX - 4;
        writer->length_ = FAR;
        writer->seek(FAR);
        writer->endtrack(); // its end of track fills the file to the largest position
        EXPECT_TRUE(writer->errors.empty());
        writer->begintrack();
        writer->writenoteon(0, 60, 100);
        EXPECT_EQ(writer->finish(), 0);
        EXPECT_EQ(writer->errors, std::vector<std::string>{"write error (maybe disk full)"});
        EXPECT_EQ(writer->midilength(), INT32_MAX);
        delete writer;
    });
}

// A length limit set by the writer's owner ends the file there: a file of exactly the limit is
// written whole, byte for byte what an unlimited writer writes; with any lower limit, wherever
// it falls (inside the header chunk, a track's header, an event, the end of track), the
// writer holds no more than the limit, fails without a report of its own and no check fails.
TEST(WriterErrors, ALengthLimitEndsTheFileThereWithoutAReport) {
    auto writefile = [](const std::string& path, int32_t limit) {
        RecordingWriter writer(path);
        if (limit > 0) writer.setlengthlimit(limit);
        writer.writeheader(1, 0, 96);
        for (int t = 0; t < 2; ++t) {
            writer.begintrack();
            for (int i = 0; i < 600; ++i) { // past the first window of 1024 bytes
                writer.addtime(i % 3 == 0 ? 200 : 1);
                writer.writenoteon(static_cast<int16_t>(t), static_cast<int16_t>(40 + i % 40), 90);
            }
            const uint8_t text[] = {'l', 'i', 'm', 'i', 't'};
            writer.writemeta(1, sizeof text, text);
        }
        const int finished = writer.finish();
        EXPECT_TRUE(writer.errors.empty());
        EXPECT_EQ(writer.lengthpassed(), finished == 0);
        return finished;
    };
    TempDir dir;
    const std::string whole = dir.file("whole.mid");
    EXPECT_EQ(writefile(whole, 0), 1);
    const Bytes expected = testutil::readfile(whole);
    const auto size = static_cast<int32_t>(expected.size());
    withoutfailedchecks([&] {
        EXPECT_EQ(writefile(dir.file("exact.mid"), size), 1);
        EXPECT_EQ(testutil::readfile(dir.file("exact.mid")), expected);
        for (int32_t limit : {size - 1, size - 3, size / 2, 1030, 1024, 30, 20, 16, 10, 1}) {
            const std::string path = dir.file("cut.mid");
            EXPECT_EQ(writefile(path, limit), 0) << "limit " << limit;
            EXPECT_LE(testutil::readfile(path).size(), static_cast<size_t>(limit))
                << "limit " << limit;
        }
    });
}

TEST(WriterErrors, UncreatableFileGivesNoStream) {
    TempDir dir;
    MidiWriter writer(dir.file("missing/folder/x.mid").c_str());
    EXPECT_EQ(writer.isopen(), nullptr);
    writer.writeheader(1, 0, 96);
    writer.begintrack();
    writer.writenoteon(0, 60, 100);
    // Its window is the object's own 16 bytes; a block longer than that goes through it in
    // pieces of 16 and nothing past them is touched (a stray byte there would be the flag of
    // an owned buffer, and the close would free what was never allocated).
    EXPECT_EQ(writer.buffersize(), 16);
    uint8_t block[40];
    for (uint8_t& b : block) b = 0x55;
    writer.writebytes(sizeof block, block);
    writer.close();
    EXPECT_EQ(writer.writefailed(), 0);
}

} // namespace
