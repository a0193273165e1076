// The command line, the report and the exit statuses of varnel; what a failed run leaves behind.
#include "allsongs.h"
#include "tobrin.h"
#include "varnelrun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using sngcomposer::SngComposer;
using testutil::Bytes;
using testutil::RunResult;
using testutil::TempDir;

namespace {

// The expected messages are spelled out here and compared whole, so even a changed space or
// newline in the program's wording fails these tests.
const std::string USAGE = "varnel converts Korg sng to midi format\n"
                          "usage: varnel [-song #] file.sng file.mid\n"
                          "-song #: convert song # (0-9)\n";
// Expected for a missing number as well as for one out of range or not a number. Unlike the other
// option errors, it is not followed by the usage.
const std::string NEEDSONG = "option -song requires a song number 0-9\n";
const std::string SAMEFILE = "cannot convert sng to same file\n";

// Ten named songs, each with one note in track 0, so that the chosen song shows in the report.
SngComposer tensongs() {
    // Song s plays note 60 + s, so both the name in the report and the pitch in the MIDI file tell
    // which song was converted: song 7 gives "SONG 7" and note 67.
    SngComposer sng;
    for (int s = 0; s < 10; ++s) {
        sng.song(s).name("SONG " + std::to_string(s));
        sng.song(s).track(0).bar().note(0, 60 + s, 100, 96).end();
    }
    return sng;
}

// The position does not depend on songno: 0E86h is 3718, the size of a file that ends right after
// its table, and that part comes before the event data of all ten songs.
std::string extracting(int songno) {
    return "extracting song " + std::to_string(songno) + " 'SONG " + std::to_string(songno) +
           "'\npos: 00000E86\n";
}

// Runs a shell command line in dir, so that relative names can be given.
RunResult runin(const TempDir& dir, const std::string& commandline) {
    // The && keeps the command from running in the wrong folder: if cd fails, the shell returns
    // that failure instead. The single quotes let the path contain spaces.
    return testutil::run({"/bin/sh", "-c", "cd '" + dir.path() + "' && " + commandline});
}

// Quoted for the command lines given to runin, where the shell would otherwise split a path at its
// spaces. Tests that pass an argument list need the bare path.
std::string varnel() {
    return '\'' + testutil::program("varnel") + '\'';
}

// Each refusal must give status 1, an empty standard output and exactly one message. None of the
// named files is created here, so the arguments have to be judged before any file is opened;
// otherwise an open error would show up instead. The long number does not fit in 64 bits and must
// be refused, not wrapped into 0-9. A valid -song 3 still leaves two names to give, hence the
// usage for a single one.
TEST(CommandLine, RefusedArguments) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, USAGE},
        {{"only.sng"}, USAGE},
        {{"-x", "a.sng", "b.mid"}, "invalid option -x\n" + USAGE},
        {{"-", "a.sng", "b.mid"}, "invalid option -\n" + USAGE},
        {{"-Song", "3", "a.sng", "b.mid"}, "invalid option -Song\n" + USAGE},
        {{"-song"}, NEEDSONG},
        {{"-s", "x", "a.sng", "b.mid"}, NEEDSONG},
        {{"-song", "10", "a.sng", "b.mid"}, NEEDSONG},
        {{"-song", "-3", "a.sng", "b.mid"}, NEEDSONG},
        {{"-song", "", "a.sng", "b.mid"}, NEEDSONG},
        {{"-song", "99999999999999999999", "a.sng", "b.mid"}, NEEDSONG},
        {{"-song", "3", "a.sng"}, USAGE},
        {{"same.sng", "same.sng"}, SAMEFILE},
    };
    for (const Case& k : cases) {
        TempDir dir;
        std::vector<std::string> argv = {testutil::program("varnel")};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        RunResult r = testutil::run(argv);
        // Names the failing case by its first argument; the empty list needs its own text because
        // k.args[0] would not exist.
        std::string shown = k.args.empty() ? "(none)" : k.args[0] + " ...";
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.err, k.err) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
}

