// The reader decodes a delta time or a channel message from one look at the window when the
// bytes are there, and goes byte by byte at the end of the data: both give the same values,
// handler calls and reports. Progress and the clock keep their results while they divide only
// when the percentage or the tempo changes.
#include "readerlog.h"
#include "smfbytes.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Checks at every note that the last percentage reported is the one of the position where its
// event began (at its delta time), and that each report is of a new percentage. Over Base, which
// decides how the track loop reads: each test runs over the three ways (ForEachReading).
template <class Base> class ProgressCheckOn : public Base {
  public:
    explicit ProgressCheckOn(FILE* stream) : Base(nullptr, stream, MidiFile::READWINDOW) {}
    void progress(int16_t percent) override {
        EXPECT_NE(percent, last);
        last = percent;
        ++reports;
    }
    void noteon(int16_t, int16_t, int16_t) override {
        const int64_t at = this->eventstart_ - this->varlenbytes_;
        EXPECT_EQ(last, at * 100 / this->midilength()) << "at " << at;
        ++notes;
        meddle();
    }
    virtual void meddle() {}
    int16_t last = 0; // as percent_ after open
    int reports = 0;
    int notes = 0;
};

// Through the virtual calls, with peek and readevent closed, with deltatime closed too.
template <template <class> class Reader, class Test> void foreachreading(Test test) {
    test.template operator()<Reader<MidiReader>>();
    test.template operator()<Reader<tobrin::HandlersOnly<MidiReader>>>();
    test.template operator()<Reader<tobrin::HandlersOnly<MidiReader, tobrin::Deltas::ignored>>>();
}

TEST(ReaderLookahead, ProgressIsReportedExactlyWhenThePercentageChanges) {
    // Lengths that 100 does not divide, so that percentages begin inside events.
    for (int notes : {10, 333, 1001}) {
        SCOPED_TRACE(notes);
        std::string body;
        for (int i = 0; i < notes; ++i) body += i % 3 ? " 01 3C 40" : " 05 90 3C 40";
        body += " 00 FF 2F 00";
        foreachreading<ProgressCheckOn>([&]<class Reader>() {
            MemoryInput input(smf(0, 96, {body}));
            Reader reader(input.stream());
            ASSERT_EQ(reader.readfile(), 1);
            EXPECT_EQ(reader.notes, notes);
            EXPECT_EQ(reader.last, 100); // the final report
            EXPECT_GT(reader.reports, 1);
        });
    }
}

// ProgressCheck whose noteon, on its n-th call, moves the reader back to the track's start,
// halves the length (inside padding after the data) or sets percent_ to -1: the percentage is
// still the one of the position and the length, reported whenever it differs from percent_.
enum class ProgressChange { REWIND, HALVE, FORGET };
template <class Base> class ProgressMeddleOn : public ProgressCheckOn<Base> {
  public:
    explicit ProgressMeddleOn(FILE* stream) : ProgressCheckOn<Base>(stream) {}
    ProgressChange what = ProgressChange::REWIND;
    int when = 0;
    void meddle() override {
        if (this->notes != when) return;
        if (what == ProgressChange::REWIND) {
            this->eventstart_ = 0;
            this->seek(this->chunkstart_);
        } else if (what == ProgressChange::HALVE) {
            this->length_ /= 2;
        } else {
            this->percent_ = -1;
            this->last = -1;
        }
    }
};

TEST(ReaderLookahead, ProgressFollowsRewindsLengthsAndPercentSetByHandlers) {
    std::string body;
    for (int i = 0; i < 500; ++i) body += i % 3 ? " 01 3C 40" : " 05 90 3C 40";
    body += " 00 FF 2F 00";
    const Bytes data = smf(0, 96, {body});
    // As much padding as data: half the length still holds every event.
    const Bytes bytes = testutil::concat(data, Bytes(data.size(), 0x00));
    struct Case {
        ProgressChange what;
        int when;
        int notes;
    };
    for (const Case& c :
         {Case{ProgressChange::REWIND, 300, 800}, Case{ProgressChange::HALVE, 200, 500},
          Case{ProgressChange::FORGET, 100, 500}, Case{ProgressChange::FORGET, 333, 500}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.what)) + " at note " +
                     std::to_string(c.when));
        foreachreading<ProgressMeddleOn>([&]<class Reader>() {
            MemoryInput input(bytes);
            Reader reader(input.stream());
            reader.what = c.what;
            reader.when = c.when;
            ASSERT_EQ(reader.readfile(), 1);
            EXPECT_EQ(reader.notes, c.notes);
        });
    }
}

