// System exclusive messages: measuring, matching against the stored messages, writing from
// memory and from another stream, the reset writers, and the raw-event writers.
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::hex;
using testutil::TempDir;

namespace {

using Events = std::function<void(MidiWriter&)>;

// The bytes of a one-track file's track after its chunk header, end of track included.
Bytes trackof(const Events& events) {
    // The folder outlives the writer and the read below, as it is declared first and removed last.
    TempDir dir;
    const std::string path = dir.file("t.mid");
    {
        // The inner block ends the writer's life before the file is read back. No call here ends
        // the track, yet the expected bytes finish with FF 2F 00, so the tests depend on the
        // destructor to write that event and complete the file.
        MidiWriter writer(path.c_str());
        writer.writeheader(0, 1, 96);
        writer.begintrack();
        events(writer);
    }
    const Bytes file = testutil::readfile(path);
    // 22 is the 14-byte header chunk plus the 8-byte header of the track chunk. A shorter file
    // gives no bytes, so the caller's comparison fails instead of this code reading past the end.
    if (file.size() < 22) return {};
    // The chunk length is big-endian at offsets 18 to 21, just after the four letters of the chunk
    // type.
    const uint32_t length = (uint32_t(file[18]) << 24) | (uint32_t(file[19]) << 16) |
                            (uint32_t(file[20]) << 8) | file[21];
    // A wrong length is reported without stopping, so the caller still compares the bytes.
    EXPECT_EQ(length, file.size() - 22) << "track length field";
    return Bytes(file.begin() + 22, file.end());
}

std::string tracktext(const Events& events) {
    return testutil::hexstring(trackof(events));
}

// Parsing and printing again gives the expected text the spacing of tracktext, so the double
// blanks that set events apart in the tables don't count as differences.
std::string text(const char* bytes) {
    return testutil::hexstring(hex(bytes));
}

// A temporary stream holding the given bytes, positioned at `at`.
class OtherStream {
  public:
    explicit OtherStream(const Bytes& bytes, long at = 0) : stream_(std::tmpfile()) {
        // Throwing in the constructor means the destructor never runs, so fclose is not called on
        // a null stream.
        if (!stream_) throw std::runtime_error("tmpfile failed");
        std::fwrite(bytes.data(), 1, bytes.size(), stream_);
        // Besides setting the start position, this seek is what C requires between writing to an
        // update stream and reading from it.
        std::fseek(stream_, at, SEEK_SET);
    }
    // Closing a tmpfile stream also deletes its file.
    ~OtherStream() { std::fclose(stream_); }
    // A copy would close the same stream twice.
    OtherStream(const OtherStream&) = delete;
    OtherStream& operator=(const OtherStream&) = delete;
    FILE* get() const { return stream_; }
    long position() const { return std::ftell(stream_); }

