// The programs' files and streams as real processes use them: pipes and FIFOs in both
// directions and "-" for the tools, read and written exactly as the same bytes in files; output
// names of 248 to 255 bytes and names a plain open refuses; owners kept; a file that cannot be
// replaced in one step refused and left as it was; links planted by another user in a sticky
// folder followed only as the kernel follows them, and another user's file or FIFO there written
// only as the shell's > writes it; and, through strace, that the output is never opened again by
// name, that no link is resolved by a program, and that a name that goes between the program's
// look at it and its open leaves no empty file under it.
#include "childrun.h"
#include "largeinputs.h"
#include "smfbytes.h"
#include "testutil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using childrun::Ended;
using testutil::Bytes;
using testutil::RunResult;
using testutil::TempDir;

namespace {

// A writing program and an input it converts or copies whole.
struct Writer {
    std::string program;
    std::string input;
    bool tool() const { return program != "varnel"; }
};

struct Inputs {
    TempDir folder;
    std::vector<Writer> writers;
    std::vector<Writer> small; // outputs that fit a pipe's buffer
    std::string midi, smallmidi, song;
    Inputs() {
        ::chmod(folder.path().c_str(), 0755); // readable by the unprivileged user too
        song = folder.file("demo.sng");
        midi = folder.file("in.mid");
        smallmidi = folder.file("small.mid");
        testutil::writefile(song, testutil::readfile(testutil::sourcedir() + "/examples/demo.sng"));
        testutil::writefile(midi, largeinputs::longmidi(3000)); // some 380 KB, read by windows
        testutil::writefile(smallmidi, largeinputs::longmidi(100)); // some 13 KB
        writers = {{"varnel", song}, {"midicopy", midi}, {"midimerge", midi}};
        small = {{"varnel", song}, {"midicopy", smallmidi}, {"midimerge", smallmidi}};
    }
};

const Inputs& inputs() {
    static const Inputs* made = new Inputs; // lives as long as the process
    return *made;
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

RunResult shell(const std::string& commandline) {
    return testutil::run({"/bin/sh", "-c", commandline});
}

// What a run writes to a file: the reference for the other ways of running it.
struct Reference {
    RunResult result;
    Bytes bytes;
};

Reference reference(const Writer& w) {
    TempDir dir;
    Reference r;
    r.result = testutil::run({w.program, w.input, dir.file("ref.mid")});
    r.bytes = testutil::readfile(dir.file("ref.mid"));
    return r;
}

// ---- pipes and FIFOs -------------------------------------------------------------------------

// Command lines that send a writer's output into a pipe or a FIFO: $P the program, $I the input,
// $O the file that the pipe's reader fills, $F a FIFO. toolonly: "-" is standard output only
// for the tools. tostdout: the output is the program's standard output.
struct Way {
    const char* what;
    const char* commandline;
    bool toolonly;
    bool tostdout;
};
const Way WAYS[] = {
    // The output.
    {"- into a pipe", "$P $I - | cat > $O", true, true},
    {"/dev/stdout into a pipe", "$P $I /dev/stdout | cat > $O", false, true},
    {"a FIFO", "{ cat $F > $O & $P $I $F; wait; }", false, false},
    {"- as a file", "$P $I - > $O", true, true},
    {"/dev/stdout as a file", "$P $I /dev/stdout > $O", false, true},
    // The input.
    {"- from a pipe", "cat $I | $P - $O", true, false},
    {"/dev/stdin from a pipe", "cat $I | $P /dev/stdin $O", false, false},
    {"a FIFO", "{ cat $I > $F & $P $F $O; wait; }", false, false},
    // Both.
    {"- to -, pipes", "cat $I | $P - - | cat > $O", true, true},
    {"/dev/stdin to /dev/stdout, pipes", "cat $I | $P /dev/stdin /dev/stdout | cat > $O", false,
     true},
};

std::string expand(std::string commandline, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) {
        for (size_t at; (at = commandline.find(key)) != std::string::npos;)
            commandline.replace(at, key.size(), value);
    }
    return commandline;
}

void expectsameasfile(const Writer& w, const Reference& ref, const Way& way) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string commandline =
        expand(way.commandline, {{"$P", quoted(testutil::program(w.program))},
                                 {"$I", quoted(w.input)},
                                 {"$O", quoted(dir.file("got.mid"))},
                                 {"$F", quoted(dir.file("fifo"))}});
    const std::string what = w.program + ", " + way.what + ": " + commandline;
    const RunResult r = shell(commandline);
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_TRUE(testutil::readfile(dir.file("got.mid")) == ref.bytes) << what;
    if (w.tool()) {
        EXPECT_EQ(r.err, "") << what;
    } else if (way.tostdout) {
        // Standard output is the MIDI file: the report lines meant for it come on the error
        // stream, after the others, as they were printed.
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, ref.result.err + ref.result.out) << what;
    } else {
        EXPECT_EQ(r.out, ref.result.out) << what;
        EXPECT_EQ(r.err, ref.result.err) << what;
    }
    EXPECT_EQ(testutil::listentries(dir.path()), (std::vector<std::string>{"fifo", "got.mid"}))
        << what;
}