TEST(ReaderLookahead, ProgressStartsAgainForASecondRead) {
    foreachreading<ProgressCheckOn>([&]<class Reader>() {
        MemoryInput input(smf(0, 96, {"00 90 3C 40 10 3C 00 00 FF 2F 00"}));
        Reader reader(input.stream());
        ASSERT_EQ(reader.readfile(), 1);
        EXPECT_EQ(reader.percent_, 100); // the last percentage passed to progress
        reader.last = -1; // the second read reports from the first event on again
        reader.percent_ = -1;
        ASSERT_EQ(reader.readfile(), 1);
        EXPECT_EQ(reader.last, 100);
    });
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

// The track loop takes peek and readevent without their virtual calls when a class closes them
// (tobrin::HandlersOnly), and through them otherwise; and it leaves out deltatime when that is
// closed too (Deltas::ignored). HandlerLog overrides handlers but deltatime and closes it (the
// plain loop), StateLog overrides deltatime too (peek and readevent closed); the classes below
// override peek or readevent with the library's own, or peek with one that hides every look beyond
// one byte (the byte-by-byte way). Every handler call, its arguments, the members it sees and
// every report are logged. Each logs over Base, which decides how the track loop reads.
template <class Base> class HandlerLogOn : public Base {
  public:
    explicit HandlerLogOn(FILE* stream) : Base(nullptr, stream, MidiFile::READWINDOW) {}
    Lines log;
    void add(const std::string& call) {
        char state[128];
        std::snprintf(state, sizeof state, " @%d..%d t%d %d.%d rs%d", this->eventstart_,
                      this->position_, this->units_, this->millis_, this->millifrac_,
                      this->runningstatus_);
        log.push_back(call + state);
    }
    std::string args(std::initializer_list<long> values) {
        std::string text;
        for (long v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
        return "(" + text + ")";
    }
    void error(const char* text) override { add(std::string("error: ") + text); }
    void warning(const char* text) override { add(std::string("warning: ") + text); }
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override {
        add("begintrack" + args({trackno, length, channel}));
    }
    void endtrack(int16_t trackno) override { add("endtrack" + args({trackno})); }
    void event(int16_t status, int16_t length, const uint8_t* bytes) override {
        add("event" + args({status, length, length > 0 ? bytes[0] : -1}));
    }
    void meta(int16_t type, uint16_t length, const uint8_t*) override {
        add("meta" + args({type, length}));
    }
    void text(int16_t type, uint16_t length, const char*, const uint8_t*) override {
        add("text" + args({type, length}));
    }
    void tempo(int32_t msperbeat) override { add("tempo" + args({msperbeat})); }
    void program(int16_t channel, int16_t value) override {
        add("program" + args({channel, value}));
    }
    void control(int16_t channel, int16_t controller, int16_t value) override {
        add("control" + args({channel, controller, value}));
    }
    void volume(int16_t channel, int16_t value) override { add("volume" + args({channel, value})); }
    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        add("noteon" + args({channel, note, velocity}));
    }
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override {
        add("noteoff" + args({channel, note, velocity}));
    }
    void pitchbend(int16_t channel, uint16_t value) override {
        add("pitchbend" + args({channel, value}));
    }
    void keypressure(int16_t channel, int16_t note, int16_t pressure) override {
        add("keypressure" + args({channel, note, pressure}));
    }
    void channelpressure(int16_t channel, int16_t pressure) override {
        add("channelpressure" + args({channel, pressure}));
    }
    void sysex(int16_t length, const uint8_t*) override { add("sysex" + args({length})); }
    void largepause(uint32_t ticks) override { add("largepause" + args({long{ticks}})); }
    void progress(int16_t percent) override { add("progress" + args({percent})); }
    void endoffile() override { add("endoffile"); }
};

using HandlerLog = HandlerLogOn<tobrin::HandlersOnly<MidiReader, tobrin::Deltas::ignored>>;

template <class Base> class StateLogOn : public HandlerLogOn<Base> {
  public:
    using HandlerLogOn<Base>::HandlerLogOn;
    void deltatime(uint32_t ticks) override { this->add("deltatime" + this->args({long{ticks}})); }
};

using StateLog = StateLogOn<tobrin::HandlersOnly<MidiReader>>;

class PeekingLog : public StateLogOn<MidiReader> {
  public:
    using StateLogOn::StateLogOn;
    const uint8_t* peek(uint16_t n) override { return MidiReader::peek(n); }
};

class EventLog : public StateLogOn<MidiReader> {
  public:
    using StateLogOn::StateLogOn;
    int32_t readevent(int32_t end) override {
        const int32_t took = MidiReader::readevent(end);
        add("readevent" + args({end, took}));
        return took;
    }
};

// In the track loop, after the channel scan, from position `from` on: peek shows nothing.
class BlindLog : public StateLogOn<MidiReader> {
  public:
    BlindLog(FILE* stream, int32_t from) : StateLogOn(stream), from_(from) {}
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override {
        StateLogOn::begintrack(trackno, length, channel);
        blind_ = true;
    }
    const uint8_t* peek(uint16_t n) override {
        return blind_ && position_ >= from_ ? nullptr : MidiReader::peek(n);
    }

  private:
    int32_t from_;
    bool blind_ = false;
};

template <class Reader> Lines readlogged(const Bytes& bytes, uint16_t options) {
    MemoryInput input(bytes);
    Reader reader(input.stream());
    reader.options_ = options;
    reader.add("readfile" + reader.args({reader.readfile()}));
    return reader.log;
}

// readevent's own lines, which only EventLog writes.
Lines withoutreadevent(Lines lines) {
    std::erase_if(lines, [](const std::string& l) { return l.rfind("readevent", 0) == 0; });
    return lines;
}

// The corpus as read by default; bodies that take every turn of the loop (running status,
// a window crossed, a large pause, a tempo change, a truncated event, a data byte with no
// running status) with the option bits that change the routes too.
struct LoopCase {
    Bytes bytes;
    bool alloptions;
};

std::vector<LoopCase> trackloopcases() {
    std::vector<LoopCase> cases;
    for (const char* folder : {"real", "malformed", "derived"})
        for (const std::string& name : testutil::corpusfiles(folder))
            cases.push_back({testutil::readfile(name), false});
    for (const char* body :
         {"00 90 3C 40 10 3C 00 83 60 B0 07 64 00 0A 40 00 FF 51 03 07 A1 20 10 E0 00 40 00 FF 2F "
          "00",
          "00 C0 05 8F FF FF 7F 90 3C 40 00 FF 2F 00", "00 90 3C 40 10 3C", "00 3C 40 00 FF 2F 00",
          "00 F0 03 7E 01 F7 00 A0 3C 10 00 D0 20 00 FF 2F 00"})
        cases.push_back({smf(1, 96, {body, body}), true});
    std::string many;
    for (int i = 0; i < 700; ++i) many += i % 4 ? " 01 3C 40" : " 00 91 3C 00";
    cases.push_back({smf(0, 480, {many + " 00 FF 2F 00"}), true});
    // At one tick per quarter note, 8000 ticks are over an hour: the clock reports the pause.
    cases.push_back({smf(0, 1, {"00 90 3C 40 BE 40 3C 00 00 FF 2F 00"}), true});
    return cases;
}

// The option bits each case is read with.
std::vector<uint16_t> loopoptions(const LoopCase& c) {
    if (!c.alloptions) return {0};
    return {0, MidiReader::GENERICCONTROL,
            MidiReader::RAWNOTE | MidiReader::RAWCONTROL | MidiReader::RAWPITCHBEND |
                MidiReader::RAWSYSTEM};
}

TEST(ReaderLookahead, TrackLoopGivesTheSameWithOrWithoutOverriddenLooksAndEvents) {
    const std::vector<LoopCase> cases = trackloopcases();
    const uint16_t routes = MidiReader::RAWNOTE | MidiReader::RAWCONTROL |
                            MidiReader::RAWPITCHBEND | MidiReader::RAWSYSTEM;
    for (size_t i = 0; i < cases.size(); ++i) {
        for (uint16_t options : {uint16_t{0}, uint16_t{MidiReader::GENERICCONTROL}, routes}) {
            if (options != 0 && !cases[i].alloptions) continue;
            SCOPED_TRACE("case " + std::to_string(i) + ", options " + std::to_string(options));
            const Bytes& bytes = cases[i].bytes;
            const Lines direct = readlogged<StateLog>(bytes, options);
            EXPECT_EQ(readlogged<PeekingLog>(bytes, options), direct);
            const Lines events = readlogged<EventLog>(bytes, options);
            EXPECT_EQ(withoutreadevent(events), direct);
            // Where an event was read, the override was called and logged.
            const bool anyevent = std::any_of(direct.begin(), direct.end(),
                                              [](auto& l) { return l.rfind("deltatime", 0) == 0; });
            if (anyevent) {
                EXPECT_NE(events, direct);
            }
        }
    }
}

TEST(ReaderLookahead, AnOverriddenPeekIsAskedInTheTrackLoop) {
    const Bytes bytes = smf(0, 96, {"00 90 3C 40 81 00 3C 00 00 B0 07 64 00 FF 2F 00"});
    // A peek that shows nothing from the second event's delta time on (after the chunks'
    // headers and the first note) ends the read there, as the byte-by-byte reading does.
    MemoryInput blindinput(bytes);
    BlindLog blind(blindinput.stream(), 14 + 8 + 4);
    blind.add("readfile" + blind.args({blind.readfile()}));
    const Lines expected = {"begintrack(1, 16, 0) @14..22 t0 0.0 rs-1",
                            "progress(57) @22..22 t0 0.0 rs-1",
                            "deltatime(0) @22..23 t0 0.0 rs-1",
                            "noteon(0, 60, 64) @23..26 t0 0.0 rs144",
                            "progress(68) @23..26 t0 0.0 rs144",
                            "error: unexpected end of file @23..26 t0 0.0 rs144",
                            "deltatime(0) @23..26 t0 0.0 rs144",
                            "readfile(0) @23..26 t0 0.0 rs144"};
    EXPECT_EQ(blind.log, expected);
}

// deltatime overridden with the default, which the track loop must then call.
class PassingDeltaLog : public HandlerLogOn<tobrin::HandlersOnly<MidiReader>> {
  public:
    using HandlerLogOn::HandlerLogOn;
    void deltatime(uint32_t ticks) override { MidiReader::deltatime(ticks); }
};

// deltatime not overridden, but open: the track loop calls it.
using OpenDeltaLog = HandlerLogOn<tobrin::HandlersOnly<MidiReader>>;

class PeekingHandlerLog : public HandlerLogOn<MidiReader> {
  public:
    using HandlerLogOn::HandlerLogOn;
    const uint8_t* peek(uint16_t n) override { return MidiReader::peek(n); }
};

TEST(ReaderLookahead, TrackLoopGivesTheSameWhetherOrNotDeltatimeIsOverridden) {
    // Without deltatime, the direct loop reads each delta time and the event after it from one
    // look; with it, the event after the call; through peek, with the virtual calls.
    for (const LoopCase& c : trackloopcases()) {
        for (uint16_t options : loopoptions(c)) {
            SCOPED_TRACE("options " + std::to_string(options));
            const Lines direct = readlogged<HandlerLog>(c.bytes, options);
            EXPECT_EQ(readlogged<PassingDeltaLog>(c.bytes, options), direct);
            EXPECT_EQ(readlogged<OpenDeltaLog>(c.bytes, options), direct);
            EXPECT_EQ(readlogged<PeekingHandlerLog>(c.bytes, options), direct);
        }
    }
}

// What a handler does to the reader on its n-th call.
enum class Meddle {
    skipone,   // skip(1): the next event is read a byte later
    rewind,    // back to the track's first event, with eventstart_ before it, once
    stoptrack, // stoptrack_ = 1
    abort,     // abort_ = 1
    percent,   // percent_ = -1: the next event's percentage is reported again
    shorten,   // length_ one byte shorter, inside the padding after the last track
    nostatus,  // runningstatus_ = -1
};

struct Meddling {
    const char* handler;
    int call;
    Meddle what;
};

// Does what `meddling` says in the handler it names, on that handler's n-th call, and logs the
// calls as its base does; the base decides whether the track loop goes the direct way.
template <class Base> class MeddlingLog : public Base {
  public:
    MeddlingLog(FILE* stream, Meddling meddling) : Base(stream), meddling_(meddling) {}
    void meddle(const char* handler) {
        if (std::string(handler) != meddling_.handler || ++calls_ != meddling_.call) return;
        switch (meddling_.what) {
        case Meddle::skipone:
            this->skip(1);
            break;
        case Meddle::rewind:
            this->eventstart_ = 0;
            this->seek(this->chunkstart_);
            break;
        case Meddle::stoptrack:
            this->stoptrack_ = 1;
            break;
        case Meddle::abort:
            this->abort_ = 1;
            break;
        case Meddle::percent:
            this->percent_ = -1;
            break;
        case Meddle::shorten:
            this->length_ -= 1;
            break;
        case Meddle::nostatus:
            this->runningstatus_ = -1;
            break;
        }
    }
    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        Base::noteon(channel, note, velocity);
        meddle("noteon");
    }
    void control(int16_t channel, int16_t controller, int16_t value) override {
        Base::control(channel, controller, value);
        meddle("control");
    }
    void progress(int16_t percent) override {
        Base::progress(percent);
        meddle("progress");
    }
    void largepause(uint32_t ticks) override {
        Base::largepause(ticks);
        meddle("largepause");
    }
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override {
        Base::begintrack(trackno, length, channel);
        meddle("begintrack");
    }

  private:
    Meddling meddling_;
    int calls_ = 0;
};

