// midiroll: the picture of a MIDI file. Its notes, bar lines and second marks against mido's
// reading of real files (tests/rollcheck.py), a small file's elements byte for byte, the
// options, the refusals, and a PNG rendered from the demo's picture.
#include "largeinputs.h"
#include "smfbytes.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using testutil::RunResult;
using testutil::TempDir;

namespace {

// Puts the program's name in front, so that callers list just the arguments. An empty list runs it
// with none, which Refusals uses.
RunResult midiroll(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"midiroll"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(argv);
}

// Built from the byte range and not from a C string, so a zero byte would not end the text early
// and UTF-8 passes through unchanged.
std::string text(const std::string& path) {
    testutil::Bytes bytes = testutil::readfile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The lines of the picture that hold `what`.
std::vector<std::string> lineswith(const std::string& svg, const std::string& what) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < svg.size();) {
        size_t end = svg.find('\n', at);
        // A last line without a newline counts too: end becomes the size, at then moves one past
        // it, and the loop stops.
        if (end == std::string::npos) end = svg.size();
        std::string line = svg.substr(at, end - at);
        if (line.find(what) != std::string::npos) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The data- attributes of each note, in the order of the picture.
std::vector<std::string> notedata(const std::string& svg) {
    std::vector<std::string> notes;
    for (const std::string& line : lineswith(svg, "class=\"note\"")) {
        // Relies on the order of attributes in the picture: the data- ones stand together and x
        // follows them. The cut stops before " x=", so the result compares equal to constants such
        // as PIANO60, whatever the scale of the drawing.
        const size_t from = line.find("data-channel");
        notes.push_back(line.substr(from, line.find(" x=") - from));
    }
    return notes;
}

// Output and errors come back as one string, output first. The callers compare it with "ok ...",
// so a script that dies with a traceback fails the test and shows its reason, without a look at
// the exit status.
std::string rollcheck(const std::string& mid, const std::string& svg, bool allbars) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     testutil::sourcedir() + "/tests/rollcheck.py", mid, svg};
    if (allbars) argv.push_back("--all-bars");
    RunResult r = testutil::run(argv);
    return r.out + r.err;
}

// Division 125, 4/4 at 500000 us per quarter, from bar 2 (tick 500) 250000, and 3/4 from tick
// 1250, inside bar 3, which it cuts short: bars begin at 0, 500, 1000, 1250, 1625 and 2000.
const char* CONDUCTOR = R"(
    00 FF 03 09 43 6F 6E 64 75 63 74 6F 72   # "Conductor"
    00 FF 51 03 07 A1 20                     # 500000
    00 FF 58 04 04 02 18 08                  # 4/4
    83 74 FF 51 03 03 D0 90                  # tick 500: 250000
    85 6E FF 58 04 03 02 18 08               # tick 1250: 3/4
    00 FF 2F 00)";
// Channel 1 (program 24), named with markup characters, a stray byte and a closing zero byte.
const char* PIANO = R"(
    00 FF 03 13 50 6E 6F 20 26 20 3C 31 3E 20 22 78 22 20 27 79 27 FF 00
    00 C0 18
    00 90 3C 64      # 60 from 0
    7D 80 3C 40      # to 125
    00 90 3E 40      # 62 from 125
    7D 90 3E 7F      # 250: 62 again, which ends the first
    7D 80 3E 00      # 375
    19 80 41 00      # 400: a note-off of no sounding note
    64 90 40 00      # 500: a note-on of velocity 0 is a note-off
    00 90 43 50      # 500: 67, still sounding at the end
    83 74 FF 2F 00)";
// Drums on channel 10, to tick 1700: the end of the file.
const char* DRUMS = R"(
    00 99 24 6E   32 89 24 00   # 36 from 0 to 50
    32 99 2A 3C   32 2A 00      # 42 from 100 to 150 (running status, velocity 0)
    8C 0E FF 2F 00)";

// Channels and tracks count from 1 here: status byte 90 is channel 1, and PIANO is the second
// track of the file. The velocity 100 is the 64 of the hex text, and the end 125 its 7D.
const std::string PIANO60 = "data-channel=\"1\" data-key=\"60\" data-velocity=\"100\" "
                            "data-start=\"0\" data-end=\"125\" data-track=\"2\"";
// Its note-off never comes before the next note-on of key 62 at tick 250, so that note-on sets
// data-end.
const std::string PIANO62 = "data-channel=\"1\" data-key=\"62\" data-velocity=\"64\" "
                            "data-start=\"125\" data-end=\"250\" data-track=\"2\"";
const std::string PIANO62AGAIN = "data-channel=\"1\" data-key=\"62\" data-velocity=\"127\" "
                                 "data-start=\"250\" data-end=\"375\" data-track=\"2\"";
