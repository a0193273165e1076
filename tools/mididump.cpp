// mididump: lists what the reader finds in a Standard MIDI File, one line per event.
//
// Every line starts with four fixed fields, then the event's data as name=value pairs:
//     TRACK TICK MS KIND [NAME=VALUE]...
// TRACK counts from 1, TICK is the absolute tick time in the track, MS the time at which the
// event plays in whole milliseconds: in a format 1 file from the tempo map of the whole file (a
// first reading gathers it), in a format 2 file from the reader's clock at each track's own
// tempo events from 500000 microseconds a beat, in a format 0 file at its one track's. With a
// division in the SMPTE form every tick lasts the same, as the reader's clock and the tempo map
// both count it.
// The header and the end of the file carry "-" there. Channels count from 1 to 16. Texts and
// names are quoted, with bytes outside printable ASCII as \xNN; the bytes of system exclusive
// and unknown meta events come last, after data=, in hexadecimal. The file "-" is standard
// input.
//
// A listing that cannot be written stops the reading at once (a large file is not read on into
// a full disk), and the run ends with status 1 saying why (standardstreams.h).
#include "escaped.h"
#include "inputfile.h"
#include "lineoutput.h"
#include "midibytes.h"
#include "programmessages.h"
#include "standardstreams.h"
#include "tobrin/tempomap.h"
#include "tobrin.h"
#include "toolcommandline.h"
#include "toolentries.h"
#include "toolreader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char HELP[] =
    "usage: mididump [-r] FILE.mid\n"
    "Lists the header, the tracks and every event of a Standard MIDI File, one per line:\n"
    "  TRACK TICK MS KIND [NAME=VALUE]...\n"
    "  TRACK  the track, counted from 1\n"
    "  TICK   the event's time in ticks from the start of its track\n"
    "  MS     the time at which the event plays, in whole milliseconds from the start:\n"
    "         in a format 1 file at the tempo changes of all tracks (the song's tempo map),\n"
    "         in a format 0 file at those of its track, in a format 2 file at those of each\n"
    "         track on its own (every track starts at 120 beats a minute)\n"
    "  KIND   the kind of event, then its data as NAME=VALUE pairs\n"
    "The header and the end of the file show \"- - -\" for the first three. Channels are\n"
    "numbered 1 to 16 (10 is the General MIDI drum channel); notes carry their names (drum\n"
    "names on channel 10), programs their General MIDI names; texts are quoted, with bytes\n"
    "outside printable ASCII as \\xNN; other bytes are shown in hexadecimal.\n"
    "\n"
    "  -r, --raw      show the events as stored: channel messages with their status byte\n"
    "                 (status=, or runningstatus= when the file relies on running status)\n"
    "                 and data bytes (data=) in hexadecimal, a note-on of velocity 0 as a\n"
    "                 note-on, and every system exclusive message, resets included, as its\n"
    "                 bytes\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit status: 0 the whole file was read, 1 reading stopped or the file cannot be\n"
    "opened, 2 bad arguments.\n";

using toolcommandline::FAILURE;
using toolcommandline::SUCCESS;

constexpr int16_t DRUMCHANNEL = 9;

// The channel as musicians and the other tools count it: 1 to 16.
int channelnumber(int16_t channel) {
    return channel + 1;
}

// What the reader's option bits make of the events for --raw: channel messages and system
// exclusive messages as stored.
constexpr uint16_t RAWOPTIONS = MidiReader::RAWNOTE | MidiReader::RAWKEYPRESSURE |
                                MidiReader::RAWCONTROL | MidiReader::RAWPROGRAM |
                                MidiReader::RAWCHANNELPRESSURE | MidiReader::RAWPITCHBEND |
                                MidiReader::PLAINSYSEX;

// The kind of a channel message by its status byte, as the listing names it.
const char* channelkind(int16_t status) {
    switch (tobrin::statuskind(status)) {
    case tobrin::NOTEOFF:
        return "noteoff";
    case tobrin::NOTEON:
        return "noteon";
    case tobrin::KEYPRESSURE:
        return "keypressure";
    case tobrin::CONTROLCHANGE:
        return "control";
    case tobrin::PROGRAMCHANGE:
        return "program";
    case tobrin::CHANNELPRESSURE:
        return "channelpressure";
    default:
        return "pitchbend";
    }
}

