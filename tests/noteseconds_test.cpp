// examples/noteseconds, the library's example of song time in seconds: a track that holds no
// tempo event is timed on the tempo map of the whole file, mido agrees within a millisecond on
// the demo song and on real songs whose tempo changes, and a format 2 file is refused.
#include "smfbytes.h"
#include "testutil.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using testutil::run;
using testutil::TempDir;

namespace {

// One line of the example's output: "SECONDS CHANNEL NOTE VELOCITY".
struct NoteStart {
    double seconds = 0;
    int channel = 0;
    int note = 0;
    int velocity = 0;
};

std::vector<NoteStart> notestarts(const std::string& lines) {
    std::vector<NoteStart> notes;
    std::istringstream in(lines);
    for (NoteStart n; in >> n.seconds >> n.channel >> n.note >> n.velocity;) notes.push_back(n);
    return notes;
}

// mido's note starts in the same form: its iteration of a file merges the tracks and gives each
// message's distance from the one before in seconds, on the tempo changes of every track. A
// note-on of velocity 0 is a note-off.
const char MIDONOTES[] = R"(
import sys, mido
now = 0.0
for msg in mido.MidiFile(sys.argv[1]):
    now += msg.time
    if msg.type == 'note_on' and msg.velocity > 0:
        print('%.6f %d %d %d' % (now, msg.channel + 1, msg.note, msg.velocity))
)";

std::vector<NoteStart> midonotestarts(const std::string& path) {
    testutil::RunResult r = run({"/usr/bin/python3", "-c", MIDONOTES, path});
    EXPECT_EQ(r.status, 0) << r.err;
    return notestarts(r.out);
}

std::vector<NoteStart> examplenotestarts(const std::string& path) {
    testutil::RunResult r = run({"noteseconds", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return notestarts(r.out);
}

std::string shown(const NoteStart& n) {
    return std::to_string(n.seconds) + " s channel " + std::to_string(n.channel) + " note " +
           std::to_string(n.note) + " velocity " + std::to_string(n.velocity);
}

// The same notes in the same order, each starting within a millisecond of mido's time; the
// first difference is reported.
void expectsamenotes(const std::vector<NoteStart>& got, const std::vector<NoteStart>& mido) {
    ASSERT_EQ(got.size(), mido.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const NoteStart& a = got[i];
        const NoteStart& b = mido[i];
        if (a.channel != b.channel || a.note != b.note || a.velocity != b.velocity ||
            std::fabs(a.seconds - b.seconds) > 0.001) {
            ADD_FAILURE() << "note-on " << i << ": " << shown(a) << ", mido: " << shown(b);
            return;
        }
    }
}

// The tempo halves in track 1 at tick 96; track 2, which has no tempo event, plays at ticks 96
// and 192 of that map: 0.5 s and 0.75 s. (Read track by track, track 2 would begin at the
// tempo track 1 ended with: 0.25 s and 0.5 s.)
TEST(NoteSeconds, TimesEveryTrackOnTheTempoMapOfTheFile) {
    TempDir dir;
    const std::string name = dir.file("tempo.mid");
    testutil::writefile(name, testutil::smf(1, 96,
                                            {"00 FF 51 03 07 A1 20"   // tempo 500000 at 0
                                             "  60 FF 51 03 03 D0 90" // tempo 250000 at 96
                                             "  00 FF 2F 00",
                                             "60 90 3C 40"   // at 96, note 60
                                             "  60 91 40 50" // at 192, channel 2
                                             "  00 80 3C 00  00 FF 2F 00"}));
    testutil::RunResult r = run({"noteseconds", name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "0.500000 1 60 64\n"
                     "0.750000 2 64 80\n");
}

// The demo song holds its tempo change in the master track, and these real songs hold many in
// their first track (up to 699), none in the tracks of their notes; bach-invention-01 holds its
// tempi in its note tracks. Each note-on starts where mido says, within a millisecond.
TEST(NoteSeconds, NotesStartWhereMidoSays) {
    TempDir dir;
    const std::string demo = dir.file("demo.mid");
    ASSERT_EQ(run({"varnel", testutil::sourcedir() + "/examples/demo.sng", demo}).status, 0);
    std::vector<std::string> files = {demo};
    for (const char* name :
         {"deb-faust-common-pachelbel.mid", "deb-freedink-105.mid", "deb-mma-rndset-tempo.mid",
          "deb-playmidi-bach-invention-01.mid", "gh-tonejs-debussy-childrens-corner-1.mid"})
        files.push_back(testutil::corpusfile(std::string("real/") + name));
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::vector<NoteStart> mido = midonotestarts(file);
        ASSERT_GT(mido.size(), 100u);
        expectsamenotes(examplenotestarts(file), mido);
    }
}

// A format 2 file's tracks are sequences of their own, with no time that they share.
TEST(NoteSeconds, RefusesFormat2) {
    TempDir dir;
    const std::string name = dir.file("sequences.mid");
    testutil::writefile(name, testutil::smf(2, 96, {"00 90 3C 40  60 80 3C 00  00 FF 2F 00"}));
    testutil::RunResult r = run({"noteseconds", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, name + ": a format 2 file has no song time\n");
}

} // namespace