// PIANO's own track ends at tick 1000 (500 + 500), but the note is drawn to 1700, where the
// longest track ends. data-open comes last, and notes that were ended do not have it.
const std::string PIANO67 = "data-channel=\"1\" data-key=\"67\" data-velocity=\"80\" "
                            "data-start=\"500\" data-end=\"1700\" data-track=\"2\" data-open=\"1\"";
// Status byte 99 is channel 10, drawn in the drum lanes instead of the key rows.
const std::string KICK = "data-channel=\"10\" data-key=\"36\" data-velocity=\"110\" "
                         "data-start=\"0\" data-end=\"50\" data-track=\"3\"";
// Ended by a note-on of velocity 0 under running status: 100 + 50 ticks gives 150.
const std::string HIHAT = "data-channel=\"10\" data-key=\"42\" data-velocity=\"60\" "
                          "data-start=\"100\" data-end=\"150\" data-track=\"3\"";

// Each test gets its own directory with a fresh small.mid of three tracks at 125 ticks per
// quarter, so no test sees another's picture.
class SmallFile : public ::testing::Test {
  protected:
    // Only the path of small.svg is set here. The file does not exist until draw() has the program
    // write it, or Refusals puts its old text there.
    void SetUp() override {
        mid = dir.file("small.mid");
        svg = dir.file("small.svg");
        testutil::writefile(mid, testutil::smf(1, 125, {CONDUCTOR, PIANO, DRUMS}));
    }
    // Draws with the options; the picture's text, after checking it against mido.
    std::string draw(const std::vector<std::string>& options) {
        // Options go before the two paths, which are the same for each call. A second draw() in
        // one test therefore overwrites the first picture, and callers keep the returned text
        // instead.
        std::vector<std::string> args = options;
        args.push_back(mid);
        args.push_back(svg);
        RunResult r = midiroll(args);
        // EXPECT and not ASSERT: gtest's fatal checks return without a value, which a function
        // returning a string cannot do.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return text(svg);
    }
    TempDir dir;
    std::string mid, svg;
};

TEST_F(SmallFile, EveryNoteAndLineWhereItBelongs) {
    // 2000 pixels for the 2000 ticks of bars 1 to 5: x is 130 plus the tick.
    const std::string picture = draw({"--width", "2146"});
    EXPECT_EQ(notedata(picture),
              (std::vector<std::string>{PIANO60, PIANO62, PIANO62AGAIN, PIANO67, KICK, HIHAT}));
    const std::vector<std::string> notes = lineswith(picture, "class=\"note\"");
    ASSERT_EQ(notes.size(), 6u);
    // Keys B4 down to C4 from y 42, 8 pixels each; after 18 pixels the drum lanes, 12 each.
    EXPECT_EQ(notes[0], "<rect class=\"note\" " + PIANO60 +
                            " x=\"130\" y=\"130.5\" width=\"125\" height=\"7\" fill=\"#0069ff\" "
                            "fill-opacity=\"0.86\"/>");
    EXPECT_EQ(notes[3], "<rect class=\"note\" " + PIANO67 +
                            " x=\"630\" y=\"74.5\" width=\"1200\" height=\"7\" fill=\"#0069ff\" "
                            "fill-opacity=\"0.75\" stroke=\"#000000\" stroke-dasharray=\"3 2\"/>");
    EXPECT_EQ(notes[4], "<rect class=\"note\" " + KICK +
                            " x=\"130\" y=\"169\" width=\"50\" height=\"10\" fill=\"#3cd25a\" "
                            "fill-opacity=\"0.91\"/>");
    EXPECT_EQ(lineswith(picture, "class=\"bar\""),
              (std::vector<std::string>{
                  "<line class=\"bar\" data-bar=\"1\" data-tick=\"0\" x1=\"130\" y1=\"42\" "
                  "x2=\"130\" y2=\"180\" stroke=\"#808080\"/>",
                  "<line class=\"bar\" data-bar=\"2\" data-tick=\"500\" x1=\"630\" y1=\"42\" "
                  "x2=\"630\" y2=\"180\" stroke=\"#808080\"/>",
                  "<line class=\"bar\" data-bar=\"3\" data-tick=\"1000\" x1=\"1130\" y1=\"42\" "
                  "x2=\"1130\" y2=\"180\" stroke=\"#808080\"/>",
                  "<line class=\"bar\" data-bar=\"4\" data-tick=\"1250\" x1=\"1380\" y1=\"42\" "
                  "x2=\"1380\" y2=\"180\" stroke=\"#808080\"/>",
                  "<line class=\"bar\" data-bar=\"5\" data-tick=\"1625\" x1=\"1755\" y1=\"42\" "
                  "x2=\"1755\" y2=\"180\" stroke=\"#808080\"/>",
                  "<line class=\"bar\" data-bar=\"6\" data-tick=\"2000\" x1=\"2130\" y1=\"42\" "
                  "x2=\"2130\" y2=\"180\" stroke=\"#808080\"/>"}));
    // Two seconds at 500000 for bar 1, then a second every 500 ticks.
    std::vector<std::string> seconds;
    for (const std::string& line : lineswith(picture, "class=\"second\""))
        seconds.push_back(line.substr(0, line.find(" x1=")));
    EXPECT_EQ(seconds, (std::vector<std::string>{
                           "<line class=\"second\" data-seconds=\"0\" data-tick=\"0\"",
                           "<line class=\"second\" data-seconds=\"1\" data-tick=\"250\"",
                           "<line class=\"second\" data-seconds=\"2\" data-tick=\"500\"",
                           "<line class=\"second\" data-seconds=\"3\" data-tick=\"1000\"",
                           "<line class=\"second\" data-seconds=\"4\" data-tick=\"1500\"",
                           "<line class=\"second\" data-seconds=\"5\" data-tick=\"2000\""}));
    EXPECT_EQ(lineswith(picture, "class=\"meter\""),
              (std::vector<std::string>{"<text class=\"meter\" x=\"132\" y=\"26\">4/4</text>",
                                        "<text class=\"meter\" x=\"1382\" y=\"26\">3/4</text>"}));
    EXPECT_EQ(
        lineswith(picture, "class=\"legend\""),
        (std::vector<std::string>{
            "<text class=\"legend\" x=\"146\" y=\"210\">Channel 1 \xe2\x80\x94 track 2 "
            "\xe2\x80\x9cPno &amp; &lt;1&gt; &quot;x&quot; &apos;y&apos;\xef\xbf\xbd\xe2\x80\x9d"
            " \xe2\x80\x94 NylonGtr \xe2\x80\x94 4 notes</text>",
            "<text class=\"legend\" x=\"146\" y=\"226\">Channel 10 \xe2\x80\x94 track 3 "
            "\xe2\x80\x94 Dr1 (no program change) \xe2\x80\x94 2 notes</text>",
            "<text class=\"legend\" x=\"130\" y=\"242\">Opacity follows velocity. Dashed "
            "outline: still sounding at the end of the file (1 note).</text>"}));
    EXPECT_EQ(lineswith(picture, "<svg "),
              (std::vector<std::string>{"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2146\" "
                                        "height=\"266\" viewBox=\"0 0 2146 266\" "
                                        "font-family=\"sans-serif\" font-size=\"10\">"}));
    EXPECT_EQ(rollcheck(mid, svg, true), "ok 6 6 6\n");
}

