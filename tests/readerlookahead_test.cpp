// The reader decodes a delta time or a channel message from one look at the window when the
// bytes are there, and goes byte by byte at the end of the data: both give the same values,
// handler calls and reports. Progress and the clock keep their results while they divide only
// when the percentage or the tempo changes.
#include "readerlog.h"
#include "smfbytes.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::hex;
using testutil::MemoryInput;
using testutil::readbody;
using testutil::ReaderLog;
using testutil::smf;
using Lines = std::vector<std::string>;

namespace {

TEST(ReaderLookahead, VarlenReadsTheSameWhereverItLies) {
    // One byte (taken without the decoder), two to four, and four with bit 7 set throughout.
    const char* quantities[] = {"00",          "01",          "40",         "7F",
                                "80 00",       "81 00",       "FF 7F",      "C0 80 00",
                                "81 80 80 00", "FF FF FF 7F", "81 81 81 81"};
    for (const char* q : quantities) {
        SCOPED_TRACE(q);
        const Bytes alone = hex(q);
        // At the end of the data (the byte-by-byte way), with bytes after it (one look), and
        // across the end of the window (one look after a refill).
        Bytes padded = alone;
        padded.insert(padded.end(), {0x11, 0x22, 0x33});
        const Bytes crossing = testutil::concat(Bytes(1022, 0x00), padded);
        struct Placement {
            const Bytes* bytes;
            int32_t at;
        };
        uint32_t first = 0;
        for (const Placement& p :
             {Placement{&alone, 0}, Placement{&padded, 0}, Placement{&crossing, 1022}}) {
            MemoryInput input(*p.bytes);
            ReaderLog reader(input.stream());
            ASSERT_NE(reader.peek(1), nullptr); // the window starts at 0
            reader.seek(p.at);
            const uint32_t value = reader.readvarlen();
            if (p.bytes == &alone) first = value;
            EXPECT_EQ(value, first);
            EXPECT_EQ(reader.varlenbytes_, alone.size());
            EXPECT_EQ(reader.position_, p.at + static_cast<int32_t>(alone.size()));
            EXPECT_FALSE(reader.abort_);
            EXPECT_TRUE(reader.log.empty());
        }
    }
}

TEST(ReaderLookahead, ChannelMessagesAtTheEndOfTheDataReadAsInTheMiddle) {
    // Each body's last event ends the file, so it is read byte by byte; with an end of track
    // after it, the same event is read from one look.
    const char* bodies[] = {
        "00 90 3C 40  00 3C 00",    // running status, two data bytes left
        "00 C0 05",                 // a program change, two bytes left
        "00 C0 05  00 07",          // running status with one data byte
        "00 E0 00 40  10 7F 7F",    // pitch bends
        "00 B0 07 64  00 0A 40",    // controllers under running status
        "00 B0 65 00",              // RPN MSB 0 with no bend range after it
        "00 A0 3C 10  00 D0 20",    // key and channel pressure
        "00 90 80 80",              // values that warn
        "00 FF 01 01 41  00 3E 50", // a meta event, then a data byte with no running status
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Lines atend = readbody(body);
        Lines inside = readbody(std::string(body) + " 00 FF 2F 00");
        ASSERT_FALSE(inside.empty());
        if (inside.back() == "endoftrack()") inside.pop_back();
        EXPECT_EQ(atend, inside);
    }
}

// What the checked route gives for one channel message: the warnings for the values it
// checks, then the handler with the values as read.
Lines checkedroute(int status, int first, int second) {
    const std::string channel = std::to_string(status & 0x0F);
    const std::string a = std::to_string(first);
    const std::string b = std::to_string(second);
    Lines lines;
    auto warnif = [&lines](bool invalid, const char* what) {
        if (invalid) lines.push_back(std::string("warning: invalid ") + what + " used");
    };
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
        warnif(first > 127, "note value");
        warnif(second > 127, "note velocity");
        lines.push_back((status & 0xF0) == 0x90 && second > 0
                            ? "noteon(" + channel + ", " + a + ", " + b + ")"
                            : "noteoff(" + channel + ", " + a + ", " + b + ")");
        break;
    case 0xA0:
        lines.push_back("keypressure(" + channel + ", " + a + ", " + b + ")");
        break;
    case 0xB0:
        warnif(second > 127, "control value");
        lines.push_back("control(" + channel + ", " + a + ", " + b + ")");
        break;
    case 0xC0:
        warnif(first > 127, "program");
        lines.push_back("program(" + channel + ", " + a + ")");
        break;
    case 0xD0:
        lines.push_back("channelpressure(" + channel + ", " + a + ")");
        break;
    default:
        lines.push_back("pitchbend(" + channel + ", " + std::to_string(first + second * 128) + ")");
        break;
    }
    return lines;
}