TEST(FilesAndStreams, PipesAndFifosCarryTheSameBytesAsFiles) {
    for (const Writer& w : inputs().writers) {
        const Reference ref = reference(w);
        ASSERT_EQ(ref.result.status, 0) << w.program << ": " << ref.result.err;
        ASSERT_GT(ref.bytes.size(), 1000u);
        for (const Way& way : WAYS)
            if (w.tool() || !way.toolonly) expectsameasfile(w, ref, way);
    }
}

// A conversion of a mebibyte and more, whose output file goes to the disk in pieces while it is
// written: a new file and a replaced one hold what a pipe carries.
TEST(FilesAndStreams, ALongOutputFileHoldsWhatAPipeCarries) {
    TempDir dir;
    const std::string song = dir.file("long.sng");
    testutil::writefile(song, largeinputs::longsong(10));
    const RunResult piped = shell(quoted(testutil::program("varnel")) + " " + quoted(song) +
                                  " /dev/stdout | cat > " + quoted(dir.file("piped.mid")));
    ASSERT_EQ(piped.status, 0) << piped.err;
    const Bytes expected = testutil::readfile(dir.file("piped.mid"));
    ASSERT_GT(expected.size(), 1u << 20);
    testutil::writefile(dir.file("old.mid"), Bytes{'o', 'l', 'd'});
    for (const char* name : {"new.mid", "old.mid"}) {
        const RunResult r = testutil::run({"varnel", song, dir.file(name)});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(testutil::readfile(dir.file(name)) == expected) << name;
    }
    EXPECT_EQ(testutil::listentries(dir.path()),
              (std::vector<std::string>{"long.sng", "new.mid", "old.mid", "piped.mid"}));
}

// Standard output that already holds bytes and is open for appending gets the file after them,
// written in order where standard output stands.
TEST(FilesAndStreams, StandardOutputIsWrittenWhereItStands) {
    for (const Writer& w : inputs().writers) {
        if (!w.tool()) continue;
        const Reference ref = reference(w);
        TempDir dir;
        const std::string got = quoted(dir.file("got"));
        const RunResult r =
            shell("printf 'head' > " + got + " && " + quoted(testutil::program(w.program)) + " " +
                  quoted(w.input) + " - >> " + got);
        EXPECT_EQ(r.status, 0) << w.program << ": " << r.err;
        Bytes expected = {'h', 'e', 'a', 'd'};
        expected.insert(expected.end(), ref.bytes.begin(), ref.bytes.end());
        EXPECT_TRUE(testutil::readfile(dir.file("got")) == expected) << w.program;
    }
}

// The listings read a pipe or a FIFO as they read the file.
TEST(FilesAndStreams, ListingsOfPipesAndFifosAreThoseOfTheFiles) {
    const std::pair<std::string, std::string> listings[] = {{"mididump", inputs().midi},
                                                            {"sngdump", inputs().song}};
    for (const auto& [program, input] : listings) {
        const RunResult ref = testutil::run({program, input});
        ASSERT_EQ(ref.status, 0) << program << ": " << ref.err;
        ASSERT_FALSE(ref.out.empty());
        TempDir dir;
        ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
        const std::string p = quoted(testutil::program(program)), i = quoted(input),
                          f = quoted(dir.file("fifo"));
        for (const std::string& commandline :
             {"cat " + i + " | " + p + " -", "cat " + i + " | " + p + " /dev/stdin",
              "{ cat " + i + " > " + f + " & " + p + " " + f + "; wait; }"}) {
            const RunResult r = shell(commandline);
            EXPECT_EQ(r.status, 0) << commandline << ": " << r.err;
            EXPECT_EQ(r.err, ref.err) << commandline;
            EXPECT_TRUE(r.out == ref.out) << commandline;
        }
    }
}