// The same with deltatime overridden, which logs and meddles too.
template <class Base> class MeddlingDeltaLog : public MeddlingLog<Base> {
  public:
    using MeddlingLog<Base>::MeddlingLog;
    void deltatime(uint32_t ticks) override {
        this->add("deltatime" + this->args({long{ticks}}));
        this->meddle("deltatime");
    }
};

template <class Reader> Lines readmeddled(const Bytes& bytes, Meddling meddling) {
    MemoryInput input(bytes);
    Reader reader(input.stream(), meddling);
    reader.add("readfile" + reader.args({reader.readfile()}));
    return reader.log;
}

TEST(ReaderLookahead, TrackLoopRereadsWhatHandlersChange) {
    // Running status, a two-byte delta, a pause the clock reports and a control change, in two
    // tracks, then padding after the last track, so that a shorter length still holds them.
    std::string body = "00 90 3C 40 10 3C 00 81 00 3C 40 BE 40 B0 07 64 00 3C 00";
    for (int i = 0; i < 40; ++i) body += i % 2 ? " 01 3C 40" : " 02 3C 00";
    body += " 00 FF 2F 00";
    const Bytes bytes = testutil::concat(smf(1, 1, {body, body}), Bytes(8, 0x00));
    const Meddling meddlings[] = {
        {"noteon", 1, Meddle::skipone},       {"noteon", 2, Meddle::rewind},
        {"noteon", 3, Meddle::stoptrack},     {"noteon", 2, Meddle::abort},
        {"noteon", 2, Meddle::percent},       {"noteon", 4, Meddle::shorten},
        {"noteon", 1, Meddle::nostatus},      {"control", 1, Meddle::skipone},
        {"progress", 3, Meddle::skipone},     {"progress", 2, Meddle::abort},
        {"progress", 4, Meddle::rewind},      {"largepause", 1, Meddle::skipone},
        {"largepause", 1, Meddle::abort},     {"largepause", 1, Meddle::rewind},
        {"begintrack", 1, Meddle::abort},     {"begintrack", 2, Meddle::skipone},
        {"deltatime", 2, Meddle::skipone},    {"deltatime", 3, Meddle::abort},
        {"deltatime", 5, Meddle::stoptrack},  {"deltatime", 4, Meddle::nostatus},
        {"begintrack", 1, Meddle::stoptrack}, {"begintrack", 2, Meddle::rewind},
        {"noteon", 2, Meddle::skipone},       {"control", 1, Meddle::abort},
    };
    for (const Meddling& m : meddlings) {
        SCOPED_TRACE(std::string(m.handler) + " " + std::to_string(m.call) + " " +
                     std::to_string(static_cast<int>(m.what)));
        const Lines direct = readmeddled<MeddlingLog<HandlerLog>>(bytes, m);
        EXPECT_EQ(readmeddled<MeddlingLog<OpenDeltaLog>>(bytes, m), direct);
        EXPECT_EQ(readmeddled<MeddlingLog<PeekingHandlerLog>>(bytes, m), direct);
        const Lines delta = readmeddled<MeddlingDeltaLog<OpenDeltaLog>>(bytes, m);
        EXPECT_EQ(readmeddled<MeddlingDeltaLog<PeekingHandlerLog>>(bytes, m), delta);
    }
}

