// The output of a run appears only when the run commits it; an existing file survives a run
// that does not.
#include "check.h"
#include "outputfile.h"
#include "testutil.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testutil::Bytes;
using testutil::TempDir;

namespace {

void writethrough(const OutputFile& out, const char* text) {
    FILE* f = std::fopen(out.writepath().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
}

Bytes bytesof(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

TEST(OutputFile, AppearsOnlyAtCommit) {
    TempDir dir;
    std::string name = dir.file("out.mid");
    OutputFile out(name);
    ASSERT_TRUE(out.create());
    EXPECT_NE(out.writepath(), name);
    writethrough(out, "new");
    EXPECT_FALSE(testutil::exists(name));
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
        ASSERT_TRUE(out.create());
        writethrough(out, "partial");
    } // destroyed without commit
    EXPECT_EQ(testutil::readfile(name), bytesof("old"));
    EXPECT_EQ(testutil::listfiles(dir.path()).size(), 1u);
}

TEST(OutputFile, ReplacingKeepsPermissionsAndFollowsLinks) {
    TempDir dir;
    std::string target = dir.file("real.mid");
    std::string link = dir.file("link.mid");
    testutil::writefile(target, bytesof("old"));
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    OutputFile out(link);
    ASSERT_TRUE(out.create());
    writethrough(out, "new");
    ASSERT_TRUE(out.commit());
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)); // the link stays a link
    EXPECT_EQ(testutil::readfile(target), bytesof("new"));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(OutputFile, DevicesAreWrittenDirectly) {
    OutputFile out("/dev/null");
    ASSERT_TRUE(out.create());
    EXPECT_EQ(out.writepath(), "/dev/null");
    EXPECT_TRUE(out.commit());
}

TEST(OutputFile, UncreatableOutputsReportTheSystemError) {
    TempDir dir;
    OutputFile missingfolder(dir.file("nowhere/out.mid"));
    EXPECT_FALSE(missingfolder.create());
    EXPECT_EQ(errno, ENOENT);
    OutputFile folder(dir.path());
    EXPECT_FALSE(folder.create());
    EXPECT_EQ(errno, EISDIR);
}

TEST(OutputFile, FailedCheckRemovesTheTemporaryFile) {
    TempDir dir;
    std::string name = dir.file("out.mid");
    EXPECT_EXIT(
        {
            OutputFile out(name);
            if (!out.create()) std::_Exit(1);
            out.removeoncheckfailure();
            writethrough(out, "partial");
            tobrin::checkfailed("a condition", "TEST", 1);
        },
        testing::ExitedWithCode(3), "Assertion failed: a condition, file TEST, line 1");
    EXPECT_TRUE(testutil::listfiles(dir.path()).empty());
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
