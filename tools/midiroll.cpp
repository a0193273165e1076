// midiroll: draws a Standard MIDI File as a piano roll in SVG.
//
// Two readings of the file with the library's reader: the survey (rollsurvey.h) finds what the
// frame needs (tempo map, bars, last tick, keys, channels, names, programs), then the drawing
// writes the frame and each note the moment its note-off arrives (or its track ends). Memory is
// bounded by the frame, not by the notes: the reader's window (the whole file up to 32 KB), the
// tempo and time signature events (16 and 20 bytes each), where a format 2 file's sequences
// begin with their tempo and meter (40 bytes a track), the table of sounding notes of one track
// (16 KB) and the output buffer (64 KB). A file of a million notes gives a large picture, not a
// large process.
#include "counted.h"
#include "inputfile.h"
#include "outputfile.h"
#include "programmessages.h"
#include "rolllayout.h"
#include "rollsurvey.h"
#include "rollsvg.h"
#include "standardstreams.h"
#include "tobrin.h"
#include "toolcommandline.h"
#include "toolentries.h"
#include "toolreader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const char HELP[] =
    "usage: midiroll [--bars FROM-TO] [--width PX] [--track N] [--max-notes N] IN.mid OUT.svg\n"
    "Draws a Standard MIDI File as a piano roll, an SVG picture that browsers and image\n"
    "tools open. Time runs from left to right, with bar lines, bar numbers and meters from\n"
    "the file's time signatures (4/4 when it has none) and minutes and seconds from its tempo\n"
    "map; pitch from bottom to top, with a line and a name at every C (C4 is middle C);\n"
    "drums (channel 10) have a lane each, named by their General MIDI sounds. One colour per\n"
    "channel, named in the legend with the track that plays it and its General MIDI\n"
    "programs; the louder a note, the more opaque. A note still sounding at the end of the\n"
    "file is drawn to the end with a dashed outline. The tracks of a format 2 file are\n"
    "sequences of their own, drawn one after another.\n"
    "Every note is an element <rect class=\"note\"> with data-channel (1 to 16), data-key,\n"
    "data-velocity, data-start and data-end (ticks), data-track (from 1), and data-open=\"1\"\n"
    "when it still sounds at the end. Notes are paired within their track: a note-off ends\n"
    "the sounding note of its channel and key, and a note-on of a key that already sounds\n"
    "ends that note there and begins a new one. IN.mid may be - for standard input, OUT.svg\n"
    "- for standard output.\n"
    "\n"
    "  -b, --bars FROM-TO  draw bars FROM to TO only, counted from 1 (--bars N: bar N)\n"
    "  -w, --width PX      the picture's width in pixels (200 to 100000; default 1200)\n"
    "  -t, --track N       draw the notes of track N only (counted from 1)\n"
    "      --max-notes N   draw nothing when the tracks drawn hold more than N notes\n"
    "  -h, --help          show this text\n"
    "  -V, --version       show the version\n"
    "\n"
    "Exit status: 0 drawn, 1 the input could not be read whole, it holds more notes than\n"
    "--max-notes allows or the output was not written, 2 bad arguments.\n";

using toolcommandline::BADUSAGE;
using toolcommandline::FAILURE;
using toolcommandline::SUCCESS;

constexpr const char* PROGRAM = "midiroll";
constexpr uint32_t MINWIDTH = 200, MAXWIDTH = 100000;
constexpr uint32_t MOSTBARS = 100000000;
constexpr uint32_t MOSTTRACKS = 65535;
constexpr uint32_t MOSTNOTES = 4294967295;

struct Arguments {
    RollOptions roll;
    std::optional<uint32_t> maxnotes; // none: every file is drawn
    std::string input, output;
};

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

// midiroll's own options, in the order of OPTIONS.
enum RollOption { BARS, WIDTH, TRACK, MAXNOTES };
const std::vector<toolcommandline::Option> OPTIONS = {
    {"bars", 'b', true}, {"width", 'w', true}, {"track", 't', true}, {"max-notes", 0, true}};

// What one option sets, or the problem with its value.
std::string takeoption(size_t option, const std::string& value, Arguments& args) {
    RollOptions& roll = args.roll;
    switch (option) {
    case BARS:
        if (barrange(value, roll)) return "";
        return "--bars " + value + ": give FROM-TO, bar numbers from 1";
    case WIDTH:
        if (wholenumber(value, MINWIDTH, MAXWIDTH, roll.width)) return "";
        return "--width " + value + ": give a width from " + std::to_string(MINWIDTH) + " to " +
               std::to_string(MAXWIDTH);
    case TRACK:
        if (wholenumber(value, 1, MOSTTRACKS, roll.track)) return "";
        return "--track " + value + ": give a track number from 1";
    default: {
        uint32_t notes = 0;
        if (!wholenumber(value, 0, MOSTNOTES, notes))
            return "--max-notes " + value + ": give a number of notes from 0 to " +
                   std::to_string(MOSTNOTES);
        args.maxnotes = notes;
        return "";
    }
    }
}