TEST(ReaderLookahead, TrackLoopStopsAfterProgressAsAfterAnyHandler) {
    // A short track, so that every event begins a new percentage and progress comes before
    // each: what progress sets meets a delta time of one byte, of two, one above 24 bits (the
    // track ends there whatever was set), a pause the clock reports, and the end of the chunk.
    // Two tracks, so that a stop of the first shows in the second.
    const std::string body = "00 90 3C 40 81 00 3C 00 88 80 80 00 3C 40 00 FF 2F 00";
    const std::string paused = "00 90 3C 40 BE 40 3C 00 10 3C 40 00 FF 2F 00";
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"large delta", smf(1, 96, {body, body})},
        {"pause", smf(1, 1, {paused, paused})},
    };
    for (const auto& [name, bytes] : files) {
        for (int call = 1; call <= 6; ++call) {
            for (Meddle what : {Meddle::abort, Meddle::stoptrack, Meddle::skipone, Meddle::rewind,
                                Meddle::percent}) {
                const Meddling m{"progress", call, what};
                SCOPED_TRACE(std::string(name) + ", progress " + std::to_string(call) + " " +
                             std::to_string(static_cast<int>(what)));
                const Lines direct = readmeddled<MeddlingLog<HandlerLog>>(bytes, m);
                EXPECT_EQ(readmeddled<MeddlingLog<OpenDeltaLog>>(bytes, m), direct);
                EXPECT_EQ(readmeddled<MeddlingLog<PeekingHandlerLog>>(bytes, m), direct);
            }
        }
    }
}

