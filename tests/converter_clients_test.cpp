// Real MIDI clients read what varnel writes: midicsv and Python's mido must see the tracks and
// every event at the absolute tick the song puts it.
#include "varnelrun.h"

#include <gtest/gtest.h>
#include <sstream>

using sngcomposer::FIRSTBAR;
using sngcomposer::NEXTBAR;
using sngcomposer::SngComposer;
using sngcomposer::TIE;

namespace {

// One event as "track tick kind values", the form both clients are brought to.
using Listing = std::vector<std::string>;

// A song with a bit of everything: meter and tempo changes, a tied note, a pattern, all kinds
// of channel events, on two tracks and two channels.
SngComposer song() {
    // Song 4 is the one filled, so a run without -song, which converts song 0, would not show
    // these events. Tempo 100 must arrive as 60,000,000 / 100 = 600000 microseconds per quarter.
    // Track 0 plays on channel 9 and track 2 on channel 3, counted from 0 as mido does.
    SngComposer sng;
    sng.song(4).name("CLIENTS").tempo(100).channel(0, 9).channel(2, 3);
    // Only track 2 gets its own parameters; track 0 keeps the composer's defaults. EXPECTED shows
    // both: program 5 becomes program change 69 where track 0 has 64, and the effects byte 0x32
    // becomes 39 on controller 91 and 24 on controller 93.
    sng.song(4).params(2, {.program = 5, .volume = 80, .pan = 0, .effects = 0x32});
    // The tempo change in mid-bar must land at tick 192 as 60,000,000 / 140, cut to 428571. The
    // first 3/4 bar starts at 384 and gives a time signature; the second keeps the metre and adds
    // no event, so the track ends at 384.
    sng.song(4).master().bar().tempo(192, 140).bar(3, 4).bar(3, 4).end();
    // Two bars, called one after the other by track 0. The second call continues with NEXTBAR, so
    // key 42 sounds at the start of the song's second bar, tick 384.
    sng.pattern(7).bar().note(0, 36, 100, 24).note(96, 38, 80, 24).bar().note(0, 42, 60, 24).end();
    sng.song(4).track(0).call(7, FIRSTBAR).call(7, NEXTBAR, 3, 4).end();
    // Ticks here count from the start of their bar. The second bar starts at 384, so aftertouch at
    // 96 is expected at 480 and the program change at 200 at 584. The tied key 64 starts at 192
    // and ends at 384 + 48 = 432 as one note. Key 67 starts at 634 and would last until 734, but
    // the 3/4 bar ends at 384 + 288 = 672 and cuts it there.
    sng.song(4)
        .track(2)
        .bar()
        .note(0, 60, 100, 96)
        .control(48, 1, 64)
        .pitch(100, 10000)
        .note(192, 64, 90, TIE)
        .bar(3, 4)
        .note(TIE, 64, 0, 48)
        .aftertouch(96, 77)
        .program(200, 12)
        .note(250, 67, 100, 100)
        .end();
    return sng;
}

// The order counts too, also among events of one tick: bank select (controllers 0 and 32) has to
// come before the program change it applies to. A release straight after a note_on is a note_on
// with velocity 0; key 60's release at tick 96 follows a control change and is a note_off. Song
// track 2 is MIDI track 2 because the unused track 1 gets none and track 0 of the file holds name,
// tempo and metre.
const Listing EXPECTED = {
    "0 0 track_name CLIENTS",        "0 0 set_tempo 600000",
    "0 0 time_signature 4 4 24 8",   "0 192 set_tempo 428571",
    "0 384 time_signature 3 4 24 8", "0 384 end_of_track",
    "1 0 control_change 9 0 0",      "1 0 control_change 9 32 1",
    "1 0 program_change 9 64",       "1 0 control_change 9 10 64",
    "1 0 control_change 9 91 0",     "1 0 control_change 9 93 0",
    "1 0 control_change 9 7 100",    "1 0 note_on 9 36 100",
    "1 24 note_on 9 36 0",           "1 96 note_on 9 38 80",
    "1 120 note_on 9 38 0",          "1 384 note_on 9 42 60",
    "1 408 note_on 9 42 0",          "1 408 end_of_track",
    "2 0 control_change 3 0 0",      "2 0 control_change 3 32 1",
    "2 0 program_change 3 69",       "2 0 control_change 3 10 0",
    "2 0 control_change 3 91 39",    "2 0 control_change 3 93 24",
    "2 0 control_change 3 7 80",     "2 0 note_on 3 60 100",
    "2 48 control_change 3 1 64",    "2 96 note_off 3 60 0",
    "2 100 pitchwheel 3 10000",      "2 192 note_on 3 64 90",
    "2 432 note_on 3 64 0",          "2 480 aftertouch 3 77",
    "2 584 program_change 3 12",     "2 634 note_on 3 67 100",
    "2 672 note_on 3 67 0",          "2 672 end_of_track",
};

// Returns a path inside the caller's dir. The status is checked with EXPECT because gtest's ASSERT
// macros need a function returning void; after a failed conversion the client's own check then
// fails as well.
std::string convertsong(const testutil::TempDir& dir) {
    testutil::writefile(dir.file("clients.sng"), song().build());
    testutil::RunResult r =
        testutil::run({"varnel", "-song", "4", dir.file("clients.sng"), dir.file("clients.mid")});
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.file("clients.mid");
}

// Splits at each comma, quoted or not, so the song's name must not contain one. "1, 0, Tempo,
// 600000" gives "1", "0", "Tempo" and "600000".
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, ',')) {
        // For a field that is empty or all blanks both searches give npos, and substr from there
        // would throw; such a field becomes an empty string.
        size_t a = f.find_first_not_of(' '), b = f.find_last_not_of(' ');
        out.push_back(a == std::string::npos ? "" : f.substr(a, b - a + 1));
    }
    return out;
}