// A MIDI input from a pipe is spooled to a scratch file block by block: the merge of 26 MB read
// from a pipe needs no more memory than that of the file, and writes the same bytes.
TEST(FilesAndStreams, APipedInputTakesNoMoreMemoryThanTheFile) {
    TempDir dir;
    const Bytes big = largeinputs::longmidi(200000);
    testutil::writefile(dir.file("big.mid"), big);
    const Ended fromfile =
        childrun::run({{"midimerge", dir.file("big.mid"), dir.file("fromfile.mid")}});
    ASSERT_EQ(fromfile.exitstatus(), 0) << fromfile.err;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0); // the child's standard input is its only copy
    childrun::Setup setup;
    setup.argv = {"midimerge", "-", dir.file("frompipe.mid")};
    setup.stdinfd = fds[0];
    childrun::Child child = childrun::start(setup);
    ::close(fds[0]);
    // A program that stops reading must fail this test, not end it.
    const sighandler_t before = std::signal(SIGPIPE, SIG_IGN);
    std::thread feeder([&] {
        for (size_t at = 0; at < big.size();) {
            const ssize_t put =
                ::write(fds[1], big.data() + at, std::min<size_t>(65536, big.size() - at));
            if (put <= 0) break;
            at += static_cast<size_t>(put);
        }
        ::close(fds[1]);
    });
    const Ended frompipe = childrun::finish(child);
    feeder.join();
    std::signal(SIGPIPE, before);
    ASSERT_EQ(frompipe.exitstatus(), 0) << frompipe.err;
    EXPECT_TRUE(testutil::readfile(dir.file("frompipe.mid")) ==
                testutil::readfile(dir.file("fromfile.mid")));
    EXPECT_LT(frompipe.maxrsskb, fromfile.maxrsskb + 4096)
        << "from the file " << fromfile.maxrsskb << " KB, from the pipe " << frompipe.maxrsskb
        << " KB, for an input of " << big.size() / 1024 << " KB";
}

// ---- names -----------------------------------------------------------------------------------

// A plain create of a name of up to 255 bytes works, and so does the program's output.
TEST(FilesAndStreams, OutputNamesOf248To255BytesAreWritten) {
    for (const Writer& w : inputs().writers) {
        const Reference ref = reference(w);
        for (size_t length = 248; length <= 256; ++length) {
            TempDir dir;
            const std::string name = std::string(length, 'o');
            const RunResult r = testutil::run({w.program, w.input, dir.file(name)});
            const std::string what = w.program + " " + std::to_string(length);
            if (length <= 255) {
                EXPECT_EQ(r.status, 0) << what << ": " << r.err;
                EXPECT_TRUE(testutil::readfile(dir.file(name)) == ref.bytes) << what;
                EXPECT_EQ(testutil::listentries(dir.path()), std::vector<std::string>{name})
                    << what;
            } else { // what a plain create says of 256 bytes
                EXPECT_EQ(r.status, 1) << what;
                const std::string text = dir.file(name) + ": File name too long\n";
                EXPECT_EQ(r.err, w.tool() ? w.program + ": " + text : text) << what;
                EXPECT_TRUE(testutil::listentries(dir.path()).empty()) << what;
            }
        }
    }
    // The command line as a user types it.
    TempDir dir;
    const RunResult r =
        shell("cd " + quoted(dir.path()) + " && " + quoted(testutil::program("varnel")) + " " +
              quoted(inputs().song) + " $(printf 'o%.0s' $(seq 248))");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::listentries(dir.path()), std::vector<std::string>{std::string(248, 'o')});
}

// Names that cannot be written get the open's own refusal at once, the one a plain open for
// writing gives, before anything is read or reported.
TEST(FilesAndStreams, NamesThatCannotBeWrittenGetThePlainOpensRefusalAtOnce) {
    TempDir dir;
    testutil::writefile(dir.file("file"), {'x'});
    ASSERT_EQ(::mkdir(dir.file("links").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("loop", dir.file("links/loop").c_str()), 0);
    const std::string names[] = {"",         dir.file("out.mid/"),     dir.file("missing/out.mid"),
                                 dir.path(), dir.file("file/out.mid"), dir.file("links/loop")};
    for (const Writer& w : inputs().writers) {
        for (const std::string& name : names) {
            errno = 0;
            ASSERT_EQ(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), -1) << name;
            const std::string text = name + ": " + std::strerror(errno) + "\n";
            const RunResult r = testutil::run({w.program, w.input, name});
            EXPECT_EQ(r.status, 1) << w.program << " '" << name << "'";
            EXPECT_EQ(r.err, w.tool() ? w.program + ": " + text : text) << w.program;
            EXPECT_EQ(r.out, "") << w.program << " '" << name << "'";
        }
    }
    EXPECT_EQ(testutil::listentries(dir.path()), (std::vector<std::string>{"file", "links"}));
    EXPECT_EQ(testutil::listentries(dir.file("links")), std::vector<std::string>{"loop"});
}

// ---- owners and other users' files -------------------------------------------------------------

struct Identity {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    ino_t inode;
};

