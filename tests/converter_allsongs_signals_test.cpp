// varnel --all cut short while its children convert long songs: by a signal that ends a run
// (INT, TERM, HUP, QUIT, PIPE) to the parent or to its whole process group, or by SIGKILL to the
// parent. No child outlives the parent, the parent ends by the signal as a shell expects, and
// nothing of the run appears in the folder afterwards: neither a song nor a temporary file.
//
// Each case runs with the unnamed temporary files the children use where they can, and again
// with the named ones they fall back to (the parent, and so its children, in a private mount
// namespace with an empty folder over /proc; root only, said when skipped).
#include "childrun.h"
#include "largeinputs.h"
#include "testutil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using childrun::Ended;
using testutil::TempDir;

namespace {

constexpr int JOBS = 4;
constexpr int INPUTS = 2 * JOBS;        // songs still to start when the signal comes
constexpr long long UNDERWAY = 1 << 20; // bytes a child has written when it is well under way
constexpr auto WATCH = std::chrono::seconds(2); // how long the folder is watched afterwards

enum class Temporary { UNNAMED, NAMED };
enum class Target { PARENT, GROUP };

std::string namedskip() {
    return "the named temporary files are reached by hiding /proc in a private mount namespace, "
           "which this process may not make (" +
           childrun::hidefdlinksrefusal() + "): not run";
}

// One long song (some 64 MB of MIDI), made once for the whole test program and removed with
// its folder when the program ends.
const std::string& longsong() {
    static const TempDir folder;
    static const std::string path = [] {
        const std::string file = folder.file("long.sng");
        testutil::writefile(file, largeinputs::longsong());
        return file;
    }();
    return path;
}

// The parent's children once JOBS of them are well under way; fewer when that does not come.
std::vector<pid_t> underway(pid_t parent) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<pid_t> children;
    while (std::chrono::steady_clock::now() < end) {
        children = childrun::childrenof(parent);
        if (children.size() == JOBS && std::all_of(children.begin(), children.end(), [](pid_t c) {
                return childrun::writtenbytes(c) >= UNDERWAY;
            }))
            return children;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

bool istemporaryname(const std::string& name) {
    return name.size() == 12 && name.rfind(".~", 0) == 0;
}

// A run of `varnel --all -j JOBS` over INPUTS long songs, cut short by `sig` to `target` once its
// first children are well under way. The run's children come back in `children`, what the
// folder held at the signal in `during`.
struct Interrupted {
    TempDir dir;
    std::string out = dir.file("out");
    std::vector<pid_t> children;
    std::vector<std::string> during;
    Ended ended;

    Interrupted(int sig, Target target, Temporary temporary) {
        childrun::Setup setup;
        setup.argv = {"varnel", "--all", "-j", std::to_string(JOBS)};
        for (int i = 0; i < INPUTS; ++i) setup.argv.push_back(longsong());
        setup.argv.push_back(out);
        setup.processgroup = true;
        setup.hideproc = temporary == Temporary::NAMED;
        childrun::Child parent = childrun::start(setup);
        children = underway(parent.pid);
        during = testutil::listentries(out);
        if (!children.empty()) ::kill(target == Target::GROUP ? -parent.pid : parent.pid, sig);
        ended = childrun::finish(parent);
    }
};

// The folder holds nothing of the run now and for WATCH to come.
void expectnothingcomes(const std::string& folder, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + WATCH;
    do {
        const std::vector<std::string> entries = testutil::listentries(folder);
        if (!entries.empty()) {
            ADD_FAILURE() << what << ": after the run, " << folder << " holds " << entries.size()
                          << " entries, the first " << entries.front();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
}

// What the folder held while the children ran: a named temporary file per child, or nothing.
void expecttemporaries(const Interrupted& run, Temporary temporary, const std::string& what) {
    const size_t named = temporary == Temporary::NAMED ? JOBS : 0;
    EXPECT_EQ(run.during.size(), named) << what;
    EXPECT_EQ(std::count_if(run.during.begin(), run.during.end(), istemporaryname),
              static_cast<long>(named))
        << what;
}

void signalsendthechildren(Target target, Temporary temporary) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        const std::string what =
            std::string(strsignal(sig)) +
            (target == Target::GROUP ? " to the process group" : " to the parent") +
            (temporary == Temporary::NAMED ? ", named temporary files" : "");
        Interrupted run(sig, target, temporary);
        ASSERT_EQ(run.children.size(), static_cast<size_t>(JOBS))
            << what << ": the children were never all under way: " << run.ended.err;
        EXPECT_EQ(run.ended.signal(), sig) << what << ": " << run.ended.err;
        EXPECT_EQ(run.ended.shellstatus(), 128 + sig) << what;
        expecttemporaries(run, temporary, what);
        // The parent waited for them: gone by the time it is.
        for (pid_t child : run.children)
            EXPECT_TRUE(::kill(child, 0) != 0 && errno == ESRCH) << what << ": child " << child;
        expectnothingcomes(run.out, what);
    }
}

TEST(AllSongsSignals, ASignalToTheParentEndsEveryChildFirst) {
    signalsendthechildren(Target::PARENT, Temporary::UNNAMED);
}

TEST(AllSongsSignals, ASignalToTheParentEndsEveryChildFirstWithNamedTemporaryFiles) {
    if (!childrun::canhidefdlinks()) GTEST_SKIP() << namedskip();
    signalsendthechildren(Target::PARENT, Temporary::NAMED);
}

TEST(AllSongsSignals, ASignalToTheProcessGroupEndsThemAll) {
    signalsendthechildren(Target::GROUP, Temporary::UNNAMED);
}

TEST(AllSongsSignals, ASignalToTheProcessGroupEndsThemAllWithNamedTemporaryFiles) {
    if (!childrun::canhidefdlinks()) GTEST_SKIP() << namedskip();
    signalsendthechildren(Target::GROUP, Temporary::NAMED);
}

// SIGKILL to the parent: its children, orphaned, come to this process (a subreaper), which
// sees each of them end by SIGTERM, the signal that removes its temporary file.
void killedparent(Temporary temporary) {
    const std::string what = std::string("SIGKILL to the parent") +
                             (temporary == Temporary::NAMED ? ", named temporary files" : "");
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << std::strerror(errno);
    Interrupted run(SIGKILL, Target::PARENT, temporary);
    ASSERT_EQ(run.children.size(), static_cast<size_t>(JOBS))
        << what << ": the children were never all under way: " << run.ended.err;
    EXPECT_EQ(run.ended.signal(), SIGKILL) << what;
    expecttemporaries(run, temporary, what);
    const auto end = std::chrono::steady_clock::now() + WATCH;
    for (pid_t child : run.children) {
        int wstatus = 0;
        pid_t got = 0;
        while ((got = ::waitpid(child, &wstatus, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (got == 0) { // the test fails; the child goes all the same
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ASSERT_EQ(got, child) << what << ": child " << child << " still runs";
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM)
            << what << ": child " << child << " ended with wait status " << wstatus;
    }
    expectnothingcomes(run.out, what);
}

TEST(AllSongsSignals, AChildEndsWhenItsParentIsKilled) {
    killedparent(Temporary::UNNAMED);
}

TEST(AllSongsSignals, AChildEndsWhenItsParentIsKilledWithNamedTemporaryFiles) {
    if (!childrun::canhidefdlinks()) GTEST_SKIP() << namedskip();
    killedparent(Temporary::NAMED);
}

} // namespace
