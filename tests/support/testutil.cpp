/*
 * Helpers that tests share: finding programs and the MIDI corpus, running a program to its end,
 * temporary folders, whole-file reading and writing, and hex text. The folders come from
 * environment variables with relative fallbacks, which depend on the current directory. run()
 * resolves bare program names through program() and collects the output by way of temporary files.
 * hex() and hexstring() convert in opposite directions, with hex() accepting much looser text than
 * hexstring() writes.
 */
#include "testutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {
namespace {

// A variable that is set but empty counts as unset.
std::string envor(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Reads from the current offset to the end, so the caller must seek first. A read interrupted by a
// signal is repeated; another error ends the loop and returns what has been read so far.
std::string slurpfd(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

} // namespace

std::string bindir() {
    return envor("TOBRIN_BIN_DIR", ".");
}
std::string sourcedir() {
    return envor("TOBRIN_SOURCE_DIR", "..");
}
std::string corpusdir() {
    return envor("TOBRIN_CORPUS_DIR", "../../shared/midi");
}

namespace {

// listfiles() returns an empty list for a missing folder, and a test looping over that would pass
// without having checked a single file. Hence the exception here.
void requirecorpus(const std::string& path) {
    if (!std::filesystem::exists(path))
        throw std::runtime_error(
            "no " + path +
            ": the shared MIDI corpus is not there. It is not part of the repository; put it "
            "beside the clone as ../shared/midi or point the tests at it with "
            "TOBRIN_CORPUS_DIR (cmake -DTOBRIN_CORPUS_DIR=FOLDER, or in the environment of a "
            "test program run by hand); see README, \"The MIDI corpus\"");
}

} // namespace

std::vector<std::string> corpusfiles(const std::string& folder) {
    const std::string path = corpusdir() + "/" + folder;
    requirecorpus(path);
    return listfiles(path);
}

std::string corpusfile(const std::string& name) {
    const std::string path = corpusdir() + "/" + name;
    requirecorpus(path);
    return path;
}

std::string program(const std::string& name) {
    return bindir() + "/" + name;
}

// Runs the program with empty standard input and waits for it. A name without a slash is looked up
// in the build folder, not in PATH. An empty argv starts nothing and returns a default result.
RunResult run(const std::vector<std::string>& argv) {
    RunResult r;
    if (argv.empty()) return r;
    std::string path = argv[0];
    if (path.find('/') == std::string::npos) path = program(path);
    // Output goes to files rather than pipes so that large outputs cannot dead-lock.
    char outname[] = "/tmp/tobrin-run-out-XXXXXX";
    char errname[] = "/tmp/tobrin-run-err-XXXXXX";
    int outfd = ::mkstemp(outname);
    int errfd = ::mkstemp(errname);
    if (outfd < 0 || errfd < 0) throw std::runtime_error("mkstemp failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        int nul = ::open("/dev/null", O_RDONLY);
        ::dup2(nul, 0);
        ::dup2(outfd, 1);
        ::dup2(errfd, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // The child sees the resolved path as its argv[0], not the bare name that the test gave.
        args[0] = const_cast<char*>(path.c_str());
        args.push_back(nullptr);
        ::execv(path.c_str(), args.data());
        // Reached only when execv() failed. The message lands in r.err, and 127 is what a shell
        // reports for a command it cannot find. _exit() leaves out the exit handlers and buffered
        // output inherited from the test.
        std::perror(path.c_str());
        ::_exit(127);
    }
    int st = 0;
    // A signal can interrupt the wait, so it is repeated; otherwise st would be read before the
    // child had ended.
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // As a shell shows it: a child killed by signal 9 gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    ::lseek(outfd, 0, SEEK_SET);
    ::lseek(errfd, 0, SEEK_SET);
    // The child's writes moved the file offset that it shares with these descriptors. Without the
    // two seeks above, reading would start at the end and find nothing.
    r.out = slurpfd(outfd);
    r.err = slurpfd(errfd);
    ::close(outfd);
    ::close(errfd);
    ::unlink(outname);
    ::unlink(errname);
    return r;
}

// mkdtemp() writes the unique name over the X's, so it needs a writable array and not a string
// literal.
TempDir::TempDir() {
    char name[] = "/tmp/tobrin-test-XXXXXX";
    if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

// Removes the folder with all it holds. The error code form keeps a failed removal from throwing
// out of a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives empty bytes, just as an empty file does; exists() tells the
// two apart.
Bytes readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writefile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// lstat() does not follow links, so a symbolic link counts even when its target is gone.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Pairs up hex digits and skips other characters, so digits may be grouped freely; a # hides the
// rest of its line. "90 3C # key" and "64" on the next line give 90 3C 64. Words outside a comment
// are not ignored as a whole: their letters a to f count as digits.
Bytes hex(const std::string& text) {
    Bytes out;
    int nibble = -1;
    bool comment = false;
    for (char c : text) {
        if (c == '\n') comment = false;
        if (comment) continue;
        if (c == '#') {
            comment = true;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<uint8_t>(nibble * 16 + v));
            nibble = -1;
        }
    }
    // A digit left without a partner usually means a typing slip in the test, so it is refused and
    // not padded.
    if (nibble >= 0) throw std::invalid_argument("odd number of hex digits: " + text);
    return out;
}

// Two upper-case digits a byte with single spaces between and none at the end: the exact form that
// tests compare with.
std::string hexstring(const Bytes& bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

// Full paths of the regular files directly in the folder. They are sorted because the system lists
// a directory in no fixed order. A folder that cannot be opened gives an empty list.
std::vector<std::string> listfiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Unlike listfiles(), this returns bare names and includes subfolders and other kinds of entry.
std::vector<std::string> listentries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testutil
