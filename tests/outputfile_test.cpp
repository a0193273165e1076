// The output of a run appears only when the run commits it; an existing file survives a run
// that does not, and is never written in place: one that cannot be replaced in one step is
// refused. A generated name takes only a regular file or a new name. In-process, on the component
// itself (the programs are run in filesandstreams_test.cpp).
#include "childrun.h"
#include "midicheck.h"
#include "outputfile.h"
#include "testutil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::TempDir;

namespace {

// Writes the text at a position through a new stream of the output, as the writer writes.
void writethrough(const OutputFile& out, const std::string& text, long pos = 0) {
    FILE* stream = out.newstream();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fseek(stream, pos, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), stream), text.size());
    ASSERT_EQ(std::fclose(stream), 0);
}

Bytes bytesof(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(OutputFile, AppearsOnlyAtCommit) {
    TempDir dir;
    std::string name = dir.file("out.mid");
    OutputFile out(name);
    ASSERT_TRUE(out.open());
    writethrough(out, "new");
    EXPECT_FALSE(testutil::exists(name));
    EXPECT_TRUE(testutil::listfiles(dir.path()).empty()); // the temporary file has no name
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(testutil::readfile(name), bytesof("new"));
    EXPECT_EQ(testutil::listfiles(dir.path()).size(), 1u); // no temporary file left
}

TEST(OutputFile, DiscardKeepsTheOldFile) {
    TempDir dir;
    std::string name = dir.file("out.mid");
    testutil::writefile(name, bytesof("old"));
    {
        OutputFile out(name);
        ASSERT_TRUE(out.open());
        writethrough(out, "partial");
        EXPECT_EQ(testutil::readfile(name), bytesof("old"));
    } // destroyed without commit
    EXPECT_EQ(testutil::readfile(name), bytesof("old"));
    EXPECT_EQ(testutil::listfiles(dir.path()).size(), 1u);
}

// Patches at earlier positions land where they are written, as the writer's length patches do.
TEST(OutputFile, WritesGoBackToEarlierPositions) {
    TempDir dir;
    std::string name = dir.file("out.mid");
    OutputFile out(name);
    ASSERT_TRUE(out.open());
    writethrough(out, "abcdef");
    writethrough(out, "XY", 2);
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(testutil::readfile(name), bytesof("abXYef"));
}

TEST(OutputFile, ReplacingKeepsPermissionsAndFollowsLinks) {
    TempDir dir;
    std::string target = dir.file("real.mid");
    std::string link = dir.file("link.mid");
    testutil::writefile(target, bytesof("old"));
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    OutputFile out(link);
    ASSERT_TRUE(out.open());
    writethrough(out, "new");
    ASSERT_TRUE(out.commit());
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)); // the link stays a link
    EXPECT_EQ(testutil::readfile(target), bytesof("new"));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A new file gets the mode a plain create gives: 0666 without the bits of the umask.