Identity identityof(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {static_cast<uid_t>(-1), 0, 0, 0};
    return {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777), st.st_ino};
}

// Replacing another user's file as root keeps its owner, group and mode.
TEST(FilesAndStreams, ReplacingAnotherUsersFileKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root: not run";
    const uid_t nobody = childrun::nobodyuid();
    const gid_t nogroup = childrun::nobodygid();
    for (const Writer& w : inputs().writers) {
        const Reference ref = reference(w);
        TempDir dir;
        const std::string out = dir.file("theirs.mid");
        testutil::writefile(out, {'o', 'l', 'd'});
        ASSERT_EQ(::chown(out.c_str(), nobody, nogroup), 0);
        ASSERT_EQ(::chmod(out.c_str(), 02640), 0);
        const RunResult r = testutil::run({w.program, w.input, out});
        EXPECT_EQ(r.status, 0) << w.program << ": " << r.err;
        EXPECT_TRUE(testutil::readfile(out) == ref.bytes) << w.program;
        const Identity after = identityof(out);
        EXPECT_EQ(after.uid, nobody) << w.program;
        EXPECT_EQ(after.gid, nogroup) << w.program;
        EXPECT_EQ(after.mode, 02640u) << w.program;
        EXPECT_EQ(testutil::listentries(dir.path()), std::vector<std::string>{"theirs.mid"})
            << w.program;
    }
}

// An output the program may write but not replace in one step, run as `refusal` says: refused
// at once, before anything is converted or copied, with the reason, and left exactly as it was.
struct Refusal {
    std::string file;   // root's file, mode 0666, holding "old" before each run
    std::string output; // the name given
    bool asnobody;      // else as root without /proc/self/fd
    std::string text;
};

void expectrefused(const Refusal& k) {
    const Bytes old = {'o', 'l', 'd'};
    for (const Writer& w : inputs().writers) {
        const std::string what = w.program + " " + k.output;
        Identity before = {};
        if (!k.file.empty()) {
            testutil::writefile(k.file, old);
            ASSERT_EQ(::chmod(k.file.c_str(), 0666), 0);
            before = identityof(k.file);
        }
        const std::string folder = k.output.substr(0, k.output.rfind('/'));
        const std::vector<std::string> entries = testutil::listentries(folder);
        childrun::Setup setup;
        setup.argv = {w.program, w.input, k.output};
        if (k.asnobody) {
            setup.uid = childrun::nobodyuid();
            setup.gid = childrun::nobodygid();
        } else {
            setup.hidefdlinks = true;
        }
        const Ended ended = childrun::run(setup);
        EXPECT_EQ(ended.exitstatus(), 1) << what << ": " << ended.err;
        // The one message, before any report: nothing was converted.
        const std::string text = k.output + ": " + k.text + "\n";
        EXPECT_EQ(ended.err, w.tool() ? w.program + ": " + text : text) << what;
        EXPECT_EQ(ended.out, "") << what;
        if (!k.file.empty()) {
            EXPECT_EQ(testutil::readfile(k.file), old) << what;
            const Identity after = identityof(k.file);
            EXPECT_EQ(after.inode, before.inode) << what;
            EXPECT_EQ(after.uid, 0u) << what;
            EXPECT_EQ(after.mode, 0666u) << what;
        }
        EXPECT_EQ(testutil::listentries(folder), entries) << what;
    }
}

// No existing file is ever written in place, where a full disk or a kill during the copy would
// leave it cut. An unprivileged user and a file of root's (mode 0666) in a sticky folder (no
// rename over it) or in root's own folder (no temporary file there).
TEST(FilesAndStreams, AFileThatCannotBeReplacedInOneStepIsRefusedAndLeftAsItWas) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root: not run";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string sticky = dir.file("sticky"), closed = dir.file("closed");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(closed.c_str(), 0755), 0);
    expectrefused({sticky + "/roots.mid", sticky + "/roots.mid", true,
                   "cannot be replaced safely: its folder is sticky and neither the file nor the "
                   "folder belongs to this user"});
    expectrefused({closed + "/roots.mid", closed + "/roots.mid", true,
                   "cannot be replaced safely: its folder does not let this user create a file "
                   "beside it"});
    const Bytes old = {'o', 'l', 'd'};
    // A file it may not write (mode 0644) is refused as a plain open refuses it, though its
    // folder would let it be replaced.
    for (const Writer& w : inputs().writers) {
        const std::string open = dir.file("open"), out = open + "/readonly.mid";
        ::mkdir(open.c_str(), 0777);
        ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
        testutil::writefile(out, old);
        ASSERT_EQ(::chmod(out.c_str(), 0644), 0);
        childrun::Setup setup;
        setup.argv = {w.program, w.input, out};
        setup.uid = childrun::nobodyuid();
        setup.gid = childrun::nobodygid();
        const Ended ended = childrun::run(setup);
        EXPECT_EQ(ended.exitstatus(), 1) << w.program;
        const std::string text = out + ": Permission denied\n";
        EXPECT_EQ(ended.err, w.tool() ? w.program + ": " + text : text) << w.program;
        EXPECT_EQ(testutil::readfile(out), old) << w.program;
        EXPECT_EQ(testutil::listentries(open), std::vector<std::string>{"readonly.mid"})
            << w.program;
    }
}