constexpr const char* PROGRAM = "mididump";

// The reader that prints. Handlers print one line each; the tick and the real time come from
// the reader's own clock. A format 1 file is read twice: first, silently, for its tempo map,
// which gives the real times while the second reading lists the events.
using ListingReader = tobrin::HandlersOnly<MidiReader, tobrin::Deltas::ignored>;
class Dumper : public toolreader::ToolReader<ListingReader> {
  public:
    Dumper(const char* name, FILE* stream, bool raw)
        : ToolReader(PROGRAM, name, stream, READWHOLE), raw_(raw) {
        takestream();
        out_.onfailure([this](int error) {
            standardstreams::notefailure(error);
            stoptrack_ = 1;
            abort_ = 1;
        });
    }

    // Reads the file and lists it; 1 when the whole file was read.
    int dump() {
        listing_ = false;
        readfile();
        if (tempos_) tempos_->finish();
        listing_ = true;
        options_ = raw_ ? RAWOPTIONS : 0;
        const int whole = readfile();
        stoppedbyoutput_ = out_.failure() != 0;
        out_.flush();
        return whole;
    }

    // Whether the reading was stopped by a write of the listing that failed.
    bool stoppedbyoutput() const { return stoppedbyoutput_; }

    // Warnings come after the lines printed before them, the reason reading stopped after the
    // last line; the first reading makes no report.
    void error(const char* text) override {
        if (listing_) ToolReader::error(text);
    }
    void warning(const char* text) override {
        if (!listing_) return;
        out_.flush();
        ToolReader::warning(text);
    }

    void header(int16_t format, int16_t ntracks, int16_t division) override {
        if (!listing_) {
            // Only a format 1 file has tracks that play together and share one tempo map.
            if (format == 1) {
                tempos_.emplace(division);
            } else {
                options_ |= SKIPTRACKS;
            }
            return;
        }
        out_.put(std::string_view("- - - header"));
        field(" format=", format);
        // The track count is an unsigned 16-bit number (up to 65535).
        field(" tracks=", static_cast<uint16_t>(ntracks));
        field(" division=", division);
        out_.put('\n');
    }
    void begintrack(int16_t, int32_t length, int16_t channel) override {
        // Each track of a format 2 file is a sequence of its own, with its own tempo.
        if (format_ == 2) msperbeat_ = static_cast<int32_t>(tobrin::TempoMap::STARTTEMPO);
        if (!begin("begintrack")) return;
        field(" length=", length);
        out_.put(std::string_view(" channel="));
        if (channel == -1) {
            out_.put(std::string_view("none"));
        } else if (channel == -2) {
            out_.put(std::string_view("several"));
        } else {
            out_.decimal(channelnumber(channel));
        }
        out_.put('\n');
    }
    void endtrack(int16_t) override { bare("endtrack"); }
    void endoffile() override {
        if (listing_) out_.put(std::string_view("- - - endoffile\n"));
    }

