// midiroll: draws a Standard MIDI File as a piano roll in SVG.
//
// Two readings of the file with the library's reader: the survey (rollsurvey.h) finds what the
// frame needs (tempo map, bars, last tick, keys, channels, names, programs), then the drawing
// writes the frame and each note the moment its note-off arrives (or its track ends). Memory is
// bounded by the frame, not by the notes: the reader's window (the whole file up to 32 KB), the
// tempo and time signature events (16 and 20 bytes each), the table of sounding notes of one
// track (16 KB) and the output buffer (64 KB). A file of a million notes gives a large picture,
// not a large process.
#include "lineoutput.h"
#include "outputfile.h"
#include "rolllayout.h"
#include "rollsurvey.h"
#include "rollsvg.h"
#include "tobrin.h"
#include "toolentries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <memory>
#include <string>

namespace {

const char HELP[] =
    "usage: midiroll [--bars FROM-TO] [--width PX] [--track N] IN.mid OUT.svg\n"
    "Draws a Standard MIDI File as a piano roll, an SVG picture that browsers and image\n"
    "tools open. Time runs from left to right, with bar lines, bar numbers and meters from\n"
    "the file's time signatures (4/4 when it has none) and minutes and seconds from its tempo\n"
    "map; pitch from bottom to top, with a line and a name at every C (C4 is middle C);\n"
    "drums (channel 10) have a lane each, named by their General MIDI sounds. One colour per\n"
    "channel, named in the legend with the track that plays it and its General MIDI\n"
    "programs; the louder a note, the more opaque. A note still sounding at the end of the\n"
    "file is drawn to the end with a dashed outline.\n"
    "Every note is an element <rect class=\"note\"> with data-channel (1 to 16), data-key,\n"
    "data-velocity, data-start and data-end (ticks), data-track (from 1), and data-open=\"1\"\n"
    "when it still sounds at the end. Notes are paired within their track: a note-off ends\n"
    "the sounding note of its channel and key, and a note-on of a key that already sounds\n"
    "ends that note there and begins a new one. OUT.svg may be - for standard output.\n"
    "\n"
    "  --bars FROM-TO  draw bars FROM to TO only (counted from 1; --bars N for one bar)\n"
    "  --width PX      the picture's width in pixels (200 to 100000; default 1200)\n"
    "  --track N       draw the notes of track N only (counted from 1)\n"
    "  -h, --help      show this text\n"
    "  -V, --version   show the version\n"
    "\n"
    "Exit status: 0 drawn, 1 the input could not be read whole or the output not written,\n"
    "2 bad arguments.\n";

enum Status { SUCCESS = 0, FAILURE = 1, BADARGUMENTS = 2 };

constexpr uint32_t MINWIDTH = 200, MAXWIDTH = 100000;
constexpr uint32_t MOSTBARS = 100000000;
constexpr uint32_t MOSTTRACKS = 65535;

struct Arguments {
    RollOptions roll;
    std::string input, output;
    bool help = false, version = false;
};

int badarguments(const std::string& problem) {
    std::fprintf(stderr, "midiroll: %s\nTry 'midiroll --help'.\n", problem.c_str());
    return BADARGUMENTS;
}

// A whole number from lo to hi, all of text; false otherwise.
bool wholenumber(const std::string& text, uint32_t lo, uint32_t hi, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v < lo || v > hi) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// FROM-TO or N.
bool barrange(const std::string& text, RollOptions& roll) {
    const std::string::size_type dash = text.find('-');
    const std::string first = text.substr(0, dash);
    const std::string last = dash == std::string::npos ? first : text.substr(dash + 1);
    return wholenumber(first, 1, MOSTBARS, roll.firstbar) &&
           wholenumber(last, roll.firstbar, MOSTBARS, roll.lastbar);
}

// The command line, with getopt_long: options anywhere, -- ends them; 0 when the run goes on,
// else the exit status after the message.
int readarguments(int argc, char** argv, Arguments& args) {
    static const option LONGOPTIONS[] = {
        {"bars", required_argument, nullptr, 'b'},  {"width", required_argument, nullptr, 'w'},
        {"track", required_argument, nullptr, 't'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},     {nullptr, 0, nullptr, 0}};
    optind = 0; // a fresh scan, also when the entry runs again in one process
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":hV", LONGOPTIONS, nullptr)) != -1;) {
        const std::string value = optarg ? optarg : "";
        switch (c) {
        case 'b':
            if (!barrange(value, args.roll))
                return badarguments("--bars " + value + ": give FROM-TO, bar numbers from 1");
            break;
        case 'w':
            if (!wholenumber(value, MINWIDTH, MAXWIDTH, args.roll.width))
                return badarguments("--width " + value + ": give a width from " +
                                    std::to_string(MINWIDTH) + " to " + std::to_string(MAXWIDTH));
            break;
        case 't':
            if (!wholenumber(value, 1, MOSTTRACKS, args.roll.track))
                return badarguments("--track " + value + ": give a track number from 1");
            break;
        case 'h':
            args.help = true;
            return SUCCESS;
        case 'V':
            args.version = true;
            return SUCCESS;
        case ':':
            return badarguments(std::string("option ") + argv[optind - 1] + " needs a value");
        default:
            return badarguments(optopt ? std::string("unknown option -") + static_cast<char>(optopt)
                                       : std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (argc - optind != 2) return badarguments("give one input file and one output file");
    args.input = argv[optind];
    args.output = argv[optind + 1];
    return SUCCESS;
}

// The second reading: each note into the picture as it ends. What the file holds was reported
// by the survey, so this reading reports nothing.
class RollDrawing : public NoteReader {
  public:
    RollDrawing(const char* name, uint32_t track, RollSvg& svg, uint32_t end)
        : NoteReader(name, track), svg_(svg), end_(end) {}
    void error(const char*) override {}
    void warning(const char*) override {}

  protected:
    void note(const Note& note, uint32_t track) override { svg_.note(note, track); }
    uint32_t openend() const override { return end_; }

  private:
    RollSvg& svg_;
    uint32_t end_;
};

// Where the picture goes: the output component's (outputfile.h), standard output for "-", else a
// file that appears only when the picture is complete.
class PictureFile {
  public:
    explicit PictureFile(const std::string& name) : output_(name), dash_(name == "-") {}
    ~PictureFile() {
        if (file_) std::fclose(file_);
    }

    // Null with errno set when the output cannot be written.
    FILE* open() {
        if (!(dash_ ? output_.openstandardoutput() : output_.open())) return nullptr;
        output_.removeoncheckfailure();
        file_ = output_.newstream();
        return file_;
    }
    // Completes the picture, or leaves no trace of it; false when it did not reach its place.
    bool finish(bool complete) {
        const bool closed = file_ && std::fclose(file_) == 0;
        file_ = nullptr;
        if (complete && closed && output_.commit()) return true;
        output_.discard();
        return false;
    }

  private:
    OutputFile output_;
    const bool dash_;
    FILE* file_ = nullptr;
};

int draw(const Arguments& args) {
    const char* in = args.input.c_str();
    const char* out = args.output.c_str();
    if (args.input == args.output || samefile(args.input, args.output)) {
        std::fprintf(stderr, "midiroll: %s and %s are the same file\n", in, out);
        return BADARGUMENTS;
    }
    errno = 0;
    RollSurvey survey(in, args.roll.track);
    if (!survey.isopen()) {
        std::fprintf(stderr, "midiroll: %s: %s\n", in, std::strerror(errno ? errno : ENOENT));
        return FAILURE;
    }
    if (!survey.readfile()) {
        std::fprintf(stderr, "midiroll: %s could not be read whole; %s not written\n", in, out);
        return FAILURE;
    }
    if (args.roll.track > survey.tracksread())
        return badarguments("--track " + std::to_string(args.roll.track) + ": " + args.input +
                            " has " + std::to_string(survey.tracksread()) + " tracks");
    const RollLayout layout(survey, args.roll);
    PictureFile picture(args.output);
    FILE* file = picture.open();
    if (!file) {
        std::fprintf(stderr, "midiroll: %s: %s\n", out, std::strerror(errno ? errno : EIO));
        return FAILURE;
    }
    bool whole, written;
    { // the picture's writer goes before its file is closed
        RollSvg svg(file, layout, survey, args.input);
        svg.head();
        RollDrawing drawing(in, args.roll.track, svg, survey.lasttick());
        whole = drawing.isopen() && drawing.readfile();
        svg.tail();
        written = svg.written();
    }
    if (!picture.finish(whole && written)) {
        if (!whole)
            std::fprintf(stderr, "midiroll: %s could not be read whole; %s not written\n", in, out);
        else
            std::fprintf(stderr, "midiroll: %s could not be written\n", out);
        return FAILURE;
    }
    return SUCCESS;
}

int run(int argc, char** argv) {
    Arguments args;
    if (int status = readarguments(argc, argv, args)) return status;
    if (args.help) {
        std::fputs(HELP, stdout);
        return SUCCESS;
    }
    if (args.version) {
        std::printf("midiroll (%s)\n", MidiFile::version());
        return SUCCESS;
    }
    return draw(args);
}

} // namespace

int midirollmain(int argc, char** argv) {
    const int status = run(argc, argv);
    std::fflush(stdout);
    return status;
}
