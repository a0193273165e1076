// The tools' entries and varnel's called in this process do what their programs do: the same
// exit status, the same text on both streams, out by the time the entry returns, and the same
// output file.
// And the command line the five tools share, program and entry alike: help, version, "--",
// unknown options, missing values and operands.
#include "midicheck.h"
#include "smfbytes.h"
#include "sngcomposer.h"
#include "testutil.h"
#include "tobrin.h"
#include "toolentries.h"
#include "varnel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::RunResult;
using testutil::TempDir;

namespace {

using Entry = int (*)(int, char**);

// Goes by the vector's length, so zero bytes in a captured stream survive and take part in the
// comparisons.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Points the descriptor `fd` at a new file `path`; gives the descriptor it had.
int redirect(int fd, const std::string& path) {
    // Saved before dup2() below, which closes what fd referred to; without this duplicate the
    // original stream could not be brought back.
    const int saved = ::dup(fd);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An EXPECT, because gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns an int.
    EXPECT_GE(file, 0) << path;
    ::dup2(file, fd);
    ::close(file);
    // The caller owns this descriptor and hands it to restore(), which closes it.
    return saved;
}

// Undoes redirect(): dup2() closes the capture file as it puts the old stream back, and the spare
// descriptor is closed after it. `saved` is invalid from then on, so one redirect() pairs with one
// restore().
void restore(int fd, int saved) {
    ::dup2(saved, fd);
    ::close(saved);
}

// Calls the entry with standard output and the error stream sent to files, which are read
// before anything else flushes the streams; standard output to `outpath` instead when given.
RunResult runentry(Entry entry, std::vector<std::string> words, const std::string& outpath = "") {
    // The pointers lead into the strings of `words`, which is this function's own copy: the entry
    // may reorder or write to its arguments without the caller's list changing. `words` must not
    // grow or shrink after this loop.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // A C program may rely on argv[argc] being null. The count passed below is words.size(), which
    // leaves this last element out.
    argv.push_back(nullptr);
    // A folder apart from the test's own, so that the capture files do not show up when a test
    // counts the files beside its output.
    TempDir streams;
    // Text that gtest has buffered but not yet written would otherwise land in the capture file
    // and be taken for the entry's.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedout = redirect(STDOUT_FILENO, outpath.empty() ? streams.file("out") : outpath);
    const int savederr = redirect(STDERR_FILENO, streams.file("err"));
    RunResult r;
    r.status = entry(static_cast<int>(words.size()), argv.data());
    // With `outpath` given, r.out stays empty: the target may be a device such as /dev/full, which
    // holds nothing to read back.
    if (outpath.empty()) r.out = text(testutil::readfile(streams.file("out")));
    r.err = text(testutil::readfile(streams.file("err")));
    std::fflush(stdout); // anything the entry left behind goes to the files, not to the test
    std::fflush(stderr);
    // After the flushes above, since a buffer flushed later would go to the test's own output.
    restore(STDOUT_FILENO, savedout);
    restore(STDERR_FILENO, savederr);
    return r;
}

// Two tracks at 96 ticks per quarter: the first has a name and a 3/4 meter, the second a note of
// 96 ticks (60 hex) on channel 1, then one of 48 (30 hex) on channel 2. The cases lean on this:
// --drop=2 and --map 1=10 each find a channel to act on, track 2 exists and track 3 does not, and
// the notes end at tick 144, inside the first bar of 288.
Bytes smallmidi() {
    return testutil::smf(1, 96,
                         {"00 FF 03 05 50 69 61 6E 6F  00 FF 58 04 03 02 18 08  00 FF 2F 00",
                          "00 C0 19  00 90 3C 40  60 80 3C 40  00 91 40 50  30 81 40 00"
                          "  00 FF 2F 00"});
}

// One song in slot 0 whose track plays a note and then calls pattern 4, which has a note of its
// own. Name, tempo and meter reappear in the sngdump listing that ShareOneCommandLine expects, so
// they change together.
Bytes smallsng() {
    sngcomposer::SngComposer sng;
    sngcomposer::Song& song = sng.song(0).name("ENTRY").tempo(100);
    song.master().bar(3, 4).end();
    song.track(0).bar().note(0, 60, 100, 96).call(4, sngcomposer::NEXTBAR).end();
    sng.pattern(4).bar().note(0, 36, 90, 48).end();
    return sng.build();
}

// The program's run is the yardstick: each case runs the program, then the entry with the same
// words, and compares the two results. No expected text is written down here; ShareOneCommandLine
// does that for the shared options.
TEST(ToolEntries, DoInProcessWhatTheirProgramsDo) {
    struct Case {
        const char* program;
        Entry entry;
        std::vector<std::string> args; // "@" + name: a file of the scratch folder
    };
    // Run for both midicopy and midimerge. Besides plain runs they cover a lone operand, an
    // unknown option, an input that does not exist, one file as both input and output, and an
    // input that is no MIDI file.
    const std::vector<std::string> copycases[] = {
        {"--version"},
        {"--help"},
        {"@in.mid"},
        {"--loud", "@in.mid", "@out.mid"},
        {"@in.mid", "@out.mid"},
        {"--map", "1=10", "--drop=2", "@in.mid", "@out.mid"},
        {"@missing.mid", "@out.mid"},
        {"@in.mid", "@in.mid"},
        {"@in.sng", "@out.mid"},
    };
    std::vector<Case> cases = {
        {"mididump", mididumpmain, {"--version"}},
        {"mididump", mididumpmain, {"--help"}},
        {"mididump", mididumpmain, {}},
        {"mididump", mididumpmain, {"--loud", "@in.mid"}},
        {"mididump", mididumpmain, {"@in.mid"}},
        {"mididump", mididumpmain, {"@in.sng"}},
        {"mididump", mididumpmain, {"@missing.mid"}},
        {"sngdump", sngdumpmain, {"--version"}},
        {"sngdump", sngdumpmain, {"--help"}},
        {"sngdump", sngdumpmain, {}},
        {"sngdump", sngdumpmain, {"@in.sng"}},
        {"sngdump", sngdumpmain, {"@in.mid"}},
        {"sngdump", sngdumpmain, {"@missing.sng"}},
    };
    // Options are given both with a separate value and with "=", and --track 3 asks for one track
    // more than smallmidi() has.
    const std::vector<std::string> rollcases[] = {
        {"--version"},
        {"-h"},
        {},
        {"--loud", "@in.mid", "@out.mid"},
        {"@in.mid", "@out.mid"},
        {"--bars", "1-1", "--width=300", "--track", "2", "@in.mid", "@out.mid"},
        {"--track", "3", "@in.mid", "@out.mid"},
        {"@missing.mid", "@out.mid"},
        {"@in.mid", "@in.mid"},
        {"@in.sng", "@out.mid"},
    };
    for (const std::vector<std::string>& args : rollcases)
        cases.push_back({"midiroll", midirollmain, args});
    // varnel's entry answers --help and --version and returns, as every other run of it.
    const std::vector<std::string> varnelcases[] = {
        {"--help"}, {"--version"},           {"--all", "--help"},
        {"-x"},     {"@in.sng", "@out.mid"}, {"-song", "3", "@in.sng", "@out.mid"},
    };
    for (const std::vector<std::string>& args : varnelcases)
        cases.push_back({"varnel", varnelmain, args});
    for (const std::vector<std::string>& args : copycases) {
        cases.push_back({"midicopy", midicopymain, args});
        cases.push_back({"midimerge", midimergemain, args});
    }

    // One folder serves the whole table, so the two inputs must outlive every case unchanged,
    // including those that name in.mid as the output too.
    TempDir dir;
    testutil::writefile(dir.file("in.mid"), smallmidi());
    testutil::writefile(dir.file("in.sng"), smallsng());
    for (const Case& k : cases) {
        std::vector<std::string> words = {k.program};
        std::string shown = k.program;
        for (const std::string& arg : k.args) {
            // "@in.mid" becomes the full path in the scratch folder, while "1=10" passes as it
            // stands. Program and entry get identical paths, so messages that quote a name can be
            // compared literally.
            words.push_back(arg[0] == '@' ? dir.file(arg.substr(1)) : arg);
            shown += " " + arg;
        }
        ::unlink(dir.file("out.mid").c_str());
        // The bare name is looked up in the build folder. The entry gets the same words, hence the
        // same argv[0].
        const RunResult program = testutil::run(words);
        // A run that wrote no file counts as empty output, which the file count at the end of the
        // loop relies on. The file is removed again before the entry runs, so that its output
        // cannot be the program's.
        const Bytes programoutput = testutil::readfile(dir.file("out.mid"));
        ::unlink(dir.file("out.mid").c_str());
        const RunResult entry = runentry(k.entry, words);
        const Bytes entryoutput = testutil::readfile(dir.file("out.mid"));

        EXPECT_EQ(entry.status, program.status) << shown;
        EXPECT_EQ(entry.out, program.out) << shown;
        EXPECT_EQ(entry.err, program.err) << shown;
        EXPECT_EQ(entryoutput, programoutput) << shown;
        // The 2 are in.mid and in.sng; a run that wrote out.mid makes it 3. A higher count means a
        // leftover such as a temporary file.
        EXPECT_EQ(testutil::listfiles(dir.path()).size(), 2u + (entryoutput.empty() ? 0 : 1))
            << shown << ": a file left beside the output";
    }
}

// Runs the test from inside a scratch folder, so that names beginning with a minus sign can
// be given as they stand; the folder the test started in is restored at the end.
class InFolder {
  public:
    // getcwd() with a null buffer allocates the result, an extension that glibc offers. The member
    // is initialized before the body changes folder, so it holds the starting one.
    explicit InFolder(const std::string& folder) : before_(::getcwd(nullptr, 0)) {
        EXPECT_EQ(::chdir(folder.c_str()), 0) << folder;
    }
    // If getcwd() failed, before_ is null: there is no folder to return to, and free() accepts
    // null.
    ~InFolder() {
        if (before_ && ::chdir(before_) != 0) ADD_FAILURE() << "cannot return to " << before_;
        std::free(before_);
    }
    // A copy would free the same buffer twice.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    char* before_;
};

// The second line of a usage error, the kind that ends with status 2. A file that cannot be opened
// gives status 1 and a message without this hint.
std::string hint(const std::string& program) {
    return "Try '" + program + " --help'.\n";
}

// Unlike the test above, this one states the expected status and text outright and holds both the
// program and the entry to them.
TEST(ToolEntries, ShareOneCommandLine) {
    enum Stream { OUT, ERR };
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int status;
        Stream stream;    // where the text goes; the other stream stays empty
        std::string text; // the whole text, or "usage: PROGRAM" for the help that starts so
    };
    // Parallel to `programs`: a tool's entry is found by the position of its name, so both lists
    // keep the same order, and a case's program must be one of these names.
    const Entry entries[] = {mididumpmain, sngdumpmain, midicopymain, midimergemain, midirollmain};
    const std::string programs[] = {"mididump", "sngdump", "midicopy", "midimerge", "midiroll"};
    const std::string usage = "usage: ";
    std::vector<Case> cases;
    for (const std::string& p : programs) {
        const std::string version = p + " (" + MidiFile::version() + ")\n";
        // Three tools take an input and an output, the two dump tools a single file, hence the two
        // wordings for missing operands.
        const bool writes = p == "midicopy" || p == "midimerge" || p == "midiroll";
        const std::string missing =
            writes ? "give one input file and one output file" : "missing file operand";
        // Arguments are handled from left to right, and help or version answers as soon as it is
        // met: "--help --frob" and "-hx" succeed although --frob and -x are unknown. A name such
        // as "-x.mid" is read as short options, so the complaint is about -x.
        std::vector<Case> common = {
            {p, {"-h"}, 0, OUT, usage + p},
            {p, {"--help"}, 0, OUT, usage + p},
            {p, {"--he"}, 0, OUT, usage + p}, // a long option may be shortened
            {p, {"-V"}, 0, OUT, version},
            {p, {"--version"}, 0, OUT, version},
            {p, {"--help", "--frob"}, 0, OUT, usage + p},
            {p, {"--frob"}, 2, ERR, p + ": unknown option --frob\n" + hint(p)},
            {p, {"--frob=1"}, 2, ERR, p + ": unknown option --frob=1\n" + hint(p)},
            {p, {"-x"}, 2, ERR, p + ": unknown option -x\n" + hint(p)},
            {p, {"-hx"}, 0, OUT, usage + p},
            {p, {"-Vx"}, 0, OUT, version},
            {p, {"--version=2"}, 2, ERR, p + ": --version takes no value\n" + hint(p)},
            {p, {}, 2, ERR, p + ": " + missing + "\n" + hint(p)},
            {p, {"--"}, 2, ERR, p + ": " + missing + "\n" + hint(p)},
            {p, {"-x.mid", "-y.mid"}, 2, ERR, p + ": unknown option -x\n" + hint(p)},
        };
        cases.insert(cases.end(), common.begin(), common.end());
    }
    // In "-r -- --raw" the first word is an option and the last a file name, so the run gets as
    // far as opening the file and ends with 1, not 2. "x --raw=yes" shows that options are
    // recognized after an operand too, and refused before x is opened.
    std::vector<Case> own = {
        // "--" ends the options: what follows is a name, however it begins.
        {"mididump", {"--", "-in.mid"}, 0, OUT, "- - - header format=1 tracks=2 division=96\n"},
        {"mididump", {"-in.mid"}, 2, ERR, "mididump: unknown option -i\n" + hint("mididump")},
        {"mididump", {"-r", "--", "--raw"}, 1, ERR, "mididump: --raw: No such file or directory\n"},
        {"mididump", {"in.mid", "x"}, 2, ERR, "mididump: extra operand 'x'\n" + hint("mididump")},
        {"mididump",
         {"x", "--raw=yes"},
         2,
         ERR,
         "mididump: --raw takes no value\n" + hint("mididump")},
        {"sngdump", {"--", "-in.sng"}, 0, OUT, "song 0 'ENTRY': tempo 100, meter 3/4\n"},
        {"sngdump", {"in.sng", "x"}, 2, ERR, "sngdump: extra operand 'x'\n" + hint("sngdump")},
        {"sngdump", {"--", "-x"}, 1, ERR, "sngdump: -x: No such file or directory\n"},
    };
    cases.insert(cases.end(), own.begin(), own.end());
    // A shortened option is reported by its full name: "--ma 1" complains about --map. An option
    // lacking its value is reported ahead of the missing output file, as "in.mid --map" shows.
    for (const std::string p : {"midicopy", "midimerge"}) {
        std::vector<Case> copies = {
            {p, {"--", "-in.mid", "-out.mid"}, 0, OUT, ""},
            {p, {"-in.mid", "-out.mid"}, 2, ERR, p + ": unknown option -i\n" + hint(p)},
            {p,
             {"in.mid", "--drop", "2", "-out.mid"},
             2,
             ERR,
             p + ": unknown option -o\n" + hint(p)},
            {p, {"in.mid", "--map"}, 2, ERR, p + ": --map needs a value\n" + hint(p)},
            {p, {"in.mid", "out.mid", "--drop"}, 2, ERR, p + ": --drop needs a value\n" + hint(p)},
            {p,
             {"--ma", "1"},
             2,
             ERR,
             p + ": --map 1: give FROM=TO with two channels from 1 to 16\n" + hint(p)},
            {p,
             {"--drop=17", "in.mid", "out.mid"},
             2,
             ERR,
             p + ": --drop 17: a channel is a number from 1 to 16\n" + hint(p)},
            {p,
             {"in.mid", "out.mid", "x"},
             2,
             ERR,
             p + ": give one input file and one output file\n" + hint(p)},
        };
        cases.insert(cases.end(), copies.begin(), copies.end());
    }
    const std::string roll = "midiroll";
    // "-b0" is a short option with its value attached, and its message names --bars; a missing
    // value is reported under the name as typed, "-t". The last case mixes the accepted forms:
    // "=", a separate value and an attached one.
    std::vector<Case> rollcases = {
        {roll, {"--", "-in.mid", "-out.mid"}, 0, OUT, ""},
        {roll, {"-in.mid", "-out.mid"}, 2, ERR, "midiroll: unknown option -i\n" + hint(roll)},
        {roll, {"in.mid", "--width"}, 2, ERR, "midiroll: --width needs a value\n" + hint(roll)},
        {roll, {"in.mid", "out.mid", "-t"}, 2, ERR, "midiroll: -t needs a value\n" + hint(roll)},
        {roll,
         {"--wid", "1", "in.mid", "out.mid"},
         2,
         ERR,
         "midiroll: --width 1: give a width from 200 to 100000\n" + hint(roll)},
        {roll,
         {"-b0", "in.mid", "out.mid"},
         2,
         ERR,
         "midiroll: --bars 0: give FROM-TO, bar numbers from 1\n" + hint(roll)},
        {roll,
         {"in.mid", "out.mid", "x"},
         2,
         ERR,
         "midiroll: give one input file and one output file\n" + hint(roll)},
        {roll, {"--bars=1", "-w", "300", "-t2", "--", "-in.mid", "-out.mid"}, 0, OUT, ""},
    };
    cases.insert(cases.end(), rollcases.begin(), rollcases.end());