// Root and a link to a file whose folder cannot be learned without resolving the link itself
// (no /proc/self/fd), or to a file not there yet, which is not created either.
TEST(FilesAndStreams, ALinkWhoseFileCannotBeLocatedIsRefusedAndLeftAsItWas) {
    if (!childrun::canhidefdlinks())
        GTEST_SKIP() << "hiding /proc/self/fd needs a private mount namespace, which this process "
                        "may not make ("
                     << childrun::hidefdlinksrefusal() << "): not run";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string links = dir.file("links");
    ASSERT_EQ(::mkdir(links.c_str(), 0755), 0);
    ASSERT_EQ(::symlink("target.mid", (links + "/link.mid").c_str()), 0);
    ASSERT_EQ(::symlink("missing.mid", (links + "/tonothing.mid").c_str()), 0);
    const std::string notlearned =
        "cannot be replaced safely: the folder of the file it leads to cannot be learned";
    expectrefused({links + "/target.mid", links + "/link.mid", false, notlearned});
    expectrefused({"", links + "/tonothing.mid", false, notlearned});
}

// One of the kernel's fs.protected_* settings; -1 when it cannot be read.
int protection(const std::string& name) {
    std::ifstream setting("/proc/sys/fs/" + name);
    int value = -1;
    setting >> value;
    return value;
}

int protectedsymlinks() {
    return protection("protected_symlinks");
}