// --help and --version, the two answers besides the conversion, count only as the first
// argument, exactly so written; anywhere else they are what they always were.
TEST(CommandLine, HelpAndVersionAsTheFirstArgument) {
    // Built from the library's own version text, so that a new version needs no change here.
    const std::string version = std::string("varnel (") + MidiFile::version() + ")\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // the whole text, or its start for the help
        std::string err;
    } cases[] = {
        {{"--help"}, 0, USAGE + "\nConverts song # (0 to 9, default 0)", ""},
        {{"--help", "a.sng", "b.mid"}, 0, USAGE + "\nConverts song #", ""},
        {{"--version"}, 0, version, ""},
        {{"--version", "-x"}, 0, version, ""},
        {{"-song", "1", "--help"}, 1, "", "invalid option --help\n" + USAGE},
        {{"-song", "1", "--version", "a.sng", "b.mid"},
         1,
         "",
         "invalid option --version\n" + USAGE},
        {{"-h"}, 1, "", "invalid option -h\n" + USAGE},
        {{"-V"}, 1, "", "invalid option -V\n" + USAGE},
        {{"--he"}, 1, "", "invalid option --he\n" + USAGE},
        {{"--help=1"}, 1, "", "invalid option --help=1\n" + USAGE},
    };
    for (const Case& k : cases) {
        std::vector<std::string> argv = {testutil::program("varnel")};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        RunResult r = testutil::run(argv);
        std::string shown;
        for (const std::string& arg : k.args) shown += arg + " ";
        EXPECT_EQ(r.status, k.status) << shown;
        EXPECT_EQ(r.err, k.err) << shown;
        // Both answers end with status 0; the help is told apart by its text not being the version
        // line. Its cases hold just the beginning of the expected output, so it is checked in
        // pieces, while everything else is compared whole.
        if (k.status == 0 && k.out != version) {
            // rfind with position 0 can match at the very start and nowhere else, which makes it a
            // test for a prefix.
            EXPECT_EQ(r.out.rfind(k.out, 0), 0u) << shown << r.out;
            EXPECT_NE(r.out.find("  --version  show the version"), std::string::npos) << r.out;
            // Both forms: the help of --all ends it, as varnel --all --help prints it.
            const std::string allsongs = ALLSONGSHELP;
            // Has to stop the test here: with a shorter output the unsigned subtraction below
            // would wrap around and substr would throw.
            ASSERT_GT(r.out.size(), allsongs.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - allsongs.size()), allsongs) << r.out;
            EXPECT_EQ(testutil::run({testutil::program("varnel"), "--all", "--help"}).out,
                      allsongs);
        } else {
            EXPECT_EQ(r.out, k.out) << shown;
        }
    }
}

// Pins down how loosely the option is read. -s and -sing work like -song, the last of several
// options wins, and digits count up to the first other character, so 3x is song 3. Leading zeros
// do not matter however many there are: the 29-digit number is 9, not an overflow.
TEST(CommandLine, SongOption) {
    struct Case {
        std::vector<std::string> options;
        int songno;
    } cases[] = {
        {{}, 0},
        {{"-s", "7"}, 7},
        {{"-song", "7"}, 7},
        {{"-sing", "7"}, 7},
        {{"-song", "2", "-song", "5"}, 5},
        {{"-song", "3x"}, 3},
        {{"-song", "007"}, 7},
        {{"-song", "00000000000000000000000000009"}, 9},
        {{"-song", "0"}, 0},
    };
    SngComposer sng = tensongs();
    for (const Case& k : cases) {
        varnelrun::Conversion c = varnelrun::convert(sng, k.options);
        EXPECT_EQ(c.result.status, 0);
        EXPECT_EQ(c.result.err, extracting(k.songno));
        // Track 0 of the MIDI file is the master track, which is there even for a song without
        // events; the song's own track follows at index 1. The assertion protects that index.
        ASSERT_EQ(c.smf.tracks.size(), 2u);
        // The one note of the chosen song.
        EXPECT_EQ(smfevents::filter(c.smf.tracks[1], 0x90, 0x9F).at(0).bytes,
                  testutil::hexstring({0x90, static_cast<uint8_t>(60 + k.songno), 100}));
    }
}

