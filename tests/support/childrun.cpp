/*
 * Forks and runs a program under the conditions of a Setup, then gathers its output, peak memory
 * and wait status. start() makes the scratch files and forks; the child goes through prepare()
 * into execv, while the parent gets a Child that finish() takes once, to reap the process and read
 * the files back. In between, a test can watch the pid through /proc, and waitforwrites() looks
 * for an end without reaping. The probes try the mounts in a throwaway child and keep the answer
 * in a function static, so each is tried once per test program.
 */
#include "childrun.h"

#include "testutil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace childrun {
namespace {

// The name is removed at once, so the file lasts only as long as its descriptors and needs no
// cleanup. A file, unlike a pipe, cannot fill up and block the child, as nothing reads it before
// finish().
int scratchfd() {
    char name[] = "/tmp/tobrin-child-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(name);
    return fd;
}

// The child wrote through the same file offset, which now stands at the end, hence the seek. On
// the pipe of tryinchild() the seek fails without effect, and reading goes on until the write ends
// are closed.
std::string slurp(int fd) {
    std::string s;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        s.append(buffer, static_cast<size_t>(n));
    return s;
}

// _exit, not exit: the forked copy must not flush the test's stdio buffers or run its exit
// handlers. The message goes to the test's own standard error until prepare() has put errfd there,
// and to Ended::err after that.
[[noreturn]] void failwith(const std::string& why) {
    ::dprintf(2, "childrun: %s\n", why.c_str());
    ::_exit(126);
}

// errno is saved first, since building the string may change it.
[[noreturn]] void fail(const char* what) {
    const int error = errno;
    failwith(std::string(what) + ": " + std::strerror(error));
}

// The folder that lists this process's descriptors.
std::string ownfdlinks() {
    return "/proc/" + std::to_string(::getpid()) + "/fd";
}

// Gives this process a mount namespace of its own, whose mounts are not shared with the
// system's and so go with it, and with `folder` an empty tmpfs mounted there; "step: reason"
// when a step is refused, else empty.
std::string mountprivately(const std::string& folder, const char* what, const char* options) {
    const auto refused = [](const char* step, const char* object = "") {
        const int error = errno;
        return std::string(step) + object + ": " + std::strerror(error);
    };
    if (::unshare(CLONE_NEWNS) != 0) return refused("unshare");
    // A new namespace inherits shared propagation, so without this step the tmpfs could also
    // appear in the system's mounts. It must follow unshare, to change only the copy.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return refused("mount");
    if (!folder.empty() &&
        ::mount("none", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options) != 0)
        return refused("mount ", what);
    return "";
}

const char FDLINKS[] = "over /proc/self/fd";

// Closes every descriptor but the standard streams.
void closeabovestandard() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // A kernel without the call returns an error, and the loop below does the work instead.
    if (::close_range(STDERR_FILENO + 1, ~0U, 0) == 0) return;
#endif
    struct rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The limit may be huge or infinite; the cap keeps the loop to about a million calls.
    const rlim_t most = limit.rlim_cur < (1u << 20) ? limit.rlim_cur : (1u << 20);
    for (rlim_t fd = STDERR_FILENO + 1; fd < most; ++fd) ::close(static_cast<int>(fd));
}

// Runs in the child before exec.
void prepare(const Setup& setup, int outfd, int errfd) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // exec resets caught signals by itself but keeps ignored ones ignored, and keeps the mask, so
    // both are reset here.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) std::signal(sig, SIG_DFL);
    struct rlimit nocore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &nocore);
    if (setup.processgroup && ::setpgid(0, 0) != 0) fail("setpgid");
    if (setup.filesizelimit >= 0) {
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(setup.filesizelimit);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("setrlimit");
    }
    if (setup.hidefdlinks || setup.hideproc || setup.privatemounts) {
        const std::string refused =
            mountprivately(setup.hidefdlinks ? ownfdlinks() : "", FDLINKS, "size=4k");
        if (!refused.empty()) failwith(refused);
    }
    // Covered second, because the path of the descriptor folder leads through /proc and would be
    // gone otherwise.
    if (setup.hideproc &&
        ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") != 0)
        fail("mount over /proc");
    const int in = setup.stdinfd >= 0 ? setup.stdinfd : ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outfd, 1) < 0 || ::dup2(errfd, 2) < 0) fail("dup2");
    // After dup2, so that it wins over a given stdoutfd too.
    if (setup.closedstdout) ::close(1);
    // The limit bounds descriptor numbers, not their count, and does not close what is open. With
    // the others closed and a limit of 5, the program can open just 3 and 4.
    if (setup.openfilelimit >= 0) {
        closeabovestandard();
        struct rlimit limit;
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(setup.openfilelimit);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) fail("setrlimit");
    }
    // Groups go before the user, since setuid away from root takes the right to change them.
    // setgroups drops the supplementary groups inherited from the test.
    if (setup.gid != static_cast<gid_t>(-1) &&
        (::setgroups(0, nullptr) != 0 || ::setgid(setup.gid) != 0))
        fail("setgid");
    if (setup.uid != static_cast<uid_t>(-1) && ::setuid(setup.uid) != 0) fail("setuid");
}

// A process's parent and state, from /proc/PID/stat; false when there is no such process.
bool processstat(pid_t pid, pid_t& parent, char& state) {
    // Read in one call: the process may end meanwhile, and the read then fails (ESRCH).
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return false;
    const std::string text(buffer, static_cast<size_t>(n));
    const std::string::size_type name = text.rfind(')'); // the name may hold anything
    if (name == std::string::npos) return false;
    long ppid = 0;
    // After the name come the state and the parent: "12 (a) b) S 7" gives 'S' and 7.
    if (std::sscanf(text.c_str() + name + 1, " %c %ld", &state, &ppid) != 2) return false;
    parent = static_cast<pid_t>(ppid);
    return true;
}

