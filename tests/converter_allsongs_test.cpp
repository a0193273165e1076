// varnel --all: every song that holds data, of every file named, into one folder; each output
// what the single-song form writes for it, one line per song, the same for any number of jobs.
#include "childrun.h"
#include "largeinputs.h"
#include "sngcomposer.h"
#include "testutil.h"
#include "varnelrun.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using sngcomposer::SngComposer;
using testutil::Bytes;
using testutil::RunResult;
using testutil::TempDir;

namespace {

// Songs 0, 2 and 5 hold notes (2 without a name, 5 with bytes no file name may hold); song 7
// has only a master track, which is no data of its own.
SngComposer firstfile() {
    // In these chains name(), tempo() and channel() act on the song, while track() and master()
    // move on to an event list, so a song's settings have to come before its notes. end() closes
    // the list.
    SngComposer sng;
    sng.song(0).name("ONE").tempo(100).track(0).bar().note(0, 60, 100, 96).end();
    sng.song(2).track(3).bar().note(0, 64, 90, 48).note(96, 67, 90, 48).end();
    // The slash, the space and the dot of this name each become an underscore in the output's
    // name: A/B C.x gives first-5-A_B_C_x.mid. The line printed for the song keeps the name as it
    // is.
    sng.song(5).name("A/B C.x").channel(1, 9).track(1).bar().note(0, 36, 120, 24).end();
    sng.song(7).name("MASTER").master().bar(3, 4).end();
    return sng;
}

// Song 1 calls a pattern beyond the pool: its conversion stops at a check. Songs 0 and 3 have
// the same name.
SngComposer secondfile() {
    SngComposer sng;
    sng.song(0).name("GOOD").track(0).bar().note(0, 48, 100, 96).end();
    // Pattern 120 fails the converter's check patno >= 0 && patno < 100. The bar and note before
    // the call are valid, so the song does hold data and has to be tried, not skipped.
    sng.song(1)
        .name("BROKEN")
        .track(0)
        .bar()
        .note(0, 50, 100, 96)
        .call(120, sngcomposer::NEXTBAR)
        .end();
    // The same name as song 0 makes no clash between the files, because the song number is part of
    // the output's name: second-0-GOOD.mid and second-3-GOOD.mid.
    sng.song(3).name("GOOD").track(2).bar().note(0, 52, 80, 192).end();
    return sng;
}

RunResult varnel(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"varnel"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(argv);
}

// What the single-song form writes for song `song` of `input`, and its error stream.
struct Single {
    // Stays empty when the conversion left no output file.
    Bytes mid;
    std::string err;
    int status = 0;
};
Single single(const std::string& input, int song) {
    // A new folder for each call, so an out.mid found after the run can only come from this
    // conversion.
    TempDir dir;
    RunResult r = varnel({"-song", std::to_string(song), input, dir.file("out.mid")});
    Single s;
    s.status = r.status;
    s.err = r.err;
    if (testutil::exists(dir.file("out.mid"))) s.mid = testutil::readfile(dir.file("out.mid"));
    return s;
}

// The folder's files by name, with their bytes.
std::map<std::string, Bytes> folderfiles(const std::string& folder) {
    std::map<std::string, Bytes> files;
    // The key is the path without the folder and the slash after it: for folder /t/out, substr(7)
    // turns /t/out/a.mid into a.mid. The folder must therefore be passed without a trailing slash.
    for (const std::string& path : testutil::listfiles(folder))
        files[path.substr(folder.size() + 1)] = testutil::readfile(path);
    return files;
}

// The line of a failed check in the single-song form's error stream.
std::string checkline(const std::string& err) {
    // Returns the text from the marker up to the line's end, without the newline, or an empty
    // string when no check failed. If the stream stops without a newline, find gives npos and the
    // length is still large enough to take all the rest.
    const std::string::size_type at = err.find("Assertion failed: ");
    return at == std::string::npos ? "" : err.substr(at, err.find('\n', at) - at);
}

// One song named `name` that holds a note.
testutil::Bytes onesong(const std::string& name) {
    SngComposer sng;
    sng.song(0).name(name).track(0).bar().note(0, 60, 100, 96).end();
    return sng.build();
}

// Waits for the child's end for `seconds` at most: then it is killed, and `intime` is false.
childrun::Ended finishwithin(childrun::Child& child, double seconds, bool& intime) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    intime = false;
    while (!intime && std::chrono::steady_clock::now() < end) {
        siginfo_t info = {};
        intime = ::waitid(P_PID, static_cast<id_t>(child.pid), &info,
                          WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == child.pid;
        if (!intime) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!intime) ::kill(child.pid, SIGKILL);
    return childrun::finish(child);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder holding
// only these three inputs.
class AllSongs : public ::testing::Test {
  protected:
    void SetUp() override {
        demo = dir.file("demo.sng");
        first = dir.file("first.sng");
        second = dir.file("second.sng");
        testutil::writefile(demo, testutil::readfile(testutil::sourcedir() + "/examples/demo.sng"));
        testutil::writefile(first, firstfile().build());
        testutil::writefile(second, secondfile().build());
    }
    TempDir dir;
    std::string demo, first, second;
};

TEST_F(AllSongs, EverySongAsTheSingleSongFormWritesIt) {
    const std::string out = dir.file("out");
    RunResult r = varnel({"--all", demo, first, second, out});
    EXPECT_EQ(r.status, 1); // the damaged song
    EXPECT_EQ(r.out, "");

    // The rows stand in the order the lines must appear: inputs as given on the command line, then
    // songs by rising number. Song 7 of first.sng has no row, so a line or a file for it would
    // fail the comparisons at the end.
    struct Song {
        std::string input;
        int song;
        std::string name; // as the line shows it
        std::string file; // empty: not converted
    } songs[] = {
        {demo, 0, "DEMO SONG", "demo-0-DEMO_SONG.mid"},
        {demo, 1, "WALTZ", "demo-1-WALTZ.mid"},
        {demo, 2, "GROOVE", "demo-2-GROOVE.mid"},
        {first, 0, "ONE", "first-0-ONE.mid"},
        {first, 2, "", "first-2.mid"},
        {first, 5, "A/B C.x", "first-5-A_B_C_x.mid"},
        {second, 0, "GOOD", "second-0-GOOD.mid"},
        {second, 1, "BROKEN", ""},
        {second, 3, "GOOD", "second-3-GOOD.mid"},
    };
    std::string lines;
    std::map<std::string, Bytes> expected;
    for (const Song& s : songs) {
        Single one = single(s.input, s.song);
        lines += s.input + " song " + std::to_string(s.song) + " '" + s.name + "'";
        if (s.file.empty()) {
            // The single-song form ends with status 3 on a failed check, whereas the --all run
            // around it reports 1.
            EXPECT_EQ(one.status, 3);
            const std::string check = checkline(one.err);
            // rfind with position 0 tests only for a prefix, so whatever follows the expected
            // start of the check's message is left open here.
            EXPECT_EQ(check.rfind(varnelrun::checkfailure("patno >= 0 && patno < 100"), 0), 0u)
                << one.err;
            // The check's message takes the place of the arrow and file name. Skipping the rest of
            // the loop keeps the song out of `expected`, so a partly written file for it would
            // show up as a difference.
            lines += ": " + check + "\n";
            continue;
        }
        ASSERT_EQ(one.status, 0) << one.err;
        lines += " -> " + out + "/" + s.file + "\n";
        expected[s.file] = one.mid;
    }
    EXPECT_EQ(r.err, lines);
    EXPECT_EQ(folderfiles(out), expected); // byte for byte, and nothing else left there
}

TEST_F(AllSongs, AnyNumberOfJobsWritesAndPrintsTheSame) {
    // Enough songs that several children run at once and end out of order.
    std::vector<std::string> inputs;
    for (const std::string& input : {demo, second, first})
        for (int copy = 0; copy < 4; ++copy) inputs.push_back(input);
    // The missing file goes between the third and fourth copies of demo.sng, so its message has to
    // come out in the middle of the songs' lines, after the first nine, and not at the start or
    // the end.
    inputs.insert(inputs.begin() + 3, dir.file("missing.sng"));
    std::map<std::string, std::map<std::string, Bytes>> files;
    std::map<std::string, std::string> errs;
    // One job gives the reference, and 64 is the largest number the option accepts, more than the
    // 13 inputs here.
    for (const std::string jobs : {"1", "4", "64"}) {
        std::vector<std::string> args = {"--all", "-j", jobs};
        args.insert(args.end(), inputs.begin(), inputs.end());
        // Every round uses the same folder path because the path is part of each printed line;
        // different folders would make the error streams differ.
        args.push_back(dir.file("out"));
        RunResult r = varnel(args);
        EXPECT_EQ(r.status, 1) << jobs;
        errs[jobs] = r.err;
        files[jobs] = folderfiles(dir.file("out"));
        // Without the removal, files of an earlier round could stand in for ones that the next
        // round failed to write.
        ASSERT_EQ(::system(("rm -rf '" + dir.file("out") + "'").c_str()), 0);
    }
    EXPECT_EQ(files["1"].size(), 4u * 8u); // 3 + 3 + 2 songs, four times each
    // Four copies of demo.sng ask for the same output name. The number at the end keeps them
    // apart, and the count of 32 above shows that none replaced another.
    EXPECT_EQ(files["1"].count("demo-0-DEMO_SONG-4.mid"), 1u);
    for (const std::string jobs : {"4", "64"}) {
        EXPECT_EQ(errs[jobs], errs["1"]) << jobs;
        EXPECT_EQ(files[jobs], files["1"]) << jobs;
    }
}

TEST_F(AllSongs, VerboseShowsEachSongsReportBeforeItsLine) {
    const std::string out = dir.file("out");
    RunResult r = varnel({"--all", "--verbose", second, out});
    EXPECT_EQ(r.status, 1);
    std::string expected;
    for (int song : {0, 1, 3}) {
        // The single-song form's report, both streams in the order it prints them.
        RunResult one =
            testutil::run({"/bin/sh", "-c",
                           '\'' + testutil::program("varnel") + "' -song " + std::to_string(song) +
                               " '" + second + "' '" + dir.file("one.mid") + "' 2>&1"});
        expected += one.out;
        expected +=
            second + " song " + std::to_string(song) +
            (song == 1 ? " 'BROKEN': " + checkline(one.out)
                       : " 'GOOD' -> " + out + "/second-" + std::to_string(song) + "-GOOD.mid") +
            "\n";
    }
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out, "");
}

TEST_F(AllSongs, FilesWithoutSongsAreReportedAndTheRunGoesOn) {
    Bytes full = firstfile().build();
    // Cut 18 bytes before the end of the 3718-byte fixed part, with the start of the file intact.
    // The five bytes of text.sng are shorter still, yet are reported as not Korg: the file's mark
    // is judged before its length.
    testutil::writefile(dir.file("short.sng"), Bytes(full.begin(), full.begin() + 3700));
    testutil::writefile(dir.file("text.sng"), {'h', 'e', 'l', 'l', 'o'});
    SngComposer empty;
    // A name alone is no data, so this well-formed file yields a message but status 0.
    empty.song(4).name("NOTHING");
    testutil::writefile(dir.file("empty.sng"), empty.build());
    // All cases share this folder and nothing creates it beforehand. The first case must make it
    // although its only input is missing.
    const std::string out = dir.file("new");
    struct Case {
        std::vector<std::string> inputs;
        int status;
        std::string lines;
    } cases[] = {
        {{dir.file("missing.sng")}, 1, dir.file("missing.sng") + ": No such file or directory\n"},
        {{dir.file("text.sng")}, 1, dir.file("text.sng") + " is not a korg file\n"},
        {{dir.file("short.sng")},
         1,
         dir.file("short.sng") +
             ": too short for an SNG file (3700 bytes; its fixed part is 3718)\n"},
        {{dir.file("empty.sng")}, 0, dir.file("empty.sng") + ": no song holds data\n"},
        {{dir.path()}, 1, dir.path() + ": Is a directory\n"},
        {{dir.file("empty.sng"), dir.file("text.sng"), demo},
         1,
         dir.file("empty.sng") + ": no song holds data\n" + dir.file("text.sng") +
             " is not a korg file\n" + demo + " song 0 'DEMO SONG' -> " + out +
             "/demo-0-DEMO_SONG.mid\n" + demo + " song 1 'WALTZ' -> " + out +
             "/demo-1-WALTZ.mid\n" + demo + " song 2 'GROOVE' -> " + out + "/demo-2-GROOVE.mid\n"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = {"--all"};
        args.insert(args.end(), k.inputs.begin(), k.inputs.end());
        args.push_back(out);
        RunResult r = varnel(args);
        // One bad input is enough for status 1, even when other files convert, as in the last
        // case.
        EXPECT_EQ(r.status, k.status) << k.lines;
        EXPECT_EQ(r.err, k.lines);
        struct stat st;
        EXPECT_TRUE(::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)); // created when missing
    }
}

// A song's name in its line is quoted as sngdump lists it: bytes outside printable ASCII, the
// backslash and the quote mark as \xNN, so that no name moves the terminal or ends its quotes.
TEST_F(AllSongs, NamesAreShownAsTheListingShowsThem) {
    SngComposer sng;
    // The bytes are O, quote mark, K, space, 0x01, backslash and 0xE9. In the file name all but
    // the two letters become underscores, one for each byte, which gives O_K____.
    sng.song(0).name("O'K \x01\\\xE9").track(0).bar().note(0, 60, 100, 96).end();
    const std::string names = dir.file("names.sng"), out = dir.file("out");
    testutil::writefile(names, sng.build());
    RunResult r = varnel({"--all", names, out});
    EXPECT_EQ(r.status, 0) << r.err;
    // The doubled backslashes put the escapes into the expected text as four visible characters
    // each, such as \x27. The space is printable and stays.
    const std::string quoted = "'O\\x27K \\x01\\x5C\\xE9'";
    EXPECT_EQ(r.err, names + " song 0 " + quoted + " -> " + out + "/names-0-O_K____.mid\n");
    RunResult listing = testutil::run({"sngdump", names});
    EXPECT_EQ(listing.out.rfind("song 0 " + quoted + ": ", 0), 0u) << listing.out;
}

TEST_F(AllSongs, AnOutputThatCannotBeWrittenFailsOnlyItsSong) {
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    // A folder under the output's name makes the write fail even for root, whom permission bits
    // would not stop.
    ASSERT_EQ(::mkdir((out + "/demo-1-WALTZ.mid").c_str(), 0777), 0); // in the way
    // The folder is given with a trailing slash, but the expected lines have a single one before
    // the file name.
    RunResult r = varnel({"--all", demo, out + "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, demo + " song 0 'DEMO SONG' -> " + out + "/demo-0-DEMO_SONG.mid\n" + demo +
                         " song 1 'WALTZ': " + out + "/demo-1-WALTZ.mid: Is a directory\n" + demo +
                         " song 2 'GROOVE' -> " + out + "/demo-2-GROOVE.mid\n");
    // The song after the failed one must be complete too, not just announced.
    EXPECT_EQ(testutil::readfile(out + "/demo-2-GROOVE.mid"), single(demo, 2).mid);
}

// A name the run chooses, planted in DIR beforehand: a link to another file (mode 0600) and a
// FIFO (with a reader, so that writing it would not wait). Neither is followed nor written: that
// song fails with the reason, the link, its target and the FIFO stay as they were, and the other
// songs convert.
TEST_F(AllSongs, ALinkOrFifoPlantedUnderAChosenNameFailsOnlyItsSong) {
    const std::string out = dir.file("out"), secret = dir.file("secret");
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    const Bytes secrets = {'s', 'e', 'c', 'r', 'e', 't'};
    testutil::writefile(secret, secrets);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string link = out + "/demo-1-WALTZ.mid", fifo = out + "/demo-2-GROOVE.mid";
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    RunResult r = varnel({"--all", demo, out});
    char got[16];
    const ssize_t fromfifo = ::read(reader, got, sizeof got);
    ::close(reader);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, demo + " song 0 'DEMO SONG' -> " + out + "/demo-0-DEMO_SONG.mid\n" + demo +
                         " song 1 'WALTZ': " + link + ": is a symbolic link; not followed\n" +
                         demo + " song 2 'GROOVE': " + fifo +
                         ": is a FIFO, not a regular file; not written\n");
    EXPECT_EQ(testutil::readfile(out + "/demo-0-DEMO_SONG.mid"), single(demo, 0).mid);
    EXPECT_EQ(testutil::readfile(secret), secrets);
    struct stat st;
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(fromfifo, 0) << "written into the FIFO";
    EXPECT_EQ(testutil::listentries(out), (std::vector<std::string>{"demo-0-DEMO_SONG.mid",
                                                                    "demo-1-WALTZ.mid",
                                                                    "demo-2-GROOVE.mid"}));
}

TEST_F(AllSongs, RefusedArguments) {
    testutil::writefile(dir.file("plain"), {'x'});
    // Misused options and missing names end with this hint and status 2. A folder that cannot be
    // used gives status 1 and no hint.
    const std::string TRY = "Try 'varnel --all --help'.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--all"}, 2, "varnel: give one or more SNG files and a folder\n" + TRY},
        {{"--all", demo}, 2, "varnel: give one or more SNG files and a folder\n" + TRY},
        {{"--all", "-x", demo, "out"}, 2, "varnel: unknown option -x\n" + TRY},
        {{"--all", "-vx", demo, "out"}, 2, "varnel: unknown option -x\n" + TRY},
        {{"--all", "--song=3", demo, "out"}, 2, "varnel: unknown option --song=3\n" + TRY},
        {{"--all", demo, "out", "-j"}, 2, "varnel: option -j needs a value\n" + TRY},
        {{"--all", "-j", "0", demo, "out"},
         2,
         "varnel: -j 0: give a number of jobs from 1 to 64\n" + TRY},
        {{"--all", "--jobs=65", demo, "out"},
         2,
         "varnel: -j 65: give a number of jobs from 1 to 64\n" + TRY},
        {{"--all", "-j", "2x", demo, "out"},
         2,
         "varnel: -j 2x: give a number of jobs from 1 to 64\n" + TRY},
        {{"--all", demo, dir.file("plain")},
         1,
         "varnel: " + dir.file("plain") + ": Not a directory\n"},
        {{"--all", demo, dir.file("no/such/folder")},
         1,
         "varnel: " + dir.file("no/such/folder") + ": No such file or directory\n"},
    };
    // The job counts tried lie just outside the range (0 and 65) or have a number followed by
    // other text (2x). In -vx the first letter is a known option, and the message names only the
    // second.
    for (const Case& k : cases) {
        RunResult r = varnel(k.args);
        EXPECT_EQ(r.status, k.status) << k.err;
        EXPECT_EQ(r.err, k.err);
        EXPECT_EQ(r.out, "");
    }
    // --all is the form only as the first argument; elsewhere the single-song form refuses it.
    RunResult r = varnel({"-song", "1", "--all", demo, "out"});
    EXPECT_EQ(r.status, 1);
    // Only the start of the error stream is compared; the help text after it may change freely.
    EXPECT_EQ(r.err.rfind("invalid option --all\nvarnel converts Korg sng to midi format\n", 0), 0u)
        << r.err;
}

