// mididump: lists what the reader finds in a Standard MIDI File, one line per event.
//
// Every line starts with four fixed fields, then the event's data as name=value pairs:
//     TRACK TICK MS KIND [NAME=VALUE]...
// TRACK counts from 1, TICK is the absolute tick time in the track, MS the time at which the
// event plays in whole milliseconds: in a format 1 file from the tempo map of the whole file (a
// first reading gathers it), in a format 2 file from the reader's clock at each track's own
// tempo events from 500000 microseconds a beat, in a format 0 file at its one track's.
// The header and the end of the file carry "-" there. Channels count from 1 to 16. Texts and
// names are quoted, with bytes outside printable ASCII as \xNN; the bytes of system exclusive
// and unknown meta events come last, after data=, in hexadecimal. The file "-" is standard
// input.
#include "escaped.h"
#include "inputfile.h"
#include "lineoutput.h"
#include "midibytes.h"
#include "tempomap.h"
#include "tobrin.h"
#include "toolcommandline.h"
#include "toolentries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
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

const char HEXDIGITS[] = "0123456789ABCDEF";

std::string quoted(const uint8_t* bytes, size_t length) {
    return escaped::quoted(bytes, length);
}

std::string quoted(const char* text) {
    return quoted(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

std::string hexbytes(const uint8_t* bytes, size_t length) {
    std::string s;
    s.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (i) s += ' ';
        s += HEXDIGITS[bytes[i] >> 4];
        s += HEXDIGITS[bytes[i] & 0x0F];
    }
    return s;
}

// The tempo before a track's first tempo event, microseconds per quarter note.
constexpr int32_t STARTTEMPO = 500000;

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

// The reader that prints. Handlers print one line each; the tick and the real time come from
// the reader's own clock. A format 1 file is read twice: first, silently, for its tempo map,
// which gives the real times while the second reading lists the events.
class Dumper : public MidiReader {
  public:
    Dumper(const char* name, FILE* stream, bool raw)
        : MidiReader(name, stream, READWHOLE), raw_(raw) {
        takestream();
    }

    // Reads the file and lists it; 1 when the whole file was read.
    int dump() {
        listing_ = false;
        readfile();
        if (tempos_) tempos_->finish();
        listing_ = true;
        options_ = raw_ ? RAWOPTIONS : 0;
        const int whole = readfile();
        out_.flush();
        return whole;
    }

    // Reports come after the lines printed before them; the first reading makes none.
    void error(const char* text) override {
        if (!listing_) return;
        out_.flush();
        MidiReader::error(text);
    }
    void warning(const char* text) override {
        if (!listing_) return;
        out_.flush();
        MidiReader::warning(text);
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
        // The track count is an unsigned 16-bit number (up to 65535).
        out_.format("- - - header format=%d tracks=%u division=%d\n", format,
                    static_cast<unsigned>(static_cast<uint16_t>(ntracks)), division);
    }
    void begintrack(int16_t, int32_t length, int16_t channel) override {
        // Each track of a format 2 file is a sequence of its own, with its own tempo.
        if (format_ == 2) msperbeat_ = STARTTEMPO;
        line("begintrack", "length=%ld channel=%s", static_cast<long>(length),
             trackchannel(channel).c_str());
    }
    void endtrack(int16_t) override { line("endtrack", ""); }
    void endoffile() override {
        if (listing_) out_.put("- - - endoffile\n");
    }

    void meta(int16_t type, uint16_t length, const uint8_t* bytes) override {
        line("meta", "type=0x%02X length=%u data=%s", type, length,
             hexbytes(bytes, length).c_str());
    }
    void filemeta(int16_t type, FILE*, int32_t pos, int32_t length) override {
        line("filemeta", "type=0x%02X position=%ld length=%ld", type, static_cast<long>(pos),
             static_cast<long>(length));
    }
    void text(int16_t type, uint16_t length, const char* kind, const uint8_t* bytes) override {
        std::string k = kind ? std::string(" kind=") + kind : std::string();
        line("text", "type=%d%s text=%s", type, k.c_str(), quoted(bytes, length).c_str());
    }
    void endoftrack() override { line("endoftrack", ""); }
    void channelprefix(int16_t channel) override {
        line("channelprefix", "channel=%d", channelnumber(channel));
    }
    void port(int16_t port) override { line("port", "port=%d", port); }
    void sequencenumber(uint16_t number) override { line("sequencenumber", "number=%u", number); }
    void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                     int16_t subframes) override {
        line("smpteoffset", "rate=%d hours=%d minutes=%d seconds=%d frames=%d subframes=%d", rate,
             hours, minutes, seconds, frames, subframes);
    }
    void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                 int16_t thirtyseconds) override {
        line("timesig", "numerator=%d denominator=%d clocks=%d thirtyseconds=%d", numerator,
             denominator, clocks, thirtyseconds);
    }
    void tempo(int32_t msperbeat) override {
        if (!listing_ && tempos_) tempos_->add(static_cast<uint32_t>(units_), msperbeat);
        line("tempo", "microseconds=%ld", static_cast<long>(msperbeat));
    }
    void keysig(int16_t sharpsflats, int16_t minor) override {
        line("keysig", "sharpsflats=%d minor=%d", sharpsflats, minor);
    }

    void program(int16_t channel, int16_t program) override {
        line("program", "channel=%d program=%d name=%s", channelnumber(channel), program,
             quoted(programname(program, channel)).c_str());
    }
    void control(int16_t channel, int16_t controller, int16_t value) override {
        line("control", "channel=%d controller=%d value=%d", channelnumber(channel), controller,
             value);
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
        line("bendrange", "channel=%d semitones=%d", channelnumber(channel), semitones);
    }

    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        line("noteon", "channel=%d note=%d velocity=%d name=%s", channelnumber(channel), note,
             velocity, quoted(notelabel(channel, note)).c_str());
    }
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override {
        line("noteoff", "channel=%d note=%d velocity=%d name=%s", channelnumber(channel), note,
             velocity, quoted(notelabel(channel, note)).c_str());
    }
    void keypressure(int16_t channel, int16_t note, int16_t pressure) override {
        line("keypressure", "channel=%d note=%d pressure=%d name=%s", channelnumber(channel), note,
             pressure, quoted(notelabel(channel, note)).c_str());
    }
    void channelpressure(int16_t channel, int16_t pressure) override {
        line("channelpressure", "channel=%d pressure=%d", channelnumber(channel), pressure);
    }
    void pitchbend(int16_t channel, uint16_t value) override {
        line("pitchbend", "channel=%d value=%u", channelnumber(channel), value);
    }

    void songposition(uint16_t position) override { line("songposition", "position=%u", position); }
    void songselect(uint8_t song) override { line("songselect", "song=%u", song); }
    void tunerequest() override { line("tunerequest", ""); }
    void clock() override { line("clock", ""); }
    void songstart() override { line("songstart", ""); }
    void songcontinue() override { line("songcontinue", ""); }
    void songstop() override { line("songstop", ""); }
    void activesensing() override { line("activesensing", ""); }

    void sysex(int16_t length, const uint8_t* bytes) override {
        size_t n = static_cast<uint16_t>(length);
        line("sysex", "length=%zu data=%s", n, hexbytes(bytes, n).c_str());
    }
    void filesysex(FILE*, int32_t pos, int32_t length) override {
        line("filesysex", "position=%ld length=%ld", static_cast<long>(pos),
             static_cast<long>(length));
    }
    void xgon() override { line("xgon", ""); }
    void gmon() override { line("gmon", ""); }
    void gsreset() override { line("gsreset", ""); }
    void gsexit() override { line("gsexit", ""); }

    void largepause(uint32_t ticks) override {
        line("largepause", "ticks=%lu", static_cast<unsigned long>(ticks));
        MidiReader::largepause(ticks);
    }

    // A channel message as stored (--raw): its status byte, which the file holds or leaves to
    // running status, and its data bytes.
    void event(int16_t status, int16_t length, const uint8_t* bytes) override {
        const size_t n = static_cast<uint16_t>(length);
        const bool stored = position_ - eventstart_ > length;
        line(channelkind(status), "channel=%d %s=0x%02X data=%s",
             channelnumber(tobrin::statuschannel(status)), stored ? "status" : "runningstatus",
             status, hexbytes(bytes, n).c_str());
    }

  private:
    static const char* notelabel(int16_t channel, int16_t note) {
        uint8_t n = static_cast<uint8_t>(note);
        return channel == DRUMCHANNEL ? drumname(n) : notename(n);
    }

    void controller(const char* kind, int16_t channel, int16_t value) {
        line(kind, "channel=%d value=%d", channelnumber(channel), value);
    }

    // The channel that the track's channel messages use, or none or several.
    static std::string trackchannel(int16_t channel) {
        if (channel == -1) return "none";
        if (channel == -2) return "several";
        return std::to_string(channelnumber(channel));
    }

    // The fixed fields, then the data formatted as printf does; nothing in the first reading.
    template <class... Args> void line(const char* kind, const char* format, Args... args) {
        if (!listing_) return;
        // Track numbers run from 1 to 65535: those above 32767 arrive as the same 16 bits.
        out_.format("%u %ld %ld %s", static_cast<unsigned>(static_cast<uint16_t>(trackno_)),
                    static_cast<long>(units_), playtime(), kind);
        if (*format) {
            out_.put(' ');
            if constexpr (sizeof...(Args) > 0) {
                out_.format(format, args...);
            } else {
                out_.put(format);
            }
        }
        out_.put('\n');
    }

    // When the current event plays, in whole milliseconds.
    long playtime() const {
        if (listing_ && tempos_)
            return static_cast<long>(tempos_->millis(static_cast<uint32_t>(units_)));
        return static_cast<long>(millis_);
    }

    const bool raw_;
    bool listing_ = true;            // false in the first reading, which gathers the tempo map
    std::optional<TempoMap> tempos_; // a format 1 file's, from the first reading
    lineoutput::Output out_;
};

// Arguments, --help and --version, then the listing.
int run(int argc, char** argv) {
    bool raw = false;
    std::vector<std::string> names;
    auto take = [&raw](size_t, const char*) {
        raw = true; // --raw, the one option of mididump's own
        return std::string();
    };
    const toolcommandline::Tool tool = {"mididump", HELP};
    if (std::optional<int> status =
            toolcommandline::readoptions(tool, {{"raw", 'r', false}}, argc, argv, take, names))
        return *status;
    if (std::optional<int> status = toolcommandline::onefile(tool, names)) return *status;
    const char* name = names[0].c_str();

    FILE* input = inputfile::open(name);
    if (!input) {
        std::fprintf(stderr, "mididump: %s: %s\n", name, std::strerror(errno));
        return FAILURE;
    }
    Dumper dumper(name, input, raw);
    return dumper.dump() ? SUCCESS : FAILURE;
}

} // namespace

int mididumpmain(int argc, char** argv) {
    const int status = run(argc, argv);
    std::fflush(stdout); // the help and version texts are printed outside the line buffer
    return status;
}