// The cases cover the ways to give a value: as the next argument, after "=", and joined to the
// short letter as in -b2-3. Choosing a track takes away notes but no bars: track 3 has its last
// note end at 150 and still gets six lines.
TEST_F(SmallFile, OptionsChooseTracksAndBars) {
    struct Case {
        std::vector<std::string> options;
        // A note belongs to a range if it sounds inside it, and the range stops short of its
        // closing line: PIANO67 from tick 500 is missing from bar 1, ticks 0 to 500, yet is there
        // in bar 5, long after its start.
        std::vector<std::string> notes;
        // One more than the bars asked for, as the line after the last one closes the picture: 2-3
        // gives 2, 3 and 4.
        std::vector<std::string> bars; // data-bar of each bar line
    } cases[] = {
        {{},
         {PIANO60, PIANO62, PIANO62AGAIN, PIANO67, KICK, HIHAT},
         {"1", "2", "3", "4", "5", "6"}},
        {{"--track", "2"},
         {PIANO60, PIANO62, PIANO62AGAIN, PIANO67},
         {"1", "2", "3", "4", "5", "6"}},
        {{"--track=3"}, {KICK, HIHAT}, {"1", "2", "3", "4", "5", "6"}},
        {{"-t", "3"}, {KICK, HIHAT}, {"1", "2", "3", "4", "5", "6"}},
        {{"--track", "1"}, {}, {"1", "2", "3", "4", "5", "6"}},
        // Bars 2 and 3, ticks 500 to 1250: only the note sounding from 500 on.
        {{"--bars", "2-3"}, {PIANO67}, {"2", "3", "4"}},
        {{"--bars=1-1"}, {PIANO60, PIANO62, PIANO62AGAIN, KICK, HIHAT}, {"1", "2"}},
        {{"--bars", "5", "--width", "300"}, {PIANO67}, {"5", "6"}},
        {{"-b2-3", "-w", "300"}, {PIANO67}, {"2", "3", "4"}},
        {{"--bars", "8-9"}, {}, {"8", "9", "10"}}, // past the end: bars without notes
    };
    for (const Case& k : cases) {
        const std::string picture = draw(k.options);
        EXPECT_EQ(notedata(picture), k.notes) << testing::PrintToString(k.options);
        std::vector<std::string> bars;
        for (const std::string& line : lineswith(picture, "class=\"bar\"")) {
            // 10 is the length of data-bar=" with its quote, so from points at the first digit.
            const size_t from = line.find("data-bar=\"") + 10;
            bars.push_back(line.substr(from, line.find('"', from) - from));
        }
        EXPECT_EQ(bars, k.bars) << testing::PrintToString(k.options);
    }
    // A note that begins before the bars drawn starts at their left edge.
    const std::string picture = draw({"--bars", "2-3", "--width", "896"}); // 750 ticks, 750 px
    // The drawing stops at tick 1250, hence the width of 750, while the data- attributes still
    // give the note's true end, 1700. Here too the margins take 146 of the 896 pixels.
    EXPECT_NE(picture.find(PIANO67 + " x=\"130\" y=\"74.5\" width=\"750\""), std::string::npos);
}