    // The programs by their full names, which hold inside the scratch folder too.
    const std::string bin = std::filesystem::absolute(testutil::bindir()).string();
    TempDir dir;
    // Declared after `dir` so that it is destroyed first: the process leaves the folder before the
    // folder is removed. `bin` is made absolute before this point because a relative path would be
    // resolved from here.
    InFolder inside(dir.path());
    // The same contents with and without the minus sign, so that "-in.mid" without "--" is refused
    // for how it is parsed and not because the file is missing.
    testutil::writefile("in.mid", smallmidi());
    testutil::writefile("-in.mid", smallmidi());
    testutil::writefile("in.sng", smallsng());
    testutil::writefile("-in.sng", smallsng());
    for (const Case& k : cases) {
        const Entry entry = entries[std::find(std::begin(programs), std::end(programs), k.program) -
                                    std::begin(programs)];
        std::vector<std::string> words = {k.program};
        words.insert(words.end(), k.args.begin(), k.args.end());
        std::string shown = k.program;
        for (const std::string& arg : k.args) shown += " " + arg;
        const bool writes = std::find(k.args.begin(), k.args.end(), "-out.mid") != k.args.end();
        // The output is removed before both rounds, so the entry's file cannot be the one the
        // program left.
        for (const bool inprocess : {false, true}) {
            ::unlink("-out.mid");
            // The program is started by its full path, the entry with the bare name, yet both must
            // print messages that begin with the bare name.
            std::vector<std::string> programwords = words;
            programwords[0] = bin + "/" + k.program;
            const RunResult r = inprocess ? runentry(entry, words) : testutil::run(programwords);
            const std::string what = shown + (inprocess ? " (entry)" : " (program)");
            EXPECT_EQ(r.status, k.status) << what << ": " << r.err;
            const std::string& text = k.stream == OUT ? r.out : r.err;
            const std::string& other = k.stream == OUT ? r.err : r.out;
            // rfind() at position 0 tests for a prefix. Help is recognized by an expected text
            // without a newline, such as "usage: midicopy", and must go on with a space, so a
            // longer program name would not match.
            if (k.text.rfind(usage, 0) == 0 && k.text.find('\n') == std::string::npos) {
                EXPECT_EQ(text.rfind(k.text + " ", 0), 0u) << what << ": " << text;
            } else if (k.status == 0 && k.stream == OUT && !k.text.empty()) {
                // Version lines come this way too, matched as a beginning; the test after this one
                // compares them whole.
                EXPECT_EQ(text.rfind(k.text, 0), 0u) << what << ": " << text; // a listing
            } else {
                // Usage errors and silent successes: an empty expected text means that nothing at
                // all may be printed.
                EXPECT_EQ(text, k.text) << what;
            }
            EXPECT_EQ(other, "") << what;
            if (writes) {
                EXPECT_EQ(testutil::exists("-out.mid"), k.status == 0) << what;
            }
        }
    }
}