// Runs `steps` in a child of its own, so that what they change goes with it: empty when they
// succeed, else what they return, "step: reason".
template <typename Steps> std::string tryinchild(Steps steps) {
    // The pipe carries the refusal text. The parent closes its own write end before reading, or
    // the read would never meet the end of the file.
    int report[2];
    if (::pipe(report) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::string("fork: ") + std::strerror(error);
    }
    if (pid == 0) {
        ::close(report[0]);
        const std::string refused = steps();
        if (!refused.empty() && ::write(report[1], refused.data(), refused.size()) < 0) ::_exit(2);
        ::_exit(refused.empty() ? 0 : 1);
    }
    ::close(report[1]);
    std::string refused = slurp(report[0]);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal, or unable to write its reason, leaves no text; without this
    // check that would pass for success.
    if (refused.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        refused = "the trial ended with wait status " + std::to_string(status);
    return refused;
}

// A program of the build folder, copied into a folder that every user may enter, the same name
// kept (the tools name themselves so); copied once, removed when the test program ends.
std::string reachablecopy(const std::string& name) {
    static testutil::TempDir folder;
    static std::map<std::string, std::string> copies;
    // try_emplace adds nothing for a name already copied, so later calls return the same path.
    auto [at, added] = copies.try_emplace(name, folder.file(name));
    if (added) {
        namespace fs = std::filesystem;
        fs::permissions(folder.path(), fs::perms(0755));
        fs::copy_file(testutil::program(name), at->second, fs::copy_options::overwrite_existing);
        fs::permissions(at->second, fs::perms(0755));
    }
    return at->second;
}

} // namespace

bool Ended::exited() const {
    return WIFEXITED(waitstatus);
}
int Ended::exitstatus() const {
    return WIFEXITED(waitstatus) ? WEXITSTATUS(waitstatus) : -1;
}
int Ended::signal() const {
    return WIFSIGNALED(waitstatus) ? WTERMSIG(waitstatus) : 0;
}
// An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
int Ended::shellstatus() const {
    return exited() ? exitstatus() : 128 + signal();
}

Child start(const Setup& setup) {
    if (setup.argv.empty()) throw std::invalid_argument("no program");
    std::string path = setup.argv[0];
    if (path.find('/') == std::string::npos)
        path = setup.uid == static_cast<uid_t>(-1) ? testutil::program(path) : reachablecopy(path);
    Child child;
    child.outfd = setup.stdoutfd >= 0 ? -1 : scratchfd();
    child.errfd = scratchfd();
    std::vector<char*> args;
    for (const std::string& a : setup.argv) args.push_back(const_cast<char*>(a.c_str()));
    args[0] = path.data();
    args.push_back(nullptr);
    child.pid = ::fork();
    if (child.pid < 0) throw std::runtime_error("fork failed");
    // This branch must not return into the test, which would then run twice: execv comes back only
    // on failure, and fail() ends the process.
    if (child.pid == 0) {
        prepare(setup, setup.stdoutfd >= 0 ? setup.stdoutfd : child.outfd, child.errfd);
        ::execv(path.c_str(), args.data());
        fail(path.c_str());
    }
    return child;
}

Ended finish(Child& child) {
    Ended ended;
    struct rusage usage = {};
    // Waiting comes before reading, so the child's output is complete. wait4 gives the usage of
    // this child, where getrusage would mix in those reaped earlier.
    while (::wait4(child.pid, &ended.waitstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    ended.maxrsskb = usage.ru_maxrss;
    if (child.outfd >= 0) ended.out = slurp(child.outfd);
    ended.err = slurp(child.errfd);
    if (child.outfd >= 0) ::close(child.outfd);
    ::close(child.errfd);
    child = Child();
    return ended;
}

Ended run(const Setup& setup) {
    Child child = start(setup);
    return finish(child);
}

long long writtenbytes(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        long long value = 0;
        io >> value;
        if (key == "wchar:") return value;
    }
    return -1;
}

bool waitforwrites(pid_t pid, long long bytes, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        siginfo_t info = {};
        // WNOWAIT leaves the status for finish() to collect. With WNOHANG and nothing ended,
        // si_pid stays 0, hence the comparison. The check precedes the byte count, so a child that
        // wrote enough but has ended gives false.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return false; // it ended
        if (writtenbytes(pid) >= bytes) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

const std::string& hidefdlinksrefusal() {
    // ownfdlinks() is called inside the lambda, so that it names the trial child's folder and not
    // the test's.
    static const std::string refused =
        tryinchild([] { return mountprivately(ownfdlinks(), FDLINKS, "size=4k"); });
    return refused;
}

bool canhidefdlinks() {
    return hidefdlinksrefusal().empty();
}

const std::string& tmpfsrefusal() {
    static const std::string refused = [] {
        const testutil::TempDir folder;
        return tryinchild([&] { return mountprivately(folder.path(), "of a tmpfs", "size=32k"); });
    }();
    return refused;
}

uid_t nobodyuid() {
    const struct passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

gid_t nobodygid() {
    const struct passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_gid : 65534;
}

std::vector<pid_t> childrenof(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        // Entries that are not numbers, such as "self", become 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        pid_t ppid = 0;
        char state = 0;
        // A process that ended since readdir fails processstat(); a zombie has ended but is not
        // yet waited for.
        if (pid > 0 && processstat(pid, ppid, state) && ppid == parent && state != 'Z')
            children.push_back(pid);
    }
    ::closedir(proc);
    std::sort(children.begin(), children.end());
    return children;
}

} // namespace childrun