// How a read ended: its framing calls (without the state), readfile's result and the flags.
template <class Reader> std::string readend(const Bytes& bytes, Meddling meddling) {
    MemoryInput input(bytes);
    Reader reader(input.stream(), meddling);
    const int result = reader.readfile();
    std::string end;
    for (const std::string& line : reader.log)
        for (const char* framing : {"begintrack", "endtrack", "endoffile"})
            if (line.rfind(framing, 0) == 0) end += line.substr(0, line.find(" @")) + " ";
    return end + "readfile(" + std::to_string(result) + ") abort " +
           std::to_string(reader.abort_) + " stop " + std::to_string(reader.stoptrack_);
}

TEST(ReaderLookahead, AStoppedTrackAndAFailedReadEndWithoutTheTracksEnd) {
    // A handler's stop ends its track without endtrack and the read goes on; its abort, the
    // data's end inside an event (beyond the window the channel scan reads) and an abort from
    // the handler of the pause the clock finds (8000 ticks at one tick a beat) end the read,
    // abort_ set and stoptrack_ clear, whatever the reading had set it to.
    const std::string body = "00 90 3C 40 00 80 3C 40 00 FF 2F 00";
    std::string notes;
    for (int i = 0; i < 275; ++i) notes += "00 90 3C 40 ";
    struct Case {
        const char* what;
        Bytes bytes;
        Meddling meddling;
        const char* end;
    };
    const Case cases[] = {
        {"read whole", smf(1, 96, {body, body}), {"control", 1, Meddle::abort},
         "begintrack(1, 12, 0) endtrack(1) begintrack(2, 12, 0) endtrack(2) endoffile "
         "readfile(1) abort 0 stop 0"},
        {"stopped by a handler", smf(1, 96, {body, body}), {"noteon", 1, Meddle::stoptrack},
         "begintrack(1, 12, 0) begintrack(2, 12, 0) endtrack(2) endoffile readfile(1) abort 0 "
         "stop 0"},
        {"aborted by a handler", smf(1, 96, {body, body}), {"noteon", 1, Meddle::abort},
         "begintrack(1, 12, 0) readfile(0) abort 1 stop 0"},
        {"the data ends inside an event", smf(0, 96, {notes + "00 90 3C"}),
         {"control", 1, Meddle::abort}, "begintrack(1, 1103, 0) readfile(0) abort 1 stop 0"},
        {"aborted by the clock's pause", smf(0, 1, {"00 90 3C 40 BE 40 3C 00 00 FF 2F 00"}),
         {"largepause", 1, Meddle::abort}, "begintrack(1, 12, 0) readfile(0) abort 1 stop 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readend<MeddlingLog<HandlerLog>>(c.bytes, c.meddling), c.end);
        EXPECT_EQ(readend<MeddlingLog<OpenDeltaLog>>(c.bytes, c.meddling), c.end);
        EXPECT_EQ(readend<MeddlingLog<PeekingHandlerLog>>(c.bytes, c.meddling), c.end);
    }
}

// A replaced peek that gives a note on at every position, also at the last one.
class EverywhereLog : public HandlerLogOn<MidiReader> {
  public:
    using HandlerLogOn::HandlerLogOn;
    const uint8_t* peek(uint16_t n) override {
        static const uint8_t note[8] = {0x90, 0x3C, 0x40};
        return n <= sizeof note ? note : nullptr;
    }
};

TEST(ReaderLookahead, BytesAReplacedPeekGivesAtTheLastPositionTakeItNoFurther) {
    MemoryInput input(smf(0, 96, {"00 FF 2F 00"}));
    EverywhereLog reader(input.stream());
    reader.position_ = INT32_MAX - 1;
    EXPECT_EQ(reader.readevent(INT32_MAX), 1);
    EXPECT_EQ(reader.position_, INT32_MAX);
    ASSERT_EQ(reader.log.size(), 1u);
    EXPECT_EQ(reader.log[0].rfind("noteon(0, 60, 64) ", 0), 0u) << reader.log[0];
}

TEST(ReaderLookahead, ProgressIsTestedUpToTheChunksEndOnly) {
    // A track chunk whose declared length ends inside its events, inside the span of a
    // percentage that goes on past it: the bytes after the length are not events of the track,
    // and what comes after it is read as a chunk; the same with a second track after it.
    std::string body;
    for (int i = 0; i < 60; ++i) body += " 00 90 3C 40";
    body += " 00 FF 2F 00";
    const Bytes whole = smf(1, 96, {body, body});
    std::vector<uint32_t> cuts = {100, 200};
    for (uint32_t cut = 1; cut <= 40; ++cut) cuts.push_back(cut); // the end at each place of a span
    for (uint32_t cut : cuts) {
        Bytes bytes = whole;
        // The first track's length, big-endian after its tag at 14.
        const uint32_t length = (uint32_t{bytes[18]} << 24 | uint32_t{bytes[19]} << 16 |
                                 uint32_t{bytes[20]} << 8 | bytes[21]) -
                                cut;
        for (int i = 0; i < 4; ++i) bytes[18 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        SCOPED_TRACE("cut " + std::to_string(cut));
        const Lines direct = readlogged<HandlerLog>(bytes, 0);
        EXPECT_EQ(readlogged<PeekingHandlerLog>(bytes, 0), direct);
        // The first track stops at its length: the notes read are those whose delta time begins
        // before it (byte 4k of the chunk's data for note k), and the
        // bytes after it are no chunk.
        int64_t notes = 0;
        for (uint32_t k = 0; k < 60; ++k) notes += 4 * k < length;
        EXPECT_EQ(std::count_if(direct.begin(), direct.end(),
                                [](const std::string& l) { return l.rfind("noteon", 0) == 0; }),
                  notes);
        EXPECT_NE(std::find(direct.begin(), direct.end(),
                            "error: missing midi track MTrk @" + std::to_string(22 + length) +
                                ".." + std::to_string(26 + length) + " t0 0.0 rs-1"),
                  direct.end());
    }
}

TEST(ReaderLookahead, TrackLoopStopsAtALargeDeltaAcrossTheWindowsEnd) {
    // A delta time above 24 bits, then a pause the clock reports, each with its first byte at
    // each place around the end of the first window (1024 bytes from where the reading needed
    // them first; the track's data begins at 22), so that the loop reads them the general way
    // at some: the track ends, and the notes after them are not read.
    for (const char* large : {"88 80 80 00 3C 40", "BE 40 3C 40"}) {
        for (size_t at = 1000; at < 1080; ++at) {
            // Notes of 3 bytes, and one of 4 or 5 to end right before `at`.
            const size_t before = at - 22;
            std::string body = " 00 90 3C 40";
            size_t size = 4;
            for (; before - size > 5; size += 3) body += " 00 3C 40";
            const char* last[] = {" 00 3C 40", " 00 90 3C 40", " 81 00 90 3C 40"};
            body += last[before - size - 3];
            body += std::string(" ") + large;
            for (int i = 0; i < 4; ++i) body += " 00 3C 40";
            body += " 00 FF 2F 00";
            ASSERT_EQ(body.find(large) / 3, before);
            const Bytes bytes = smf(1, 1, {body, "00 90 3C 40 00 FF 2F 00"});
            SCOPED_TRACE(std::string(large) + " at " + std::to_string(at));
            const Lines direct = readlogged<HandlerLog>(bytes, 0);
            EXPECT_EQ(readlogged<PeekingHandlerLog>(bytes, 0), direct);
            EXPECT_EQ(direct.back().rfind("readfile(1) ", 0), 0u) << direct.back();
        }
    }
}

TEST(ReaderLookahead, TrackLoopTakesRoutedAndCheckedChannelMessagesAsTheGeneralOne) {
    // Messages of one and two data bytes that the checks or the raw routes send the long way,
    // with their status bytes and in running status, each followed by a note that shows where
    // the next event was taken to begin.
    const char* const bodies[] = {
        "00 C0 85 00 90 3C 40 00 D0 90 00 90 3D 40 00 A0 3C 80 00 90 3E 40 00 FF 2F 00",
        "00 C0 05 00 06 00 D0 20 00 21 00 A0 3C 10 00 3D 11 00 90 3C 40 00 FF 2F 00",
        "00 90 BC 40 00 3C C0 00 80 3C 90 00 3C 40 00 FF 2F 00",
        "00 B0 07 E4 00 0A 40 00 E0 00 40 00 01 41 00 90 3C 40 00 FF 2F 00",
    };
    const uint16_t options[] = {
        0, MidiReader::RAWPROGRAM | MidiReader::RAWCHANNELPRESSURE | MidiReader::RAWKEYPRESSURE,
        MidiReader::RAWNOTE | MidiReader::RAWCONTROL | MidiReader::RAWPITCHBEND};
    for (const char* body : bodies) {
        for (uint16_t option : options) {
            SCOPED_TRACE(std::string(body) + ", options " + std::to_string(option));
            const Bytes bytes = smf(0, 96, {body});
            const Lines direct = readlogged<HandlerLog>(bytes, option);
            EXPECT_EQ(readlogged<PeekingHandlerLog>(bytes, option), direct);
            EXPECT_EQ(direct.back().rfind("readfile(1) ", 0), 0u) << direct.back();
        }
    }
}

TEST(ReaderLookahead, TheClockWorksTheTickOutAgainWhenOnlyTheTempoOrOnlyTheDivisionChanges) {
    // The tick's length is kept for a division and a tempo: a change of either alone, to a
    // value the other one had, must not pass for no change.
    struct Change {
        int32_t permilli;
        int32_t tempo;
        int32_t millis; // after 10 ticks from 0
        int32_t frac;
    };
    const Change changes[] = {
        {96000, 500000, 52, 8000},  // 5,000,000 / 96,000
        {96000, 480000, 50, 0},     // the tempo alone
        {480000, 480000, 10, 0},    // the division alone, to the tempo's value
        {480000, 96000, 2, 0},      // the tempo, to the old division's value
        {96000, 96000, 10, 0},      // the division, to the tempo's value
        {500000, 96000, 1, 460000}, // the division, to the first tempo
    };
    MemoryInput input(smf(0, 96, {"00 FF 2F 00"}));
    ReaderLog reader(input.stream());
    ASSERT_EQ(reader.readheader(), 1);
    for (const Change& c : changes) {
        SCOPED_TRACE(std::to_string(c.permilli) + " " + std::to_string(c.tempo));
        reader.fracpermilli_ = c.permilli;
        reader.msperbeat_ = c.tempo;
        reader.millis_ = 0;
        reader.millifrac_ = 0;
        reader.advanceclock(10, reader.millis_, reader.millifrac_);
        EXPECT_EQ(reader.millis_, c.millis);
        EXPECT_EQ(reader.millifrac_, c.frac);
    }
}

// A replaced peek that gives nothing for requests of `hidden` bytes, from the first event on
// (or only at position `at`): where the window holds an event's data, the data is taken through
// it all the same, and a read that fails there is the end of the data, reported, and the read
// stops.
class HidingLog : public StateLogOn<MidiReader> {
  public:
    HidingLog(FILE* stream, uint16_t hidden, int32_t at = -1)
        : StateLogOn(stream), hidden_(hidden), at_(at) {}
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override {
        StateLogOn::begintrack(trackno, length, channel);
        hiding_ = true;
    }
    const uint8_t* peek(uint16_t n) override {
        const bool hidden = hiding_ && n == hidden_ && (at_ < 0 || position_ == at_);
        return hidden ? nullptr : MidiReader::peek(n);
    }

  private:
    uint16_t hidden_;
    int32_t at_;
    bool hiding_ = false;
};

TEST(ReaderLookahead, AReplacedPeekThatHidesAnEventsDataStopsTheRead) {
    std::string text = "00 FF 01 14";
    for (int i = 0; i < 20; ++i) text += " 41";
    std::string sysex = "00 F0 14";
    for (int i = 0; i < 19; ++i) sysex += " 42";
    sysex += " F7";
    struct Case {
        const char* what;
        std::string event;
        uint16_t options;
        uint16_t hidden; // the bytes the event's data is taken with
    };
    const Case cases[] = {
        {"a text", text, 0, 20},
        {"a text, generic", text, MidiReader::GENERICMETA, 20},
        {"a text, raw: from its type byte", text, MidiReader::RAWSYSTEM, 22},
        {"system exclusive", sysex, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInput input(smf(0, 96, {"00 90 3C 40  " + c.event + "  00 90 3E 40  00 FF 2F 00"}));
        HidingLog reader(input.stream(), c.hidden);
        reader.options_ = c.options;
        EXPECT_EQ(reader.readfile(), 0);
        // The read failed: abort_ set, and stoptrack_, which the failed read set, clear.
        EXPECT_TRUE(reader.abort_);
        EXPECT_FALSE(reader.stoptrack_);
        // The note before, the report where the data is taken, nothing after.
        Lines calls;
        for (const std::string& line : reader.log) {
            const std::string call = line.substr(0, line.find(" @"));
            if (call.rfind("noteon", 0) == 0 || call.rfind("error", 0) == 0 ||
                call.rfind("text", 0) == 0 || call.rfind("sysex", 0) == 0)
                calls.push_back(call);
        }
        EXPECT_EQ(calls, (Lines{"noteon(0, 60, 64)", "error: unexpected end of file"}));
    }
}

TEST(ReaderLookahead, AReplacedPeekThatHidesTheWindowAtASystemExclusiveMessageFindsNoEnd) {
    // The message's length field at 28; the chunk, and the data, end 29 bytes later: the scan
    // for its F7 looks at those 29 bytes at once, and sees nothing.
    std::string sysex = "00 F0 14";
    for (int i = 0; i < 19; ++i) sysex += " 42";
    sysex += " F7";
    MemoryInput input(smf(0, 96, {"00 90 3C 40  " + sysex + "  00 90 3E 40  00 FF 2F 00"}));
    HidingLog reader(input.stream(), 29);
    EXPECT_EQ(reader.readfile(), 0);
    Lines calls;
    for (const std::string& line : reader.log) calls.push_back(line.substr(0, line.find(" @")));
    std::erase_if(calls, [](const std::string& c) { return c.rfind("progress", 0) == 0; });
    EXPECT_EQ(calls, (Lines{"begintrack(1, 35, 0)", "deltatime(0)", "noteon(0, 60, 64)",
                            "deltatime(0)", "error: end of sysex not found"}));
}

TEST(ReaderLookahead, ASystemExclusiveMessageEndingTheChunkIsMeasuredFromOneLook) {
    // The message's F7 is the chunk's last byte, so that the one look at the length field and
    // the data reaches exactly to it: the length is taken from that look, and the F7 is not
    // looked at again (a replaced peek that hides it alone changes nothing). The file ends
    // there too, so that the window holds no byte after the message, which then stays in the
    // stream (filesysex).
    class SysexLog : public HidingLog {
      public:
        using HidingLog::HidingLog;
        void filesysex(FILE*, int32_t pos, int32_t length) override {
            add("filesysex" + args({pos, length}));
        }
    };
    std::string longdata;
    for (int i = 0; i < 127; ++i) longdata += " 42";
    struct Case {
        const char* what;
        std::string event;
        int32_t lastbyte; // the F7's place: the track's data, a note first, begins at 22
        const char* call;
    };
    const Case cases[] = {
        {"a one-byte length field", "00 F0 03 01 02 F7", 22 + 9, "filesysex(29, 3)"},
        {"a two-byte length field", "00 F0 81 00" + longdata + " F7", 22 + 135,
         "filesysex(30, 128)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInput input(smf(0, 96, {"00 90 3C 40  " + c.event}));
        SysexLog reader(input.stream(), 1, c.lastbyte);
        reader.readfile();
        Lines calls;
        for (const std::string& line : reader.log) {
            const std::string call = line.substr(0, line.find(" @"));
            if (call.find("sysex") != call.npos || call.rfind("error", 0) == 0)
                calls.push_back(call);
        }
        EXPECT_EQ(calls, Lines{c.call});
    }
}

// A MidiReader itself, which replaces nothing and whose handlers do nothing, reads every file as
// a class that replaces peek with its own: the same result, reports and state after the read.
class PeekingReader : public MidiReader {
  public:
    using MidiReader::MidiReader;
    const uint8_t* peek(uint16_t n) override { return MidiReader::peek(n); }
};

template <class Reader> std::string readstate(const Bytes& bytes, char mode, uint16_t options) {
    MemoryInput input(bytes);
    Reader reader(nullptr, input.stream(), mode);
    reader.options_ = options;
    testing::internal::CaptureStderr();
    const int read = reader.readfile();
    char state[256];
    std::snprintf(state, sizeof state,
                  "read %d track %d at %d..%d t%d %d.%d rs%d %d%% tempo %d stop %d abort %d", read,
                  reader.trackno_, reader.eventstart_, reader.position_, reader.units_,
                  reader.millis_, reader.millifrac_, reader.runningstatus_, reader.percent_,
                  reader.msperbeat_, reader.stoptrack_, reader.abort_);
    return state + ("\n" + testing::internal::GetCapturedStderr());
}

TEST(ReaderLookahead, AMidiReaderItselfReadsAsAClassThatReplacesPeek) {
    for (const char* folder : {"real", "malformed", "derived"}) {
        for (const std::string& name : testutil::corpusfiles(folder)) {
            const Bytes bytes = testutil::readfile(name);
            for (char mode : {MidiFile::READWINDOW, MidiFile::READWHOLE}) {
                for (uint16_t options : {uint16_t{0}, uint16_t{MidiReader::RAWSYSTEM}}) {
                    SCOPED_TRACE(name + " mode " + std::to_string(mode));
                    EXPECT_EQ(readstate<MidiReader>(bytes, mode, options),
                              readstate<PeekingReader>(bytes, mode, options));
                }
            }
        }
    }
}