// The command line the tools share (toolcommandline.h); empty when the run goes on, else the
// exit status after the help, the version or the message.
std::optional<int> readarguments(int argc, char** argv, Arguments& args) {
    std::vector<std::string> names;
    auto take = [&args](size_t option, const char* value) {
        return takeoption(option, value, args);
    };
    const toolcommandline::Tool tool = {PROGRAM, HELP};
    if (std::optional<int> status =
            toolcommandline::readoptions(tool, OPTIONS, argc, argv, take, names))
        return status;
    if (std::optional<int> status = toolcommandline::inputandoutput(tool, names)) return status;
    args.input = names[0];
    args.output = names[1];
    return std::nullopt;
}

// "midiroll: FILE: TEXT" on the error stream.
void report(const std::string& file, const std::string& text) {
    programmessages::report(PROGRAM, file, text);
}

// "midiroll: IN: REASON; OUT not written": a reading that stopped.
void notdrawn(const Arguments& args, const std::string& reason) {
    report(args.input, reason + "; " + args.output + " not written");
}

// The second reading: each note into the picture as it ends. What the file holds was reported
// by the survey, so this reading reports nothing.
class RollDrawing : public NoteReader {
  public:
    RollDrawing(const char* name, FILE* stream, uint32_t track, RollSvg& svg,
                const RollSurvey& survey)
        : NoteReader(name, stream, track), svg_(svg), survey_(survey) {}
    void error(const char*) override {}
    void warning(const char*) override {}

  protected:
    void note(const tobrin::Note& note, uint32_t track) override { svg_.note(note, track); }
    // A note still sounding at the end is drawn to the end of the file, or in a format 2 file
    // to the end of its sequence.
    uint32_t openend(uint32_t track) const override {
        return format_ == 2 ? survey_.sequenceend(track) : survey_.lasttick();
    }
    uint32_t sequencestart(uint32_t track) const override { return survey_.sequencestart(track); }

  private:
    RollSvg& svg_;
    const RollSurvey& survey_;
};

struct CloseFile {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, CloseFile>;

// Writes the picture of the input, read twice (the survey, then the drawing), into the output.
int draw(const Arguments& args) {
    const char* in = args.input.c_str();
    const char* out = args.output.c_str();
    if (inputfile::sameinputandoutput(args.input, args.output)) {
        std::fprintf(stderr, "%s: %s and %s are the same file\n", PROGRAM, in, out);
        return BADUSAGE;
    }
    // The input is opened once: the survey reads a second stream over it, the drawing the
    // first, so that standard input and pipes are taken in only once.
    File input(inputfile::open(args.input));
    FILE* surveyed = input ? inputfile::another(input.get()) : nullptr;
    if (!surveyed) {
        report(args.input, std::strerror(errno));
        return FAILURE;
    }
    toolreader::ToolReader<RollSurvey> survey(PROGRAM, in, surveyed, args.roll.track);
    if (!survey.readfile()) {
        notdrawn(args, survey.reason());
        return FAILURE;
    }
    if (args.roll.track > survey.tracksread())
        return toolcommandline::badusage(
            PROGRAM, "--track " + std::to_string(args.roll.track) + ": " + args.input + " has " +
                         counted(survey.tracksread(), "track", "tracks"));
    if (args.maxnotes && survey.notes() > *args.maxnotes) {
        report(args.input, std::to_string(survey.notes()) + " notes, more than --max-notes " +
                               std::to_string(*args.maxnotes) + " allows; " + args.output +
                               " not written");
        return FAILURE;
    }
    const RollLayout layout(survey, args.roll, args.input);
    OutputFile output(args.output);
    if (!(inputfile::isdash(args.output) ? output.openstandardoutput() : output.open())) {
        report(args.output, output.failure());
        return FAILURE;
    }
    output.removeoncheckfailure();
    File picture(output.newstream());
    if (!picture) {
        report(args.output, std::strerror(errno));
        return FAILURE;
    }
    bool whole, written;
    { // the picture's writer goes before its file is closed
        RollSvg svg(picture.get(), layout, survey, args.input);
        svg.head();
        RollDrawing drawing(in, input.release(), args.roll.track, svg, survey);
        whole = drawing.readfile();
        svg.tail();
        written = svg.written();
    }
    written = std::fclose(picture.release()) == 0 && written;
    if (!whole) {
        notdrawn(args, toolreader::NOTREADWHOLE);
        return FAILURE;
    }
    if (!written) {
        report(args.output, "write error (maybe disk full)");
        return FAILURE;
    }
    if (!output.commit()) {
        report(args.output, output.failure());
        return FAILURE;
    }
    return SUCCESS;
}

int run(int argc, char** argv) {
    Arguments args;
    if (std::optional<int> status = readarguments(argc, argv, args)) return *status;
    return draw(args);
}

} // namespace

int midirollmain(int argc, char** argv) {
    standardstreams::begin();
    return standardstreams::finish(PROGRAM, run(argc, argv));
}