  private:
    FILE* stream_;
};

// ---- measuring -------------------------------------------------------------------------------

TEST(SysexLength, CountsThroughTheFirstF7) {
    // The expected length counts the closing F7 but not a leading F0, while count does include the
    // F0: four bytes F0 41 10 42 give 3.
    struct Case {
        int16_t count;
        const char* bytes;
        int16_t length;
    };
    const Case cases[] = {
        {0, "7E 7F 09 01 F7 99", 5}, // no limit: up to F7
        {0, "F0 7E 7F 09 01 F7", 5}, // a leading F0 is not counted
        {6, "41 F7 00 00 00 00", 2}, // the first F7 ends it
        {3, "41 10 42", 3},          // no F7: the count
        {4, "F0 41 10 42", 3},       // no F7: the count less the F0
        {1, "F0", 0},                // nothing after the F0
        {2, "F7 00", 1},             //
        {-1, "41 F7", 0},            // a negative count gives nothing
    };
    for (const Case& c : cases) {
        const Bytes bytes = hex(c.bytes);
        EXPECT_EQ(sysexlength(c.count, bytes.data()), c.length) << c.bytes << " / " << c.count;
    }
}

TEST(FileSysexLength, CountsInTheStreamAndRestoresItsPosition) {
    struct Case {
        const char* bytes;
        int32_t pos;
        int32_t count;
        int32_t length;
    };
    // The length can exceed the count by one, since the byte after the count is looked at: 41 10
    // 42 with count 3 gives 4 when F7 follows and 3 when 43 does. When the stream ends first, the
    // count is returned as it is, 10 for three bytes present.
    const Case cases[] = {
        {"00 F0 7E 7F 09 01 F7", 1, 6, 5}, // skips the F0
        {"7E 7F 09 01 F7", 0, 5, 5},       //
        {"41 F7 00 00", 0, 4, 2},          // the first F7 ends it
        {"41 10 42 F7", 0, 3, 4},          // an F7 right after the count still ends it
        {"41 10 42 43 F7", 0, 3, 3},       // anything else after the count: the count
        {"41 10 42", 0, 10, 10},           // the end of the stream: the count
    };
    for (const Case& c : cases) {
        // The stream stands at 2 while the cases measure from 0 or 1, so the function has to seek
        // away and come back.
        OtherStream other(hex(c.bytes), 2);
        EXPECT_EQ(filesysexlength(other.get(), c.pos, c.count), c.length) << c.bytes;
        EXPECT_EQ(other.position(), 2);
    }
}

// ---- matching --------------------------------------------------------------------------------

TEST(SysexMatch, StoredMessagesAndDeviceNumbers) {
    struct Case {
        const uint8_t* pattern;
        const char* data;
        uint16_t length;
        int match;
    };
    // Data is given without its F0. In the GS and XG messages the second byte is a device number,
    // so 13h matches although the stored message is written with 10h. In the GM message that byte
    // must be 7Fh itself.
    const Case cases[] = {
        {sysexgsreset, "41 10 42 12 40 00 7F 00 41 F7", 10, 1},
        {sysexgsreset, "41 15 42 12 40 00 7F 00 41 F7", 10, 1},    // device 15h
        {sysexgsreset, "41 1F 42 12 40 00 7F 00 41 F7", 10, 1},    // device 1Fh
        {sysexgsreset, "41 20 42 12 40 00 7F 00 41 F7", 10, 0},    // 20h is no device number
        {sysexgsreset, "41 10 42 12 40 00 7F 00 41 F7 00", 11, 0}, // a byte after the F7
        {sysexgsreset, "41 10 42 12 40 00 7F 7F 42 F7", 10, 0},    // that is GS exit
        {sysexgsexit, "41 10 42 12 40 00 7F 7F 42 F7", 10, 1},
        {sysexxgon, "43 13 4C 00 00 7E 00 F7", 8, 1},
        {sysexgmon, "7E 7F 09 01 F7", 5, 1},
        {sysexgmon, "7E 7F 09", 3, 1},       // agrees as far as it goes
        {sysexgmon, "7E 10 09 01 F7", 5, 0}, // 7Fh there is compared exactly
        {sysexgmon, "", 0, 1},               // empty data matches anything
        {sysexxgon, "", 0, 1},
    };
    for (const Case& c : cases) {
        // Empty text gives an empty vector, whose data pointer may be null, so a length of 0 must
        // be settled without reading a byte.
        const Bytes data = hex(c.data);
        EXPECT_EQ(sysexmatch(c.pattern, data.data(), c.length), c.match) << c.data;
    }
    // A pattern given with its F0 is matched from the byte after it.
    const Bytes pattern = hex("F0 7E 7F 09 01 F7");
    const Bytes data = hex("7E 7F 09 01 F7");
    EXPECT_EQ(sysexmatch(pattern.data(), data.data(), 5), 1);
}

// ---- writing ---------------------------------------------------------------------------------

TEST(WriteSysex, MessagesFromMemoryAlwaysEndWithF7) {
    struct Case {
        int16_t length;
        const char* bytes;
        const char* event;
    };
    // The length byte in the event counts the F7 even where it had to be added: three bytes 41 10
    // 42 become F0 04 and four bytes. A lone F0 or a lone F7 both leave just the F7, with length
    // 1.
    const Case cases[] = {
        {0, "7E 7F 09 01 F7", "F0 05 7E 7F 09 01 F7"},
        {0, "F0 7E 7F 09 01 F7", "F0 05 7E 7F 09 01 F7"},
        {3, "41 10 42", "F0 04 41 10 42 F7"},
        {6, "41 F7 00 00 00 00", "F0 02 41 F7"},
        {1, "F0", "F0 01 F7"},
        {0, "F7", "F0 01 F7"},
    };
    for (const Case& c : cases) {
        const Bytes bytes = hex(c.bytes);
        EXPECT_EQ(tracktext([&](MidiWriter& w) {
                      // The pending 3 must appear as the delta of the message, and the 00 before
                      // the end of track shows that it was used up.
                      w.addtime(3);
                      w.writesysex(c.length, bytes.data());
                  }),
                  text((std::string("03 ") + c.event + " 00 FF 2F 00").c_str()))
            << c.bytes;
    }
}

TEST(WriteSysex, LongMessageHasATwoByteLength) {
    Bytes message(200, 0x11);
    // Length 0 sets no limit, so the message needs its own F7 to stop the scan inside the vector.
    message.back() = 0xF7;
    const Bytes track = trackof([&](MidiWriter& w) { w.writesysex(0, message.data()); });
    // 200 is 1 * 128 + 72, so the variable-length number is 81 48: the high bit of the first byte
    // says that another follows.
    Bytes expected = hex("00 F0 81 48");
    expected.insert(expected.end(), message.begin(), message.end());
    for (uint8_t b : hex("00 FF 2F 00")) expected.push_back(b);
    EXPECT_EQ(track, expected);
}

TEST(WriteSysex, ResetMessages) {
    const std::pair<void (MidiWriter::*)(), const char*> cases[] = {
        {&MidiWriter::writegmon, "F0 05 7E 7F 09 01 F7"},
        {&MidiWriter::writexgon, "F0 08 43 10 4C 00 00 7E 00 F7"},
        {&MidiWriter::writegsreset, "F0 0A 41 10 42 12 40 00 7F 00 41 F7"},
        {&MidiWriter::writegsexit, "F0 0A 41 10 42 12 40 00 7F 7F 42 F7"},
    };
    for (const auto& [writer, event] : cases) {
        // The init capture is needed because C++17 lambdas can't capture a structured binding by
        // name.
        EXPECT_EQ(tracktext([w = writer](MidiWriter& m) {
                      m.addtime(1);
                      (m.*w)();
                  }),
                  text((std::string("01 ") + event + " 00 FF 2F 00").c_str()));
    }
}

TEST(WriteFileSysex, MessagesFromAnotherStream) {
    struct Case {
        const char* what;
        const char* stream;
        int32_t pos;
        int32_t length;
        const char* track;
    };
    // A length beyond the stream is cut to what is there: of F0 41 10 42 with length 50, three
    // bytes follow the F0, and the added F7 makes the written length 4.
    const Case cases[] = {
        {"leading F0", "F0 7E 7F 09 01 F7", 0, 6, "00 F0 05 7E 7F 09 01 F7  00 FF 2F 00"},
        {"without F0", "99 41 10 42 F7", 1, 4, "00 F0 04 41 10 42 F7  00 FF 2F 00"},
        {"no F7: one is added", "41 10 42 43", 0, 3, "00 F0 04 41 10 42 F7  00 FF 2F 00"},
        {"the first F7 ends it", "41 F7 00 00", 0, 4, "00 F0 02 41 F7  00 FF 2F 00"},
        {"past the end: the length counts the bytes present", "F0 41 10 42", 0, 50,
         "00 F0 04 41 10 42 F7  00 FF 2F 00"},
        {"past the end, F7 present", "41 10 F7", 0, 50, "00 F0 03 41 10 F7  00 FF 2F 00"},
        {"only an F0", "F0", 0, 1, "00 F0 01 F7  00 FF 2F 00"},
        {"at the end of the stream: nothing, the delta stays pending", "41 F7", 2, 5,
         "00 FF 2F 00"},
    };
    for (const Case& c : cases) {
        // Position 1 must survive the call whether the message is read from 0, 1 or 2.
        OtherStream other(hex(c.stream), 1);
        EXPECT_EQ(tracktext([&](MidiWriter& w) { w.writefilesysex(other.get(), c.pos, c.length); }),
                  text(c.track))
            << c.what;
        EXPECT_EQ(other.position(), 1) << c.what;
    }
    // A null stream writes no event, and the 6 stays pending until the end of track takes it.
    EXPECT_EQ(tracktext([](MidiWriter& w) {
                  w.addtime(6);
                  w.writefilesysex(nullptr, 0, 4);
              }),
              text("06 FF 2F 00"));
}

TEST(WriteFileSysex, NothingAtTheEndOfTheStreamKeepsTheDeltaForTheNextEvent) {
    // Position 3 is just past the three bytes, so there is nothing to read, not even an F7 to
    // close a message.
    OtherStream other(hex("F0 41 F7"));
    EXPECT_EQ(tracktext([&](MidiWriter& w) {
                  w.addtime(5);
                  w.writefilesysex(other.get(), 3, 4);
                  // The clock takes over the delta of 5. Had the empty call used it up, F8 would
                  // stand at 00.
                  w.writeclock();
              }),
              text("05 F8  00 FF 2F 00"));
}

// ---- raw events ------------------------------------------------------------------------------

TEST(WriteEvent, RawEventsFromMemory) {
    struct Case {
        const char* what;
        int16_t status;
        int16_t length;
        const char* bytes;
        const char* track;
    };
    // A raw 2F 00 writes nothing itself, so the track ends once, with the delta of 7 on that end,
    // instead of twice. The filter needs exactly that form: 2F 01 00 is three bytes long and goes
    // through.
    const Case cases[] = {
        {"meta event", 0xFF, 3, "03 01 41", "07 FF 03 01 41  00 FF 2F 00"},
        {"end of track is left to endtrack, delta and all", 0xFF, 2, "2F 00", "07 FF 2F 00"},
        {"a longer 2F event is copied", 0xFF, 3, "2F 01 00", "07 FF 2F 01 00  00 FF 2F 00"},
        {"channel message", 0x93, 2, "3C 64", "07 93 3C 64  00 FF 2F 00"},
        {"system exclusive goes to writesysex", 0xF0, 3, "41 10 42",
         "07 F0 04 41 10 42 F7  00 FF 2F 00"},
        {"no data", 0xF8, 0, "", "07 F8  00 FF 2F 00"},
    };
    for (const Case& c : cases) {
        const Bytes bytes = hex(c.bytes);
        EXPECT_EQ(tracktext([&](MidiWriter& w) {
                      w.addtime(7);
                      // The event without data passes a null pointer, so length 0 must mean that
                      // it is not read.
                      w.writeevent(c.status, c.length, bytes.empty() ? nullptr : bytes.data());
                  }),
                  text(c.track))
            << c.what;
    }
}

TEST(WriteEvent, RawNotesFollowRunningStatus) {
    const Bytes note = hex("3C 64");
    EXPECT_EQ(tracktext([&](MidiWriter& w) {
                  w.writenoteon(0, 60, 100);
                  // The typed note has already set status 90, and 60 and 100 are 3C and 64, so the
                  // same raw note goes out as its two data bytes after the delta, without the
                  // status.
                  w.writeevent(0x90, 2, note.data());
              }),
              text("00 90 3C 64  00 3C 64  00 FF 2F 00"));
}

TEST(WriteFileEvent, RawEventsFromAnotherStream) {
    struct Case {
        const char* what;
        int16_t status;
        const char* stream;
        int32_t pos;
        int32_t length;
        const char* track;
    };
    // Cut meta and escape events get a new length: 03 0A 41 42 announces ten bytes but has two, so
    // 02 is written. A complete event keeps its length field as read, 80 02 included. A cut
    // channel message is dropped whole, since a reader would take the following delta for its
    // missing data byte. Unlike writeevent, a raw 2F 00 is copied here, and the track then holds
    // two end-of-track events.
    const Case cases[] = {
        {"meta event copied byte for byte", 0xFF, "03 05 48 65 6C 6C 6F", 0, 7,
         "02 FF 03 05 48 65 6C 6C 6F  00 FF 2F 00"},
        {"a wide length field stays as it is", 0xFF, "01 80 02 41 42", 0, 5,
         "02 FF 01 80 02 41 42  00 FF 2F 00"},
        {"no end-of-track filter", 0xFF, "2F 00", 0, 2, "02 FF 2F 00  00 FF 2F 00"},
        {"channel message", 0xC2, "99 07", 1, 1, "02 C2 07  00 FF 2F 00"},
        {"system exclusive goes to writefilesysex", 0xF0, "41 10 42 F7", 0, 4,
         "02 F0 04 41 10 42 F7  00 FF 2F 00"},
        {"meta cut short: its length counts the bytes present", 0xFF, "03 0A 41 42", 0, 12,
         "02 FF 03 02 41 42  00 FF 2F 00"},
        {"meta cut inside its length field", 0xFF, "03 81", 0, 5, "02 FF 03 00  00 FF 2F 00"},
        {"escape event cut short", 0xF7, "05 41 42", 0, 6, "02 F7 02 41 42  00 FF 2F 00"},
        {"channel message cut short is left out", 0x90, "3C", 0, 2, "02 FF 2F 00"},
        {"meta with nothing present: nothing, the delta stays pending", 0xFF, "03 01 41", 3, 3,
         "02 FF 2F 00"},
    };
    for (const Case& c : cases) {
        OtherStream other(hex(c.stream), 1);
        EXPECT_EQ(tracktext([&](MidiWriter& w) {
                      w.addtime(2);
                      w.writefileevent(c.status, other.get(), c.pos, c.length);
                  }),
                  text(c.track))
            << c.what;
        // The position is restored also in the cases where nothing is written.
        EXPECT_EQ(other.position(), 1) << c.what;
    }
}

TEST(WriteEventDeath, StatusBelow80hStopsTheRun) {
    const Bytes data = hex("3C 64");
    // The statement runs in a child process, so exit status 3 ends that process and not the test
    // program. The text is a regular expression looked for in the error stream, hence the escaped
    // dots and backslashes. Writing to /dev/null leaves no file to remove when the run stops
    // halfway.
    EXPECT_EXIT(
        {
            MidiWriter writer("/dev/null");
            writer.writeheader(0, 1, 96);
            writer.begintrack();
            writer.writeevent(0x3C, 2, data.data());
        },
        testing::ExitedWithCode(3),
        "Assertion failed: code >= 0x80, file \\.\\.\\\\MIDI\\\\TOBRIN");
}

} // namespace