// The entries run more than once in one process (the web page, the fuzz targets): a run whose
// standard output could not be written fails saying so, and the next run prints as usual.
TEST(ToolEntries, RunAsUsualAfterARunWhoseStandardOutputWasFull) {
    const int full = ::open("/dev/full", O_WRONLY);
    // Opening is not proof enough, so one byte is tried. errno is read directly after the write,
    // before close() could change it.
    const bool isfull = full >= 0 && ::write(full, "x", 1) < 0 && errno == ENOSPC;
    if (full >= 0) ::close(full);
    if (!isfull) GTEST_SKIP() << "/dev/full is missing or takes writes here";
    const struct {
        std::string program;
        Entry entry;
    } entries[] = {{"mididump", mididumpmain}, {"sngdump", sngdumpmain},
                   {"midicopy", midicopymain}, {"midimerge", midimergemain},
                   {"midiroll", midirollmain}, {"varnel", varnelmain}};
    for (const auto& e : entries) {
        // The entry must notice the failed write before it returns, as runentry() takes the status
        // ahead of its own flush.
        const RunResult lost = runentry(e.entry, {e.program, "--version"}, "/dev/full");
        EXPECT_EQ(lost.status, 1) << e.program;
        EXPECT_EQ(lost.err, e.program + ": standard output: No space left on device\n");
        // stdout is shared by both runs, and a stdio stream keeps its error flag until it is
        // cleared. A leftover flag or leftover text from the lost run would show here as a failure
        // or as extra output.
        const RunResult printed = runentry(e.entry, {e.program, "--version"});
        EXPECT_EQ(printed.status, 0) << e.program << ": " << printed.err;
        EXPECT_EQ(printed.out, e.program + " (" + MidiFile::version() + ")\n");
        EXPECT_EQ(printed.err, "") << e.program;
    }
}