// midicsv's lines in the common form; its tracks count from 1, the header is track 0.
Listing frommidicsv(const std::string& csv, int& ntracks) {
    Listing out;
    std::stringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f = fields(line);
        // The track, the tick and the type are read without further checks below, so a line with
        // fewer than three fields has to be left out here.
        if (f.size() < 3) continue;
        std::string where = std::to_string(std::stoi(f[0]) - 1) + " " + f[1] + " ";
        const std::string& type = f[2];
        // Joins the fields from `from` up to but not including `to`, each with a blank before it,
        // and stops early on a short line. For "2, 0, Control_c, 9, 7, 100", join(3, 6) gives " 9
        // 7 100".
        auto join = [&](size_t from, size_t to) {
            std::string s;
            for (size_t i = from; i < to && i < f.size(); ++i) s += " " + f[i];
            return s;
        };
        // The header only sets ntracks, so the caller's starting value stays if there is none.
        // midicsv gives the denominator of a time signature as a power of two, hence the shift: 2
        // becomes 1 << 2 = 4. A title loses its quotes. A type without a branch is kept with a
        // question mark, so that an unexpected event breaks the comparison; Start_track and
        // End_of_file are dropped because mido has no such messages.
        if (type == "Header")
            ntracks = std::stoi(f[4]);
        else if (type == "Title_t")
            out.push_back(where + "track_name " + f[3].substr(1, f[3].size() - 2));
        else if (type == "Tempo")
            out.push_back(where + "set_tempo" + join(3, 4));
        else if (type == "Time_signature")
            out.push_back(where + "time_signature " + f[3] + " " +
                          std::to_string(1 << std::stoi(f[4])) + join(5, 7));
        else if (type == "Control_c")
            out.push_back(where + "control_change" + join(3, 6));
        else if (type == "Program_c")
            out.push_back(where + "program_change" + join(3, 5));
        else if (type == "Note_on_c")
            out.push_back(where + "note_on" + join(3, 6));
        else if (type == "Note_off_c")
            out.push_back(where + "note_off" + join(3, 6));
        else if (type == "Pitch_bend_c")
            out.push_back(where + "pitchwheel" + join(3, 5));
        else if (type == "Channel_aftertouch_c")
            out.push_back(where + "aftertouch" + join(3, 5));
        else if (type == "End_track")
            out.push_back(where + "end_of_track");
        else if (type != "Start_track" && type != "End_of_file")
            out.push_back(where + "? " + line);
    }
    return out;
}

