// What every program says when something goes wrong, on the error stream, with its exit status:
// every failure a tool reports, whatever part of the library found it, is one line naming the
// program and the file, warnings "PROGRAM: FILE: warning: TEXT", each once.
#include "childrun.h"
#include "smfbytes.h"
#include "sngcomposer.h"
#include "testutil.h"

#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::TempDir;

namespace {

// A small format 1 file.
Bytes smallmidi() {
    return testutil::smf(1, 96,
                         {"00 FF 03 05 50 69 61 6E 6F  00 FF 2F 00", // track name "Piano"
                          "00 90 3C 40  60 80 3C 40  00 FF 2F 00"});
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
    testutil::writefile(dir.file("format0two.mid"), format0twotracks());
    testutil::writefile(dir.file("cutheader.mid"), cutheader());
    testutil::writefile(dir.file("longpause.mid"), longpause());
    testutil::writefile(dir.file("notracks.mid"), testutil::mthd(1, 0, 96));
    testutil::writefile(dir.file("song.sng"), song());
}

struct Case {
    std::vector<std::string> argv; // "@NAME": a file of the scratch folder
    std::string in;                // the file on standard input; empty: /dev/null
    std::string err;               // exactly, "@NAME" as in argv
    int status;
};

const std::vector<Case> CASES = {
    // The library's reports in the tools' form, one line per failure.
    {{"mididump", "@song.sng"}, "", "mididump: @song.sng: missing midi header MThd\n", 1},
    {{"mididump", "-"}, "song.sng", "mididump: -: missing midi header MThd\n", 1},
    {{"mididump", "@cutheader.mid"}, "", "mididump: @cutheader.mid: unexpected end of file\n", 1},
    {{"mididump", "@format0two.mid"},
     "",
     "mididump: @format0two.mid: warning: wrong midi type\n",
     0},
    {{"midicopy", "@song.sng", "@out.mid"},
     "",
     "midicopy: @song.sng: missing midi header MThd; @out.mid not written\n",
     1},
    {{"midicopy", "-", "@out.mid"},
     "cutheader.mid",
     "midicopy: -: unexpected end of file; @out.mid not written\n",
     1},
    {{"midicopy", "@format0two.mid", "@out.mid"},
     "",
     "midicopy: @format0two.mid: warning: wrong midi type\n",
     0},
    {{"midimerge", "@song.sng", "@out.mid"},
     "",
     "midimerge: @song.sng: missing midi header MThd; @out.mid not written\n",
     1},
    {{"midimerge", "@format0two.mid", "@out.mid"},
     "",
     "midimerge: @format0two.mid: warning: wrong midi type\n",
     0},
    {{"midimerge", "@longpause.mid", "@out.mid"},
     "",
     "midimerge: @longpause.mid: warning: Unrealistic large pause found\n"
     "midimerge: @out.mid: warning: generating unrealistic large pause\n",
     0},
    {{"midimerge", "@notracks.mid", "@out.mid"},
     "",
     "midimerge: @notracks.mid: the header announces no track: nothing to merge; @out.mid not "
     "written\n",
     1},
    {{"midiroll", "@song.sng", "@out.svg"},
     "",
     "midiroll: @song.sng: missing midi header MThd; @out.svg not written\n",
     1},
    {{"midiroll", "@format0two.mid", "@out.svg"},
     "",
     "midiroll: @format0two.mid: warning: wrong midi type\n",
     0},
    {{"sngdump", "@small.mid"}, "", "sngdump: @small.mid: not a korg file\n", 1},
};

TEST(ProgramMessages, EveryToolSaysWhatWentWrongInOneLine) {
    TempDir dir;
    writefixtures(dir);
    for (const Case& k : CASES) {
        childrun::Setup setup;
        std::string shown;
        for (const std::string& word : k.argv) {
            setup.argv.push_back(expand(word, dir));
            shown += word + " ";
        }
        const int in = k.in.empty() ? -1 : ::open(dir.file(k.in).c_str(), O_RDONLY);
        setup.stdinfd = in;
        const childrun::Ended ended = childrun::run(setup);
        if (in >= 0) ::close(in);
        EXPECT_EQ(ended.shellstatus(), k.status) << shown << "\n" << ended.err;
        EXPECT_EQ(ended.err, expand(k.err, dir)) << shown;
    }
}

} // namespace
