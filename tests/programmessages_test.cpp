// What every program says when something goes wrong, on the error stream, with its exit status:
// a standard output that cannot be written (a full device, a closed descriptor) fails the run
// with "PROGRAM: standard output: TEXT", found at the first failed write or at the final flush;
// and every failure a tool reports, whatever part of the library found it, is one line naming
// the program and the file, warnings "PROGRAM: FILE: warning: TEXT", each once.
#include "childrun.h"
#include "smfbytes.h"
#include "sngcomposer.h"
#include "testutil.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::TempDir;

namespace {

// Format 1, two tracks: a listing of a few hundred bytes, which only the final flush writes.
Bytes smallmidi() {
    return testutil::smf(1, 96,
                         {"00 FF 03 05 50 69 61 6E 6F  00 FF 2F 00", // track name "Piano"
                          "00 90 3C 40  60 80 3C 40  00 FF 2F 00"});
}

// One track of 4000 notes (a listing of about 200 KB), then a byte that is no event: a reading
// that went on after the listing's first failed write would end there with "unexpected
// command byte F4".
Bytes longbrokenmidi() {
    std::string body;
    for (int i = 0; i < 2000; ++i) body += "00 90 3C 40  10 80 3C 40  ";
    body += "00 F4  00 FF 2F 00";
    return testutil::smf(0, 96, {body});
}

// Format 0 with two tracks: the reader warns "wrong midi type" (the merger reads that header
// twice).
Bytes format0twotracks() {
    return testutil::smf(0, 96, {"00 90 3C 40  60 80 3C 40  00 FF 2F 00", "00 FF 2F 00"});
}

// The data ends inside the header: the reader reports "unexpected end of file" for each of
// the two fields it cannot read, for one failure.
Bytes cutheader() {
    return testutil::hex("4D 54 68 64  00 00 00 06  00 01  00");
}

// A delta time above 24 bits before the end of the track: the reader warns about the pause,
// and the merger's writer about the pause it writes.
Bytes longpause() {
    return testutil::smf(0, 96, {"00 90 3C 40  60 80 3C 40  FF FF FF 7F FF 2F 00"});
}

Bytes song() {
    sngcomposer::SngComposer sng;
    sngcomposer::Song& s = sng.song(0).name("MSG");
    s.master().bar(4, 4).end();
    s.track(0).bar().note(0, 60, 100, 96).end();
    return sng.build();
}

// Every "@NAME" of text (NAME: letters, digits, '.', '-', '_') as the scratch folder's file.
std::string expand(const std::string& text, const TempDir& dir) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '@') {
            out += text[i];
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                     std::strchr(".-_", text[end])))
            ++end;
        out += dir.file(text.substr(i + 1, end - i - 1));
        i = end - 1;
    }
    return out;
}

void writefixtures(const TempDir& dir) {
    testutil::writefile(dir.file("small.mid"), smallmidi());
    testutil::writefile(dir.file("longbroken.mid"), longbrokenmidi());
    testutil::writefile(dir.file("format0two.mid"), format0twotracks());
    testutil::writefile(dir.file("cutheader.mid"), cutheader());
    testutil::writefile(dir.file("longpause.mid"), longpause());
    testutil::writefile(dir.file("notracks.mid"), testutil::mthd(1, 0, 96));
    testutil::writefile(dir.file("song.sng"), song());
}

// Where the run's standard output goes.
enum class Out {
    KEPT,       // a file, read back
    UNWRITABLE, // run twice: /dev/full, then closed; {why} in the expected text is the system's
                // text for the write that fails (ENOSPC, EBADF)
};

struct Case {
    std::vector<std::string> argv; // "@NAME": a file of the scratch folder
    std::string in;                // the file on standard input; empty: /dev/null
    Out out;
    std::string err; // exactly, "@NAME" as in argv
    int status;
};

const std::string REPORT = "extracting song 0 'MSG'\npos: 00000E86\n";

