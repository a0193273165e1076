// The reader's byte-level input, its construction, and the walk over header and track chunks.
#include "midicheck.h"
#include "readerlog.h"
#include "smfbytes.h"
#include "testutil.h"

#include <gtest/gtest.h>

using testutil::Bytes;
using testutil::concat;
using testutil::hex;
using testutil::MemoryInput;
using testutil::mthd;
using testutil::mtrk;
using testutil::ReaderLog;
using testutil::smf;
using Lines = std::vector<std::string>;

namespace {

// ---- byte-level input -----------------------------------------------------------------------

TEST(ReaderInput, ReadVarlen) {
    struct Case {
        const char* bytes;
        uint32_t value;
        int size;
    };
    // Each byte gives its low 7 bits, and a set top bit asks for another byte. So 81 00 is 1 * 128
    // + 0 = 0x80, and 81 80 80 00 is 1 shifted left by 21 bits, 0x200000. In the last row the 00
    // stays unread, because the quantity stops after four bytes.
    const Case cases[] = {
        {"00", 0, 1},
        {"7F", 0x7F, 1},
        {"81 00", 0x80, 2},
        {"81 80 80 00", 0x200000, 4},
        {"FF FF FF 7F", 0x0FFFFFFF, 4},
        // A fourth byte with its top bit set still ends the quantity.
        {"81 81 81 81 00", 0x204081, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        MemoryInput input(hex(c.bytes));
        ReaderLog reader(input.stream());
        EXPECT_EQ(reader.readvarlen(), c.value);
        // The byte count is checked apart from the position, as the two are separate fields that
        // must agree when reading starts at 0.
        EXPECT_EQ(reader.varlenbytes_, c.size);
        EXPECT_EQ(reader.position_, c.size);
        EXPECT_FALSE(reader.abort_);
        EXPECT_TRUE(reader.log.empty());
    }
}

TEST(ReaderInput, VarlenCutOffReportsOnce) {
    // 81 has its top bit set and so promises a second byte that is not there. The result is 0, not
    // the partial value 1, and both stop flags are set after a single report.
    MemoryInput input(hex("81"));
    ReaderLog reader(input.stream());
    EXPECT_EQ(reader.readvarlen(), 0u);
    EXPECT_TRUE(reader.abort_);
    EXPECT_TRUE(reader.stoptrack_);
    EXPECT_EQ(reader.log, Lines{"error: unexpected end of file"});
}

TEST(ReaderInput, FixedWidthReads) {
    MemoryInput input(hex("12 34  56 78 9A  FF FF FF FF  AB"));
    ReaderLog reader(input.stream());
    EXPECT_EQ(reader.read16(), 0x1234);
    EXPECT_EQ(reader.read24(), 0x56789A);
    // The 32-bit result is signed, so FF FF FF FF reads as -1, the same value that readbyte()
    // gives at the end of the data.
    EXPECT_EQ(reader.read32(), -1);
    EXPECT_EQ(reader.read16(), 0); // one byte left: nothing read
    // 2 + 3 + 4 = 9 bytes are consumed. The failed read16() must leave the position alone, or the
    // readbyte() that follows would miss AB.
    EXPECT_EQ(reader.position_, 9);
    EXPECT_EQ(reader.readbyte(), 0xAB);
    EXPECT_EQ(reader.readbyte(), -1);
    // One report belongs to the read16() that had a single byte left, the other to the readbyte()
    // at the very end.
    EXPECT_EQ(reader.log,
              (Lines{"error: unexpected end of file", "error: unexpected end of file"}));
}

TEST(ReaderInput, SkipSeekAndEmptyReads) {
    MemoryInput input(Bytes(100, 0x55));
    ReaderLog reader(input.stream());
    reader.seek(10);
    // 10 + 91 = 101 is one more than the 100 bytes there are. A refused skip returns 0, leaves the
    // position at 10 and reports nothing.
    EXPECT_EQ(reader.skip(91), 0); // past the end: refused
    EXPECT_EQ(reader.skip(-1), 0);
    EXPECT_EQ(reader.skip(INT32_MAX), 0); // position + n does not overflow
    EXPECT_EQ(reader.position_, 10);
    EXPECT_EQ(reader.skip(90), 1); // exactly to the end
    EXPECT_EQ(reader.position_, 100);
    // A negative target is ignored: the position stays where the last successful skip put it.
    reader.seek(-1);
    EXPECT_EQ(reader.position_, 100);
    reader.seek(5);
    reader.readbytes(0);
    EXPECT_EQ(reader.position_, 5);
    EXPECT_TRUE(reader.log.empty());
}

TEST(ReaderInput, ItemLargerThanTheWindowIsNotRead) {
    MemoryInput input(Bytes(3000, 0));
    ReaderLog reader(input.stream(), MidiFile::READWINDOW);
    // The stream holds 3000 bytes, so it is the size of the window that refuses 2000, not the end
    // of the data.
    EXPECT_EQ(reader.readbytes(2000), nullptr);
    EXPECT_EQ(reader.position_, 0);
    // An oversized item is only a warning. The read may go on, unlike after an unexpected end of
    // file, which sets abort_.
    EXPECT_FALSE(reader.abort_);
    EXPECT_EQ(reader.log, Lines{"warning: midi event larger than internal bufsize ignored"});
    // A request for 1024 bytes still succeeds afterwards, so the refusal has not spoiled the
    // window.
    EXPECT_NE(reader.peek(1024), nullptr);
}

TEST(ReaderInput, SetChannelChecksItsRange) {
    MemoryInput input(Bytes{});
    ReaderLog reader(input.stream());
    // -1 is inside the accepted range; it is the value channel_ has after open().
    reader.setchannel(-1);
    reader.setchannel(15);
    EXPECT_EQ(reader.channel_, 15);
    // EXPECT_EXIT runs the statement in a child process and matches the pattern against its
    // stderr, so the failing call does not end the test program. The doubled escapes leave a
    // regular expression for a path with literal dots and backslashes.
    EXPECT_EXIT(reader.setchannel(16), testing::ExitedWithCode(tobrin::CHECK_EXIT_STATUS),
                "Assertion failed: channel >= -1 && channel <= 15, file \\.\\.\\\\MIDI\\\\TOBRIN");
    EXPECT_EXIT(reader.setchannel(-2), testing::ExitedWithCode(tobrin::CHECK_EXIT_STATUS),
                "channel >= -1 && channel <= 15");
}

// ---- construction and the whole read --------------------------------------------------------

TEST(Reader, MissingFileReadsNothing) {
    testutil::TempDir dir;
    // The temporary folder is new and nothing creates this file in it, so opening must fail. The
    // failure shows in isopen() and in the result of readfile(), not as a report.
    ReaderLog reader(dir.file("none.mid").c_str());
    EXPECT_EQ(reader.isopen(), nullptr);
    EXPECT_EQ(reader.options_, 0);
    EXPECT_EQ(reader.readfile(), 0);
    EXPECT_TRUE(reader.log.empty());
}

TEST(Reader, OpenResetsTheStateButKeepsTheOptions) {
    MemoryInput input(smf(0, 96, {"00 90 3C 40  00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    reader.options_ = MidiReader::RAWNOTE;
    ASSERT_EQ(reader.readfile(), 1);
    // This guards the check below: a position still at 0 here would let the test pass even if
    // open() reset nothing.
    EXPECT_NE(reader.position_, 0);
    // The stream handed over is the one the first read has already used, yet the position must
    // start again at 0.
    EXPECT_EQ(reader.open(nullptr, input.stream(), MidiFile::READWINDOW), 1);
    EXPECT_EQ(reader.options_, MidiReader::RAWNOTE);
    EXPECT_EQ(reader.position_, 0);
    EXPECT_EQ(reader.msperbeat_, 0);
    EXPECT_EQ(reader.channel_, -1);
}

TEST(Reader, HandlerOrderOfAWholeRead) {
    // The file has 14 bytes of header and two chunks of 8 + 11 bytes, 52 in all. The second track
    // uses channel 9 only, through C9 and 99, which is why its begintrack reports 9 while the
    // tempo track reports -1.
    MemoryInput input(smf(1, 96,
                          {"00 FF 51 03 07 A1 20  00 FF 2F 00", // tempo track
                           "00 C9 00  60 99 24 64  00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    reader.logdeltas = true;
    reader.logprogress = true;
    ASSERT_EQ(reader.readfile(), 1);
    // Progress is the position as a percentage, rounded down: the first event starts at 14 + 8 =
    // 22, and 2200 / 52 gives 42; after the 7-byte tempo event, 2900 / 52 gives 55. It comes
    // before the delta time of each event, but not between endoftrack and endtrack. The final 100
    // comes between the last endtrack and endoffile.
    EXPECT_EQ(
        reader.log,
        (Lines{
            "header(1, 2, 96)",   "begintrack(1, 11, -1)",
            "progress(42)", // 22 of 52 bytes
            "deltatime(0)",       "tempo(500000)",         "progress(55)",         "deltatime(0)",
            "endoftrack()",       "endtrack(1)",           "begintrack(2, 11, 9)", "progress(78)",
            "deltatime(0)",       "program(9, 0)",         "progress(84)",         "deltatime(96)",
            "noteon(9, 36, 100)", "progress(92)",          "deltatime(0)",         "endoftrack()",
            "endtrack(2)",        "progress(100)",         "endoffile()",
        }));
}

// ---- the header -----------------------------------------------------------------------------

struct HeaderCase {
    const char* what;
    Bytes file;
    char mode;
    // What readfile() returns: 1 for a completed read, 0 when it stopped with an error. Warnings
    // alone leave it at 1.
    int result;
    Lines log; // without the events
};

// The result is 26 bytes: a 14-byte header chunk, then a track chunk of 8 + 4 bytes that holds
// just the end of track.
Bytes onetrack() {
    return smf(0, 96, {"00 FF 2F 00"});
}

// The header chunk is passed as raw hex with its tag and length, so a case can declare a length or
// format that does not fit the data.
Bytes withheader(const std::string& header) {
    return concat(hex(header), mtrk(hex("00 FF 2F 00")));
}

TEST(ReaderHeader, Cases) {
    const std::string eot = "endoftrack()";
    // The 2041 and 2042 rows mark the limit of the windowed search. The second window starts at
    // 1021, 3 bytes before the end of the first, so a tag across the seam is still found. The last
    // place for a 4-byte tag in 1024 bytes is offset 1020, and 1021 + 1020 = 2041. A header longer
    // than 6 has its extra bytes skipped, while a shorter one is refused. Where the data ends
    // inside the header, the missing fields read as 0 and header() is still called, after the
    // reports.
    const HeaderCase cases[] = {
        {"128 bytes before MThd",
         concat(Bytes(128, 0x20), onetrack()),
         MidiFile::READWINDOW,
         1,
         {"header(0, 1, 96)", "begintrack(1, 4, -1)", eot, "endtrack(1)", "endoffile()"}},
        {"MThd at 3000 through a window",
         concat(Bytes(3000, 0x20), onetrack()),
         MidiFile::READWINDOW,
         0,
         {"error: missing midi header MThd"}},
        {"MThd at 3000 in memory",
         concat(Bytes(3000, 0x20), onetrack()),
         MidiFile::READWHOLE,
         1,
         {"header(0, 1, 96)", "begintrack(1, 4, -1)", eot, "endtrack(1)", "endoffile()"}},
        {"MThd at 2041, the last offset of the window at 1021",
         concat(Bytes(2041, 0x20), onetrack()),
         MidiFile::READWINDOW,
         1,
         {"header(0, 1, 96)", "begintrack(1, 4, -1)", eot, "endtrack(1)", "endoffile()"}},
        {"MThd at 2042",
         concat(Bytes(2042, 0x20), onetrack()),
         MidiFile::READWINDOW,
         0,
         {"error: missing midi header MThd"}},
        {"header chunk of length 10",
         withheader("4D546864 0000000A 0000 0001 0060 01020304"),
         MidiFile::READWINDOW,
         1,
         {"header(0, 1, 96)", "begintrack(1, 4, -1)", eot, "endtrack(1)", "endoffile()"}},
        {"header chunk of length 5",
         withheader("4D546864 00000005 0000 0001 0060"),
         MidiFile::READWINDOW,
         0,
         {"error: illegal midi header"}},
        {"format 3",
         withheader("4D546864 00000006 0003 0001 0060"),
         MidiFile::READWINDOW,
         0,
         {"error: invalid midi version"}},
        {"format FFFF",
         withheader("4D546864 00000006 FFFF 0001 0060"),
         MidiFile::READWINDOW,
         0,
         {"error: invalid midi version"}},
        {"format 0 with two tracks",
         concat(withheader("4D546864 00000006 0000 0002 0060"), mtrk(hex("00 FF 2F 00"))),
         MidiFile::READWINDOW,
         1,
         {"warning: wrong midi type", "header(0, 2, 96)", "begintrack(1, 4, -1)", eot,
          "endtrack(1)", "begintrack(2, 4, -1)", eot, "endtrack(2)", "endoffile()"}},
        {"data ends inside the header",
         hex("4D546864 00000006 0001 00"),
         MidiFile::READWINDOW,
         0,
         {"error: unexpected end of file", "error: unexpected end of file", "header(1, 0, 0)"}},
        {"no file data", Bytes{}, MidiFile::READWINDOW, 0, {"error: missing midi header MThd"}},
        {"the tag as the last 4 bytes, after the first window",
         concat(Bytes(1021, 0x20), hex("4D546864")),
         MidiFile::READWINDOW,
         0,
         {"error: unexpected end of file", "error: illegal midi header"}},
        {"nothing but the tag",
         hex("4D546864"),
         MidiFile::READWINDOW,
         0,
         {"error: unexpected end of file", "error: illegal midi header"}},
        // A header length beyond every stream: the first track tag lies past the end.
        {"header length FFFFFFFF",
         withheader("4D546864 FFFFFFFF 0000 0001 0060"),
         MidiFile::READWINDOW,
         0,
         {"header(0, 1, 96)", "error: unexpected end of file", "error: missing midi track MTrk"}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInput input(c.file);
        ReaderLog reader(input.stream(), c.mode);
        EXPECT_EQ(reader.readfile(), c.result);
        // The whole log is compared in order, so an extra report or a handler called too early
        // fails the case as well.
        EXPECT_EQ(reader.log, c.log);
    }
}

TEST(ReaderHeader, FindHeaderLeavesThePositionAtTheTagOrAtTheStart) {
    struct Case {
        const char* what;
        Bytes file;
        int32_t found;
    };
    const Case cases[] = {
        {"a tag at 128", concat(Bytes(128, 0x20), onetrack()), 128},
        {"no tag", Bytes(200, 0x20), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInput input(c.file);
        ReaderLog reader(input.stream());
        // Starting away from 0 shows that the search does not depend on the current position, and
        // makes the return to 0 visible when no tag is found.
        reader.seek(7);
        EXPECT_EQ(reader.findheader(), c.found);
        EXPECT_EQ(reader.position_, c.found < 0 ? 0 : c.found);
        // The search itself is silent. The "missing midi header" report appears only when the
        // header is read through readfile().
        EXPECT_TRUE(reader.log.empty());
    }
}

// A replaced peek that shows nothing: there is no window to look for the header in.
class BlindReader : public ReaderLog {
  public:
    using ReaderLog::ReaderLog;
    // The reader calls this through the virtual function, so its header search has to cope with a
    // null window.
    const uint8_t* peek(uint16_t) override { return nullptr; }
};

TEST(ReaderHeader, NotFoundWhereAReplacedPeekShowsNothing) {
    // The file itself is well formed; the replaced peek alone makes the read fail.
    MemoryInput input(onetrack());
    BlindReader reader(input.stream());
    EXPECT_EQ(reader.readfile(), 0);
    EXPECT_EQ(reader.log, Lines{"error: missing midi header MThd"});
}

// ---- tracks ---------------------------------------------------------------------------------

TEST(ReaderTrack, ChannelScan) {
    struct Case {
        const char* what;
        std::string body;
        uint16_t options;
        // The third argument expected for begintrack: 0 to 15 when the scan meets one channel, -2
        // when it meets more than one, -1 when it finds none or is not made.
        int16_t channel;
    };
    // A data byte in place of a status takes the previous channel status, so 3E 40 after 95 still
    // counts for channel 5. To get past other events the scan must know their sizes: sysex and
    // meta events carry a length, F2 has two data bytes, F3 one and F8 none. A wrong size would
    // make it take data for a status byte.
    const Case cases[] = {
        {"channel 9 only", "00 99 24 64  00 89 24 00  00 C9 00  00 FF 2F 00", 0, 9},
        {"channels 0 and 1", "00 90 3C 40  00 91 3C 40  00 FF 2F 00", 0, -2},
        {"running status counts", "00 95 3C 40  00 3E 40  00 FF 2F 00", 0, 5},
        {"running status, then another channel",
         "00 95 3C 40  00 3E 40  00 96 3C 40  00 FF 2F 00", 0, -2},
        {"only meta events", "00 FF 03 01 41  00 FF 2F 00", 0, -1},
        {"past sysex and system messages",
         "00 F0 03 01 02 F7  00 F2 01 02  00 F3 01  00 F8  00 B3 07 64  00 FF 2F 00", 0, 3},
        {"past a sysex of one byte", "00 F0 01 F7  00 93 3C 40  00 FF 2F 00", 0, 3},
        {"a data byte without running status ends the scan", "00 3C  00 90 3C 40", 0, -1},
        {"SKIPTRACKS", "00 99 24 64  00 FF 2F 00", MidiReader::SKIPTRACKS, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInput input(smf(0, 96, {c.body}));
        ReaderLog reader(input.stream());
        reader.options_ = c.options;
        // Header and track are read by separate calls and their results are ignored, because one
        // body is deliberately not a valid track. Only the begintrack line, logged before the
        // events, matters here.
        reader.readheader();
        reader.readtrack(1);
        // log[1] is read next, so the test must stop here if the header or begintrack line is
        // absent.
        ASSERT_FALSE(reader.log.size() < 2);
        EXPECT_EQ(reader.log[1], "begintrack(1, " + std::to_string(hex(c.body).size()) + ", " +
                                     std::to_string(c.channel) + ")");
    }
}

// A replaced peek that gives nothing for requests of `hidden` bytes.
class HidingReader : public ReaderLog {
  public:
    HidingReader(FILE* stream, uint16_t hidden) : ReaderLog(stream), hidden_(hidden) {}
    const uint8_t* peek(uint16_t n) override {
        // Other sizes go to the real peek, so the rest of the read works as usual.
        return n == hidden_ ? nullptr : MidiReader::peek(n);
    }

  private:
    uint16_t hidden_;
};

TEST(ReaderTrack, ChannelScanOfAWindowThatAReplacedPeekHidesFindsNoChannel) {
    // The scan looks at the chunk's 7 bytes at once; nothing else asks for 7.
    MemoryInput input(smf(0, 96, {"00 C0 05  00 FF 2F 00"}));
    HidingReader reader(input.stream(), 7);
    ASSERT_EQ(reader.readfile(), 1);
    // The track does use channel 0, as program(0, 5) shows, but begintrack gets -1. A failed scan
    // costs only the channel hint: no event is lost and nothing is reported.
    EXPECT_EQ(reader.log, (Lines{"header(0, 1, 96)", "begintrack(1, 7, -1)", "program(0, 5)",
                                 "endoftrack()", "endtrack(1)", "endoffile()"}));
}

TEST(ReaderTrack, ReadTrackReadsNothingOnceTheReadIsAborted) {
    MemoryInput input(smf(0, 96, {"00 90 3C 40  00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readheader(), 1);
    EXPECT_EQ(reader.chunkstart_, 0); // between chunks
    reader.abort_ = 1;
    EXPECT_EQ(reader.readtrack(1), 0);
    // 14 is the end of the header chunk, 8 + 6 bytes, so the refused call has not consumed even
    // the track tag.
    EXPECT_EQ(reader.position_, 14);
    EXPECT_EQ(reader.log, Lines{"header(0, 1, 96)"});
    // With the flag cleared by hand, the same track reads normally from the same position, which
    // shows that the refusal left no other trace.
    reader.abort_ = 0;
    EXPECT_EQ(reader.readtrack(1), 1);
    EXPECT_EQ(reader.events(), (Lines{"noteon(0, 60, 64)", "endoftrack()"}));
}

TEST(ReaderTrack, ChannelScanSeesOnlyTheWindow) {
    std::string body;
    for (int i = 0; i < 300; ++i) body += "00 92 3C 40 "; // 1200 bytes on channel 2
    // The one note on channel 3 comes after 1200 bytes, beyond a window of 1024 but within reach
    // when the whole file is in memory.
    body += "00 93 3C 40  00 FF 2F 00";
    for (char mode : {MidiFile::READWINDOW, MidiFile::READWHOLE}) {
        MemoryInput input(smf(0, 96, {body}));
        ReaderLog reader(input.stream(), mode);
        ASSERT_EQ(reader.readfile(), 1);
        // The text after the last space of the begintrack line is the channel with its closing
        // bracket. The window sees channel 2 alone, while the whole file gives -2 for two
        // channels.
        EXPECT_EQ(reader.log[1].substr(reader.log[1].rfind(' ') + 1),
                  (mode == MidiFile::READWINDOW ? "2)" : "-2)"));
    }
}

TEST(ReaderTrack, SkipTracksCallsOnlyTheFraming) {
    MemoryInput input(smf(1, 96, {"00 90 3C 40  00 FF 2F 00", "00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    reader.options_ = MidiReader::SKIPTRACKS;
    ASSERT_EQ(reader.readfile(), 1);
    // The length is still the declared one, but the channel is -1 although track 1 has a note on
    // channel 0. Not even endoftrack is called.
    EXPECT_EQ(reader.log, (Lines{"header(1, 2, 96)", "begintrack(1, 8, -1)", "endtrack(1)",
                                 "begintrack(2, 4, -1)", "endtrack(2)", "endoffile()"}));
}

TEST(ReaderTrack, LargeDeltaSkipsTheRestOfTheTrack) {
    // 88 80 80 00 is 8 shifted left by 21 bits, 16777216.
    MemoryInput input(smf(1, 96,
                          {"00 90 3C 40  88 80 80 00 80 3C 40  00 FF 2F 00", // 2^24 ticks
                           "00 91 3C 40  00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readfile(), 1);
    // The abandoned track gets neither endoftrack nor endtrack, so a handler must not count on a
    // matching endtrack for each begintrack. The next track is read as usual and the result stays
    // 1.
    EXPECT_EQ(reader.log, (Lines{"header(1, 2, 96)", "begintrack(1, 15, 0)", "noteon(0, 60, 64)",
                                 "largepause(16777216)", "warning: Unrealistic large pause found",
                                 "begintrack(2, 8, 1)", "noteon(1, 60, 64)", "endoftrack()",
                                 "endtrack(2)", "endoffile()"}));
}

TEST(ReaderTrack, BytesAfterTheLastChunkGiveNoFinalProgress) {
    // The last chunk ends at byte 26 of 28, so the position never reaches the end of the file.
    MemoryInput input(concat(onetrack(), hex("00 00")));
    ReaderLog reader(input.stream());
    reader.logprogress = true;
    ASSERT_EQ(reader.readfile(), 1);
    EXPECT_EQ(reader.log.back(), "endoffile()");
    // In a file without extra bytes, progress(100) would stand between these two lines.
    EXPECT_EQ(reader.log[reader.log.size() - 2], "endtrack(1)");
}

TEST(ReaderTrack, GarbageInsideTheChunkIsParsedAndTheNextChunkReadFromItsStart) {
    // The first chunk's 4 extra bytes are a note; the second chunk follows the declared end.
    MemoryInput input(smf(1, 96, {"00 FF 2F 00  00 90 3C 40", "00 91 3D 40  00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readfile(), 1);
    // The garbage warning comes before the endoftrack() it belongs to, and the note after it is
    // still delivered.
    EXPECT_EQ(reader.events(), (Lines{"warning: 4 bytes garbage at end of track 1", "endoftrack()",
                                      "noteon(0, 60, 64)", "noteon(1, 61, 64)", "endoftrack()"}));
}

TEST(ReaderTrack, EventRunningPastTheChunkDoesNotShiftTheNextChunk) {
    // Track 1 declares 6 bytes; its text event says 5 bytes of data and so ends past the
    // chunk, inside the next tag. The next chunk is still read from the declared end.
    Bytes file = concat(concat(mthd(1, 2, 96), hex("4D54726B 00000006  00 FF 01 05 41 42")),
                        mtrk(hex("00 FF 2F 00")));
    MemoryInput input(file);
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readfile(), 1);
    // The chunk's data runs from 22 to 28, but the text event ends at 22 + 4 + 5 = 31, having
    // taken "MTr" from the next tag. Reading resumes at 28. The single endoftrack is that of track
    // 2.
    EXPECT_EQ(reader.events(), (Lines{"text(01, 5, text, \"ABMTr\")", "endoftrack()"}));
}

TEST(ReaderTrack, FileCutInsideTheLastTrack) {
    Bytes file = smf(1, 96, {"00 FF 2F 00", "00 90 3C 40  00 80 3C 40  00 FF 2F 00"});
    // Of the 12 bytes the second track declares, 7 remain: the whole note on and a note off
    // without its last byte.
    file.resize(file.size() - 5);
    for (char mode : {MidiFile::READWINDOW, MidiFile::READWHOLE}) {
        MemoryInput input(file);
        ReaderLog reader(input.stream(), mode);
        EXPECT_EQ(reader.readfile(), 0);
        // The channel scan runs before begintrack is called, so the error comes first. begintrack
        // still gets the declared length of 12 and the channel found so far, but no event follows,
        // not even the complete note on.
        EXPECT_EQ(reader.log,
                  (Lines{"header(1, 2, 96)", "begintrack(1, 4, -1)", "endoftrack()", "endtrack(1)",
                         "error: unexpected end of file", "begintrack(2, 12, 0)"}));
    }
}

TEST(ReaderTrack, FewerChunksThanTheHeaderCounts) {
    MemoryInput input(concat(mthd(1, 2, 96), mtrk(hex("00 FF 2F 00"))));
    ReaderLog reader(input.stream());
    EXPECT_EQ(reader.readfile(), 0);
    // The second track is attempted because the header counts it. Its tag is read at the end of
    // the data, which gives the first error, and the tag then fails to match.
    EXPECT_EQ(reader.log,
              (Lines{"header(1, 2, 96)", "begintrack(1, 4, -1)", "endoftrack()", "endtrack(1)",
                     "error: unexpected end of file", "error: missing midi track MTrk"}));
}

TEST(ReaderTrack, HugeChunkLengthsStayInRange) {
    // Lengths that reach past the largest stream position: the track runs to the end of the
    // data, where the next delta time fails.
    for (const char* length : {"FFFFFFFF", "80000000", "7FFFFFFF"}) {
        SCOPED_TRACE(length);
        // The track's data starts at 22, and 22 + 7FFFFFFF is already more than a signed 32-bit
        // position can hold.
        MemoryInput input(
            concat(mthd(0, 1, 96), hex(std::string("4D54726B ") + length + " 00 90 3C 40")));
        ReaderLog reader(input.stream());
        EXPECT_EQ(reader.readfile(), 0);
        EXPECT_EQ(reader.events(), (Lines{"noteon(0, 60, 64)", "error: unexpected end of file"}));
    }
}

TEST(ReaderTrack, AllTracksOfTheLargestCount) {
    // 32767 empty tracks: the track loop must not wrap its 16-bit track number.
    Bytes file = mthd(1, 32767, 96);
    for (int i = 0; i < 32767; ++i) file = concat(std::move(file), mtrk({}));
    MemoryInput input(file);
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readfile(), 1);
    // One header line, a begintrack and an endtrack for each track, and one endoffile make 65536.
    // An empty track gives no event and no report.
    EXPECT_EQ(reader.log.size(), 1 + 2 * 32767 + 1u);
    EXPECT_EQ(reader.log[reader.log.size() - 2], "endtrack(32767)");
}

TEST(ReaderTrack, SeekTrack) {
    Bytes file = smf(1, 96, {"00 FF 2F 00", "00 91 3C 40  00 FF 2F 00", "00 FF 2F 00"});
    MemoryInput input(file);
    ReaderLog reader(input.stream());
    // The result is the offset of the chunk's tag: the 14-byte header, then the first chunk of 8 +
    // 4 bytes. No readheader() call is needed first.
    EXPECT_EQ(reader.seektrack(2), 14 + 12);
    EXPECT_EQ(reader.trackno_, 2);
    // seektrack() leaves the reader at the tag, where readtrack() expects to start.
    EXPECT_EQ(reader.readtrack(2), 1);
    EXPECT_EQ(reader.log,
              (Lines{"begintrack(2, 8, 1)", "noteon(1, 60, 64)", "endoftrack()", "endtrack(2)"}));
    // The second chunk takes 8 + 8 = 16 bytes. Seeking works the same after a track has been read.
    EXPECT_EQ(reader.seektrack(3), 14 + 12 + 16);
    // The file has three tracks and numbering starts at 1, so 4, 0 and -1 are all refused with -1.
    EXPECT_EQ(reader.seektrack(4), -1);
    EXPECT_EQ(reader.seektrack(0), -1);
    EXPECT_EQ(reader.seektrack(-1), -1);
    EXPECT_EQ(reader.log.size(), 4u); // no reports, no handlers
}

} // namespace
