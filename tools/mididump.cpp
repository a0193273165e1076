// mididump: lists what the reader finds in a Standard MIDI File, one line per event.
//
// Every line starts with four fixed fields, then the event's data as name=value pairs:
//     TRACK TICK MS KIND [NAME=VALUE]...
// TRACK counts from 1, TICK is the absolute tick time in the track, MS the real time in whole
// milliseconds from the reader's clock; the header and the end of the file carry "-" there.
// Texts and names are quoted, with bytes outside printable ASCII as \xNN; the bytes of
// system exclusive and unknown meta events come last, after data=, in hexadecimal. The file "-"
// is standard input.
#include "inputfile.h"
#include "lineoutput.h"
#include "tobrin.h"
#include "toolentries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char HELP[] =
    "usage: mididump FILE.mid\n"
    "Lists the header, the tracks and every event of a Standard MIDI File, one per line:\n"
    "  TRACK TICK MS KIND [NAME=VALUE]...\n"
    "with the track number (from 1), the absolute tick, the real time in milliseconds\n"
    "(at the tempo in force), the kind of event and its data. Notes carry their names\n"
    "(drum names on channel 10, numbered 9 here as channels count from 0), programs\n"
    "their General MIDI names.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 the whole file was read, 1 reading stopped or the file cannot be\n"
    "opened, 2 bad arguments.\n";

enum Status { SUCCESS = 0, FAILURE = 1, BADARGUMENTS = 2 };

constexpr int16_t DRUMCHANNEL = 9;

const char HEXDIGITS[] = "0123456789ABCDEF";

std::string quoted(const uint8_t* bytes, size_t length) {
    std::string s = "\"";
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            const char esc[] = {'\\', 'x', HEXDIGITS[c >> 4], HEXDIGITS[c & 0x0F]};
            s.append(esc, sizeof esc);
        }
    }
    return s + "\"";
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

// The reader that prints. Handlers print one line each; the tick and the real time come from
// the reader's own clock.
class Dumper : public MidiReader {
  public:
    Dumper(const char* name, FILE* stream) : MidiReader(name, stream, READWHOLE) { takestream(); }

    // Reports come after the lines printed before them.
    void error(const char* text) override {
        out_.flush();
        MidiReader::error(text);
    }
    void warning(const char* text) override {
        out_.flush();
        MidiReader::warning(text);
    }

    // Every line so far reaches standard output.
    void flushlines() { out_.flush(); }

    void header(int16_t format, int16_t ntracks, int16_t division) override {
        out_.format("- - - header format=%d tracks=%d division=%d\n", format, ntracks, division);
    }
    void begintrack(int16_t, int32_t length, int16_t channel) override {
        line("begintrack", "length=%ld channel=%d", static_cast<long>(length), channel);
    }
    void endtrack(int16_t) override { line("endtrack", ""); }
    void endoffile() override { out_.put("- - - endoffile\n"); }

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
    void channelprefix(int16_t channel) override { line("channelprefix", "channel=%d", channel); }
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
        line("tempo", "microseconds=%ld", static_cast<long>(msperbeat));
    }
    void keysig(int16_t sharpsflats, int16_t minor) override {
        line("keysig", "sharpsflats=%d minor=%d", sharpsflats, minor);
    }

    void program(int16_t channel, int16_t program) override {
        line("program", "channel=%d program=%d name=%s", channel, program,
             quoted(programname(program, channel)).c_str());
    }
    void control(int16_t channel, int16_t controller, int16_t value) override {
        line("control", "channel=%d controller=%d value=%d", channel, controller, value);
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
        line("bendrange", "channel=%d semitones=%d", channel, semitones);
    }

    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        line("noteon", "channel=%d note=%d velocity=%d name=%s", channel, note, velocity,
             quoted(notelabel(channel, note)).c_str());
    }
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override {
        line("noteoff", "channel=%d note=%d velocity=%d name=%s", channel, note, velocity,
             quoted(notelabel(channel, note)).c_str());
    }
    void keypressure(int16_t channel, int16_t note, int16_t pressure) override {
        line("keypressure", "channel=%d note=%d pressure=%d name=%s", channel, note, pressure,
             quoted(notelabel(channel, note)).c_str());
    }
    void channelpressure(int16_t channel, int16_t pressure) override {
        line("channelpressure", "channel=%d pressure=%d", channel, pressure);
    }
    void pitchbend(int16_t channel, uint16_t value) override {
        line("pitchbend", "channel=%d value=%u", channel, value);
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

  private:
    static const char* notelabel(int16_t channel, int16_t note) {
        uint8_t n = static_cast<uint8_t>(note);
        return channel == DRUMCHANNEL ? drumname(n) : notename(n);
    }

    void controller(const char* kind, int16_t channel, int16_t value) {
        line(kind, "channel=%d value=%d", channel, value);
    }

    // The fixed fields, then the data formatted as printf does.
    template <class... Args> void line(const char* kind, const char* format, Args... args) {
        out_.format("%d %ld %ld %s", trackno_, static_cast<long>(units_),
                    static_cast<long>(millis_), kind);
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

    lineoutput::Output out_;
};

int usage() {
    std::fprintf(stderr, "usage: mididump FILE.mid (see --help)\n");
    return BADARGUMENTS;
}

// Arguments, --help and --version, then the listing.
int run(int argc, char** argv) {
    const char* name = nullptr;
    bool optionsdone = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsdone && arg == "--help") {
            std::fputs(HELP, stdout);
            return SUCCESS;
        }
        if (!optionsdone && arg == "--version") {
            std::printf("mididump (%s)\n", MidiFile::version());
            return SUCCESS;
        }
        if (!optionsdone && arg == "--") {
            optionsdone = true;
            continue;
        }
        if (!optionsdone && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "mididump: unknown option %s\n", arg.c_str());
            return usage();
        }
        if (name) return usage();
        name = argv[i];
    }
    if (!name) return usage();

    FILE* input = inputfile::open(name);
    if (!input) {
        std::fprintf(stderr, "mididump: %s: %s\n", name, std::strerror(errno));
        return FAILURE;
    }
    Dumper dumper(name, input);
    int whole = dumper.readfile();
    dumper.flushlines();
    return whole ? SUCCESS : FAILURE;
}

} // namespace

int mididumpmain(int argc, char** argv) {
    const int status = run(argc, argv);
    std::fflush(stdout); // the help and version texts are printed outside the line buffer
    return status;
}
