// Runs of varnel, midicopy and midimerge cut short mid-run, as real processes on real files: by
// the signals that end a run (INT, TERM, HUP, QUIT, PIPE), by SIGKILL, by the file size limit
// (ulimit -f) and by a full file system. None leaves anything beside the output, an existing
// output stays as it was, and the run ends as a shell expects: by the signal, or with status 1
// and the write error for a limit or a full disk.
//
// Each case runs with the unnamed temporary file the program uses where it can, and again with
// the named one it falls back to: its child is given a private mount namespace in which an empty
// folder covers /proc/self/fd, as on a system without /proc (where mounting is allowed, which
// root in a chroot may not be; said when skipped).
#include "childrun.h"
#include "largeinputs.h"
#include "testutil.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using childrun::Ended;
using testutil::Bytes;
using testutil::TempDir;

namespace {

const Bytes OLD = {'o', 'l', 'd'};
constexpr long long MIDRUN = 1 << 20; // bytes written before a run counts as well under way

enum class Temporary { UNNAMED, NAMED };

struct Program {
    const char* name;
    std::string input; // long enough to be interrupted
};

// The inputs, made once for the whole test program: long ones, whose runs last long enough to
// be interrupted, and short ones (outputs of some 256 KB) for the limits.
struct Inputs {
    TempDir folder;
    std::vector<Program> long_, short_;
    Inputs() {
        testutil::writefile(folder.file("long.sng"), largeinputs::longsong());
        testutil::writefile(folder.file("long.mid"), largeinputs::longmidi());
        testutil::writefile(folder.file("short.sng"), largeinputs::longsong(2));
        testutil::writefile(folder.file("short.mid"), largeinputs::longmidi(2000));
        for (const char* size : {"long", "short"}) {
            std::vector<Program>& set = std::string(size) == "long" ? long_ : short_;
            set = {{"varnel", folder.file(std::string(size) + ".sng")},
                   {"midicopy", folder.file(std::string(size) + ".mid")},
                   {"midimerge", folder.file(std::string(size) + ".mid")}};
        }
    }
};

const Inputs& inputs() {
    static const Inputs* made = new Inputs; // lives as long as the process
    return *made;
}

const std::vector<Program>& programs() {
    return inputs().long_;
}

// The error stream of a run with ~60000 failed windows would not fit under the limit itself.
const std::vector<Program>& shortprograms() {
    return inputs().short_;
}

bool istemporaryname(const std::string& name) {
    return name.size() == 12 && name.rfind(".~", 0) == 0;
}

std::string label(const Program& p, Temporary temporary, bool withold) {
    return std::string(p.name) + (temporary == Temporary::NAMED ? " (named temporary file)" : "") +
           (withold ? " over an existing output" : " to a new name");
}

bool skipnamed(Temporary temporary) {
    return temporary == Temporary::NAMED && !childrun::canhidefdlinks();
}
std::string namedskip() {
    return "the named temporary file is reached by hiding /proc/self/fd in a private mount "
           "namespace, which this process may not make (" +
           childrun::hidefdlinksrefusal() + "): not run";
}

// One run of p into dir/out.mid, interrupted by sig once well under way. What the folder held
// at that moment comes back in `during`.
Ended interrupt(const Program& p, Temporary temporary, const TempDir& dir, int sig,
                std::vector<std::string>& during) {
    childrun::Setup setup;
    setup.argv = {p.name, p.input, dir.file("out.mid")};
    setup.hidefdlinks = temporary == Temporary::NAMED;
    childrun::Child child = childrun::start(setup);
    const bool underway = childrun::waitforwrites(child.pid, MIDRUN, 60);
    during = testutil::listentries(dir.path());
    if (underway) ::kill(child.pid, sig);
    Ended ended = childrun::finish(child);
    EXPECT_TRUE(underway) << p.name << " ended before it could be interrupted: " << ended.err;
    return ended;
}

void signalsendtherun(Temporary temporary) {
    for (const Program& p : programs()) {
        for (bool withold : {true, false}) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
                if (!withold && sig != SIGINT) continue; // a new name: one signal shows it
                const std::string what = label(p, temporary, withold) + ", " + strsignal(sig);
                TempDir dir;
                if (withold) testutil::writefile(dir.file("out.mid"), OLD);
                const std::vector<std::string> before = testutil::listentries(dir.path());
                std::vector<std::string> during;
                const Ended ended = interrupt(p, temporary, dir, sig, during);
                EXPECT_EQ(ended.signal(), sig) << what << ": " << ended.err;
                EXPECT_EQ(ended.shellstatus(), 128 + sig) << what;
                // The temporary file was there (named) or showed nowhere (unnamed) mid-run ...
                const size_t temporaries =
                    std::count_if(during.begin(), during.end(), istemporaryname);
                EXPECT_EQ(temporaries, temporary == Temporary::NAMED ? 1u : 0u) << what;
                EXPECT_EQ(during.size(), before.size() + temporaries) << what;
                // ... and nothing of the run is left after it.
                EXPECT_EQ(testutil::listentries(dir.path()), before) << what;
                if (withold) {
                    EXPECT_EQ(testutil::readfile(dir.file("out.mid")), OLD) << what;
                }
            }
        }
    }
}