// --max-notes counts the notes of the tracks drawn, whatever --bars chooses (6 in the file, 2 in
// track 3): within the bound the picture is the one drawn without it; past it nothing is drawn.
TEST_F(SmallFile, MostNotesDrawn) {
    struct Case {
        std::string most;
        std::vector<std::string> options;
        int status;
        std::string err;
    } cases[] = {
        {"6", {}, 0, ""},
        {"6", {"--bars", "5"}, 0, ""},
        {"2", {"--track", "3"}, 0, ""},
        {"4294967295", {}, 0, ""},
        {"5", {}, 1, "6 notes, more than --max-notes 5 allows"},
        {"1", {"--bars", "5"}, 1, "6 notes, more than --max-notes 1 allows"},
        {"1", {"--track", "3"}, 1, "2 notes, more than --max-notes 1 allows"},
        {"0", {}, 1, "6 notes, more than --max-notes 0 allows"},
    };
    for (const Case& k : cases) {
        const std::string unbounded = draw(k.options);
        testutil::writefile(svg, {'o', 'l', 'd'});
        std::vector<std::string> args = k.options;
        args.insert(args.end(), {"--max-notes", k.most, mid, svg});
        RunResult r = midiroll(args);
        const std::string shown = testing::PrintToString(args);
        EXPECT_EQ(r.status, k.status) << shown;
        EXPECT_EQ(r.out, "") << shown;
        if (k.status == 0) {
            EXPECT_EQ(r.err, "") << shown;
            EXPECT_TRUE(text(svg) == unbounded) << shown;
        } else {
            EXPECT_EQ(r.err, "midiroll: " + mid + ": " + k.err + "; " + svg + " not written\n");
            EXPECT_EQ(text(svg), "old") << shown;
        }
    }
    EXPECT_EQ(testutil::listfiles(dir.path()).size(), 2u); // nothing stray beside them
}