const std::vector<Case> CASES = {
    // Standard output that cannot be written.
    {{"mididump", "@small.mid"}, "", Out::UNWRITABLE, "mididump: standard output: {why}\n", 1},
    // Found at the first block of the listing: the reading stops there, and the broken event
    // at the end of the file is never reached.
    {{"mididump", "@longbroken.mid"}, "", Out::UNWRITABLE, "mididump: standard output: {why}\n", 1},
    {{"mididump", "@longbroken.mid"},
     "",
     Out::KEPT,
     "mididump: @longbroken.mid: unexpected command byte F4\n",
     1},
    {{"mididump", "-"}, "small.mid", Out::UNWRITABLE, "mididump: standard output: {why}\n", 1},
    {{"mididump", "--help"}, "", Out::UNWRITABLE, "mididump: standard output: {why}\n", 1},
    {{"mididump", "--version"}, "", Out::UNWRITABLE, "mididump: standard output: {why}\n", 1},
    {{"sngdump", "@song.sng"}, "", Out::UNWRITABLE, "sngdump: standard output: {why}\n", 1},
    {{"sngdump", "--json", "@song.sng"},
     "",
     Out::UNWRITABLE,
     "sngdump: standard output: {why}\n",
     1},
    {{"sngdump", "-h"}, "", Out::UNWRITABLE, "sngdump: standard output: {why}\n", 1},
    {{"midicopy", "--help"}, "", Out::UNWRITABLE, "midicopy: standard output: {why}\n", 1},
    {{"midimerge", "--version"}, "", Out::UNWRITABLE, "midimerge: standard output: {why}\n", 1},
    {{"midiroll", "--help"}, "", Out::UNWRITABLE, "midiroll: standard output: {why}\n", 1},
    {{"midiroll", "-V"}, "", Out::UNWRITABLE, "midiroll: standard output: {why}\n", 1},
    // An output named "-" is named so.
    {{"midicopy", "@small.mid", "-"}, "", Out::UNWRITABLE, "midicopy: -: {why}\n", 1},
    {{"midiroll", "@small.mid", "-"}, "", Out::UNWRITABLE, "midiroll: -: {why}\n", 1},
    // varnel's report lines on standard output; its own messages stay as they are.
    {{"varnel", "@song.sng", "@out.mid"},
     "",
     Out::UNWRITABLE,
     REPORT + "varnel: standard output: {why}\n",
     1},
    {{"varnel", "--help"}, "", Out::UNWRITABLE, "varnel: standard output: {why}\n", 1},
    {{"varnel", "--version"}, "", Out::UNWRITABLE, "varnel: standard output: {why}\n", 1},
    {{"varnel", "--all", "--help"}, "", Out::UNWRITABLE, "varnel: standard output: {why}\n", 1},

    // The library's reports in the tools' form, one line per failure.
    {{"mididump", "@song.sng"},
     "",
     Out::KEPT,
     "mididump: @song.sng: missing midi header MThd\n",
     1},
    {{"mididump", "-"}, "song.sng", Out::KEPT, "mididump: -: missing midi header MThd\n", 1},
    {{"mididump", "@cutheader.mid"},
     "",
     Out::KEPT,
     "mididump: @cutheader.mid: unexpected end of file\n",
     1},
    {{"mididump", "@format0two.mid"},
     "",
     Out::KEPT,
     "mididump: @format0two.mid: warning: wrong midi type\n",
     0},
    {{"midicopy", "@song.sng", "@out.mid"},
     "",
     Out::KEPT,
     "midicopy: @song.sng: missing midi header MThd; @out.mid not written\n",
     1},
    {{"midicopy", "-", "@out.mid"},
     "cutheader.mid",
     Out::KEPT,
     "midicopy: -: unexpected end of file; @out.mid not written\n",
     1},
    {{"midicopy", "@format0two.mid", "@out.mid"},
     "",
     Out::KEPT,
     "midicopy: @format0two.mid: warning: wrong midi type\n",
     0},
    {{"midimerge", "@song.sng", "@out.mid"},
     "",
     Out::KEPT,
     "midimerge: @song.sng: missing midi header MThd; @out.mid not written\n",
     1},
    {{"midimerge", "@format0two.mid", "@out.mid"},
     "",
     Out::KEPT,
     "midimerge: @format0two.mid: warning: wrong midi type\n",
     0},
    {{"midimerge", "@longpause.mid", "@out.mid"},
     "",
     Out::KEPT,
     "midimerge: @longpause.mid: warning: Unrealistic large pause found\n"
     "midimerge: @out.mid: warning: generating unrealistic large pause\n",
     0},
    {{"midimerge", "@notracks.mid", "@out.mid"},
     "",
     Out::KEPT,
     "midimerge: @notracks.mid: the header announces no track: nothing to merge; @out.mid not "
     "written\n",
     1},
    {{"midiroll", "@song.sng", "@out.svg"},
     "",
     Out::KEPT,
     "midiroll: @song.sng: missing midi header MThd; @out.svg not written\n",
     1},
    {{"midiroll", "@format0two.mid", "@out.svg"},
     "",
     Out::KEPT,
     "midiroll: @format0two.mid: warning: wrong midi type\n",
     0},
    {{"sngdump", "@small.mid"}, "", Out::KEPT, "sngdump: @small.mid: not a korg file\n", 1},
};