TEST(InterruptedRuns, SignalsEndTheRunAndLeaveNothing) {
    signalsendtherun(Temporary::UNNAMED);
}

TEST(InterruptedRuns, SignalsEndTheRunAndLeaveNothingWithANamedTemporaryFile) {
    if (skipnamed(Temporary::NAMED)) GTEST_SKIP() << namedskip();
    signalsendtherun(Temporary::NAMED);
}

// SIGKILL cannot be caught: nothing shows under the output's name all the same, since the new
// contents are never there before they are complete. An unnamed temporary file goes with the
// process; a named one is all that a killed run can leave.
void killedrun(Temporary temporary) {
    for (const Program& p : programs()) {
        for (bool withold : {true, false}) {
            const std::string what = label(p, temporary, withold) + ", SIGKILL";
            TempDir dir;
            if (withold) testutil::writefile(dir.file("out.mid"), OLD);
            const std::vector<std::string> before = testutil::listentries(dir.path());
            std::vector<std::string> during;
            const Ended ended = interrupt(p, temporary, dir, SIGKILL, during);
            EXPECT_EQ(ended.signal(), SIGKILL) << what;
            std::vector<std::string> after = testutil::listentries(dir.path());
            if (temporary == Temporary::NAMED) {
                ASSERT_EQ(std::count_if(after.begin(), after.end(), istemporaryname), 1) << what;
                after.erase(std::find_if(after.begin(), after.end(), istemporaryname));
            }
            EXPECT_EQ(after, before) << what;
            if (withold) {
                EXPECT_EQ(testutil::readfile(dir.file("out.mid")), OLD) << what;
            }
        }
    }
}

TEST(InterruptedRuns, AKilledRunShowsNothingUnderTheOutputsName) {
    killedrun(Temporary::UNNAMED);
}

TEST(InterruptedRuns, AKilledRunShowsNothingUnderTheOutputsNameWithANamedTemporaryFile) {
    if (skipnamed(Temporary::NAMED)) GTEST_SKIP() << namedskip();
    killedrun(Temporary::NAMED);
}

// The error stream of a run that could not write its output: varnel's report and one library
// report per failed window; a tool's one message naming it and the file.
void expectwriteerror(const Program& p, const std::string& out, const Ended& ended,
                      const std::string& what) {
    EXPECT_EQ(ended.exitstatus(), 1) << what << ": " << ended.shellstatus() << " " << ended.err;
    if (std::string(p.name) == "varnel") {
        const std::string report = "extracting song 0 ''\npos: 00000E86\n";
        ASSERT_EQ(ended.err.substr(0, report.size()), report) << what;
        std::string rest = ended.err.substr(report.size());
        const std::string line = "error: write error (maybe disk full)\n";
        ASSERT_FALSE(rest.empty()) << what;
        for (size_t at = 0; at < rest.size(); at += line.size())
            ASSERT_EQ(rest.substr(at, line.size()), line) << what << ": " << rest;
    } else {
        EXPECT_EQ(ended.err, std::string(p.name) + ": " + out + ": write error (maybe disk full)\n")
            << what;
    }
}