// Another user's file (mode 0666) or FIFO in a sticky world-writable folder of root's, and root
// writing to its name. Under fs.protected_regular and fs.protected_fifos the kernel refuses the
// shell's > there with EACCES; the program must do what the shell's > does here and now: refuse
// with the same error and leave the file or FIFO as it was, or else write it.
void writeanotherusers(bool fifo) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string sticky = dir.file("sticky");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string name = sticky + "/theirs.mid", twin = sticky + "/twin.mid";
    const Bytes old = {'o', 'l', 'd'};
    for (const Writer& w : inputs().small) {
        const Reference ref = reference(w);
        std::vector<int> readers; // so that neither the shell nor the program waits for one
        for (const std::string& planted : {name, twin}) {
            ::unlink(planted.c_str());
            if (fifo) {
                ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
                readers.push_back(::open(planted.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
                ASSERT_GE(readers.back(), 0);
            } else {
                testutil::writefile(planted, old);
            }
            ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
            ASSERT_EQ(::chown(planted.c_str(), childrun::nobodyuid(), childrun::nobodygid()), 0);
        }
        const Identity before = identityof(name);
        // The shell's answer for the twin, planted alike.
        const RunResult answer = shell("> " + quoted(twin));
        const RunResult r = testutil::run({w.program, w.input, name});
        Bytes written;
        if (fifo) {
            uint8_t block[65536];
            for (ssize_t n; (n = ::read(readers[0], block, sizeof block)) > 0;)
                written.insert(written.end(), block, block + n);
        } else {
            written = testutil::readfile(name);
        }
        for (int reader : readers) ::close(reader);
        if (answer.status != 0) {
            EXPECT_NE(answer.err.find(std::strerror(EACCES)), std::string::npos) << answer.err;
            EXPECT_EQ(r.status, 1) << w.program << ": " << r.err;
            const std::string text = name + ": " + std::strerror(EACCES) + "\n";
            EXPECT_EQ(r.err, w.tool() ? w.program + ": " + text : text) << w.program;
            EXPECT_TRUE(written == (fifo ? Bytes() : old)) << w.program;
            const Identity after = identityof(name);
            EXPECT_EQ(after.inode, before.inode) << w.program;
            EXPECT_EQ(after.uid, childrun::nobodyuid()) << w.program;
        } else {
            EXPECT_EQ(r.status, 0) << w.program << ": " << r.err;
            EXPECT_TRUE(written == ref.bytes) << w.program;
        }
        EXPECT_EQ(testutil::listentries(sticky), (std::vector<std::string>{"theirs.mid", "twin.mid"}))
            << w.program;
    }
}

const char TWOUSERS[] = "planting a file as another user for root to write needs root: not run";

TEST(FilesAndStreams, AnotherUsersFileInAStickyFolderIsWrittenOnlyAsTheShellWritesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << TWOUSERS;
    if (protection("protected_regular") <= 0)
        GTEST_SKIP() << "fs.protected_regular is " << protection("protected_regular")
                     << " here: the kernel refuses no one such a file, so there is no refusal "
                        "to compare: not run";
    writeanotherusers(false);
}

TEST(FilesAndStreams, AnotherUsersFifoInAStickyFolderIsWrittenOnlyAsTheShellWritesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << TWOUSERS;
    if (protection("protected_fifos") <= 0)
        GTEST_SKIP() << "fs.protected_fifos is " << protection("protected_fifos")
                     << " here: the kernel refuses no one such a FIFO, so there is no refusal "
                        "to compare: not run";
    writeanotherusers(true);
}

// A link planted by another user in a sticky world-writable folder, pointing at a file of
// root's, and root writing through it: the program reaches what a plain open for writing of the
// name reaches, or refuses as it refuses (fs.protected_symlinks).
TEST(FilesAndStreams, ALinkPlantedInAStickyFolderIsFollowedOnlyAsTheKernelFollowsIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting a link as another user for root to follow needs root: not run";
    std::cout << "fs.protected_symlinks is " << protectedsymlinks()
              << (protectedsymlinks() == 1 ? ": the kernel refuses to follow such a link\n"
                                           : ": the kernel follows such a link\n");
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string sticky = dir.file("sticky"), target = dir.file("roots.mid");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string link = sticky + "/song.mid";
    childrun::Setup plant;
    plant.argv = {"/bin/ln", "-s", target, link};
    plant.uid = childrun::nobodyuid();
    plant.gid = childrun::nobodygid();
    const Ended planted = childrun::run(plant);
    ASSERT_EQ(planted.exitstatus(), 0) << planted.err;
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, childrun::nobodyuid());
    const Bytes roots = {'r', 'o', 'o', 't', 's'};
    for (const Writer& w : inputs().writers) {
        testutil::writefile(target, roots);
        const Reference ref = reference(w);
        // What a plain open for writing of the name does, as root, here and now.
        errno = 0;
        const int probe = ::open(link.c_str(), O_WRONLY);
        const int refusal = probe < 0 ? errno : 0;
        if (probe >= 0) ::close(probe);
        const RunResult r = testutil::run({w.program, w.input, link});
        if (refusal) {
            EXPECT_EQ(r.status, 1) << w.program;
            const std::string text = link + ": " + std::strerror(refusal) + "\n";
            EXPECT_EQ(r.err, w.tool() ? w.program + ": " + text : text) << w.program;
            EXPECT_TRUE(testutil::readfile(target) == roots) << w.program;
        } else {
            EXPECT_EQ(r.status, 0) << w.program << ": " << r.err;
            EXPECT_TRUE(testutil::readfile(target) == ref.bytes) << w.program;
        }
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << w.program << ": the link was replaced";
        EXPECT_EQ(testutil::listentries(sticky), std::vector<std::string>{"song.mid"}) << w.program;
    }
}

// ---- the system calls ------------------------------------------------------------------------

bool havestrace() {
    return ::access("/usr/bin/strace", X_OK) == 0;
}

// One traced call: its name, its text and its result.
struct Call {
    std::string name, text;
    long result = -1;
};

// The calls of the traced program itself: those of the process that executed it, from then on
// (a shell and mount before it are left out).
std::vector<Call> tracedcalls(const std::string& log, const std::string& program) {
    std::vector<Call> calls;
    std::ifstream in(log);
    const std::regex line(R"(^(\d+) +(\w+)\((.*)\) += (-?\d+).*$)");
    std::string pid;
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        if (m[2] == "execve" && m[4] == "0" && m[3].str().rfind("\"" + program + "\"", 0) == 0) {
            pid = m[1];
            calls.clear();
            continue;
        }
        if (!pid.empty() && m[1] == pid) calls.push_back({m[2], m[3], std::stol(m[4])});
    }
    return calls;
}

bool opens(const Call& c) {
    return c.name == "open" || c.name == "openat" || c.name == "openat2" || c.name == "creat";
}