// Why a write to /dev/full cannot show here, or empty when it can.
std::string nofulldevice() {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) return std::string("/dev/full cannot be opened: ") + std::strerror(errno);
    const bool full = ::write(fd, "x", 1) < 0 && errno == ENOSPC;
    ::close(fd);
    return full ? "" : "/dev/full takes writes here";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

TEST(ProgramMessages, EveryProgramSaysWhatWentWrongInOneLine) {
    const std::string skip = nofulldevice();
    if (!skip.empty()) GTEST_SKIP() << skip;
    TempDir dir;
    writefixtures(dir);
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const Case& k : CASES) {
        childrun::Setup setup;
        std::string shown;
        for (const std::string& word : k.argv) {
            setup.argv.push_back(expand(word, dir));
            shown += word + " ";
        }
        const int in = k.in.empty() ? -1 : ::open(dir.file(k.in).c_str(), O_RDONLY);
        setup.stdinfd = in;
        struct Way {
            const char* name;
            int stdoutfd;
            bool closed;
            int error;
        };
        std::vector<Way> ways = {{"kept", -1, false, 0}};
        if (k.out == Out::UNWRITABLE)
            ways = {{"> /dev/full", full, false, ENOSPC}, {">&-", -1, true, EBADF}};
        for (const Way& way : ways) {
            ::unlink(dir.file("out.mid").c_str());
            ::unlink(dir.file("out.svg").c_str());
            if (in >= 0) ::lseek(in, 0, SEEK_SET);
            setup.stdoutfd = way.stdoutfd;
            setup.closedstdout = way.closed;
            const childrun::Ended ended = childrun::run(setup);
            const std::string what = shown + way.name;
            EXPECT_EQ(ended.shellstatus(), k.status) << what << "\n" << ended.err;
            std::string err = expand(k.err, dir);
            if (way.error) err = replaced(err, "{why}", std::strerror(way.error));
            EXPECT_EQ(ended.err, err) << what;
        }
        if (in >= 0) ::close(in);
    }
    ::close(full);
}

// The MIDI file is complete when the report is found not written: it is kept, the same bytes
// as a run whose report was printed, and the status tells.
TEST(ProgramMessages, VarnelKeepsItsFileWhenItsReportCannotBePrinted) {
    const std::string skip = nofulldevice();
    if (!skip.empty()) GTEST_SKIP() << skip;
    TempDir dir;
    testutil::writefile(dir.file("song.sng"), song());
    const testutil::RunResult printed =
        testutil::run({"varnel", dir.file("song.sng"), dir.file("printed.mid")});
    ASSERT_EQ(printed.status, 0) << printed.err;
    ASSERT_EQ(printed.out.rfind("track 0: ofs=00E86 size=", 0), 0u) << printed.out; // to lose
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    childrun::Setup setup;
    setup.argv = {"varnel", dir.file("song.sng"), dir.file("lost.mid")};
    setup.stdoutfd = full;
    const childrun::Ended ended = childrun::run(setup);
    ::close(full);
    EXPECT_EQ(ended.shellstatus(), 1) << ended.err;
    EXPECT_EQ(testutil::readfile(dir.file("lost.mid")),
              testutil::readfile(dir.file("printed.mid")));
}

} // namespace
