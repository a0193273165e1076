// The tools' entries called in this process do what their programs do: the same exit status,
// the same text on both streams, out by the time the entry returns, and the same output file.
#include "smfbytes.h"
#include "sngcomposer.h"
#include "testutil.h"
#include "toolentries.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::RunResult;
using testutil::TempDir;

namespace {

using Entry = int (*)(int, char**);

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Points the descriptor `fd` at a new file `path`; gives the descriptor it had.
int redirect(int fd, const std::string& path) {
    const int saved = ::dup(fd);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(file, 0) << path;
    ::dup2(file, fd);
    ::close(file);
    return saved;
}

void restore(int fd, int saved) {
    ::dup2(saved, fd);
    ::close(saved);
}

// Calls the entry with standard output and the error stream sent to files, which are read
// before anything else flushes the streams.
RunResult runentry(Entry entry, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    TempDir streams;
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedout = redirect(STDOUT_FILENO, streams.file("out"));
    const int savederr = redirect(STDERR_FILENO, streams.file("err"));
    RunResult r;
    r.status = entry(static_cast<int>(words.size()), argv.data());
    r.out = text(testutil::readfile(streams.file("out")));
    r.err = text(testutil::readfile(streams.file("err")));
    std::fflush(stdout); // anything the entry left behind goes to the files, not to the test
    std::fflush(stderr);
    restore(STDOUT_FILENO, savedout);
    restore(STDERR_FILENO, savederr);
    return r;
}

Bytes smallmidi() {
    return testutil::smf(1, 96,
                         {"00 FF 03 05 50 69 61 6E 6F  00 FF 58 04 03 02 18 08  00 FF 2F 00",
                          "00 C0 19  00 90 3C 40  60 80 3C 40  00 91 40 50  30 81 40 00"
                          "  00 FF 2F 00"});
}

Bytes smallsng() {
    sngcomposer::SngComposer sng;
    sngcomposer::Song& song = sng.song(0).name("ENTRY").tempo(100);
    song.master().bar(3, 4).end();
    song.track(0).bar().note(0, 60, 100, 96).call(4, sngcomposer::NEXTBAR).end();
    sng.pattern(4).bar().note(0, 36, 90, 48).end();
    return sng.build();
}

TEST(ToolEntries, DoInProcessWhatTheirProgramsDo) {
    struct Case {
        const char* program;
        Entry entry;
        std::vector<std::string> args; // "@" + name: a file of the scratch folder
    };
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
    for (const std::vector<std::string>& args : copycases) {
        cases.push_back({"midicopy", midicopymain, args});
        cases.push_back({"midimerge", midimergemain, args});
    }

    TempDir dir;
    testutil::writefile(dir.file("in.mid"), smallmidi());
    testutil::writefile(dir.file("in.sng"), smallsng());
    for (const Case& k : cases) {
        std::vector<std::string> words = {k.program};
        std::string shown = k.program;
        for (const std::string& arg : k.args) {
            words.push_back(arg[0] == '@' ? dir.file(arg.substr(1)) : arg);
            shown += " " + arg;
        }
        ::unlink(dir.file("out.mid").c_str());
        const RunResult program = testutil::run(words);
        const Bytes programoutput = testutil::readfile(dir.file("out.mid"));
        ::unlink(dir.file("out.mid").c_str());
        const RunResult entry = runentry(k.entry, words);
        const Bytes entryoutput = testutil::readfile(dir.file("out.mid"));

        EXPECT_EQ(entry.status, program.status) << shown;
        EXPECT_EQ(entry.out, program.out) << shown;
        EXPECT_EQ(entry.err, program.err) << shown;
        EXPECT_EQ(entryoutput, programoutput) << shown;
        EXPECT_EQ(testutil::listfiles(dir.path()).size(), 2u + (entryoutput.empty() ? 0 : 1))
            << shown << ": a file left beside the output";
    }
}

} // namespace