TEST_F(AllSongs, HelpAndOptionsAfterTheNames) {
    RunResult r = varnel({"--all", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: varnel --all [-v] [-j N] [--max-size MIB] FILE.sng... DIR\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    // Options may follow the names, and -- ends them, so that a file may start with a dash.
    testutil::writefile(dir.file("-x.sng"), firstfile().build());
    r = testutil::run({"/bin/sh", "-c",
                       "cd '" + dir.path() + "' && '" + testutil::program("varnel") +
                           "' --all first.sng -j 2 -- -x.sng out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "first.sng song 0 'ONE' -> out/first-0-ONE.mid\n"
                     "first.sng song 2 '' -> out/first-2.mid\n"
                     "first.sng song 5 'A/B C.x' -> out/first-5-A_B_C_x.mid\n"
                     "-x.sng song 0 'ONE' -> out/-x-0-ONE.mid\n"
                     "-x.sng song 2 '' -> out/-x-2.mid\n"
                     "-x.sng song 5 'A/B C.x' -> out/-x-5-A_B_C_x.mid\n");
    EXPECT_EQ(folderfiles(dir.file("out")).size(), 6u);
}

// No output replaces an input of the run: a song whose output is named as a later input, or
// names the same file another way (here a link), fails as the single-song form refuses an
// output that is its input; the inputs are read as they were, and the run goes on.
TEST_F(AllSongs, NoOutputReplacesAnInputOfTheRun) {
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    const std::string named = out + "/first-0-ONE.mid"; // song 0's output
    const std::string linked = out + "/first-2.mid";    // song 2's output, an input as link.sng
    const std::string link = dir.file("link.sng");
    const Bytes x = onesong("X"), y = onesong("Y");
    testutil::writefile(named, x);
    testutil::writefile(linked, y);
    ASSERT_EQ(::symlink(linked.c_str(), link.c_str()), 0);
    RunResult r = varnel({"--all", first, named, link, out});
    EXPECT_EQ(r.status, 1);
    const std::string SAME = ": cannot convert sng to same file (an input of this run)\n";
    EXPECT_EQ(r.err, first + " song 0 'ONE': " + named + SAME + first + " song 2 '': " + linked +
                         SAME + first + " song 5 'A/B C.x' -> " + out + "/first-5-A_B_C_x.mid\n" +
                         named + " song 0 'X' -> " + out + "/first-0-ONE-0-X.mid\n" + link +
                         " song 0 'Y' -> " + out + "/link-0-Y.mid\n");
    EXPECT_EQ(testutil::readfile(named), x);
    EXPECT_EQ(testutil::readfile(linked), y);
    EXPECT_EQ(testutil::readfile(out + "/first-0-ONE-0-X.mid"), single(named, 0).mid);
    EXPECT_EQ(testutil::readfile(out + "/link-0-Y.mid"), single(link, 0).mid);
}

// File names in the lines are escaped as song names are, without the quotes: one song is one
// line whatever its file is called, and no name moves the terminal. Plain names read as they
// are (the tests above), and so does the program's own text in a reason: the library's module
// name in a failed check keeps its backslashes.
TEST_F(AllSongs, FileNamesInTheLinesAreEscaped) {
    const std::string folder = dir.file("out\nx");
    const std::string odd = dir.file("new\nline \\\xE9.sng"); // stem new_line___
    const std::string inway = dir.file("in\nway.sng");        // stem in_way
    const std::string gone = dir.file("gone\n.sng");
    SngComposer sng;
    sng.song(0).name("A").track(0).bar().note(0, 60, 100, 96).end();
    sng.song(1).name("C").channel(0, 16).track(0).bar().note(0, 60, 100, 96).end();
    testutil::writefile(odd, sng.build());
    testutil::writefile(inway, onesong("B"));
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((folder + "/in_way-0-B.mid").c_str(), 0777), 0); // in the way
    const std::string check = checkline(single(odd, 1).err);
    ASSERT_NE(check.find(", file ..\\MIDI\\TOBRIN, line "), std::string::npos) << check;
    RunResult r = varnel({"--all", odd, inway, gone, folder});
    EXPECT_EQ(r.status, 1);
    const std::string at = dir.path() + "/";
    EXPECT_EQ(r.err, at + "new\\x0Aline \\x5C\\xE9.sng song 0 'A' -> " + at +
                         "out\\x0Ax/new_line___-0-A.mid\n" + at +
                         "new\\x0Aline \\x5C\\xE9.sng song 1 'C': " + check + "\n" + at +
                         "in\\x0Away.sng song 0 'B': " + at +
                         "out\\x0Ax/in_way-0-B.mid: Is a directory\n" + at +
                         "gone\\x0A.sng: No such file or directory\n");
    // The folder's own line, when it cannot be made.
    testutil::writefile(dir.file("plain\x01"), {'x'});
    r = varnel({"--all", odd, dir.file("plain\x01")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnel: " + at + "plain\\x01: Not a directory\n");
}

// -j N fits the open-file limit (ulimit -n): under any limit a run either converts every song,
// printing and writing with -j 64 what it does with -j 1 and no limit, or refuses at once when
// not even one conversion fits, and creates nothing. A conversion alone needs 8 descriptors
// (the standard streams, the file its child prints into, the output, its folder, the temporary
// file and the writer's copy of it), so 6 and 7 must be refused; 40 is enough for some jobs.
TEST_F(AllSongs, TheJobsFitTheOpenFileLimit) {
    const std::string out = dir.file("out");
    std::vector<std::string> args = {"--all", "-j", "1"};
    for (int copy = 0; copy < 20; ++copy) args.push_back(demo); // 60 songs
    args.push_back(out);
    const RunResult reference = varnel(args);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::map<std::string, Bytes> files = folderfiles(out);
    ASSERT_EQ(files.size(), 60u);
    args[2] = "64";
    bool converted = false; // at a lower limit
    for (int limit : {6, 7, 8, 9, 10, 11, 12, 16, 24, 40}) {
        ASSERT_EQ(::system(("rm -rf '" + out + "'").c_str()), 0);
        childrun::Setup setup;
        setup.argv = {"varnel"};
        setup.argv.insert(setup.argv.end(), args.begin(), args.end());
        setup.openfilelimit = limit;
        const childrun::Ended r = childrun::run(setup);
        const std::string refusal = "varnel: too few open files allowed (ulimit -n " +
                                    std::to_string(limit) + ") to convert a song\n";
        if (r.err == refusal) {
            EXPECT_EQ(r.shellstatus(), 1) << limit;
            EXPECT_FALSE(testutil::exists(out)) << limit;
            EXPECT_FALSE(converted) << limit << " refused, a lower limit converted";
            continue;
        }
        EXPECT_GT(limit, 7) << "a conversion cannot fit in " << limit << " descriptors";
        EXPECT_EQ(r.shellstatus(), 0) << limit << ": " << r.err;
        EXPECT_EQ(r.err, reference.err) << limit;
        EXPECT_EQ(folderfiles(out), files) << limit;
        converted = true;
    }
    EXPECT_TRUE(converted) << "refused under every limit, 40 too";
}

// A FIFO among the inputs is refused at once, before it is opened: with no writer, an open for
// reading would wait for one for ever.
TEST_F(AllSongs, AFifoInputIsRefusedAtOnce) {
    const std::string fifo = dir.file("pipe.sng"), out = dir.file("out");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    childrun::Setup setup;
    setup.argv = {"varnel", "--all", fifo, first, out};
    childrun::Child child = childrun::start(setup);
    bool intime = false;
    const childrun::Ended ended = finishwithin(child, 20, intime);
    ASSERT_TRUE(intime) << "the run waited on the FIFO";
    EXPECT_EQ(ended.exitstatus(), 1);
    EXPECT_EQ(ended.err, fifo + ": not a regular file (every song of it is read from the file)\n" +
                             first + " song 0 'ONE' -> " + out + "/first-0-ONE.mid\n" + first +
                             " song 2 '' -> " + out + "/first-2.mid\n" + first +
                             " song 5 'A/B C.x' -> " + out + "/first-5-A_B_C_x.mid\n");
}

// An input that becomes a FIFO after the run looked at it, while a song before it is converted
// (its child held stopped meanwhile): the child of its song opens it without waiting, refuses
// it and fails only that song.
TEST_F(AllSongs, AnInputThatBecomesAFifoFailsItsSongAtOnce) {
    const std::string slow = dir.file("long.sng"), later = dir.file("later.sng");
    const std::string fifo = dir.file("fifo"), out = dir.file("out");
    testutil::writefile(slow, largeinputs::longsong(100));
    testutil::writefile(later, onesong("L"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    childrun::Setup setup;
    setup.argv = {"varnel", "--all", slow, later, out};
    childrun::Child parent = childrun::start(setup);
    // The first child: both inputs were looked at before it was started.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<pid_t> children;
    while (children.empty() && std::chrono::steady_clock::now() < end) {
        children = childrun::childrenof(parent.pid);
        if (children.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(children.size(), 1u);
    ::kill(children[0], SIGSTOP);
    ASSERT_EQ(std::rename(fifo.c_str(), later.c_str()), 0);
    ::kill(children[0], SIGCONT);
    bool intime = false;
    const childrun::Ended ended = finishwithin(parent, 60, intime);
    // A child that waits to open the FIFO, when the run was killed: let go.
    const int writer = ::open(later.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    ASSERT_TRUE(intime) << "the run waited on the FIFO";
    EXPECT_EQ(ended.exitstatus(), 1);
    EXPECT_EQ(ended.err, slow + " song 0 '' -> " + out + "/long-0.mid\n" + later +
                             " song 0 'L': " + later +
                             ": not a regular file (every song of it is read from the file)\n");
}

} // namespace