// mido gives the time since the previous message, so the script adds the times up from 0 in each
// track. Its pitch is centred on 0, so 8192 is added: 1808 is printed as 10000. The first line
// printed is a summary, which the test takes off before comparing. The Python lines start at the
// left margin because their indentation is syntax.
const char* MIDOSCRIPT = R"(
import sys, mido
mid = mido.MidiFile(sys.argv[1])
print('tracks', len(mid.tracks), 'type', mid.type, 'division', mid.ticks_per_beat)
for i, track in enumerate(mid.tracks):
    tick = 0
    for m in track:
        tick += m.time
        w = '%d %d ' % (i, tick)
        if m.type == 'track_name': print(w + 'track_name ' + m.name)
        elif m.type == 'set_tempo': print(w + 'set_tempo %d' % m.tempo)
        elif m.type == 'time_signature':
            print(w + 'time_signature %d %d %d %d' % (m.numerator, m.denominator,
                  m.clocks_per_click, m.notated_32nd_notes_per_beat))
        elif m.type == 'control_change': print(w + 'control_change %d %d %d' % (m.channel, m.control, m.value))
        elif m.type == 'program_change': print(w + 'program_change %d %d' % (m.channel, m.program))
        elif m.type in ('note_on', 'note_off'): print(w + '%s %d %d %d' % (m.type, m.channel, m.note, m.velocity))
        elif m.type == 'pitchwheel': print(w + 'pitchwheel %d %d' % (m.channel, m.pitch + 8192))
        elif m.type == 'aftertouch': print(w + 'aftertouch %d %d' % (m.channel, m.value))
        elif m.type == 'end_of_track': print(w + 'end_of_track')
        else: print(w + '? ' + str(m))
)";

TEST(Clients, MidicsvSeesEveryEventAtItsTick) {
    testutil::TempDir dir;
    std::string mid = convertsong(dir);
    testutil::RunResult r = testutil::run({"/usr/bin/midicsv", mid});
    ASSERT_EQ(r.status, 0) << r.err;
    // Format 1, three tracks, 96 ticks to the quarter: this division makes a 4/4 bar 384 ticks and
    // a 3/4 bar 288.
    EXPECT_NE(r.out.find("0, 0, Header, 1, 3, 96\n"), std::string::npos) << r.out;
    int ntracks = 0;
    // This call also fills ntracks, so it has to come before the check below.
    EXPECT_EQ(frommidicsv(r.out, ntracks), EXPECTED);
    EXPECT_EQ(ntracks, 3);
}

TEST(Clients, MidoSeesEveryEventAtItsTick) {
    testutil::TempDir dir;
    std::string mid = convertsong(dir);
    testutil::RunResult r = testutil::run({"/usr/bin/python3", "-c", MIDOSCRIPT, mid});
    ASSERT_EQ(r.status, 0) << r.err;
    Listing lines;
    std::stringstream ss(r.out);
    std::string line;
    // Takes the summary line off, so that the loop collects event lines only.
    std::getline(ss, line);
    EXPECT_EQ(line, "tracks 3 type 1 division 96");
    while (std::getline(ss, line)) lines.push_back(line);
    EXPECT_EQ(lines, EXPECTED);
}

} // namespace

namespace {

TEST(Clients, TheDemoSongsConvert) {
    // The bundled example: mido sees its tracks, and the melody's note tied over two bar lines
    // as one note from bar 3 into bar 5.
    testutil::TempDir dir;
    std::string sng = testutil::sourcedir() + "/examples/demo.sng";
    // Prints only the notes of key 76 in MIDI track 4, with velocities, so that a release shows as
    // velocity 0 whichever message carries it.
    const char* script = R"(
import sys, mido
mid = mido.MidiFile(sys.argv[1])
names = [m.name for m in mid.tracks[0] if m.type == 'track_name']
print(len(mid.tracks), names)
tick = 0
for m in mid.tracks[4]:
    tick += m.time
    if m.type in ('note_on', 'note_off') and m.note == 76: print(tick, m.type, m.velocity)
)";
    testutil::RunResult r = testutil::run({"varnel", sng, dir.file("demo.mid")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = testutil::run({"/usr/bin/python3", "-c", script, dir.file("demo.mid")});
    // The tied note runs from 1344 = 3 * 384 + 192 to 1968 = 5 * 384 + 48, with bars counted from
    // 0. A tie broken at a bar line would add lines in between. If the script fails, its error
    // text is shown.
    EXPECT_EQ(r.out, "5 ['DEMO SONG']\n"
                     "192 note_on 100\n372 note_on 0\n384 note_on 96\n474 note_on 0\n"
                     "1344 note_on 100\n1968 note_off 0\n"
                     "2304 note_on 100\n2394 note_on 0\n")
        << r.err;
    // For the other two songs only the status is checked; the second run replaces the first one's
    // output.
    for (const char* songno : {"1", "2"}) {
        r = testutil::run({"varnel", "-song", songno, sng, dir.file("other.mid")});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

} // namespace