// The quoted path arguments of a call.
std::vector<std::string> paths(const Call& c) {
    std::vector<std::string> found;
    const std::regex quotedpath(R"re("([^"]*)")re");
    for (auto it = std::sregex_iterator(c.text.begin(), c.text.end(), quotedpath);
         it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// Under strace, for each writer and each kind of output (a new name, an existing file, a link to
// one, and each again with the named temporary file): the output's name is opened once when
// something is there (a new name is never opened: its folder is, and the file appears there at
// the end), a temporary file is created once and never opened again (by its name or through
// /proc), no link of the file system is read (readlink only asks the kernel where a descriptor's
// file lives), and the file that takes the output's name was flushed to the disk before it did.
TEST(FilesAndStreams, TheOutputIsNeverOpenedAgainByNameAndNoLinkIsResolved) {
    if (!havestrace())
        GTEST_SKIP() << "strace is not installed (/usr/bin/strace): this check cannot run";
    const bool named = childrun::canhidefdlinks();
    if (!named)
        std::cout << "the named temporary file is reached by hiding /proc/self/fd, which this "
                     "process may not do ("
                  << childrun::hidefdlinksrefusal() << "): checked unnamed only\n";
    for (const Writer& w : inputs().writers) {
        for (bool hide : {false, true}) {
            if (hide && !named) continue;
            for (const char* kind : {"new", "existing", "link"}) {
                TempDir dir;
                const std::string out = dir.file("out.mid");
                if (std::string(kind) != "new") testutil::writefile(dir.file("target.mid"), {'o'});
                if (std::string(kind) == "existing")
                    ::rename(dir.file("target.mid").c_str(), out.c_str());
                if (std::string(kind) == "link") ::symlink("target.mid", out.c_str());
                const std::string program = testutil::program(w.program);
                std::vector<std::string> traced = {program, w.input, out};
                if (hide) // the program's own /proc/self/fd covered, from a shell it replaces
                    traced = {"/bin/sh",
                              "-c",
                              "mount -t tmpfs -o size=4k none /proc/$$/fd && exec \"$0\" \"$@\"",
                              program,
                              w.input,
                              out};
                // (A sanitizer build's leak check cannot run under a tracer.)
                childrun::Setup setup;
                setup.argv = {"/usr/bin/env",
                              "ASAN_OPTIONS=detect_leaks=0",
                              "/usr/bin/strace",
                              "-f",
                              "-qq",
                              "-o",
                              dir.file("log"),
                              "-e",
                              "trace=execve,open,openat,openat2,creat,readlink,readlinkat,linkat,"
                              "link,rename,renameat,renameat2,fsync,fdatasync"};
                setup.argv.insert(setup.argv.end(), traced.begin(), traced.end());
                setup.privatemounts = hide;
                const Ended ended = childrun::run(setup);
                const std::string what = w.program + " to " + kind + (hide ? ", named" : "");
                // Without /proc the folder of a link's target cannot be learned without
                // resolving the link: the output is refused before anything is written.
                const bool refused = std::string(kind) == "link" && hide;
                ASSERT_EQ(ended.exitstatus(), refused ? 1 : 0) << what << ": " << ended.err;
                const std::vector<Call> calls = tracedcalls(dir.file("log"), program);
                ASSERT_FALSE(calls.empty()) << what;
                int outputopens = 0;
                std::map<long, std::string> temporaries; // descriptor: name ("" unnamed)
                std::vector<long> flushed;
                bool placed = false;
                for (const Call& c : calls) {
                    const std::vector<std::string> p = paths(c);
                    if (opens(c) && !p.empty()) {
                        const std::string& path = p.back();
                        if (path == out) ++outputopens;
                        EXPECT_EQ(path.find("/proc/self/fd"), std::string::npos)
                            << what << ": " << c.text;
                        if (c.text.find("O_TMPFILE") != std::string::npos && c.result >= 0)
                            temporaries[c.result] = "";
                        if (c.text.find("O_EXCL") != std::string::npos && c.result >= 0)
                            temporaries[c.result] = path;
                        for (const auto& [fd, name] : temporaries)
                            if (!name.empty() && path == name && c.result != fd)
                                ADD_FAILURE() << what << ": opened again: " << c.text;
                    }
                    // Only the kernel's own entries: where a descriptor's file lives
                    // (/proc/self/fd/N), and, in a sanitizer build, where the program itself is
                    // (/proc/self/exe). A link of the file system is never read.
                    if (c.name == "readlink" || c.name == "readlinkat") {
                        const std::string link = p.empty() ? std::string() : p.front();
                        EXPECT_TRUE(link.rfind("/proc/self/fd/", 0) == 0 ||
                                    link == "/proc/self/exe")
                            << what << ": a link resolved by the program: " << c.text;
                    }
                    if ((c.name == "fsync" || c.name == "fdatasync") && c.result == 0)
                        flushed.push_back(std::stol(c.text));
                    // The call that gives the finished file the output's name (or the name of
                    // the file the link reaches), in the folder's descriptor.
                    const bool takesname =
                        (c.name == "linkat" || c.name == "renameat" || c.name == "renameat2") &&
                        !p.empty() && (p.back() == "out.mid" || p.back() == "target.mid");
                    if (takesname && c.result == 0) {
                        placed = true;
                        bool anyflushed = false;
                        for (const auto& [fd, name] : temporaries)
                            anyflushed |=
                                std::find(flushed.begin(), flushed.end(), fd) != flushed.end();
                        EXPECT_TRUE(anyflushed) << what << ": not on the disk before " << c.text;
                    }
                }
                EXPECT_EQ(outputopens, std::string(kind) == "new" ? 0 : 1) << what;
                EXPECT_EQ(temporaries.size(), refused ? 0u : 1u) << what;
                EXPECT_EQ(placed, !refused) << what;
            }
        }
    }
}

// The first line of the log that holds each of the texts; empty when none does.
std::string linewith(const std::string& log, const std::vector<std::string>& texts) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        bool all = true;
        for (const std::string& text : texts) all = all && line.find(text) != std::string::npos;
        if (all) return line;
    }
    return "";
}

// Waits until the log holds such a line (one that strace has begun is enough: it prints a held
// call's start at once); false after `seconds`.
bool waitforline(const std::string& log, const std::vector<std::string>& texts, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (!linewith(log, texts).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::string joined(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& name : names) all += (all.empty() ? "" : " ") + name;
    return all;
}

// The look at the name and its open are two steps, and the name may go in between. strace holds
// varnel's open of the name at its start for two seconds, while the test removes the file: the
// open then creates an empty file under the name (its line shows it succeed). The program removes
// it again at once and takes the name as a new one: while the run goes on nothing shows under the
// name (looked at while strace holds the call that links the new file in), and at the end the new
// file is there with the mode of a plain create; a run that fails leaves nothing at all.
TEST(FilesAndStreams, ANameThatGoesBetweenTheLookAndTheOpenLeavesNoEmptyFileUnderIt) {
    if (!havestrace())
        GTEST_SKIP() << "strace is not installed (/usr/bin/strace): this check cannot run";
    const Writer& varnel = inputs().writers[0];
    const Reference ref = reference(varnel);
    const mode_t umask = ::umask(0);
    ::umask(umask);
    for (bool good : {true, false}) {
        const std::string what = good ? "a good song" : "a file that is not a song";
        TempDir dir, logs;
        const std::string out = dir.file("out.mid"), log = logs.file("log");
        testutil::writefile(out, {'o', 'l', 'd'});
        childrun::Setup setup;
        setup.argv = {"/usr/bin/env",
                      "ASAN_OPTIONS=detect_leaks=0",
                      "/usr/bin/strace",
                      "-f",
                      "-qq",
                      "-o",
                      log,
                      "-P",
                      out,
                      "-P",
                      dir.path(),
                      "-e",
                      "trace=openat,linkat",
                      "-e",
                      "inject=openat:delay_enter=2000000:when=1",
                      "-e",
                      "inject=linkat:delay_enter=2000000:when=1",
                      testutil::program(varnel.program),
                      good ? varnel.input : inputs().smallmidi,
                      out};
        childrun::Child child = childrun::start(setup);
        const std::string openofname = "openat(AT_FDCWD, \"" + out + "\"";
        const bool held = waitforline(log, {openofname}, 60);
        if (held) ::unlink(out.c_str());
        bool linking = false;
        std::vector<std::string> during;
        if (held && good) {
            linking = waitforline(log, {"linkat("}, 60);
            during = testutil::listentries(dir.path());
        }
        const Ended ended = childrun::finish(child);
        ASSERT_TRUE(held) << what << ": the open was not seen: " << ended.err;
        // The held open created the file: it was made with O_CREAT and gave a descriptor.
        const std::string open = linewith(log, {openofname});
        EXPECT_TRUE(std::regex_search(open, std::regex("O_CREAT.*\\) = [0-9]+"))) << what << ": " << open;
        if (good) {
            EXPECT_EQ(ended.exitstatus(), 0) << what << ": " << ended.err;
            EXPECT_TRUE(linking) << what;
            EXPECT_TRUE(during.empty()) << what << ": shown during the run: " << joined(during);
            EXPECT_TRUE(testutil::readfile(out) == ref.bytes) << what;
            EXPECT_EQ(identityof(out).mode, 0666u & ~umask) << what;
            EXPECT_EQ(testutil::listentries(dir.path()), std::vector<std::string>{"out.mid"})
                << what;
        } else {
            EXPECT_EQ(ended.exitstatus(), 1) << what << ": " << ended.err;
            EXPECT_TRUE(testutil::listentries(dir.path()).empty())
                << what << ": left " << joined(testutil::listentries(dir.path()));
        }
    }
}

} // namespace