// The input has the same path in both runs, so the name shown in the picture is equal and the two
// texts must match byte for byte.
TEST_F(SmallFile, StandardOutput) {
    const std::string file = draw({});
    RunResult r = midiroll({mid, "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, file);
}

// "-" is standard input, a pipe as well as a file: both readings (the survey, then the drawing)
// come from the one input, a pipe being taken in once. The picture is the file's, with "-" as
// the name it shows. A file larger than the reader loads whole is read by windows.
TEST(Midiroll, StandardInputIsReadAsTheFile) {
    TempDir dir;
    const std::string small = dir.file("small.mid"), large = dir.file("large.mid");
    testutil::writefile(small, testutil::smf(1, 125, {CONDUCTOR, PIANO, DRUMS}));
    testutil::writefile(large, largeinputs::longmidi(400));
    ASSERT_GT(testutil::readfile(large).size(), 40000u);
    const std::string program = '\'' + testutil::program("midiroll") + '\'';
    for (const std::string& mid : {small, large}) {
        ASSERT_EQ(midiroll({mid, dir.file("file.svg")}).status, 0);
        std::string expected = text(dir.file("file.svg"));
        for (size_t at; (at = expected.find(mid)) != std::string::npos;)
            expected.replace(at, mid.size(), 1, '-');
        const std::string commandlines[] = {
            "cat '" + mid + "' | " + program + " - '" + dir.file("got.svg") + "'",
            program + " - '" + dir.file("got.svg") + "' < '" + mid + "'",
            "cat '" + mid + "' | " + program + " -w 1200 - - > '" + dir.file("got.svg") + "'",
        };
        for (const std::string& commandline : commandlines) {
            ::unlink(dir.file("got.svg").c_str());
            RunResult r = testutil::run({"/bin/sh", "-c", commandline});
            EXPECT_EQ(r.status, 0) << commandline << ": " << r.err;
            EXPECT_EQ(r.err, "") << commandline;
            EXPECT_TRUE(text(dir.file("got.svg")) == expected) << commandline;
        }
    }
    // A pipe that breaks off is refused as the cut file is, in one line with the reader's
    // reason.
    testutil::Bytes cut = testutil::readfile(small);
    cut.resize(cut.size() - 9);
    testutil::writefile(dir.file("cut.mid"), cut);
    RunResult r = testutil::run(
        {"/bin/sh", "-c",
         "cat '" + dir.file("cut.mid") + "' | " + program + " - '" + dir.file("got.svg") + "'"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "midiroll: -: unexpected end of file; " + dir.file("got.svg") + " not written\n");
}

TEST_F(SmallFile, Refusals) {
    testutil::Bytes cut = testutil::readfile(mid);
    cut.resize(cut.size() - 9); // the last track ends inside its last events
    testutil::writefile(dir.file("cut.mid"), cut);
    testutil::writefile(svg, {'o', 'l', 'd'});
    const std::string TRY = "Try 'midiroll --help'.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, "midiroll: give one input file and one output file\n" + TRY},
        {{mid}, 2, "midiroll: give one input file and one output file\n" + TRY},
        {{mid, svg, "x"}, 2, "midiroll: give one input file and one output file\n" + TRY},
        {{"-x", mid, svg}, 2, "midiroll: unknown option -x\n" + TRY},
        {{"--frob", mid, svg}, 2, "midiroll: unknown option --frob\n" + TRY},
        {{mid, svg, "--width"}, 2, "midiroll: --width needs a value\n" + TRY},
        {{mid, svg, "-b"}, 2, "midiroll: -b needs a value\n" + TRY},
        {{"--width=300=", mid, svg},
         2,
         "midiroll: --width 300=: give a width from 200 to 100000\n" + TRY},
        {{"--width", "199", mid, svg},
         2,
         "midiroll: --width 199: give a width from 200 to 100000\n" + TRY},
        {{"--width=12a", mid, svg},
         2,
         "midiroll: --width 12a: give a width from 200 to 100000\n" + TRY},
        {{"--bars", "0-3", mid, svg},
         2,
         "midiroll: --bars 0-3: give FROM-TO, bar numbers from 1\n" + TRY},
        {{"--bars", "3-2", mid, svg},
         2,
         "midiroll: --bars 3-2: give FROM-TO, bar numbers from 1\n" + TRY},
        {{"--bars", "2-", mid, svg},
         2,
         "midiroll: --bars 2-: give FROM-TO, bar numbers from 1\n" + TRY},
        {{"--track", "0", mid, svg}, 2, "midiroll: --track 0: give a track number from 1\n" + TRY},
        {{"--track", "4", mid, svg}, 2, "midiroll: --track 4: " + mid + " has 3 tracks\n" + TRY},
        {{"--max-notes", "-1", mid, svg},
         2,
         "midiroll: --max-notes -1: give a number of notes from 0 to 4294967295\n" + TRY},
        {{"--max-notes=4294967296", mid, svg},
         2,
         "midiroll: --max-notes 4294967296: give a number of notes from 0 to 4294967295\n" + TRY},
        {{"--max-notes", "many", mid, svg},
         2,
         "midiroll: --max-notes many: give a number of notes from 0 to 4294967295\n" + TRY},
        {{mid, mid}, 2, "midiroll: " + mid + " and " + mid + " are the same file\n"},
        {{dir.file("missing.mid"), svg},
         1,
         "midiroll: " + dir.file("missing.mid") + ": No such file or directory\n"},
        {{dir.file("cut.mid"), svg},
         1,
         "midiroll: " + dir.file("cut.mid") + ": unexpected end of file; " + svg +
             " not written\n"},
        {{mid, dir.file("no/folder.svg")},
         1,
         "midiroll: " + dir.file("no/folder.svg") + ": No such file or directory\n"},
        {{mid, "/dev/full"}, 1, "midiroll: /dev/full: write error (maybe disk full)\n"},
    };
    for (const Case& k : cases) {
        RunResult r = midiroll(k.args);
        EXPECT_EQ(r.status, k.status) << k.err;
        EXPECT_EQ(r.err, k.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(text(svg), "old") << k.err; // a refused run leaves the old output
    }
    EXPECT_EQ(testutil::listfiles(dir.path()).size(), 3u); // nothing stray beside it
    RunResult help = midiroll({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: midiroll [--bars FROM-TO] [--width PX] [--track N] "
                             "[--max-notes N] IN.mid OUT.svg\n",
                             0),
              0u);
    RunResult version = midiroll({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("midiroll (", 0), 0u);
}

TEST(Midiroll, SmpteTimeHasSecondsButNoBars) {
    TempDir dir;
    // 25 frames per second, 40 ticks per frame: 1000 ticks a second.
    testutil::writefile(dir.file("smpte.mid"),
                        testutil::smf(0, 0xE728, {"00 90 3C 40  87 68 80 3C 00  8F 50 FF 2F 00"}));
    // The high byte E7 of the division is -25 as a signed byte, the low byte 28 is 40. In the
    // track, 87 68 is 7 * 128 + 104 = 1000 ticks and 8F 50 is 2000, so the file ends at 3000.
    RunResult r = midiroll({dir.file("smpte.mid"), dir.file("smpte.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string picture = text(dir.file("smpte.svg"));
    EXPECT_EQ(lineswith(picture, "class=\"bar\"").size(), 0u);
    std::vector<std::string> seconds;
    for (const std::string& line : lineswith(picture, "class=\"second\""))
        seconds.push_back(line.substr(0, line.find(" x1=")));
    // Marks go on to the end of the track at 3000, though the note stops at 1000.
    EXPECT_EQ(seconds, (std::vector<std::string>{
                           "<line class=\"second\" data-seconds=\"0\" data-tick=\"0\"",
                           "<line class=\"second\" data-seconds=\"1\" data-tick=\"1000\"",
                           "<line class=\"second\" data-seconds=\"2\" data-tick=\"2000\"",
                           "<line class=\"second\" data-seconds=\"3\" data-tick=\"3000\""}));
    EXPECT_NE(picture.find("25 frames per second, 40 ticks per frame"), std::string::npos);
    EXPECT_EQ(notedata(picture),
              (std::vector<std::string>{"data-channel=\"1\" data-key=\"60\" data-velocity=\"64\" "
                                        "data-start=\"0\" data-end=\"1000\" data-track=\"1\""}));
}

// A note that begins on the file's last tick, where that tick begins a bar, is drawn as every
// other note: its bar is drawn too (43 bytes: a note in bar 1, a note of no length at tick 384).
TEST(Midiroll, ANoteOnTheLastTickIsDrawn) {
    TempDir dir;
    const testutil::Bytes file = testutil::smf(
        0, 96, {"00 90 3C 40  83 00 80 3C 00  00 90 3E 40  00 80 3E 00  00 FF 2F 00"});
    ASSERT_EQ(file.size(), 43u);
    testutil::writefile(dir.file("last.mid"), file);
    const std::string last = "data-channel=\"1\" data-key=\"62\" data-velocity=\"64\" "
                             "data-start=\"384\" data-end=\"384\" data-track=\"1\"";
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--bars", "1-2"}, {"--bars", "2"}}) {
        std::vector<std::string> args = options;
        args.push_back(dir.file("last.mid"));
        args.push_back(dir.file("last.svg"));
        RunResult r = midiroll(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> notes = notedata(text(dir.file("last.svg")));
        EXPECT_EQ(notes.back(), last) << testing::PrintToString(options);
    }
    RunResult r = midiroll({dir.file("last.mid"), dir.file("last.svg")});
    EXPECT_NE(text(dir.file("last.svg")).find("bars 1 to 2</text>"), std::string::npos);
    EXPECT_EQ(rollcheck(dir.file("last.mid"), dir.file("last.svg"), true), "ok 2 3 5\n");
}

// Counts take the singular for one: the title's tracks and ticks per frame, the refusal of a
// track the file does not have.
TEST(Midiroll, OneIsSingular) {
    TempDir dir;
    testutil::writefile(dir.file("one.mid"),
                        testutil::smf(0, 0xE701, {"00 90 3C 40  19 80 3C 00  00 FF 2F 00"}));
    RunResult r = midiroll({dir.file("one.mid"), dir.file("one.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string picture = text(dir.file("one.svg"));
    EXPECT_NE(picture.find(" \xe2\x80\x94 format 0, 1 track, 25 frames per second, 1 tick per "
                           "frame</text>"),
              std::string::npos)
        << lineswith(picture, "class=\"title\"")[0];
    EXPECT_NE(picture.find(">Channel 1 \xe2\x80\x94 track 1 \xe2\x80\x94 GrandPno (no program "
                           "change) \xe2\x80\x94 1 note</text>"),
              std::string::npos);
    r = midiroll({"--track", "2", dir.file("one.mid"), dir.file("one.svg")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "midiroll: --track 2: " + dir.file("one.mid") +
                         " has 1 track\nTry 'midiroll --help'.\n");
}

// The tracks of a format 2 file are sequences of their own, drawn one after another: the second
// begins where the first ends (tick 192), from 500000 microseconds a quarter note in 4/4 until
// its own tempo and meter, which do not reach back into the first.
TEST(Midiroll, Format2SequencesFollowOneAnother) {
    TempDir dir;
    const std::vector<std::string> tracks = {
        // 250000 from tick 0; 60 from 0 to 96; 64 left sounding from 144; the end at 192.
        "00 FF 51 03 03 D0 90  00 90 3C 40  60 80 3C 00  30 90 40 40  30 FF 2F 00",
        // 3/4 from its tick 0; 67 from 0 to 96; the end at 96.
        "00 FF 58 04 03 02 18 08  00 90 43 40  60 80 43 00  00 FF 2F 00"};
    testutil::writefile(dir.file("two.mid"), testutil::smf(2, 96, tracks));
    const std::string first = "data-channel=\"1\" data-key=\"60\" data-velocity=\"64\" "
                              "data-start=\"0\" data-end=\"96\" data-track=\"1\"";
    const std::string open = "data-channel=\"1\" data-key=\"64\" data-velocity=\"64\" "
                             "data-start=\"144\" data-end=\"192\" data-track=\"1\" data-open=\"1\"";
    const std::string second = "data-channel=\"1\" data-key=\"67\" data-velocity=\"64\" "
                               "data-start=\"192\" data-end=\"288\" data-track=\"2\"";
    RunResult r = midiroll({dir.file("two.mid"), dir.file("two.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string picture = text(dir.file("two.svg"));
    EXPECT_EQ(notedata(picture), (std::vector<std::string>{first, open, second}));
    std::vector<std::string> marks;
    for (const char* what : {"class=\"bar\"", "class=\"second\"", "class=\"sequence\""})
        for (const std::string& line : lineswith(picture, what))
            marks.push_back(line.substr(0, line.find(" x")));
    EXPECT_EQ(marks, (std::vector<std::string>{
                         // Bar 1 ends where the second sequence begins; bar 2 is of 3/4.
                         "<line class=\"bar\" data-bar=\"1\" data-tick=\"0\"",
                         "<line class=\"bar\" data-bar=\"2\" data-tick=\"192\"",
                         "<line class=\"bar\" data-bar=\"3\" data-tick=\"480\"",
                         // Half a second for the first sequence, then 500000 again.
                         "<line class=\"second\" data-seconds=\"0\" data-tick=\"0\"",
                         "<line class=\"second\" data-seconds=\"1\" data-tick=\"288\"",
                         "<line class=\"second\" data-seconds=\"2\" data-tick=\"480\"",
                         "<line class=\"sequence\" data-track=\"2\" data-tick=\"192\"",
                         "<text class=\"sequence\""}));
    EXPECT_EQ(rollcheck(dir.file("two.mid"), dir.file("two.svg"), true), "ok 3 3 3\n");
    // One track: its own sequence's bars.
    r = midiroll({"--track", "2", dir.file("two.mid"), dir.file("two.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    picture = text(dir.file("two.svg"));
    EXPECT_EQ(notedata(picture), (std::vector<std::string>{second}));
    EXPECT_NE(picture.find("bars 2 to 2</text>"), std::string::npos);
}

// Notes in unison on several channels are at different heights of their row, so that none
// hides another: with two channels at its top and its bottom, with three at three heights.
TEST(Midiroll, NotesInUnisonShowApart) {
    TempDir dir;
    struct Case {
        std::vector<std::string> tracks;
        std::vector<std::string> boxes; // y and height of each note, in the picture's order
    } cases[] = {
        {{"00 90 3C 40  60 80 3C 00  00 FF 2F 00"}, {"y=\"130.5\" height=\"7\""}},
        {{"00 90 3C 40  60 80 3C 00  00 FF 2F 00", "00 91 3C 40  60 81 3C 00  00 FF 2F 00"},
         {"y=\"130.5\" height=\"5\"", "y=\"132.5\" height=\"5\""}},
        {{"00 90 3C 40  60 80 3C 00  00 FF 2F 00", "00 91 3C 40  60 81 3C 00  00 FF 2F 00",
          "00 95 3C 40  60 85 3C 00  00 FF 2F 00"},
         {"y=\"130.5\" height=\"5\"", "y=\"131.5\" height=\"5\"", "y=\"132.5\" height=\"5\""}},
    };
    for (const Case& k : cases) {
        testutil::writefile(dir.file("unison.mid"), testutil::smf(1, 96, k.tracks));
        RunResult r = midiroll({dir.file("unison.mid"), dir.file("unison.svg")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> boxes;
        for (const std::string& line : lineswith(text(dir.file("unison.svg")), "class=\"note\"")) {
            const size_t y = line.find(" y=\"") + 1;
            const size_t width = line.find(" width=");
            const size_t height = line.find(" height=");
            boxes.push_back(line.substr(y, width - y) +
                            line.substr(height, line.find(" fill=") - height));
        }
        EXPECT_EQ(boxes, k.boxes);
    }
}

// The sixteen channels' colours stay apart for every eye: for normal colour vision and for each
// dichromacy (as rollcolours.py simulates them), the two closest colours differ by 10 or more
// in CIEDE2000, where the difference of two colours side by side is plain to see.
TEST(Midiroll, ChannelColoursStayApartForEveryEye) {
    TempDir dir;
    std::vector<std::string> tracks;
    for (int c = 0; c < 16; ++c) {
        const std::string status = testutil::hexstring({static_cast<uint8_t>(0x90 + c)});
        tracks.push_back("00 " + status + " 3C 40  60 " + status + " 3C 00  00 FF 2F 00");
    }
    testutil::writefile(dir.file("all.mid"), testutil::smf(1, 96, tracks));
    ASSERT_EQ(midiroll({dir.file("all.mid"), dir.file("all.svg")}).status, 0);
    RunResult r = testutil::run(
        {"/usr/bin/python3", testutil::sourcedir() + "/tests/rollcolours.py", dir.file("all.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    int visions = 0;
    for (std::string vision; lines >> vision;) {
        double distance = 0;
        int a = 0, b = 0;
        lines >> distance >> a >> b;
        ++visions;
        EXPECT_GE(distance, 10.0) << vision << ": channels " << a << " and " << b;
    }
    EXPECT_EQ(visions, 4) << r.out;
}

// The demo and seven files of the corpus (many tracks, meter changes, drums, a note left
// sounding, sequences of format 2): mido's notes, the bars of the time signatures and the
// seconds of the tempo map.
TEST(Midiroll, RealFilesAsMidoReadsThem) {
    TempDir dir;
    RunResult converted = testutil::run(
        {"varnel", testutil::sourcedir() + "/examples/demo.sng", dir.file("demo.mid")});
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::vector<std::string> files = {dir.file("demo.mid")};
    for (const char* name :
         {"deb-playmidi-gmstriving.mid", "gh-tonejs-bartok-concerto-for-orchestra-1.mid",
          "deb-liquidwar-colossus.mid", "gh-shky-0x09-noteon.mid", "deb-freedink-105.mid",
          "gh-jazz-2-tracks-type-2.mid", "gh-nfro-midiokformat2.mid"})
        files.push_back(testutil::corpusdir() + "/real/" + name);
    for (const std::string& file : files) {
        ASSERT_TRUE(testutil::exists(file)) << file << ": the corpus is missing";
        for (bool allbars : {false, true}) {
            std::vector<std::string> args = {file, dir.file("roll.svg")};
            if (allbars) args = {"--width", "100000", file, dir.file("roll.svg")};
            RunResult r = midiroll(args);
            ASSERT_EQ(r.status, 0) << file << r.err;
            const std::string verdict = rollcheck(file, dir.file("roll.svg"), allbars);
            EXPECT_EQ(verdict.rfind("ok ", 0), 0u) << file << "\n" << verdict;
            EXPECT_EQ(verdict.find(" 0 "), std::string::npos) << file << ": nothing checked";
        }
    }
}

// The demo's picture rendered by rsvg-convert: an image of the picture's size, far from blank.
TEST(Midiroll, TheDemoRendersAsAnImage) {
    TempDir dir;
    ASSERT_EQ(testutil::run(
                  {"varnel", testutil::sourcedir() + "/examples/demo.sng", dir.file("demo.mid")})
                  .status,
              0);
    ASSERT_EQ(midiroll({dir.file("demo.mid"), dir.file("demo.svg")}).status, 0);
    RunResult r =
        testutil::run({"/usr/bin/rsvg-convert", dir.file("demo.svg"), "-o", dir.file("demo.png")});
    // The message names the Debian package, since a missing converter is a likely cause of
    // failure.
    ASSERT_EQ(r.status, 0) << "rsvg-convert (librsvg2-bin): " << r.err;
    // Decodes the PNG (8-bit RGB or RGBA) with zlib and counts what is not white.
    const char* script = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
    pos += 12 + length
assert depth == 8 and colour in (2, 6), (depth, colour)
n = 3 if colour == 2 else 4
raw, stride = zlib.decompress(idat), width * n
rows, prev, pos = [], bytearray(stride), 0
for y in range(height):
    f, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
    pos += 1 + stride
    for i in range(stride):
        a = line[i - n] if i >= n else 0
        b, c = prev[i], prev[i - n] if i >= n else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
pixels = [bytes(r[i:i + 3]) for r in rows for i in range(0, stride, n)]
inked = sum(1 for p in pixels if p != b'\xff\xff\xff')
print(width, height, inked * 100 // len(pixels), len(set(pixels)) >= 16)
)";
    // The script undoes the PNG's row filters, each of which builds on the pixel to the left, the
    // row above or both, and prints width, height, the percentage of pixels not white, and whether
    // there are 16 colours or more. A failed assert in it gives a status other than 0.
    RunResult png = testutil::run({"/usr/bin/python3", "-c", script, dir.file("demo.png")});
    ASSERT_EQ(png.status, 0) << png.err;
    const std::string svg = text(dir.file("demo.svg"));
    const std::string size = lineswith(svg, "<svg ")[0];
    // 7 is the length of width=" with its quote, and 4 the digits of the default width. A default
    // of three or five digits would need another count here.
    const std::string width = size.substr(size.find("width=\"") + 7, 4);
    int w = 0, h = 0, inked = 0;
    // Room for the seven characters %7s lets through and the closing zero: "True" or "False" as
    // Python prints them.
    char colours[8] = {};
    ASSERT_EQ(std::sscanf(png.out.c_str(), "%d %d %d %7s", &w, &h, &inked, colours), 4) << png.out;
    EXPECT_EQ(std::to_string(w), width);
    EXPECT_GT(h, 400);
    // The script divides in whole numbers, so 19.9 percent arrives as 19 and fails.
    EXPECT_GE(inked, 20) << "percent of the pixels not white";
    EXPECT_STREQ(colours, "True") << "fewer than 16 colours";
}

} // namespace
