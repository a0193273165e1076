// Event parsing: running status, the checks, the routing to handlers and through the option
// bits, system exclusive recognition, meta events, and data too large for the window.
#include "readerlog.h"
#include "smfbytes.h"
#include "testutil.h"

#include <gtest/gtest.h>

using testutil::Bytes;
using testutil::hex;
using testutil::MemoryInput;
using testutil::readbody;
using testutil::ReaderLog;
using testutil::smf;
using Lines = std::vector<std::string>;

namespace {

// Option bits for the case tables below; an options value of 0 leaves the reader on its normal
// routing to the specific handlers.
constexpr uint16_t GENERICCONTROL = MidiReader::GENERICCONTROL;
// Tempo and key signature events then arrive as meta() with their bytes, while the end of track
// still comes through endoftrack().
constexpr uint16_t GENERICMETA = MidiReader::GENERICMETA;
// Turns off the recognition of the reset messages, so their bytes are delivered like other system
// exclusive data.
constexpr uint16_t PLAINSYSEX = MidiReader::PLAINSYSEX;
// Sends system messages and meta events to event() with their status byte. A recognised reset such
// as GM System On still goes to gmon() unless PLAINSYSEX is set as well.
constexpr uint16_t RAWSYSTEM = MidiReader::RAWSYSTEM;
// The channel message kinds each have their own raw bit, and this sets them together. The length
// that event() gets counts the data bytes without the status: 90 3C 40 becomes event(90, 2, 3C
// 40).
constexpr uint16_t RAWCHANNEL = MidiReader::RAWNOTE | MidiReader::RAWKEYPRESSURE |
                                MidiReader::RAWCONTROL | MidiReader::RAWPROGRAM |
                                MidiReader::RAWCHANNELPRESSURE | MidiReader::RAWPITCHBEND;

// One row of a table: the bytes go in, and the logged lines must come out in exactly this order.
// Warnings and errors stand in the same list as the handler calls, so a row also fixes that a
// warning comes before the event it is about.
struct Case {
    const char* what;
    const char* body; // a track body, without its end of track unless the case is about it
    uint16_t options;
    Lines events;
    // Last and with a default, so that only rows whose read is stopped by an error have to give
    // it, as 0.
    int result = 1;
};

// Runs one row. The trace names the row in a failure message, since the rows of a table share one
// test.
void check(const Case& c) {
    SCOPED_TRACE(c.what);
    // Neither 0 nor 1, so a result that was never filled in cannot pass for a real one.
    int result = -1;
    Lines events = readbody(c.body, c.options, &result);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(result, c.result);
}

TEST(ReaderEvents, ChannelMessages) {
    const Case cases[] = {
        {"note on, then note off under running status",
         "00 90 3C 40  00 3C 00",
         0,
         {"noteon(0, 60, 64)", "noteoff(0, 60, 0)"}},
        {"a text event keeps running status",
         "00 90 3C 40  00 FF 01 03 61 62 63  00 3E 50",
         0,
         {"noteon(0, 60, 64)", "text(01, 3, text, \"abc\")", "noteon(0, 62, 80)"}},
        {"a sysex event keeps running status",
         "00 9F 3C 40  00 F0 01 F7  00 3E 50",
         0,
         {"noteon(15, 60, 64)", "sysex(1, F7)", "noteon(15, 62, 80)"}},
        {"note off with velocity", "00 85 3C 40", 0, {"noteoff(5, 60, 64)"}},
        {"note and velocity above 127 warn and pass unmasked",
         "00 90 80 40  00 80 3C 90",
         0,
         {"warning: invalid note value used", "noteon(0, 128, 64)",
          "warning: invalid note velocity used", "noteoff(0, 60, 144)"}},
        {"key pressure, program, channel pressure, pitch bend",
         "00 A1 3C 20  00 C2 05  00 D3 40  00 E4 00 40  00 7F 7F  00 00 00",
         0,
         {"keypressure(1, 60, 32)", "program(2, 5)", "channelpressure(3, 64)", "pitchbend(4, 8192)",
          "pitchbend(4, 16383)", "pitchbend(4, 0)"}},
        {"a note on of velocity 1 with a note above 127 is a note on",
         "00 90 80 01",
         0,
         {"warning: invalid note value used", "noteon(0, 128, 1)"}},
        {"program above 127 warns",
         "00 C0 80",
         0,
         {"warning: invalid program used", "program(0, 128)"}},
        {"raw channel messages",
         "00 90 3C 40  00 A1 3C 20  00 B2 07 64  00 C3 05  00 D4 40  00 E5 00 40",
         RAWCHANNEL,
         {"event(90, 2, 3C 40)", "event(A1, 2, 3C 20)", "event(B2, 2, 07 64)", "event(C3, 1, 05)",
          "event(D4, 1, 40)", "event(E5, 2, 00 40)"}},
        {"a data byte with no running status",
         "00 3C 40",
         0,
         {"error: illegal midi command 3C"},
         0},
        {"undefined system status", "00 F1 00", 0, {"error: unexpected command byte F1"}, 0},
        {"undefined system status FD", "00 FD", 0, {"error: unexpected command byte FD"}, 0},
        // The channel scan reads the window before the first event, and reports the end there.
        {"the data ends in running status, inside the scan's window",
         "00 90 3C 40  00 3C",
         0,
         {"error: unexpected end of file"},
         0},
        {"a data byte 00 with no running status",
         "00 00 40",
         0,
         {"error: illegal midi command 00"},
         0},
    };
    for (const Case& c : cases) check(c);
}

TEST(ReaderEvents, ReadEventGivesTheBytesTaken) {
    // The sizes leave out the delta time: 90 3C 40 takes 3 bytes, 3C 00 under running status 2,
    // the text 6 (FF, type, length and three characters) and the end of track 3.
    MemoryInput input(smf(0, 96, {"00 90 3C 40  00 3C 00  00 FF 01 03 61 62 63  00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readfile(), 1);
    EXPECT_EQ(reader.eventsizes, (std::vector<int32_t>{3, 2, 6, 3}));
    // The two meta events that follow the notes must not have cleared or replaced the channel
    // status.
    EXPECT_EQ(reader.runningstatus_, 0x90);
}

TEST(ReaderEvents, ReadEventTakesNothingOnceTheReadIsAborted) {
    MemoryInput input(smf(0, 96, {"00 90 3C 40  00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.seektrack(1), 14);
    reader.seek(23); // the note on, after its delta time
    reader.abort_ = 1;
    EXPECT_EQ(reader.readevent(30), 0);
    EXPECT_EQ(reader.position_, 23);
    EXPECT_TRUE(reader.events().empty());
    reader.abort_ = 0;
    EXPECT_EQ(reader.readevent(30), 3);
    EXPECT_EQ(reader.events(), Lines{"noteon(0, 60, 64)"});
}

TEST(ReaderEvents, ControlChanges) {
    const char* bendrange = "00 B0 65 00  00 B0 64 00  00 B0 06 0C";
    const Case cases[] = {
        {"volume", "00 B0 07 64", 0, {"volume(0, 100)"}},
        {"volume, generic", "00 B0 07 64", GENERICCONTROL, {"control(0, 7, 100)"}},
        {"volume, raw", "00 B0 07 64", MidiReader::RAWCONTROL, {"event(B0, 2, 07 64)"}},
        {"value above 127 warns",
         "00 B0 07 80",
         0,
         {"warning: invalid control value used", "volume(0, 128)"}},
        {"every controller with a handler, and one without",
         "00 B1 00 01  00 01 02  00 02 03  00 04 04  00 05 05  00 06 06  00 07 07  00 0A 08"
         "  00 0B 09  00 20 0A  00 40 0B  00 5B 0C  00 5D 0D  00 60 0E  00 61 0F  00 64 10"
         "  00 65 11  00 03 12",
         0,
         {"bankmsb(1, 1)", "modulation(1, 2)", "breath(1, 3)", "foot(1, 4)", "portamentotime(1, 5)",
          "dataentry(1, 6)", "volume(1, 7)", "pan(1, 8)", "expression(1, 9)", "banklsb(1, 10)",
          "sustain(1, 11)", "reverb(1, 12)", "chorus(1, 13)", "dataincrement(1, 14)",
          "datadecrement(1, 15)", "rpnlsb(1, 16)", "rpnmsb(1, 17)", "control(1, 3, 18)"}},
        {"pitch-bend range as the writer puts it", bendrange, 0, {"bendrange(0, 12)"}},
        {"pitch-bend range under running status is not recognised",
         "00 B0 65 00  00 64 00  00 06 0C",
         0,
         {"rpnmsb(0, 0)", "rpnlsb(0, 0)", "dataentry(0, 12)"}},
        {"another parameter number",
         "00 B0 65 05  00 B0 64 00  00 B0 06 0C",
         0,
         {"rpnmsb(0, 5)", "rpnlsb(0, 0)", "dataentry(0, 12)"}},
        {"another channel in the middle",
         "00 B0 65 00  00 B1 64 00  00 B0 06 0C",
         0,
         {"rpnmsb(0, 0)", "rpnlsb(1, 0)", "dataentry(0, 12)"}},
        {"a delay inside the sequence",
         "00 B0 65 00  01 B0 64 00  00 B0 06 0C",
         0,
         {"rpnmsb(0, 0)", "rpnlsb(0, 0)", "dataentry(0, 12)"}},
        // Each of the other bytes of the sequence changed: no bendrange.
        {"another controller than RPN LSB",
         "00 B0 65 00  00 B0 63 00  00 B0 06 0C",
         0,
         {"rpnmsb(0, 0)", "control(0, 99, 0)", "dataentry(0, 12)"}},
        {"another parameter number's LSB",
         "00 B0 65 00  00 B0 64 01  00 B0 06 0C",
         0,
         {"rpnmsb(0, 0)", "rpnlsb(0, 1)", "dataentry(0, 12)"}},
        {"a delay before the data entry",
         "00 B0 65 00  00 B0 64 00  01 B0 06 0C",
         0,
         {"rpnmsb(0, 0)", "rpnlsb(0, 0)", "dataentry(0, 12)"}},
        {"the data entry on another channel",
         "00 B0 65 00  00 B0 64 00  00 B1 06 0C",
         0,
         {"rpnmsb(0, 0)", "rpnlsb(0, 0)", "dataentry(1, 12)"}},
        {"another controller than data entry",
         "00 B0 65 00  00 B0 64 00  00 B0 07 0C",
         0,
         {"rpnmsb(0, 0)", "rpnlsb(0, 0)", "volume(0, 12)"}},
        {"pitch-bend range, generic",
         bendrange,
         GENERICCONTROL,
         {"control(0, 101, 0)", "control(0, 100, 0)", "control(0, 6, 12)"}},
    };
    for (const Case& c : cases) check(c);
}

// MidiReader's own shortcuts and bendrange() end in control(): a class that overrides only
// control() (and deltatime()) receives everything.
TEST(ReaderEvents, DefaultsEndInControl) {
    // The first 17 controllers carry the values 1 to 17, so a swapped or dropped message shows up
    // in the comparison. The last line is a pitch-bend range on channel 3 after a delay of 10h
    // ticks, in the form that the reader recognises.
    MemoryInput input(smf(0, 96,
                          {"00 B0 00 01  00 01 02  00 02 03  00 04 04  00 05 05  00 06 06"
                           "  00 07 07  00 0A 08  00 0B 09  00 20 0A  00 40 0B  00 5B 0C"
                           "  00 5D 0D  00 60 0E  00 61 0F  00 64 10  00 65 11"
                           "  10 B3 65 00  00 B3 64 00  00 B3 06 02"}));
    ReaderLog reader(input.stream());
    // With the shortcuts left out of the log, what appears is the control() call that each of them
    // ends in.
    reader.logshortcuts = false;
    reader.logdeltas = true;
    ASSERT_EQ(reader.readfile(), 1);
    Lines expected;
    // Must stay in the order of the controllers in the body above, because the expected values are
    // simply counted up from 1.
    const int numbers[] = {0, 1, 2, 4, 5, 6, 7, 10, 11, 32, 64, 91, 93, 96, 97, 100, 101};
    int value = 1;
    for (int n : numbers) {
        expected.push_back("deltatime(0)");
        expected.push_back("control(0, " + std::to_string(n) + ", " + std::to_string(value++) +
                           ")");
    }
    // The recognised range is spread out again into its three control changes. Only the first has
    // the delay of 16; the other two each follow a deltatime(0), so a class counting ticks stays
    // at the right time.
    expected.insert(expected.end(), {"deltatime(16)", "control(3, 101, 0)", "deltatime(0)",
                                     "control(3, 100, 0)", "deltatime(0)", "control(3, 6, 2)"});
    EXPECT_EQ(reader.events(), expected);
    EXPECT_EQ(reader.ticks.back(), 16); // the recognised sequence's inner deltas are zero
}

TEST(ReaderEvents, SystemMessages) {
    // Both rows read these same bytes. Song position has its low seven bits first, so 00 01 is 0 +
    // 1 * 128 = 128. The messages from F6 on carry no data, which the raw form reports as length 0
    // and a null pointer.
    const char* all = "00 F2 00 01  00 F3 05  00 F6  00 F8  00 FA  00 FB  00 FC  00 FE";
    const Case cases[] = {
        {"system common and real-time",
         all,
         0,
         {"songposition(128)", "songselect(5)", "tunerequest()", "clock()", "songstart()",
          "songcontinue()", "songstop()", "activesensing()"}},
        {"system common and real-time, raw",
         all,
         RAWSYSTEM,
         {"event(F2, 2, 00 01)", "event(F3, 1, 05)", "event(F6, 0, null)", "event(F8, 0, null)",
          "event(FA, 0, null)", "event(FB, 0, null)", "event(FC, 0, null)", "event(FE, 0, null)"}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ReaderEvents, SystemExclusive) {
    const char* gmon = "00 F0 05 7E 7F 09 01 F7";
    // A length of two bytes (128) whose data ends in two F7 bytes: the F7 a one-byte field
    // would give is the one before.
    std::string twof7 = "00 F0 81 00", twof7data;
    for (int i = 0; i < 126; ++i) twof7data += "01 ";
    twof7data += "F7 F7";
    twof7 += " " + twof7data;
    const std::string twof7call = "sysex(128, " + twof7data + ")";
    // A length of 128 whose data has an F7 two bytes before its end and one right after it:
    // the search finds the first.
    std::string around = "00 F0 81 00", aroundcall = "sysex(128, 81 00";
    for (int i = 0; i < 125; ++i) around += " 01", aroundcall += " 01";
    around += " F7 01 01 F7", aroundcall += " F7)";
    const Case cases[] = {
        {"GM System On", gmon, 0, {"gmon()"}},
        {"GM System On, raw system messages", gmon, RAWSYSTEM, {"gmon()"}},
        {"GM System On, plain", gmon, PLAINSYSEX, {"sysex(5, 7E 7F 09 01 F7)"}},
        {"GM System On, plain and raw",
         gmon,
         PLAINSYSEX | RAWSYSTEM,
         {"event(F0, 5, 7E 7F 09 01 F7)"}},
        {"GS Reset from device 15h", "00 F0 0A 41 15 42 12 40 00 7F 00 41 F7", 0, {"gsreset()"}},
        {"GS exit", "00 F0 0A 41 10 42 12 40 00 7F 7F 42 F7", 0, {"gsexit()"}},
        {"XG System On", "00 F0 08 43 10 4C 00 00 7E 00 F7", 0, {"xgon()"}},
        {"GS Reset from device 20h is no reset",
         "00 F0 0A 41 20 42 12 40 00 7F 00 41 F7",
         0,
         {"sysex(10, 41 20 42 12 40 00 7F 00 41 F7)"}},
        {"GS Reset written without its length",
         "00 F0 41 10 42 12 40 00 7F 00 41 F7",
         0,
         {"gsreset()"}},
        {"a two-byte length whose data ends in F7 F7", twof7.c_str(), 0, {twof7call}},
        {"a two-byte length with an F7 before its end and after it",
         around.c_str(),
         0,
         {aroundcall, "error: illegal midi command 01"},
         0},
        // Lengths in fields longer than they need: no shortcut of one or two bytes.
        {"a length of 1 in a three-byte field", "00 F0 80 80 01 F7", 0, {"sysex(1, F7)"}},
        {"a length of 2 in a three-byte field, the data F7 F7",
         "00 F0 80 80 02 F7 F7",
         0,
         {"sysex(2, F7 F7)"}},
        {"a length one short becomes part of the data",
         "00 F0 02 01 02 F7",
         0,
         {"sysex(4, 02 01 02 F7)"}},
        {"a wrong length becomes part of the data",
         "00 F0 09 01 02 F7",
         0,
         {"sysex(4, 09 01 02 F7)"}},
        {"an F7 event", "00 F7 03 01 02 F7", 0, {"sysex(3, 01 02 F7)"}},
        // A length field that does not end within four bytes is no length: the search.
        {"no end to the length field",
         "00 F0 FF FF FF FF 01 F7",
         0,
         {"sysex(6, FF FF FF FF 01 F7)"}},
        // A two-byte length (128) whose last byte is no F7: the search, from the field on.
        {"a two-byte length not confirmed",
         "00 F0 81 00 01 02 F7"
         "  00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8"
         "  00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8"
         "  00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8"
         "  00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8"
         "  00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8",
         0,
         [] {
             Lines lines = {"sysex(5, 81 00 01 02 F7)"};
             lines.insert(lines.end(), 64, "clock()");
             return lines;
         }()},
        {"no F7 before the end of the chunk",
         "00 F0 03 01 02 03",
         0,
         {"error: end of sysex not found"},
         0},
    };
    for (Case c : cases) {
        // An end of track after the message: data that ends the stream exactly is not
        // "smaller than the window" and would stay in the stream.
        std::string body = std::string(c.body) + "  00 FF 2F 00";
        c.body = body.c_str();
        if (c.result == 1)
            c.events.push_back(c.options & RAWSYSTEM ? "event(FF, 2, 2F 00)" : "endoftrack()");
        check(c);
    }
}

TEST(ReaderEvents, AnF7RightAfterTheStatusAtTheChunksEndIsTheWholeMessage) {
    // One byte of room after F0: the F7 there ends the message, whatever follows the chunk.
    MemoryInput input(smf(1, 96, {"00 F0 F7", "00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readfile(), 1);
    EXPECT_EQ(reader.events(), (Lines{"sysex(1, F7)", "endoftrack()"}));
}

TEST(ReaderEvents, AnF7PastTheChunksEndIsNoPartOfTheMessage) {
    // A length of two bytes (128) whose last byte, an F7, lies right after the chunk's declared
    // end (131 bytes), inside the window.
    std::string body = "00 F0 81 00";
    for (int i = 0; i < 127; ++i) body += " 00";
    MemoryInput input(
        testutil::concat(testutil::mthd(0, 1, 96), hex("4D 54 72 6B 00 00 00 83 " + body + " F7")));
    ReaderLog reader(input.stream());
    EXPECT_EQ(reader.readfile(), 0);
    EXPECT_EQ(reader.events(), Lines{"error: end of sysex not found"});
}

// In a format 0 file with one track the track data starts at position 22.
TEST(ReaderEvents, DataLargerThanTheWindowStaysInTheStream) {
    // The length 8F 50 is 15 * 128 + 80 = 2000, made up of 1999 zeros and the closing F7. Changing
    // the number of bytes means changing the length too.
    std::string bigsysex = "00 F0 8F 50"; // 2000 bytes follow
    for (int i = 0; i < 1999; ++i) bigsysex += " 00";
    bigsysex += " F7";
    std::string bigtext = "00 FF 03 8F 50";
    for (int i = 0; i < 2000; ++i) bigtext += " 41";
    const std::string eot = "00 FF 2F 00";
    // The bodies are built at run time, so a row owns its string here instead of pointing to a
    // literal as Case does.
    struct Big {
        const char* what;
        std::string body;
        uint16_t options;
        std::string call;
    };
    // Counted from position 22: the delta time is at 22 and the status at 23. The sysex length
    // takes 24 and 25, so its data starts at 26. The text has its type at 24 and its length at 25
    // and 26, so its data starts at 27. The raw text event begins at the type byte, which makes it
    // 1 + 2 + 2000 = 2003 bytes from 24.
    const Big cases[] = {
        {"sysex", bigsysex, 0, "filesysex(stream, 26, 2000)"},
        {"sysex, raw", bigsysex, RAWSYSTEM, "fileevent(F0, stream, 26, 2000)"},
        {"text", bigtext, 0, "filemeta(03, stream, 27, 2000)"},
        {"text, generic", bigtext, GENERICMETA, "filemeta(03, stream, 27, 2000)"},
        {"text, raw: from its type byte", bigtext, RAWSYSTEM, "fileevent(FF, stream, 24, 2003)"},
    };
    for (const Big& c : cases) {
        SCOPED_TRACE(c.what);
        for (char mode : {MidiFile::READWINDOW, MidiFile::READWHOLE}) {
            MemoryInput input(smf(0, 96, {c.body + " 00 90 3C 40 " + eot}));
            ReaderLog reader(input.stream(), mode);
            reader.options_ = c.options;
            ASSERT_EQ(reader.readfile(), 1);
            Lines events = reader.events();
            // The large event, the note and the end of track, whichever way the file is read.
            ASSERT_EQ(events.size(), 3u);
            if (mode == MidiFile::READWINDOW) {
                EXPECT_EQ(events[0], c.call);
            } else {
                // The whole file is in memory: the data is handed over there.
                EXPECT_EQ(events[0].find("file"), std::string::npos) << events[0];
            }
            EXPECT_EQ(events[1], "noteon(0, 60, 64)"); // the parse goes on after the data
        }
    }
}

// Data that ends the stream exactly: the window holds it, but no byte more. A system exclusive
// message and a generic meta event then stay in the stream; a meta event for its own handler,
// and the raw form of one from its type byte, are handed over in memory.
TEST(ReaderEvents, DataThatEndsTheStreamExactly) {
    // The track data starts at 22: delta 22, status 23, then the length (sysex) or the type.
    const char* sysex = "00 F0 03 01 02 F7";
    const char* text = "00 FF 01 03 61 62 63";
    std::string bigsysex = "00 F0 8F 50"; // 2000 bytes follow, more than the window holds
    for (int i = 0; i < 1999; ++i) bigsysex += " 00";
    bigsysex += " F7";
    const Case cases[] = {
        {"sysex", sysex, 0, {"filesysex(stream, 25, 3)"}},
        {"sysex larger than the window", bigsysex.c_str(), 0, {"filesysex(stream, 26, 2000)"}},
        {"sysex, plain", sysex, PLAINSYSEX, {"filesysex(stream, 25, 3)"}},
        {"sysex, raw", sysex, RAWSYSTEM, {"fileevent(F0, stream, 25, 3)"}},
        {"text", text, 0, {"text(01, 3, text, \"abc\")"}},
        {"text, generic", text, GENERICMETA, {"filemeta(01, stream, 26, 3)"}},
        {"text, raw", text, RAWSYSTEM, {"event(FF, 5, 01 03 61 62 63)"}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ReaderEvents, MetaEvents) {
    const Case cases[] = {
        {"tempo", "00 FF 51 03 07 A1 20", 0, {"tempo(500000)"}},
        {"time signature", "00 FF 58 04 06 03 18 08", 0, {"timesig(6, 8, 24, 8)"}},
        {"time signature 4/256", "00 FF 58 04 04 08 18 08", 0, {"timesig(4, 256, 24, 8)"}},
        // A denominator exponent above 8 stays raw, with its bytes.
        {"time signature exponent 9", "00 FF 58 04 04 09 18 08", 0, {"meta(58, 4, 04 09 18 08)"}},
        {"time signature exponent 16", "00 FF 58 04 04 10 18 08", 0, {"meta(58, 4, 04 10 18 08)"}},
        {"time signature exponent 255", "00 FF 58 04 04 FF 18 08", 0, {"meta(58, 4, 04 FF 18 08)"}},
        {"key signature", "00 FF 59 02 FD 01", 0, {"keysig(-3, 1)"}},
        {"key signature 7 sharps, -7 flats",
         "00 FF 59 02 07 00  00 FF 59 02 F9 00",
         0,
         {"keysig(7, 0)", "keysig(-7, 0)"}},
        {"key signature out of range",
         "00 FF 59 02 08 00  00 FF 59 02 F8 00  00 FF 59 02 00 02",
         0,
         {"meta(59, 2, 08 00)", "meta(59, 2, F8 00)", "meta(59, 2, 00 02)"}},
        {"sequence number", "00 FF 00 02 01 07", 0, {"sequencenumber(263)"}},
        {"channel prefix and port",
         "00 FF 20 01 05  00 FF 21 01 02",
         0,
         {"channelprefix(5)", "port(2)"}},
        {"SMPTE offset", "00 FF 54 05 61 02 03 04 05", 0, {"smpteoffset(3, 1, 2, 3, 4, 5)"}},
        {"other lengths stay raw",
         "00 FF 00 01 05  00 FF 20 02 05 06  00 FF 21 00  00 FF 54 04 61 02 03 04"
         "  00 FF 58 03 06 03 18  00 FF 59 01 00",
         0,
         {"meta(00, 1, 05)", "meta(20, 2, 05 06)", "meta(21, 0, )", "meta(54, 4, 61 02 03 04)",
          "meta(58, 3, 06 03 18)", "meta(59, 1, 00)"}},
        {"texts",
         "00 FF 01 01 61  00 FF 02 01 62  00 FF 03 00  00 FF 04 01 64  00 FF 05 01 65"
         "  00 FF 06 01 66  00 FF 07 01 67  00 FF 08 01 68  00 FF 0F 01 69",
         0,
         {"text(01, 1, text, \"a\")", "text(02, 1, copyright, \"b\")",
          "text(03, 0, trackname, \"\")", "text(04, 1, instrument, \"d\")",
          "text(05, 1, lyric, \"e\")", "text(06, 1, marker, \"f\")", "text(07, 1, cuepoint, \"g\")",
          "text(08, 1, null, \"h\")", "text(0F, 1, null, \"i\")"}},
        {"sequencer-specific", "00 FF 7F 02 01 02", 0, {"meta(7F, 2, 01 02)"}},
        // A tempo two bytes long takes its third byte from what follows; the parse goes on
        // after the declared data.
        {"short tempo",
         "00 FF 51 02 07 A1  00 90 3C 40",
         0,
         {"tempo(499968)", "noteon(0, 60, 64)"}},
        {"end of track", "00 FF 2F 00", 0, {"endoftrack()"}},
        {"generic meta",
         "00 FF 51 03 07 A1 20  00 FF 59 02 FD 01  00 FF 2F 00",
         GENERICMETA,
         {"meta(51, 3, 07 A1 20)", "meta(59, 2, FD 01)", "endoftrack()"}},
        {"raw meta, end of track included",
         "00 FF 01 01 41  00 FF 2F 00",
         RAWSYSTEM,
         {"event(FF, 3, 01 01 41)", "event(FF, 2, 2F 00)"}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ReaderEvents, AnEventThatBeginsAtTheChunksEndIsReadWithNoRoom) {
    // The status F0 is the chunk's last byte: no room for its data.
    const Case c = {
        "system exclusive at the chunk's end", "00 F0", 0, {"error: end of sysex not found"}, 0};
    check(c);
}

// Where the data ends inside an event, beyond the first window (which the channel scan reads, and
// whose end of data it would report before any event): after the events before it, the report,
// and the read stops.
TEST(ReaderEvents, DataEndingInsideAnEventStopsTheReadAfterTheEventsBeforeIt) {
    std::string notes;
    for (int i = 0; i < 275; ++i) notes += "00 90 3C 40 ";
    const Case cases[] = {
        {"inside a system message", "00 F2 10", 0, {"error: unexpected end of file"}, 0},
        {"right after a delta time", "00", 0, {"error: unexpected end of file"}, 0},
        {"after a meta event's status", "00 FF", 0, {"error: unexpected end of file"}, 0},
        {"inside a channel message in running status",
         "00 3C",
         0,
         {"error: unexpected end of file"},
         0},
        {"inside a delta time", "81", 0, {"error: unexpected end of file"}, 0},
    };
    for (Case c : cases) {
        const std::string body = notes + c.body;
        c.body = body.c_str();
        c.events.insert(c.events.begin(), 275, "noteon(0, 60, 64)");
        check(c);
    }
}

TEST(ReaderEvents, ADataByteBeforeAnyChannelMessageIsIllegalAlsoAfterOtherEvents) {
    const Case c = {"after a meta event",
                    "00 FF 01 00  00 3C 40",
                    0,
                    {"text(01, 0, text, \"\")", "error: illegal midi command 3C"},
                    0};
    check(c);
}

TEST(ReaderEvents, TempoEventSetsTheTempoBeforeItsHandler) {
    // 0F 42 40 is 1000000, chosen to differ from the 500000 that is in force before a tempo event.
    MemoryInput input(smf(0, 96, {"00 FF 51 03 0F 42 40  00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    // The header and the track are read by separate calls, in this order, so that the starting
    // tempo can be checked before the track changes it.
    ASSERT_EQ(reader.readheader(), 1);
    EXPECT_EQ(reader.msperbeat_, 500000);
    ASSERT_EQ(reader.readtrack(1), 1);
    EXPECT_EQ(reader.msperbeat_, 1000000);
}

TEST(ReaderEvents, DataEndingInsideAMetaLengthStillDeliversTheEvent) {
    // The channel scan sees only the first window, so the cut lies beyond it.
    std::string body;
    // 275 notes of 4 bytes each put 1100 bytes ahead of the cut.
    for (int i = 0; i < 275; ++i) body += "00 90 3C 40 ";
    // 81 has its top bit set, so a further length byte must follow, but the data ends here.
    body += "00 FF 03 81";
    int result = -1;
    Lines events = readbody(body, 0, &result);
    EXPECT_EQ(result, 0);
    // The 275 notes, then the error, then the text event. The unfinished length counts as 0, so
    // the handler gets an empty text before the read ends with result 0.
    ASSERT_EQ(events.size(), 277u);
    EXPECT_EQ(events[274], "noteon(0, 60, 64)");
    EXPECT_EQ(events[275], "error: unexpected end of file");
    EXPECT_EQ(events[276], "text(03, 0, trackname, \"\")");
}

TEST(ReaderEvents, HugeMetaLengthStaysInRange) {
    // A meta event whose length runs far past the data: the stream form gets the region, and
    // the position after it lies past the end of the data.
    int result = -1;
    // FF FF FF 7F is the largest length that four bytes can hold, 2^28 - 1 = 268435455. Added to
    // the data's position of 29 it still fits in 32 signed bits.
    Lines events = readbody("00 FF 01 FF FF FF 7F  00 90 3C 40", 0, &result);
    // The note on after the length lies inside the claimed data, so it is not parsed as an event.
    // The handler gets the length as the file declares it, not cut to what is there, so a handler
    // that reads the region must expect fewer bytes.
    EXPECT_EQ(events, (Lines{"filemeta(01, stream, 29, 268435455)"}));
    EXPECT_EQ(result, 1);
}

} // namespace