// ulimit -f 100 through a shell, with SIGXFSZ at its default: the program turns the limit into
// a write error, as a full disk gives.
void sizelimit(Temporary temporary) {
    for (const Program& p : shortprograms()) {
        for (bool withold : {true, false}) {
            const std::string what = label(p, temporary, withold) + ", ulimit -f 100";
            TempDir dir;
            const std::string out = dir.file("out.mid");
            if (withold) testutil::writefile(out, OLD);
            const std::vector<std::string> before = testutil::listentries(dir.path());
            childrun::Setup setup;
            setup.argv = {
                "/bin/sh", "-c", "ulimit -f 100 && exec \"$0\" \"$@\"", testutil::program(p.name),
                p.input,   out};
            setup.hidefdlinks = temporary == Temporary::NAMED;
            const Ended ended = childrun::run(setup);
            expectwriteerror(p, out, ended, what);
            EXPECT_EQ(testutil::listentries(dir.path()), before) << what;
            if (withold) {
                EXPECT_EQ(testutil::readfile(out), OLD) << what;
            }
        }
    }
}

TEST(InterruptedRuns, TheFileSizeLimitIsAWriteError) {
    sizelimit(Temporary::UNNAMED);
}

TEST(InterruptedRuns, TheFileSizeLimitIsAWriteErrorWithANamedTemporaryFile) {
    if (skipnamed(Temporary::NAMED)) GTEST_SKIP() << namedskip();
    sizelimit(Temporary::NAMED);
}

// A tmpfs of 32 KiB, mounted in a mount namespace of this test's own, so that it goes with the
// process whatever happens. Outputs of some 256 KB do not fit.
TEST(InterruptedRuns, AFullFileSystemIsAWriteErrorAndLeavesNothing) {
    if (!childrun::tmpfsrefusal().empty())
        GTEST_SKIP() << "mounting a small file system in a private mount namespace is refused ("
                     << childrun::tmpfsrefusal()
                     << "): not run (a full disk is also shown with /dev/full in filesafety_test "
                        "and with ulimit -f here)";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    TempDir dir;
    const std::string disk = dir.file("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=32k"), 0);
    for (Temporary temporary : {Temporary::UNNAMED, Temporary::NAMED}) {
        if (skipnamed(temporary)) {
            std::cout << namedskip() << " (with a named temporary file)\n";
            continue;
        }
        for (const Program& p : shortprograms()) {
            for (bool withold : {true, false}) {
                const std::string what = label(p, temporary, withold) + ", a full file system";
                const std::string out = disk + "/out.mid";
                ::unlink(out.c_str());
                if (withold) testutil::writefile(out, OLD);
                struct statvfs fs;
                ASSERT_EQ(::statvfs(disk.c_str(), &fs), 0);
                const auto freeblocks = fs.f_bfree;
                childrun::Setup setup;
                setup.argv = {p.name, p.input, out};
                setup.hidefdlinks = temporary == Temporary::NAMED;
                const Ended ended = childrun::run(setup);
                expectwriteerror(p, out, ended, what);
                EXPECT_EQ(testutil::listentries(disk), withold ? std::vector<std::string>{"out.mid"}
                                                               : std::vector<std::string>{})
                    << what;
                if (withold) {
                    EXPECT_EQ(testutil::readfile(out), OLD) << what;
                }
                ASSERT_EQ(::statvfs(disk.c_str(), &fs), 0);
                EXPECT_EQ(fs.f_bfree, freeblocks) << what << ": the space was not given back";
            }
        }
    }
    ::umount2(disk.c_str(), MNT_DETACH);
}

} // namespace