// Once a.sng is taken as the input, -song is the output name, and 3 and extra have no effect. That
// is why song 0 is converted and a file called -song appears.
TEST(CommandLine, ArgumentsAfterTheInputNameAreNames) {
    TempDir dir;
    testutil::writefile(dir.file("a.sng"), tensongs().build());
    RunResult r = runin(dir, varnel() + " a.sng -song 3 extra");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, extracting(0));
    EXPECT_TRUE(testutil::exists(dir.file("-song")));
}

// Comparing the texts of the names would miss all four outputs, and a hard link is not even
// revealed by resolving the path. Writing to any of them would destroy the song being read.
TEST(CommandLine, TwoNamesOfOneFileAreRefused) {
    TempDir dir;
    Bytes sng = tensongs().build();
    testutil::writefile(dir.file("x.sng"), sng);
    ASSERT_EQ(::link(dir.file("x.sng").c_str(), dir.file("hard.sng").c_str()), 0);
    // The link target is relative to the folder that holds the link, so it leads to x.sng in the
    // same temporary folder.
    ASSERT_EQ(::symlink("x.sng", dir.file("soft.mid").c_str()), 0);
    // The last part of the temporary path, used to leave the folder and come back in through its
    // parent.
    std::string folder = dir.path().substr(dir.path().rfind('/') + 1);
    for (const std::string& output : {std::string("./x.sng"), std::string("hard.sng"),
                                      std::string("soft.mid"), "../" + folder + "/x.sng"}) {
        RunResult r = runin(dir, varnel() + " x.sng " + output);
        EXPECT_EQ(r.status, 1) << output;
        EXPECT_EQ(r.err, SAMEFILE) << output;
        // The message alone is not enough: opening the output for writing could already have
        // emptied the input.
        EXPECT_EQ(testutil::readfile(dir.file("x.sng")), sng) << output;
    }
    // Names that differ only in letter case name two files here.
    RunResult r = runin(dir, varnel() + " x.sng X.SNG");
    // Relies on a file system that distinguishes letter case. On one that does not, X.SNG would be
    // the input itself and be refused.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testutil::exists(dir.file("X.SNG")));
}