// A failed check turned into an exception by a handler of the caller (as the fuzz targets do)
// unwinds through varnel's entry: the writer goes before the output it writes into, so nothing
// is written after the output is gone (no write error), and the old output stays.
struct ThrownCheck {};
[[noreturn]] void throwcheck(const char*, const char*, int) {
    throw ThrownCheck{};
}

// Has the shape of an Entry so that runentry() can call it and capture its streams. The handler is
// in place just for this call, and the exception becomes an exit status before it can reach
// runentry(), which would otherwise skip restoring the streams.
int varnelthrowing(int argc, char** argv) {
    tobrin::setcheckhandler(throwcheck);
    int status = 0;
    try {
        status = varnelmain(argc, argv);
    } catch (const ThrownCheck&) {
        status = tobrin::CHECK_EXIT_STATUS;
    }
    tobrin::setcheckhandler(nullptr);
    return status;
}

TEST(ToolEntries, AFailedCheckThrownThroughVarnelLeavesTheOldOutput) {
    sngcomposer::SngComposer sng;
    // Pattern 100 is the first number past the limit: the check wants patno < 100, so 99 would
    // pass it.
    sng.song(0).track(0).bar().note(0, 60, 100, 96).call(100, sngcomposer::FIRSTBAR).end();
    TempDir dir;
    testutil::writefile(dir.file("in.sng"), sng.build());
    testutil::writefile(dir.file("out.mid"), {'o', 'l', 'd'});
    const RunResult r =
        runentry(varnelthrowing, {"varnel", dir.file("in.sng"), dir.file("out.mid")});
    EXPECT_EQ(r.status, 3);
    // The report is compared in two pieces, up to "line " and from the newline after the number,
    // so that the line number itself may change freely.
    const std::string report = "extracting song 0 ''\npos: 00000E86\n"
                               "Assertion failed: patno >= 0 && patno < 100, file VARNEL, line ";
    const std::string end = "\nAbnormal program termination\n";
    EXPECT_EQ(r.err.substr(0, report.size()), report) << r.err;
    // Must stop the test: on a shorter text the subtraction below would wrap around and substr()
    // would throw. Counting both pieces also keeps them from overlapping.
    ASSERT_GE(r.err.size(), report.size() + end.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end) << r.err;
    EXPECT_EQ(r.err.find("write error"), std::string::npos) << r.err;
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(testutil::readfile(dir.file("out.mid")), (Bytes{'o', 'l', 'd'}));
    // in.sng and the old out.mid; a third file would be a temporary output that the unwinding left
    // behind.
    EXPECT_EQ(testutil::listfiles(dir.path()).size(), 2u);
}

} // namespace