TEST(OutputFile, ANewFileGetsTheModeOfAPlainCreate) {
    TempDir dir;
    const mode_t before = ::umask(027);
    {
        OutputFile out(dir.file("new.mid"));
        ASSERT_TRUE(out.open());
        writethrough(out, "new");
        ASSERT_TRUE(out.commit());
    }
    ::umask(before);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("new.mid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OutputFile, DevicesAreWrittenDirectly) {
    OutputFile out("/dev/null");
    ASSERT_TRUE(out.open());
    writethrough(out, "anything");
    EXPECT_TRUE(out.commit());
}

// The refusals are those of a plain open for writing, at open() already.
TEST(OutputFile, UncreatableOutputsReportTheSystemError) {
    TempDir dir;
    testutil::writefile(dir.file("file"), bytesof("x"));
    ASSERT_EQ(::mkdir(dir.file("links").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("loop", dir.file("links/loop").c_str()), 0);
    struct Case {
        std::string name;
        int error;
    } cases[] = {
        {dir.file("nowhere/out.mid"), ENOENT},
        {dir.path(), EISDIR},
        {dir.file("new.mid/"), EISDIR},
        {"", ENOENT},
        {dir.file("file/out.mid"), ENOTDIR},
        {dir.file("links/loop"), ELOOP},
        {dir.file(std::string(256, 'o')), ENAMETOOLONG},
    };
    for (const Case& k : cases) {
        OutputFile out(k.name);
        errno = 0;
        EXPECT_FALSE(out.open()) << k.name;
        EXPECT_EQ(errno, k.error) << k.name << ": " << std::strerror(errno);
        EXPECT_EQ(out.failure(), std::strerror(k.error)) << k.name;
        // What a plain open for writing says of the same name.
        errno = 0;
        EXPECT_EQ(::open(k.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), -1) << k.name;
        EXPECT_EQ(errno, k.error) << k.name;
    }
    EXPECT_EQ(testutil::listfiles(dir.path()), std::vector<std::string>{dir.file("file")});
}

// Through a link to a file not there yet, the open creates the file (the kernel follows the
// link); a run that does not commit removes it again, and the link stays.
TEST(OutputFile, ALinkToNothingIsLeftAsItWasByARunThatDoesNotCommit) {
    TempDir dir;
    ASSERT_EQ(::symlink("target.mid", dir.file("link.mid").c_str()), 0);
    {
        OutputFile out(dir.file("link.mid"));
        ASSERT_TRUE(out.open());
        writethrough(out, "partial");
    }
    EXPECT_FALSE(testutil::exists(dir.file("target.mid")));
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("link.mid").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const mode_t before = ::umask(027);
    {
        OutputFile out(dir.file("link.mid"));
        ASSERT_TRUE(out.open());
        writethrough(out, "new");
        ASSERT_TRUE(out.commit());
    }
    ::umask(before);
    EXPECT_EQ(testutil::readfile(dir.file("target.mid")), bytesof("new"));
    // The mode a plain create through the link gives, as for any new file.
    ASSERT_EQ(::stat(dir.file("target.mid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// What a generated name finds under it: only a regular file or nothing is written. A link
// (to a file or to nothing), a FIFO, or a folder planted there is refused and left as it was,
// and nothing is created through it.
TEST(OutputFile, AGeneratedNameTakesOnlyARegularFileOrANewName) {
    TempDir dir;
    testutil::writefile(dir.file("secret"), bytesof("secret"));
    ASSERT_EQ(::chmod(dir.file("secret").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.file("secret").c_str(), dir.file("tofile.mid").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir.file("tonothing.mid").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo.mid").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(dir.file("folder.mid").c_str(), 0755), 0);
    testutil::writefile(dir.file("file.mid"), bytesof("old"));
    // A reader on the FIFO: were it opened for writing, the open would not wait.
    const int reader = ::open(dir.file("fifo.mid").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    struct Case {
        const char* name;
        const char* refusal; // null: written
    } cases[] = {
        {"tofile.mid", "is a symbolic link; not followed"},
        {"tonothing.mid", "is a symbolic link; not followed"},
        {"fifo.mid", "is a FIFO, not a regular file; not written"},
        {"folder.mid", "Is a directory"},
        {"file.mid", nullptr},
        {"new.mid", nullptr},
    };
    for (const Case& k : cases) {
        OutputFile out(dir.file(k.name), OutputName::GENERATED);
        if (!k.refusal) {
            ASSERT_TRUE(out.open()) << k.name << ": " << out.failure();
            writethrough(out, "new");
            ASSERT_TRUE(out.commit()) << k.name << ": " << out.failure();
            EXPECT_EQ(testutil::readfile(dir.file(k.name)), bytesof("new")) << k.name;
            continue;
        }
        EXPECT_FALSE(out.open()) << k.name;
        EXPECT_EQ(out.failure(), k.refusal) << k.name;
    }
    EXPECT_EQ(testutil::readfile(dir.file("secret")), bytesof("secret"));
    char got[16];
    EXPECT_EQ(::read(reader, got, sizeof got), 0); // nothing was written into the FIFO
    ::close(reader);
    EXPECT_EQ(testutil::listentries(dir.path()),
              (std::vector<std::string>{"fifo.mid", "file.mid", "folder.mid", "new.mid", "secret",
                                        "tofile.mid", "tonothing.mid"}));
    struct stat st;
    for (const char* link : {"tofile.mid", "tonothing.mid"})
        EXPECT_TRUE(::lstat(dir.file(link).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link;
}

// Runs body in a child process as a user without privileges: nobody when the test runs as root,
// else the test's own user. Gives back what body gave, or why the child could not run it.
std::string asunprivileged(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(fds[0]);
        std::string said = "could not become nobody";
        if (::geteuid() != 0 || (::setgroups(0, nullptr) == 0 &&
                                 ::setgid(childrun::nobodygid()) == 0 &&
                                 ::setuid(childrun::nobodyuid()) == 0))
            said = body();
        const ssize_t put = ::write(fds[1], said.data(), said.size());
        ::_exit(put == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string said;
    char block[512];
    for (ssize_t n; (n = ::read(fds[0], block, sizeof block)) > 0;)
        said.append(block, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return said;
}

// A folder that lets the file be replaced at open() but not any more at commit() (it was made
// read-only during the run): the rename fails, the old file is left exactly as it was, nothing
// is left beside it, and the failure says why. The new contents never go into the old file.
TEST(OutputFile, ARenameRefusedAtCommitLeavesTheOldFileAndSaysWhy) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.file("folder"), name = folder + "/out.mid";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    testutil::writefile(name, bytesof("old"));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), childrun::nobodyuid(), childrun::nobodygid()), 0);
        ASSERT_EQ(::chown(name.c_str(), childrun::nobodyuid(), childrun::nobodygid()), 0);
    }
    const std::string said = asunprivileged([&] {
        OutputFile out(name);
        if (!out.open()) return "open: " + out.failure();
        FILE* stream = out.newstream();
        if (!stream || std::fputs("new", stream) < 0 || std::fclose(stream) != 0)
            return std::string("no stream");
        ::chmod(folder.c_str(), 0555);
        const bool committed = out.commit();
        const int error = errno;
        ::chmod(folder.c_str(), 0755);
        if (committed) return std::string("committed");
        return std::string(std::strerror(error)) + ": " + out.failure();
    });
    EXPECT_EQ(said, "Permission denied: cannot be replaced safely: its folder refused the rename "
                    "(Permission denied); the file is left as it was");
    EXPECT_EQ(testutil::readfile(name), bytesof("old"));
    EXPECT_EQ(testutil::listentries(folder), std::vector<std::string>{"out.mid"});
}

// The append flag of a folder, set for the life of the object and cleared after.
class AppendOnly {
  public:
    explicit AppendOnly(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) {
            error_ = errno;
            return;
        }
        int set = flags_ | FS_APPEND_FL;
        if (::ioctl(fd_, FS_IOC_SETFLAGS, &set) != 0) error_ = errno;
    }
    ~AppendOnly() {
        if (fd_ >= 0 && error_ == 0) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        if (fd_ >= 0) ::close(fd_);
    }
    AppendOnly(const AppendOnly&) = delete;
    AppendOnly& operator=(const AppendOnly&) = delete;
    int error() const { return error_; }

  private:
    int fd_;
    int flags_ = 0;
    int error_ = 0;
};

// A file in an append-only folder (chattr +a), which not even root may replace or remove there,
// is refused at open(), before anything is written, and left as it was.
TEST(OutputFile, AFileInAnAppendOnlyFolderIsRefusedAtOpen) {
    TempDir dir;
    const std::string folder = dir.file("log"), name = folder + "/out.mid";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    testutil::writefile(name, bytesof("old"));
    AppendOnly appendonly(folder);
    if (appendonly.error())
        GTEST_SKIP() << "cannot make a folder append-only here (chattr +a needs CAP_LINUX_IMMUTABLE "
                        "and a file system that has the flag): "
                     << std::strerror(appendonly.error());
    OutputFile out(name);
    EXPECT_FALSE(out.open());
    EXPECT_EQ(out.failure(), "cannot be replaced safely: its folder is append-only");
    EXPECT_EQ(testutil::readfile(name), bytesof("old"));
    EXPECT_EQ(testutil::listentries(folder), std::vector<std::string>{"out.mid"});
}

TEST(OutputFile, FailedCheckRemovesTheTemporaryFile) {
    TempDir dir;
    std::string name = dir.file("out.mid");
    EXPECT_EXIT(
        {
            OutputFile out(name);
            if (!out.open()) std::_Exit(1);
            out.removeoncheckfailure();
            writethrough(out, "partial");
            tobrin::checkfailed("a condition", "TEST", 1);
        },
        testing::ExitedWithCode(3), "Assertion failed: a condition, file TEST, line 1");
    EXPECT_TRUE(testutil::listfiles(dir.path()).empty());
}

// An output that is standard output says so, whether named "-" or by another name of its file.
TEST(OutputFile, StandardOutputIsKnownAsSuch) {
    TempDir dir;
    const std::string name = dir.file("stdout.txt");
    EXPECT_EXIT(
        {
            if (!std::freopen(name.c_str(), "w", stdout)) std::_Exit(1);
            OutputFile dash("-");
            OutputFile byname(name);
            OutputFile other(dir.file("other.mid"));
            const bool right = dash.openstandardoutput() && dash.isstandardoutput() &&
                               byname.open() && byname.isstandardoutput() && other.open() &&
                               !other.isstandardoutput();
            std::_Exit(right ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SameFile, NamesOfOneFile) {
    TempDir dir;
    std::string a = dir.file("a.sng");
    testutil::writefile(a, bytesof("x"));
    std::string link = dir.file("l.sng");
    ASSERT_EQ(::symlink(a.c_str(), link.c_str()), 0);
    EXPECT_TRUE(samefile(a, dir.path() + "/./a.sng"));
    EXPECT_TRUE(samefile(a, link));
    EXPECT_FALSE(samefile(a, dir.file("b.sng"))); // b does not exist
    testutil::writefile(dir.file("b.sng"), bytesof("x"));
    EXPECT_FALSE(samefile(a, dir.file("b.sng")));
}

} // namespace
