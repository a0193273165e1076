// tobrin::TrackEvents: one track's events as the decoder reads them, without handlers. Tables of
// annotated track bodies against the events they give, where the walk stops and what it reports,
// data left in the stream, and every track of the corpus against the reader's raw handlers.
#include "readerlog.h"
#include "smfbytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::MemoryInput;
using testutil::smf;
using Lines = std::vector<std::string>;

namespace {

std::string hexbyte(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// "delta/time status[r][:type] data", the data in hex, or "@at+length" when it stays in the
// stream: "16/16 90r 3C 00", "0/0 FF:03 61 62 63".
std::string describe(const tobrin::TrackEvent& e) {
    std::string line = std::to_string(e.delta) + "/" + std::to_string(e.time) + " " +
                       hexbyte(e.status) + (e.running ? "r" : "");
    if (e.status == tobrin::META) line += ":" + hexbyte(e.type);
    if (e.length > 0 && !e.data)
        return line + " @" + std::to_string(e.at) + "+" + std::to_string(e.length);
    for (uint32_t i = 0; i < e.length; ++i) line += " " + hexbyte(e.data[i]);
    return line;
}

// Keeps its reports; reads with peek and readevent closed, or (Replaced) with peek replaced by the
// library's own, so that every look goes through its virtual call.
template <class Base> class ReportingOn : public Base {
  public:
    ReportingOn(FILE* stream, char mode) : Base(nullptr, stream, mode) {}
    Lines reports;
    void error(const char* text) override { reports.push_back(std::string("error: ") + text); }
    void warning(const char* text) override { reports.push_back(std::string("warning: ") + text); }
};
using Reporting = ReportingOn<tobrin::HandlersOnly<MidiReader>>;
class Replaced : public ReportingOn<MidiReader> {
  public:
    using ReportingOn::ReportingOn;
    const uint8_t* peek(uint16_t n) override { return MidiReader::peek(n); }
};

struct Walk {
    Lines events;
    bool complete = false;
    Lines reports;
};

template <class Reader>
Walk walk(const Bytes& bytes, int16_t track = 1, char mode = MidiFile::READWHOLE) {
    MemoryInput input(bytes);
    Reader reader(input.stream(), mode);
    tobrin::TrackEvents events(reader, track);
    Walk w;
    for (tobrin::TrackEvent e; events.next(e);) w.events.push_back(describe(e));
    w.complete = events.complete();
    w.reports = reader.reports;
    return w;
}

// Both ways of looking give the same walk.
Walk walkboth(const Bytes& bytes, int16_t track = 1, char mode = MidiFile::READWHOLE) {
    const Walk own = walk<Reporting>(bytes, track, mode);
    const Walk replaced = walk<Replaced>(bytes, track, mode);
    EXPECT_EQ(own.events, replaced.events);
    EXPECT_EQ(own.complete, replaced.complete);
    EXPECT_EQ(own.reports, replaced.reports);
    return own;
}

struct Case {
    const char* body;
    Lines events;
};

TEST(TrackEvents, EachKindOfEventAsTheFileHoldsIt) {
    const Case cases[] = {
        // Notes under running status, a note on of velocity 0 as it stands, the end of track.
        {"00 90 3C 40  10 3C 00  00 FF 2F 00", {"0/0 90 3C 40", "16/16 90r 3C 00", "0/16 FF:2F"}},
        // Messages of one data byte, alone and running; a two-byte delta time.
        {"00 C5 05  00 06  81 00 D0 20  00 21",
         {"0/0 C5 05", "0/0 C5r 06", "128/128 D0 20", "0/128 D0r 21"}},
        {"00 E0 00 40  00 A1 3C 10  00 B2 07 64", {"0/0 E0 00 40", "0/0 A1 3C 10", "0/0 B2 07 64"}},
        // Running status goes on across meta events and system exclusive messages.
        {"00 90 3C 40  00 FF 01 03 61 62 63  00 3E 50  00 F0 01 F7  00 40 60",
         {"0/0 90 3C 40", "0/0 FF:01 61 62 63", "0/0 90r 3E 50", "0/0 F0 F7", "0/0 90r 40 60"}},
        // System exclusive by its length field, and by its F7 where the field does not hold
        // (41 would be 65 bytes); an F7 event the same way.
        {"00 F0 05 7E 7F 09 01 F7", {"0/0 F0 7E 7F 09 01 F7"}},
        {"00 F0 41 10 42 12 40 00 7F 00 41 F7", {"0/0 F0 41 10 42 12 40 00 7F 00 41 F7"}},
        {"00 F7 03 F8 FA F7", {"0/0 F7 F8 FA F7"}},
        // System common and real-time messages.
        {"00 F2 10 20  00 F3 05  00 F6  00 F8  00 FA  00 FB  00 FC  00 FE",
         {"0/0 F2 10 20", "0/0 F3 05", "0/0 F6", "0/0 F8", "0/0 FA", "0/0 FB", "0/0 FC", "0/0 FE"}},
        // A meta event without data, a delta time above 24 bits (given, not a stop), data bytes
        // of 80h and more as they stand.
        {"00 FF 06 00  8F FF FF 7F 90 3C 40  00 3C 80",
         {"0/0 FF:06", "33554431/33554431 90 3C 40", "0/33554431 90r 3C 80"}},
        // Bytes after the end of track are events too; the time wraps past 2^32.
        {"00 FF 2F 00  00 90 3C 40  FF FF FF 7F 3C 00  FF FF FF 7F 3C 00  02 3C 00",
         {"0/0 FF:2F", "0/0 90 3C 40", "268435455/268435455 90r 3C 00",
          "268435455/536870910 90r 3C 00", "2/536870912 90r 3C 00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const Walk w = walkboth(smf(1, 96, {c.body}));
        EXPECT_EQ(w.events, c.events);
        EXPECT_TRUE(w.complete);
        EXPECT_TRUE(w.reports.empty());
    }
}

TEST(TrackEvents, TimeWrapsAsAnUnsignedCount) {
    // Sixteen deltas of 2^28 - 1 and one of 16: the sum modulo 2^32 is 0.
    std::string body;
    for (int i = 0; i < 16; ++i) body += " FF FF FF 7F F8";
    body += " 10 F8";
    const Walk w = walkboth(smf(1, 96, {body}));
    ASSERT_EQ(w.events.size(), 17u);
    EXPECT_EQ(w.events.back(), "16/0 F8");
}

struct Stop {
    const char* body;
    Lines events;
    const char* report;
};

TEST(TrackEvents, StopsAfterTheReportOfWhatEndsTheRead) {
    // Each body ends the file.
    const Stop stops[] = {
        {"00 90 3C 40  00 3E", {"0/0 90 3C 40"}, "error: unexpected end of file"},
        {"00 90 3C 40  81", {"0/0 90 3C 40"}, "error: unexpected end of file"},
        {"00 3C 40", {}, "error: illegal midi command 3C"},
        {"00 90 3C 40  00 F4 00", {"0/0 90 3C 40"}, "error: unexpected command byte F4"},
        {"00 F0 01 02  00 90 3C 40", {}, "error: end of sysex not found"},
        // A meta event whose length field the data ends in is given, with length 0.
        {"00 90 3C 40  00 FF 01", {"0/0 90 3C 40", "0/0 FF:01"}, "error: unexpected end of file"},
        {"00 90 3C 40  00", {"0/0 90 3C 40"}, "error: unexpected end of file"},
        {"00 90 3C 40  00 F2 10", {"0/0 90 3C 40"}, "error: unexpected end of file"},
        {"00 90 3C 40  00 FF", {"0/0 90 3C 40"}, "error: unexpected end of file"},
    };
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.body);
        const Walk w = walkboth(smf(1, 96, {s.body}));
        EXPECT_EQ(w.events, s.events);
        EXPECT_FALSE(w.complete);
        EXPECT_EQ(w.reports, Lines{s.report});
    }
}

TEST(TrackEvents, ATrackThatIsNotThereGivesNoEvent) {
    const Bytes one = smf(1, 96, {"00 90 3C 40"});
    Walk w = walkboth(one, 2);
    EXPECT_TRUE(w.events.empty());
    EXPECT_FALSE(w.complete);
    EXPECT_TRUE(w.reports.empty());
    // A chunk where the track should be that is no track chunk.
    Bytes other = one;
    other[14 + 3] = 'x'; // MTrx
    w = walkboth(other, 1);
    EXPECT_TRUE(w.events.empty());
    EXPECT_FALSE(w.complete);
    EXPECT_EQ(w.reports, Lines{"error: missing midi track MTrk"});
}

TEST(TrackEvents, TheWalkClearsTheReadersFlagsWhenItBegins) {
    MemoryInput input(smf(1, 96, {"00 90 3C 40"}));
    Reporting reader(input.stream(), MidiFile::READWHOLE);
    reader.stoptrack_ = 1; // as an earlier read may have left them
    reader.abort_ = 1;
    tobrin::TrackEvents events(reader, 1);
    EXPECT_EQ(reader.stoptrack_, 0);
    EXPECT_EQ(reader.abort_, 0);
    tobrin::TrackEvent e;
    ASSERT_TRUE(events.next(e));
    EXPECT_EQ(describe(e), "0/0 90 3C 40");
    EXPECT_FALSE(events.next(e));
    EXPECT_TRUE(events.complete());
}

TEST(TrackEvents, TheWalkEndsAtTheChunksDeclaredEnd) {
    // The first track's length cut by 3 bytes: its last note is not part of it.
    Bytes bytes = smf(1, 96, {"00 90 3C 40  00 3C 00  00 3E 40", "00 91 3C 40"});
    bytes[21] -= 3;
    const Walk w = walkboth(bytes, 1);
    EXPECT_EQ(w.events, (Lines{"0/0 90 3C 40", "0/0 90r 3C 00"}));
    EXPECT_TRUE(w.complete);
}

TEST(TrackEvents, DataLargerThanTheWindowStaysInTheStream) {
    // A text of 2000 bytes and a system exclusive message of 2000 (with its F7), read through
    // the 1024-byte window: their data stays in the stream; the notes around them are read.
    std::string text = "00 FF 01 8F 50";
    for (int i = 0; i < 2000; ++i) text += " 41";
    std::string sysex = " 00 F0 8F 50";
    for (int i = 0; i < 1999; ++i) sysex += " 42";
    sysex += " F7";
    const Bytes bytes = smf(1, 96, {"00 90 3C 40 " + text + sysex + " 00 3C 00"});
    const int32_t textat = 22 + 4 + 5; // after the note, the delta, FF 01 and the length field
    const int32_t sysexat = textat + 2000 + 4;
    const Walk w = walkboth(bytes, 1, MidiFile::READWINDOW);
    EXPECT_EQ(w.events, (Lines{"0/0 90 3C 40", "0/0 FF:01 @" + std::to_string(textat) + "+2000",
                               "0/0 F0 @" + std::to_string(sysexat) + "+2000", "0/0 90r 3C 00"}));
    EXPECT_TRUE(w.complete);
    // Whole in memory, they are in the window.
    const Walk whole = walkboth(bytes, 1, MidiFile::READWHOLE);
    ASSERT_EQ(whole.events.size(), 4u);
    EXPECT_EQ(whole.events[1].substr(0, 12), "0/0 FF:01 41");
}

TEST(TrackEvents, AReplacedPeekIsAskedForEveryLook) {
    // A peek that shows nothing from the second event on ends the walk there, as the reader's
    // track loop ends.
    class Blind : public Replaced {
      public:
        using Replaced::Replaced;
        const uint8_t* peek(uint16_t n) override {
            return position_ >= 22 + 4 ? nullptr : MidiReader::peek(n);
        }
    };
    const Walk w = walk<Blind>(smf(1, 96, {"00 90 3C 40  00 3C 00  00 FF 2F 00"}));
    EXPECT_EQ(w.events, Lines{"0/0 90 3C 40"});
    EXPECT_FALSE(w.complete);
    EXPECT_EQ(w.reports, Lines{"error: unexpected end of file"});
}

// A replaced peek that hides the `length` bytes at `at`, where the walk takes an event's data.
class HidingAt : public Replaced {
  public:
    HidingAt(FILE* stream, char mode) : Replaced(stream, mode) {}
    int32_t at = -1;
    uint16_t length = 0;
    const uint8_t* peek(uint16_t n) override {
        return position_ == at && n == length ? nullptr : MidiReader::peek(n);
    }
};

TEST(TrackEvents, AReplacedPeekThatHidesTheDataStopsTheWalkThere) {
    // A text whose data the walk takes from the window, and a system exclusive message that ends
    // the data, which the decoder measures but the walk takes: hidden, the walk stops after the
    // note before them, with the report of the end of the data.
    struct Case {
        const char* body;
        int32_t at; // the data's place: the track's data begins at 22
        uint16_t length;
    };
    for (const Case& c : {Case{"00 90 3C 40  00 FF 01 03 61 62 63  00 3C 00", 22 + 8, 3},
                          Case{"00 90 3C 40  00 F0 03 01 02 F7", 22 + 7, 3}}) {
        SCOPED_TRACE(c.body);
        MemoryInput input(smf(1, 96, {c.body}));
        HidingAt reader(input.stream(), MidiFile::READWHOLE);
        reader.at = c.at;
        reader.length = c.length;
        tobrin::TrackEvents events(reader, 1);
        Lines walked;
        for (tobrin::TrackEvent e; events.next(e);) walked.push_back(describe(e));
        EXPECT_EQ(walked, Lines{"0/0 90 3C 40"});
        EXPECT_FALSE(events.complete());
        EXPECT_EQ(reader.reports, Lines{"error: unexpected end of file"});
    }
}

// A replaced peek that, at `at`, answers a look at the `length` bytes there and no other.
class OnlyAt : public Replaced {
  public:
    OnlyAt(FILE* stream, char mode) : Replaced(stream, mode) {}
    int32_t at = -1;
    uint16_t length = 0;
    const uint8_t* peek(uint16_t n) override {
        return position_ == at && n != length ? nullptr : MidiReader::peek(n);
    }
};

TEST(TrackEvents, AChannelMessageIsTakenFromOneLookAtItsThreeBytes) {
    // A note with its status byte and one in running status: each is decoded from a look at the
    // three bytes after its delta time, and from nothing else, so that a peek that answers only
    // that look there changes nothing.
    for (const int32_t at : {22 + 1, 22 + 5}) { // the track's data begins at 22
        SCOPED_TRACE(at);
        MemoryInput input(smf(1, 96, {"00 90 3C 40  00 3E 40  00 FF 2F 00"}));
        OnlyAt reader(input.stream(), MidiFile::READWHOLE);
        reader.at = at;
        reader.length = 3;
        tobrin::TrackEvents events(reader, 1);
        Lines walked;
        for (tobrin::TrackEvent e; events.next(e);) walked.push_back(describe(e));
        EXPECT_EQ(walked, (Lines{"0/0 90 3C 40", "0/0 90r 3E 40", "0/0 FF:2F"}));
        EXPECT_TRUE(events.complete());
        EXPECT_EQ(reader.reports, Lines{});
    }
}

// ---- every track of the corpus against the reader's raw handlers ------------------------------

// "time status[:type] data", the data taken from the file's bytes at its place, whether it came in
// memory or stayed in the stream: the same for both ways of delivering it.
std::string normal(const Bytes& file, int32_t time, unsigned status, int type, int32_t at,
                   uint32_t length) {
    std::string line = std::to_string(time) + " " + hexbyte(status);
    if (type >= 0) line += ":" + hexbyte(static_cast<unsigned>(type));
    for (uint32_t i = 0; i < length && at + i < file.size(); ++i)
        line += " " + hexbyte(file[at + i]);
    return line;
}

// The reader with every raw route: each event's status and bytes as the file holds them (meta
// events from their type byte on, system exclusive with F0 for F7 too) at its time, in memory or
// in the stream; whether the track ended at its end and where the read stopped.
class RawLog : public tobrin::HandlersOnly<MidiReader> {
  public:
    RawLog(const Bytes& file, FILE* stream, char mode)
        : HandlersOnly(nullptr, stream, mode), file_(file) {
        options_ = RAWNOTE | RAWKEYPRESSURE | RAWCONTROL | RAWPROGRAM | RAWCHANNELPRESSURE |
                   RAWPITCHBEND | RAWSYSTEM | PLAINSYSEX;
    }
    Lines events;
    bool began = false, ended = false;
    std::string firsterror;
    void error(const char* text) override {
        if (firsterror.empty())
            firsterror = (began ? "" : "before the events: ") + std::string(text);
    }
    void warning(const char*) override {}
    void begintrack(int16_t, int32_t, int16_t) override { began = true; }
    void endtrack(int16_t) override { ended = true; }
    // In memory the bytes are those of the window at the event's place.
    void event(int16_t status, int16_t length, const uint8_t* bytes) override {
        const int32_t at = position_ - length;
        for (int16_t i = 0; i < length; ++i) EXPECT_EQ(bytes[i], file_[at + i]) << at + i;
        add(status, at, length);
    }
    void fileevent(int16_t status, FILE*, int32_t pos, int32_t length) override {
        add(status, pos, length);
    }

  private:
    void add(int16_t status, int32_t at, int32_t length) {
        if (status != tobrin::META) {
            events.push_back(normal(file_, units_, static_cast<unsigned>(status), -1, at,
                                    static_cast<uint32_t>(length)));
            return;
        }
        // From the type byte on: the type, the length field, the data.
        const tobrin::VarlenDecoder field =
            tobrin::decodevarlen(file_.data() + at + 1,
                                 static_cast<uint32_t>(std::min<size_t>(4, file_.size() - at - 1)));
        const int32_t dataat = at + 1 + field.size();
        events.push_back(normal(file_, units_, tobrin::META, file_[at], dataat,
                                static_cast<uint32_t>(length - 1 - field.size())));
    }
    const Bytes& file_;
};

TEST(TrackEvents, EveryTrackOfTheCorpusGivesWhatTheReadersRawHandlersGet) {
    int tracks = 0;
    for (const char* folder : {"real", "malformed", "derived"}) {
        for (const std::string& name : testutil::corpusfiles(folder)) {
            const Bytes bytes = testutil::readfile(name);
            for (char mode : {MidiFile::READWINDOW, MidiFile::READWHOLE}) {
                MemoryInput countinput(bytes);
                MidiReader header(nullptr, countinput.stream(), mode);
                if (!header.readheader()) continue;
                const int ntracks = static_cast<uint16_t>(header.ntracks_);
                for (int16_t t = 1; t <= ntracks && t <= 64; ++t) {
                    SCOPED_TRACE(name + " track " + std::to_string(t) + " mode " +
                                 std::to_string(mode));
                    MemoryInput rawinput(bytes);
                    RawLog raw(bytes, rawinput.stream(), mode);
                    if (raw.seektrack(t) < 0) break;
                    const int read = raw.readtrack(t);
                    MemoryInput input(bytes);
                    Reporting reader(input.stream(), mode);
                    tobrin::TrackEvents events(reader, t);
                    Lines walked;
                    for (tobrin::TrackEvent e; events.next(e);) {
                        // Data in memory is the file's at its place.
                        for (uint32_t i = 0; e.data && i < e.length; ++i)
                            ASSERT_EQ(e.data[i], bytes[e.at + i]) << e.at + i;
                        const unsigned status =
                            e.status == tobrin::ENDOFSYSEX ? tobrin::SYSEX : e.status;
                        walked.push_back(normal(bytes, static_cast<int32_t>(e.time), status,
                                                e.status == tobrin::META ? e.type : -1, e.at,
                                                e.length));
                    }
                    ++tracks;
                    // The reader ends a track early at a large pause; up to there, and at an
                    // error inside the track, the walk gives the same events and stops the same.
                    ASSERT_LE(raw.events.size(), walked.size());
                    EXPECT_EQ(Lines(walked.begin(), walked.begin() + raw.events.size()),
                              raw.events);
                    if (raw.ended) {
                        EXPECT_EQ(walked.size(), raw.events.size());
                        EXPECT_TRUE(events.complete());
                    } else if (!read && raw.began && raw.firsterror.rfind("before", 0) != 0) {
                        EXPECT_EQ(walked.size(), raw.events.size());
                        EXPECT_FALSE(events.complete());
                        ASSERT_FALSE(reader.reports.empty());
                        EXPECT_EQ("error: " + raw.firsterror, reader.reports.back());
                    }
                }
            }
        }
    }
    EXPECT_GT(tracks, 1000);
}

} // namespace
