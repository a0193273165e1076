// Every command that writes a file (varnel, midicopy, midimerge) keeps the files it is given
// safe: a full disk, a missing folder, an output that is the input under another name or a
// link to it, and a failing input never destroy the input or an existing output, and leave no
// stray file behind.
#include "largeinputs.h"
#include "smfbytes.h"
#include "testutil.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::RunResult;
using testutil::TempDir;

namespace {

// A command with an input it converts or copies, and inputs it must refuse.
struct Command {
    const char* program;
    const char* extension; // of its input
    Bytes good;
    std::vector<Bytes> failing;
};

std::vector<Command> commands() {
    const Bytes song = testutil::readfile(testutil::sourcedir() + "/examples/demo.sng");
    std::string notes = "00 FF 03 01 41 ";
    for (int i = 0; i < 40; ++i) notes += "00 90 3C 40 60 80 3C 00 ";
    const Bytes midi = testutil::smf(1, 96, {notes + "00 FF 2F 00", "00 C1 05 00 FF 2F 00"});
    const Bytes cutsong(song.begin(),
                        song.begin() +
                            std::min<size_t>(song.size(), 200)); // stops at a short read (status 3)
    const Bytes notkorg(midi.begin(), midi.end());               // not a Korg file (status 1)
    const Bytes cutmidi(midi.begin(), midi.begin() + 30);        // ends inside its first track
    const Bytes badmidi = testutil::smf(1, 96, {"00 3C 40 00 FF 2F 00"}); // data byte, no status
    return {
        {"varnel", ".sng", song, {cutsong, notkorg}},
        {"midicopy", ".mid", midi, {cutmidi, badmidi}},
        {"midimerge", ".mid", midi, {cutmidi, badmidi}},
    };
}

RunResult runcommand(const Command& c, const std::string& in, const std::string& out) {
    return testutil::run({c.program, in, out});
}

std::vector<std::string> folder(const TempDir& dir) {
    return testutil::listfiles(dir.path());
}

TEST(FileSafety, FullDiskIsAFailure) {
    for (const Command& c : commands()) {
        TempDir dir;
        const std::string in = dir.file(std::string("in") + c.extension);
        testutil::writefile(in, c.good);
        RunResult r = runcommand(c, in, "/dev/full");
        EXPECT_EQ(r.status, 1) << c.program << ": " << r.err;
        EXPECT_NE(r.err.find("write error (maybe disk full)"), std::string::npos)
            << c.program << ": " << r.err;
        EXPECT_EQ(testutil::readfile(in), c.good) << c.program;
        EXPECT_EQ(folder(dir).size(), 1u) << c.program;
    }
}

// A disk that fills up under a regular output file: the file size limit makes every write past
// it fail as a full disk would (SIGXFSZ ignored, so the write reports EFBIG instead).
TEST(FileSafety, ADiskFullUnderAnExistingOutputLeavesItAsItWas) {
    const Bytes old = {'o', 'l', 'd'};
    for (const Command& c : commands()) {
        TempDir dir;
        const std::string in = dir.file(std::string("in") + c.extension);
        testutil::writefile(in, c.good);
        testutil::writefile(dir.file("out.mid"), old);
        struct rlimit before;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit small = before;
        small.rlim_cur = 100; // the output needs more: the demo song, the long copy
        sighandler_t oldhandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        RunResult r = runcommand(c, in, dir.file("out.mid"));
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldhandler);
        EXPECT_EQ(r.status, 1) << c.program << ": " << r.err;
        EXPECT_NE(r.err.find("write error (maybe disk full)"), std::string::npos)
            << c.program << ": " << r.err;
        EXPECT_EQ(testutil::readfile(dir.file("out.mid")), old) << c.program;
        EXPECT_EQ(folder(dir).size(), 2u) << c.program << ": a temporary file was left";
    }
}

// The same late in a long conversion, after its first pieces went on their way to the disk.
TEST(FileSafety, ADiskFullLateInALongOutputLeavesTheOldOneAsItWas) {
    TempDir dir;
    const std::string in = dir.file("long.sng");
    testutil::writefile(in, largeinputs::longsong(10));
    const Bytes old = {'o', 'l', 'd'};
    testutil::writefile(dir.file("out.mid"), old);
    struct rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limit = before;
    limit.rlim_cur = 900 * 1024; // the output needs about 1.3 MB
    sighandler_t oldhandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    RunResult r = testutil::run({"varnel", in, dir.file("out.mid")});
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldhandler);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("write error (maybe disk full)"), std::string::npos) << r.err;
    EXPECT_EQ(testutil::readfile(dir.file("out.mid")), old);
    EXPECT_EQ(testutil::listentries(dir.path()), (std::vector<std::string>{"long.sng", "out.mid"}));
}

TEST(FileSafety, OutputInAMissingFolderIsRefusedAndNothingIsCreated) {
    for (const Command& c : commands()) {
        TempDir dir;
        const std::string in = dir.file(std::string("in") + c.extension);
        testutil::writefile(in, c.good);
        const std::string out = dir.file("missing/out.mid");
        RunResult r = runcommand(c, in, out);
        EXPECT_EQ(r.status, 1) << c.program;
        EXPECT_NE(r.err.find(out + ": No such file or directory"), std::string::npos)
            << c.program << ": " << r.err;
        EXPECT_FALSE(testutil::exists(dir.file("missing"))) << c.program;
        EXPECT_EQ(folder(dir).size(), 1u) << c.program;
    }
}