    void meta(int16_t type, uint16_t length, const uint8_t* bytes) override {
        if (!begin("meta")) return;
        typefield(type);
        field(" length=", length);
        datafield(bytes, length);
        out_.put('\n');
    }
    void filemeta(int16_t type, FILE*, int32_t pos, int32_t length) override {
        if (!begin("filemeta")) return;
        typefield(type);
        field(" position=", pos);
        field(" length=", length);
        out_.put('\n');
    }
    void text(int16_t type, uint16_t length, const char* kind, const uint8_t* bytes) override {
        if (!begin("text")) return;
        field(" type=", type);
        if (kind) {
            out_.put(std::string_view(" kind="));
            out_.put(kind);
        }
        out_.put(std::string_view(" text="));
        quote(bytes, length);
        out_.put('\n');
    }
    void endoftrack() override { bare("endoftrack"); }
    void channelprefix(int16_t channel) override {
        if (!begin("channelprefix")) return;
        channelfield(channel);
        out_.put('\n');
    }
    void port(int16_t port) override {
        if (!begin("port")) return;
        field(" port=", port);
        out_.put('\n');
    }
    void sequencenumber(uint16_t number) override {
        if (!begin("sequencenumber")) return;
        field(" number=", number);
        out_.put('\n');
    }
    void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                     int16_t subframes) override {
        if (!begin("smpteoffset")) return;
        field(" rate=", rate);
        field(" hours=", hours);
        field(" minutes=", minutes);
        field(" seconds=", seconds);
        field(" frames=", frames);
        field(" subframes=", subframes);
        out_.put('\n');
    }
    void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                 int16_t thirtyseconds) override {
        if (!begin("timesig")) return;
        field(" numerator=", numerator);
        field(" denominator=", denominator);
        field(" clocks=", clocks);
        field(" thirtyseconds=", thirtyseconds);
        out_.put('\n');
    }
    void tempo(int32_t msperbeat) override {
        if (!listing_ && tempos_) tempos_->add(static_cast<uint32_t>(units_), msperbeat);
        if (!begin("tempo")) return;
        field(" microseconds=", msperbeat);
        out_.put('\n');
    }
    void keysig(int16_t sharpsflats, int16_t minor) override {
        if (!begin("keysig")) return;
        field(" sharpsflats=", sharpsflats);
        field(" minor=", minor);
        out_.put('\n');
    }

    void program(int16_t channel, int16_t program) override {
        if (!begin("program")) return;
        channelfield(channel);
        field(" program=", program);
        out_.put(std::string_view(" name="));
        quote(programname(program, channel));
        out_.put('\n');
    }
    void control(int16_t channel, int16_t controller, int16_t value) override {
        if (!begin("control")) return;
        channelfield(channel);
        field(" controller=", controller);
        field(" value=", value);
        out_.put('\n');
    }
    void bankmsb(int16_t channel, int16_t value) override { controller("bankmsb", channel, value); }
    void modulation(int16_t channel, int16_t value) override {
        controller("modulation", channel, value);
    }
    void breath(int16_t channel, int16_t value) override { controller("breath", channel, value); }
    void foot(int16_t channel, int16_t value) override { controller("foot", channel, value); }
    void portamentotime(int16_t channel, int16_t value) override {
        controller("portamentotime", channel, value);
    }
    void dataentry(int16_t channel, int16_t value) override {
        controller("dataentry", channel, value);
    }
    void volume(int16_t channel, int16_t value) override { controller("volume", channel, value); }
    void pan(int16_t channel, int16_t value) override { controller("pan", channel, value); }
    void expression(int16_t channel, int16_t value) override {
        controller("expression", channel, value);
    }
    void banklsb(int16_t channel, int16_t value) override { controller("banklsb", channel, value); }
    void sustain(int16_t channel, int16_t value) override { controller("sustain", channel, value); }
    void reverb(int16_t channel, int16_t value) override { controller("reverb", channel, value); }
    void chorus(int16_t channel, int16_t value) override { controller("chorus", channel, value); }
    void dataincrement(int16_t channel, int16_t value) override {
        controller("dataincrement", channel, value);
    }
    void datadecrement(int16_t channel, int16_t value) override {
        controller("datadecrement", channel, value);
    }
    void rpnlsb(int16_t channel, int16_t value) override { controller("rpnlsb", channel, value); }
    void rpnmsb(int16_t channel, int16_t value) override { controller("rpnmsb", channel, value); }
    void bendrange(int16_t channel, int16_t semitones) override {
        if (!begin("bendrange")) return;
        channelfield(channel);
        field(" semitones=", semitones);
        out_.put('\n');
    }

    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        noteline("noteon", channel, note, " velocity=", velocity);
    }
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override {
        noteline("noteoff", channel, note, " velocity=", velocity);
    }
    void keypressure(int16_t channel, int16_t note, int16_t pressure) override {
        noteline("keypressure", channel, note, " pressure=", pressure);
    }
    void channelpressure(int16_t channel, int16_t pressure) override {
        if (!begin("channelpressure")) return;
        channelfield(channel);
        field(" pressure=", pressure);
        out_.put('\n');
    }
    void pitchbend(int16_t channel, uint16_t value) override {
        if (!begin("pitchbend")) return;
        channelfield(channel);
        field(" value=", value);
        out_.put('\n');
    }

    void songposition(uint16_t position) override {
        if (!begin("songposition")) return;
        field(" position=", position);
        out_.put('\n');
    }
    void songselect(uint8_t song) override {
        if (!begin("songselect")) return;
        field(" song=", song);
        out_.put('\n');
    }
    void tunerequest() override { bare("tunerequest"); }
    void clock() override { bare("clock"); }
    void songstart() override { bare("songstart"); }
    void songcontinue() override { bare("songcontinue"); }
    void songstop() override { bare("songstop"); }
    void activesensing() override { bare("activesensing"); }

    void sysex(int16_t length, const uint8_t* bytes) override {
        if (!begin("sysex")) return;
        const uint16_t n = static_cast<uint16_t>(length);
        field(" length=", n);
        datafield(bytes, n);
        out_.put('\n');
    }
    void filesysex(FILE*, int32_t pos, int32_t length) override {
        if (!begin("filesysex")) return;
        field(" position=", pos);
        field(" length=", length);
        out_.put('\n');
    }
    void xgon() override { bare("xgon"); }
    void gmon() override { bare("gmon"); }
    void gsreset() override { bare("gsreset"); }
    void gsexit() override { bare("gsexit"); }

    void largepause(uint32_t ticks) override {
        if (begin("largepause")) {
            field(" ticks=", ticks);
            out_.put('\n');
        }
        MidiReader::largepause(ticks);
    }

    // A channel message as stored (--raw): its status byte, which the file holds or leaves to
    // running status, and its data bytes.
    void event(int16_t status, int16_t length, const uint8_t* bytes) override {
        if (!begin(channelkind(status))) return;
        const uint16_t n = static_cast<uint16_t>(length);
        const bool stored = position_ - eventstart_ > length;
        channelfield(tobrin::statuschannel(status));
        out_.put(stored ? std::string_view(" status=0x") : std::string_view(" runningstatus=0x"));
        out_.hexadecimal(static_cast<uint32_t>(status), 2);
        datafield(bytes, n);
        out_.put('\n');
    }

  private:
    // A note's line: its channel, its note, the value named `valuename` and the note's name (a
    // drum sound's on the drum channel).
    template <size_t N, size_t M>
    void noteline(const char (&kind)[N], int16_t channel, int16_t note, const char (&valuename)[M],
                  int16_t value) {
        if (!begin(kind)) return;
        channelfield(channel);
        field(" note=", note);
        field(valuename, value);
        nameandend(channel, note);
    }

    // " name=", the note's name quoted and the end of the line; made once for each note on the
    // drum channel and off it.
    void nameandend(int16_t channel, int16_t note) {
        const uint8_t n = static_cast<uint8_t>(note);
        const bool drum = channel == DRUMCHANNEL;
        NoteEnd& end = noteends_[drum][n];
        if (end.length == 0) {
            const std::string text = " name=" + escaped::quoted(soundname(drum, n)) + "\n";
            end.length = text.size();
            if (end.length <= sizeof end.text) text.copy(end.text, end.length);
        }
        if (end.length <= sizeof end.text) {
            out_.putfirst(end.text, end.length);
            return;
        }
        out_.put(std::string_view(" name=")); // too long to keep
        quote(soundname(drum, n));
        out_.put('\n');
    }

    static const char* soundname(bool drum, uint8_t note) {
        return drum ? drumname(note) : notename(note);
    }

    template <size_t N> void controller(const char (&kind)[N], int16_t channel, int16_t value) {
        if (!begin(kind)) return;
        channelfield(channel);
        field(" value=", value);
        out_.put('\n');
    }

    // The line of an event without data.
    template <size_t N> void bare(const char (&kind)[N]) {
        if (begin(kind)) out_.put('\n');
    }

    // The fixed fields and the kind; false in the first reading, which prints nothing.
    template <size_t N> bool begin(const char (&kind)[N]) {
        if (!fixedfields()) return false;
        out_.put(kind, N - 1);
        return true;
    }
    bool begin(std::string_view kind) {
        if (!fixedfields()) return false;
        out_.put(kind);
        return true;
    }
    bool fixedfields() {
        if (!listing_) return false;
        // A format 1 file's times come from the tempo map, a function of the tick.
        const int32_t clock = tempos_ ? 0 : millis_;
        if (!fixed_.made || fixed_.track != trackno_ || fixed_.tick != units_ ||
            fixed_.clock != clock)
            makefixed(clock);
        out_.putfirst(fixed_.text, fixed_.length);
        return true;
    }

    // "TRACK TICK MS " for the current event, kept for the lines that follow at its time.
    void makefixed(int32_t clock) {
        char* p = fixed_.text;
        // Track numbers run from 1 to 65535: those above 32767 arrive as the same 16 bits.
        p = lineoutput::writeinteger(p, static_cast<uint16_t>(trackno_));
        *p++ = ' ';
        p = lineoutput::writeinteger(p, units_);
        *p++ = ' ';
        p = lineoutput::writeinteger(p, playtime());
        *p++ = ' ';
        fixed_.length = static_cast<size_t>(p - fixed_.text);
        fixed_.track = trackno_;
        fixed_.tick = units_;
        fixed_.clock = clock;
        fixed_.made = true;
    }

    // " name=value", the value in decimal as its type holds it.
    template <size_t N, class Integer> void field(const char (&name)[N], Integer value) {
        out_.decimal(name, value);
    }
    void channelfield(int16_t channel) { field(" channel=", channelnumber(channel)); }
    void typefield(int16_t type) {
        out_.put(std::string_view(" type=0x"));
        out_.hexadecimal(static_cast<uint32_t>(type), 2);
    }
    // " data=" and the bytes in hexadecimal.
    void datafield(const uint8_t* bytes, size_t length) {
        out_.put(std::string_view(" data="));
        out_.hexbytes(bytes, length);
    }

    // A text quoted and escaped.
    void quote(const uint8_t* bytes, size_t length) {
        escaped::quote(bytes, length, '"',
                       [this](const char* piece, size_t n) { out_.put(piece, n); });
    }
    void quote(const char* text) {
        quote(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    }

    // When the current event plays, in whole milliseconds.
    long playtime() const {
        if (listing_ && tempos_)
            return static_cast<long>(tempos_->millis(static_cast<uint32_t>(units_)));
        return static_cast<long>(millis_);
    }

    const bool raw_;
    bool listing_ = true; // false in the first reading, which gathers the tempo map
    bool stoppedbyoutput_ = false;
    std::optional<tobrin::TempoMap> tempos_; // a format 1 file's, from the first reading
    lineoutput::Output out_;
    struct NoteEnd {
        size_t length = 0; // 0 until made
        char text[40];     // when it fits
    };
    NoteEnd noteends_[2][256]; // nameandend()'s texts, made when first listed
    struct {
        bool made = false;
        int16_t track = 0;
        int32_t tick = 0;
        int32_t clock = 0; // the reader's millis_, or 0 when the tempo map gives the time
        size_t length = 0;
        // At most "65535 -2147483648 " (18 bytes), a time of at most 21 bytes and a space.
        char text[48];
    } fixed_; // makefixed()'s
};

// Arguments, --help and --version, then the listing.
int run(int argc, char** argv) {
    bool raw = false;
    std::vector<std::string> names;
    auto take = [&raw](size_t, const char*) {
        raw = true; // --raw, the one option of mididump's own
        return std::string();
    };
    const toolcommandline::Tool tool = {PROGRAM, HELP};
    if (std::optional<int> status =
            toolcommandline::readoptions(tool, {{"raw", 'r', false}}, argc, argv, take, names))
        return *status;
    if (std::optional<int> status = toolcommandline::onefile(tool, names)) return *status;
    const char* name = names[0].c_str();

    FILE* input = inputfile::open(name);
    if (!input) {
        programmessages::report(PROGRAM, name, std::strerror(errno));
        return FAILURE;
    }
    Dumper dumper(name, input, raw);
    if (dumper.dump()) return SUCCESS;
    // A reading that the listing's failed write stopped is told by finish().
    if (!dumper.stoppedbyoutput()) programmessages::report(PROGRAM, name, dumper.reason());
    return FAILURE;
}

} // namespace

int mididumpmain(int argc, char** argv) {
    standardstreams::begin();
    return standardstreams::finish(PROGRAM, run(argc, argv));
}