TEST(CommandLine, InputThatCannotBeOpened) {
    TempDir dir;
    RunResult r = testutil::run({"varnel", dir.file("missing.sng"), dir.file("out.mid")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dir.file("missing.sng") + ": No such file or directory\n");
    // A failed open of the input must not leave an empty output behind.
    EXPECT_FALSE(testutil::exists(dir.file("out.mid")));
}

TEST(CommandLine, InputThatIsNotAKorgFile) {
    TempDir dir;
    Bytes notkorg = tensongs().build();
    // One letter in the wrong case is enough for the file to be rejected; the rest of it stays a
    // valid song file.
    notkorg[0] = 'k';
    testutil::writefile(dir.file("in.sng"), notkorg);
    testutil::writefile(dir.file("kept.mid"), {'o', 'l', 'd'});
    // Run once with an output that does not exist and once with one that does: the first must not
    // appear, the second must keep its old content.
    for (const char* out : {"new.mid", "kept.mid"}) {
        RunResult r = testutil::run({"varnel", dir.file("in.sng"), dir.file(out)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, dir.file("in.sng") + " is not a korg file\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(testutil::exists(dir.file("new.mid")));
    EXPECT_EQ(testutil::readfile(dir.file("kept.mid")), (Bytes{'o', 'l', 'd'}));
    // The two are in.sng and kept.mid.
    EXPECT_EQ(testutil::listfiles(dir.path()).size(), 2u); // no temporary file left
}

TEST(CommandLine, OutputThatCannotBeCreated) {
    // The output is tried before anything is read: this input would fail its first read.
    TempDir dir;
    testutil::writefile(dir.file("in.sng"), {'K', 'O', 'R', 'G'});
    ::mkdir(dir.file("folder").c_str(), 0755);
    // The first output fails because its parent folder is missing, the second because the name
    // itself is a folder. The message must name the output, not the input.
    struct Case {
        std::string out;
        std::string text;
    } cases[] = {
        {dir.file("nofolder/out.mid"), "No such file or directory"},
        {dir.file("folder"), "Is a directory"},
    };
    for (const Case& k : cases) {
        RunResult r = testutil::run({"varnel", dir.file("in.sng"), k.out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, k.out + ": " + k.text + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// The song line and the position go to standard error, the track lines to standard output. Tracks
// without a block get no line, and the master track is reported as number 16. Blocks take up
// multiples of 16 bytes, so a bar and an end, 8 bytes, have size 16 just like the 12 bytes of
// track 5, and the offsets go up by 10h.
TEST(CommandLine, ReportLinesGoToTheirStreams) {
    SngComposer sng;
    sng.song(2).name("TEN CHARSX").track(0).bar().end();
    sng.song(2).track(5).bar().note(0, 60, 100, 10).end();
    sng.song(2).master().bar().end();
    varnelrun::Conversion c = varnelrun::convert(sng, {"-song", "2"});
    EXPECT_EQ(c.result.status, 0);
    EXPECT_EQ(c.result.err, "extracting song 2 'TEN CHARSX'\npos: 00000E86\n");
    // Songs 0 and 1 hold nothing: song 2's blocks start right after the table.
    EXPECT_EQ(c.result.out, "track 0: ofs=00E86 size=16\n"
                            "track 5: ofs=00E96 size=16\n"
                            "track 16: ofs=00EA6 size=16\n");
    // The count in the file header and the number of tracks actually found must agree: the master
    // track, track 0 and track 5.
    EXPECT_EQ(c.smf.ntracks, 3);
    EXPECT_EQ(c.smf.tracks.size(), 3u);
}

TEST(CommandLine, NegativeOffsetsAndSizesAre32BitValues) {
    // Every entry is 7000h except track 1's, which is 0: track 0 ends before it starts and
    // track 1 starts 458752 bytes before the file.
    SngComposer sng;
    // Entries count in units of 16 bytes relative to the first one, and a size is the distance to
    // the next entry. Track 0 gets (0 - 7000h) * 16 = -458752. Track 1 starts at 0E86h - 70000h,
    // which prints as FFF90E86 in 32 bits, and its size is (7000h - 0) * 16 = 458752.
    sng.firstentry(0x7000).overrideentry(sngcomposer::trackentry(0, 1), 0);
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.out, "track 0: ofs=00E86 size=-458752\n"
                            "track 1: ofs=FFF90E86 size=458752\n");
    // Track 0 yields no events; track 1 cannot be read, like a block past the end of the file.
    EXPECT_EQ(c.result.status, 3);
    EXPECT_NE(
        c.result.err.find(varnelrun::checkfailure("fread(event, sizeof(event), 1, sngf) == 1")),
        std::string::npos)
        << c.result.err;
    // The failure comes after the track lines have been printed, yet neither an output nor a
    // temporary file may remain.
    EXPECT_FALSE(c.written);
    EXPECT_EQ(c.folder, std::vector<std::string>{"song.sng"});
}

// Each size cuts the file inside a different structure, so each case must fail at the read of that
// structure. 3717 is one byte short of the 3718 that end the table, which makes the read of the
// table itself fail.
TEST(CommandLine, ShortFilesStopAtTheirFirstShortRead) {
    struct Case {
        size_t size;
        std::vector<std::string> options;
        std::string check;
    } cases[] = {
        {10, {}, "fread(&snghead, 1, sizeof(snghead), sngf) == sizeof(snghead)"},
        {200, {}, "fread(&sngparam, 1, sizeof(sngparam), sngf) == sizeof(sngparam)"},
        {2900, {"-song", "9"}, "fread(&sngparam, 1, sizeof(sngparam), sngf) == sizeof(sngparam)"},
        {3100,
         {"-song", "9"},
         "fread(&patparams, 1, sizeof(patparams), sngf) == sizeof(patparams)"},
        {3717, {}, "fread(&adr_, 1, sizeof(SNGADR), f) == sizeof(SNGADR)"},
    };
    Bytes full = tensongs().build();
    for (const Case& k : cases) {
        varnelrun::Conversion c = varnelrun::convert(
            Bytes(full.begin(), full.begin() + static_cast<long>(k.size)), k.options);
        EXPECT_EQ(c.result.status, 3) << k.size;
        // The text stops before the line number, so that moving the check within its source does
        // not break the test.
        std::string diagnostic = varnelrun::checkfailure(k.check) + ", line ";
        EXPECT_NE(c.result.err.find(diagnostic), std::string::npos) << k.size << c.result.err;
        EXPECT_NE(c.result.err.find("\nAbnormal program termination\n"), std::string::npos);
        EXPECT_EQ(c.folder, std::vector<std::string>{"song.sng"}) << k.size;
    }
}

TEST(CommandLine, TableOnlyFileConvertsToTheMasterTrack) {
    // 3718 bytes: every entry equal, no event data at all.
    Bytes file = SngComposer().build();
    ASSERT_EQ(file.size(), 3718u);
    varnelrun::Conversion c = varnelrun::convert(file);
    EXPECT_EQ(c.result.status, 0);
    EXPECT_EQ(c.result.out, "");
    EXPECT_EQ(c.result.err, "extracting song 0 ''\npos: 00000E86\n");
    // The header says format 1, one track and 60h = 96 ticks per quarter note. The track is 0Bh =
    // 11 bytes long: 7 for the tempo event, 07A120h = 500000 microseconds per quarter note or 120
    // beats per minute, and 4 for the end of track.
    EXPECT_EQ(testutil::hexstring(c.mid),
              testutil::hexstring(
                  testutil::hex("4D 54 68 64 00 00 00 06 00 01 00 01 00 60"
                                "4D 54 72 6B 00 00 00 0B 00 FF 51 03 07 A1 20 00 FF 2F 00")));
}

TEST(CommandLine, FailedCheckKeepsStandardOutputAndTheOldOutput) {
    SngComposer sng;
    // 100 is the first pattern number outside 0-99. The raw event before it is echoed as hex bytes
    // on standard output, which shows how far the conversion came.
    sng.song(0).track(0).bar().raw(0x00, 0x02, 0x00, 0x00).call(100, sngcomposer::FIRSTBAR).end();
    TempDir dir;
    testutil::writefile(dir.file("in.sng"), sng.build());
    testutil::writefile(dir.file("out.mid"), {'o', 'l', 'd'});
    RunResult r = testutil::run({"varnel", dir.file("in.sng"), dir.file("out.mid")});
    EXPECT_EQ(r.status, 3);
    // What was printed before the check failed must still arrive; output left in a buffer when the
    // program ends would be lost.
    EXPECT_EQ(r.out, "track 0: ofs=00E86 size=16\n00 02 00 00 \n");
    EXPECT_NE(r.err.find(varnelrun::checkfailure("patno >= 0 && patno < 100")), std::string::npos);
    EXPECT_EQ(testutil::readfile(dir.file("out.mid")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(testutil::listfiles(dir.path()).size(), 2u);
}

TEST(CommandLine, CompletedConversionReplacesTheOldOutput) {
    TempDir dir;
    testutil::writefile(dir.file("in.sng"), tensongs().build());
    testutil::writefile(dir.file("out.mid"), {'o', 'l', 'd'});
    RunResult r = testutil::run({"varnel", dir.file("in.sng"), dir.file("out.mid")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(smfevents::parse(testutil::readfile(dir.file("out.mid"))).tracks.size(), 2u);
    // Just in.sng and the new out.mid: no temporary file stays behind after a success either.
    EXPECT_EQ(testutil::listfiles(dir.path()).size(), 2u);
}

TEST(CommandLine, WriteErrorEndsWithStatus1) {
    TempDir dir;
    testutil::writefile(dir.file("in.sng"), tensongs().build());
    // /dev/full can be opened but every write to it fails as on a full disk, so the error shows up
    // after the song has been announced. It ends with status 1, unlike the 3 of a failed check.
    RunResult r = testutil::run({"varnel", dir.file("in.sng"), "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, extracting(0) + "error: write error (maybe disk full)\n");
}

TEST(CommandLine, DeviceOutputIsWrittenDirectly) {
    TempDir dir;
    testutil::writefile(dir.file("in.sng"), tensongs().build());
    // A device can be written to but must not be replaced by a finished file, as an ordinary
    // output may be. The report is the same as for any other output.
    RunResult r = testutil::run({"varnel", dir.file("in.sng"), "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "track 0: ofs=00E86 size=16\n");
}

} // namespace