TEST(ReaderLookahead, ChannelMessagesWithValidValuesGoStraightToTheirHandlersAsCheckedOnes) {
    // Valid values take the direct way, values above 127 the checked one; every status byte
    // gives the same handler and arguments either way, alone and under running status.
    struct Values {
        int first;
        int second;
    };
    const Values values[] = {{0x00, 0x00}, {0x3C, 0x40}, {0x7F, 0x7F}, {0x01, 0x00},
                             {0x80, 0x40}, {0x3C, 0xFF}, {0xFF, 0x00}};
    for (int status = 0x80; status <= 0xEF; ++status) {
        const bool onebyte = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
        for (const Values& v : values) {
            char bytes[16];
            if (onebyte) {
                std::snprintf(bytes, sizeof bytes, "%02X", v.first);
            } else {
                std::snprintf(bytes, sizeof bytes, "%02X %02X", v.first, v.second);
            }
            // Under running status the bytes come again; a first byte above 127 would be a
            // status byte there, so that message is read alone.
            const bool again = v.first < 0x80;
            char body[64];
            std::snprintf(body, sizeof body, "00 %02X %s  %s%s  00 FF 2F 00", status, bytes,
                          again ? "00 " : "", again ? bytes : "");
            SCOPED_TRACE(body);
            const Lines once = checkedroute(status, v.first, onebyte ? 0 : v.second);
            Lines expected = once;
            if (again) expected.insert(expected.end(), once.begin(), once.end());
            expected.push_back("endoftrack()");
            EXPECT_EQ(readbody(body, MidiReader::GENERICCONTROL), expected);
        }
    }
}

TEST(ReaderLookahead, RunningStatusAfterAnIllegalStartGoesTheLongWay) {
    // A data byte with no running status in force is taken and reported, as byte by byte.
    EXPECT_EQ(readbody("00 3C 40 00 00 FF 2F 00"), (Lines{"error: illegal midi command 3C"}));
}

// Checks at every delta time that the last percentage reported is the one of the position
// where the event began, and that each report is of a new percentage.
class ProgressCheck : public MidiReader {
  public:
    explicit ProgressCheck(FILE* stream) : MidiReader(nullptr, stream, READWINDOW) {}
    void progress(int16_t percent) override {
        EXPECT_NE(percent, last);
        last = percent;
        ++reports;
    }
    void deltatime(uint32_t) override {
        const int64_t at = position_ - varlenbytes_;
        EXPECT_EQ(last, at * 100 / midilength()) << "at " << at;
        ++events;
    }
    int16_t last = 0; // as percent_ after open
    int reports = 0;
    int events = 0;
};

TEST(ReaderLookahead, ProgressIsReportedExactlyWhenThePercentageChanges) {
    // Lengths that 100 does not divide, so that percentages begin inside events.
    for (int notes : {10, 333, 1001}) {
        SCOPED_TRACE(notes);
        std::string body;
        for (int i = 0; i < notes; ++i) body += i % 3 ? " 01 3C 40" : " 05 90 3C 40";
        body += " 00 FF 2F 00";
        MemoryInput input(smf(0, 96, {body}));
        ProgressCheck reader(input.stream());
        ASSERT_EQ(reader.readfile(), 1);
        EXPECT_EQ(reader.events, notes + 1);
        EXPECT_EQ(reader.last, 100); // the final report
        EXPECT_GT(reader.reports, 1);
    }
}

TEST(ReaderLookahead, ProgressStartsAgainForASecondRead) {
    MemoryInput input(smf(0, 96, {"00 90 3C 40 10 3C 00 00 FF 2F 00"}));
    ProgressCheck reader(input.stream());
    ASSERT_EQ(reader.readfile(), 1);
    reader.last = -1; // the second read reports from the first event on again
    reader.percent_ = -1;
    ASSERT_EQ(reader.readfile(), 1);
    EXPECT_EQ(reader.last, 100);
}

TEST(ReaderLookahead, TheClockStaysExactAcrossTempoChangesAndCarries) {
    // The clock against the total time in fraction units: every tick adds the tempo.
    struct Step {
        int32_t tempo;
        uint32_t ticks;
    };
    const std::vector<Step> steps = {
        {500000, 1},   {500000, 47},  {500000, 48},  {500000, 49}, {500000, 960},
        {333333, 1},   {333333, 7},   {333333, 2},   {700001, 1},  {700001, 480},
        {700001, 13},  {500000, 0},   {500000, 5},   {1, 100000},  {999999, 3},
        {500000, 479}, {500000, 481}, {12345678, 2}, {480000, 1},  {480001, 1},
    };
    MemoryInput input(smf(0, 480, {"00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readheader(), 1);
    const uint64_t permilli = 480 * 1000;
    uint64_t total = 0;
    for (const Step& s : steps) {
        reader.msperbeat_ = s.tempo;
        reader.advanceclock(s.ticks, reader.millis_, reader.millifrac_);
        total += uint64_t{s.ticks} * static_cast<uint32_t>(s.tempo);
        SCOPED_TRACE("tempo " + std::to_string(s.tempo) + " ticks " + std::to_string(s.ticks));
        EXPECT_EQ(static_cast<uint64_t>(reader.millis_), total / permilli);
        EXPECT_EQ(static_cast<uint64_t>(reader.millifrac_), total % permilli);
    }
    // A change of the division is a change of the tick's length as well.
    reader.fracpermilli_ = 96 * 1000;
    reader.millis_ = 0;
    reader.millifrac_ = 0;
    reader.msperbeat_ = 500000;
    reader.advanceclock(1, reader.millis_, reader.millifrac_);
    EXPECT_EQ(reader.millis_, 5);
    EXPECT_EQ(reader.millifrac_, 20000);
}

} // namespace
