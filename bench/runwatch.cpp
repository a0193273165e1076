// Runs one command and prints what it took: its wall time, its exit status, the largest memory
// its processes held at once and the largest disk space their open files took at once, both
// summed over the command's whole process tree, and the bytes left in a folder afterwards. For
// the bounded-work benchmark (scripts/bench-bounds), whose runaway songs would fill a disk.
//
//   runwatch [-t SECONDS] [-d FOLDER] COMMAND [ARG...]
//
// The tree is sampled every millisecond: each process's resident memory (/proc/PID/statm) and
// the regular files it holds open (/proc/PID/fd), counted once each by the blocks they take on
// the disk, unnamed and removed files included. Processes whose parent ended while the run goes
// on are adopted by runwatch (a child subreaper), so that the run lasts until the last of them
// has ended, and their files count too. A run past SECONDS (default 100) is stopped with SIGKILL
// to its process group and shown as such.
//
// The command's standard output goes to /dev/null and its error stream is runwatch's. Prints one
// line: "seconds S status N peak-memory-MB M peak-disk-MB D left-MB L", where status is the exit
// status of the command itself, or "signal N", or "stopped".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The children of a process, from every one of its threads.
std::vector<pid_t> childrenof(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return children;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen((tasks + "/" + e->d_name + "/children").c_str(), "r");
        if (!f) continue;
        for (long child; std::fscanf(f, "%ld", &child) == 1;)
            children.push_back(static_cast<pid_t>(child));
        std::fclose(f);
    }
    closedir(dir);
    return children;
}

// Every process below runwatch.
std::vector<pid_t> tree() {
    std::vector<pid_t> all;
    std::vector<pid_t> next = childrenof(getpid());
    while (!next.empty()) {
        const pid_t pid = next.back();
        next.pop_back();
        all.push_back(pid);
        for (pid_t child : childrenof(pid)) next.push_back(child);
    }
    return all;
}

long long residentbytes(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r");
    if (!f) return 0;
    long long size = 0, resident = 0;
    const bool read = std::fscanf(f, "%lld %lld", &size, &resident) == 2;
    std::fclose(f);
    return read ? resident * sysconf(_SC_PAGESIZE) : 0;
}

// The blocks of the regular files a process holds open, each file once over the whole tree.
long long openfilebytes(pid_t pid, std::set<std::pair<dev_t, ino_t>>& seen) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) return 0;
    long long bytes = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        if (stat((fds + "/" + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
        bytes += static_cast<long long>(st.st_blocks) * 512;
    }
    closedir(dir);
    return bytes;
}

long long folderbytes(const std::string& folder) {
    long long bytes = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        bytes += S_ISDIR(st.st_mode) ? folderbytes(path) : static_cast<long long>(st.st_blocks) * 512;
    }
    closedir(dir);
    return bytes;
}

double megabytes(long long bytes) {
    return static_cast<double>(bytes) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    double limit = 100;
    std::string folder;
    int first = 1;
    for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
        if (std::strcmp(argv[first], "-t") == 0) limit = std::atof(argv[first + 1]);
        else if (std::strcmp(argv[first], "-d") == 0) folder = argv[first + 1];
        else break;
    }
    if (first >= argc || argv[first][0] == '-') {
        std::fprintf(stderr, "usage: runwatch [-t SECONDS] [-d FOLDER] COMMAND [ARG...]\n");
        return 2;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const double start = now();
    const pid_t command = fork();
    if (command < 0) {
        std::perror("runwatch: fork");
        return 1;
    }
    if (command == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execvp(argv[first], argv + first);
        std::perror(argv[first]);
        _exit(127);
    }
    setpgid(command, command);
    long long peakmemory = 0, peakdisk = 0;
    std::string status = "stopped";
    bool stopped = false;
    for (;;) {
        long long memory = 0, disk = 0;
        std::set<std::pair<dev_t, ino_t>> seen;
        const std::vector<pid_t> processes = tree();
        for (pid_t pid : processes) {
            memory += residentbytes(pid);
            disk += openfilebytes(pid, seen);
        }
        if (memory > peakmemory) peakmemory = memory;
        if (disk > peakdisk) peakdisk = disk;
        // Every process of the tree that ended is reaped, the command's own status kept; the
        // run is over when none is left.
        bool left = true;
        for (int wstatus;;) {
            const pid_t pid = waitpid(-1, &wstatus, WNOHANG);
            if (pid < 0) left = false;
            if (pid <= 0) break;
            if (pid != command || stopped) continue;
            status = WIFEXITED(wstatus) ? std::to_string(WEXITSTATUS(wstatus))
                                        : "signal " + std::to_string(WTERMSIG(wstatus));
        }
        if (!left) break;
        if (!stopped && now() - start > limit) {
            stopped = true;
            status = "stopped";
            kill(-command, SIGKILL);
            for (pid_t pid : processes) kill(pid, SIGKILL);
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    const double seconds = now() - start;
    std::printf("seconds %.3f status %s peak-memory-MB %.1f peak-disk-MB %.1f left-MB %.1f\n",
                seconds, status.c_str(), megabytes(peakmemory), megabytes(peakdisk),
                megabytes(folder.empty() ? 0 : folderbytes(folder)));
    return 0;
}