TEST(FileSafety, TheInputUnderAnotherNameOrThroughALinkIsNeverTheOutput) {
    for (const Command& c : commands()) {
        TempDir dir;
        const std::string name = std::string("in") + c.extension;
        const std::string in = dir.file(name);
        testutil::writefile(in, c.good);
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
        ASSERT_EQ(::link(in.c_str(), dir.file("hard.mid").c_str()), 0);
        ASSERT_EQ(::symlink(name.c_str(), dir.file("soft.mid").c_str()), 0);
        const std::string others[] = {
            dir.path() + "/./" + name,      // the same path spelt otherwise
            dir.path() + "/sub/../" + name, // through another folder
            dir.file("hard.mid"),           // a second name of the same file
            dir.file("soft.mid"),           // a symbolic link to it
        };
        for (const std::string& out : others) {
            RunResult r = runcommand(c, in, out);
            EXPECT_NE(r.status, 0) << c.program << " " << out;
            EXPECT_NE(r.status, 3) << c.program << " " << out << ": " << r.err;
            EXPECT_EQ(testutil::readfile(in), c.good) << c.program << " " << out;
        }
        struct stat st;
        ASSERT_EQ(::lstat(dir.file("soft.mid").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.program << ": the link was replaced";
        EXPECT_EQ(folder(dir).size(), 3u) << c.program; // in, hard.mid, soft.mid
    }
}

TEST(FileSafety, AFailingInputLeavesTheOldOutputAsItWas) {
    const Bytes old = {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'};
    for (const Command& c : commands()) {
        for (const Bytes& bad : c.failing) {
            TempDir dir;
            const std::string in = dir.file(std::string("in") + c.extension);
            testutil::writefile(in, bad);
            testutil::writefile(dir.file("out.mid"), old);
            RunResult r = runcommand(c, in, dir.file("out.mid"));
            EXPECT_NE(r.status, 0) << c.program << ": " << r.err;
            EXPECT_EQ(testutil::readfile(dir.file("out.mid")), old) << c.program << ": " << r.err;
            EXPECT_EQ(testutil::readfile(in), bad) << c.program;
            EXPECT_EQ(folder(dir).size(), 2u) << c.program << ": a temporary file was left";
        }
        // A missing input too.
        TempDir dir;
        testutil::writefile(dir.file("out.mid"), old);
        RunResult r = runcommand(c, dir.file("none.mid"), dir.file("out.mid"));
        EXPECT_EQ(r.status, 1) << c.program << ": " << r.err;
        EXPECT_EQ(testutil::readfile(dir.file("out.mid")), old) << c.program;
        EXPECT_EQ(folder(dir).size(), 1u) << c.program;
    }
}

TEST(FileSafety, AGoodInputReplacesTheOldOutputThroughItsLink) {
    for (const Command& c : commands()) {
        TempDir dir;
        const std::string in = dir.file(std::string("in") + c.extension);
        testutil::writefile(in, c.good);
        testutil::writefile(dir.file("target.mid"), {'o', 'l', 'd'});
        ASSERT_EQ(::symlink("target.mid", dir.file("link.mid").c_str()), 0);
        RunResult r = runcommand(c, in, dir.file("link.mid"));
        EXPECT_EQ(r.status, 0) << c.program << ": " << r.err;
        const Bytes written = testutil::readfile(dir.file("target.mid"));
        ASSERT_GE(written.size(), 14u) << c.program;
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "MThd") << c.program;
        struct stat st;
        ASSERT_EQ(::lstat(dir.file("link.mid").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.program;
        EXPECT_EQ(testutil::readfile(in), c.good) << c.program;
        EXPECT_EQ(folder(dir).size(), 3u) << c.program;
    }
}

} // namespace

// A link whose target does not exist yet used to be replaced by the output itself, so the link
// was lost and its target never created; a loop of links had one of its links replaced.
TEST(FileSafety, AnOutputLinkToAFileNotYetThereCreatesItAndStays) {
    for (const Command& c : commands()) {
        TempDir dir;
        const std::string in = dir.file(std::string("in") + c.extension);
        testutil::writefile(in, c.good);
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
        ASSERT_EQ(::symlink("sub/new.mid", dir.file("link.mid").c_str()), 0);
        RunResult r = runcommand(c, in, dir.file("link.mid"));
        EXPECT_EQ(r.status, 0) << c.program << ": " << r.err;
        struct stat st;
        ASSERT_EQ(::lstat(dir.file("link.mid").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.program << ": the link was replaced";
        const Bytes written = testutil::readfile(dir.file("sub/new.mid"));
        ASSERT_GE(written.size(), 14u) << c.program;
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "MThd") << c.program;

        ASSERT_EQ(::symlink("loop2.mid", dir.file("loop1.mid").c_str()), 0);
        ASSERT_EQ(::symlink("loop1.mid", dir.file("loop2.mid").c_str()), 0);
        r = runcommand(c, in, dir.file("loop1.mid"));
        EXPECT_EQ(r.status, 1) << c.program;
        EXPECT_NE(r.err.find("Too many levels of symbolic links"), std::string::npos) << r.err;
        ASSERT_EQ(::lstat(dir.file("loop1.mid").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.program << ": a link of the loop was replaced";
    }
}
