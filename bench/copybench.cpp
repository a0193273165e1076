// copybench: how fast midicopy and midimerge go through a large file.
//
// Writes a format 1 file of 16 tracks (notes under running status, controllers, pitch bend,
// text and system exclusive events; over 1 MB), then runs each command on it several times
// and prints the input megabytes per second of the best and the median run. The commands are
// taken from the folder this program lives in.
#include "tobrin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int TRACKS = 16;
constexpr int NOTESPERTRACK = 24000;
constexpr int RUNS = 7;

// The writer is destroyed on return, before main takes the file's size. Each track has its own
// channel, 0 to 15.
void writelargefile(const std::string& path) {
    MidiWriter writer(path.c_str());
    writer.writeheader(1, 0, 480);
    for (int t = 0; t < TRACKS; ++t) {
        writer.begintrack();
        const uint8_t name[] = {'t', 'r', 'a', 'c', 'k', static_cast<uint8_t>('A' + t)};
        writer.writemeta(3, sizeof name, name);
        const int16_t channel = static_cast<int16_t>(t % 16);
        writer.writeprogram(channel, static_cast<int16_t>(t * 5));
        for (int n = 0; n < NOTESPERTRACK; ++n) {
            // Steps of 7 share no factor with 60, so a track goes through all 60 keys, 36 to 95,
            // before one repeats: track 0 plays 36, 43, 50 and so on.
            const int16_t key = static_cast<int16_t>(36 + (n * 7 + t) % 60);
            writer.addtime(static_cast<uint32_t>(10 + (n + t) % 50));
            // Velocity stays within 40 to 119 and so never reaches 0, which in MIDI would turn the
            // note-on into a note-off.
            writer.writenoteon(channel, key, static_cast<int16_t>(40 + n % 80));
            if (n % 16 == 0) writer.writecontrol(channel, 7, static_cast<int16_t>(n % 128));
            if (n % 32 == 0) writer.writepitchbend(channel, static_cast<int16_t>((n * 37) % 16384));
            if (n % 500 == 0) writer.writegmon();
            writer.addtime(static_cast<uint32_t>(60 + n % 100));
            writer.writenoteoff(channel, key, 0);
        }
        writer.endtrack();
    }
}

// Runs argv in a child process and returns the wall time until it ended, so process start and exit
// count as part of the run.
double seconds(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(args[0], args.data());
        // Reached only when execv failed, since on success it does not return. _exit then leaves
        // without flushing stdio buffers copied from the parent, whose text could otherwise appear
        // twice.
        std::perror(args[0]);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto stop = std::chrono::steady_clock::now();
    // Death by a signal counts as failure too, as does the 127 of a failed execv; either ends the
    // whole benchmark.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0]);
        std::exit(1);
    }
    return std::chrono::duration<double>(stop - start).count();
}

std::string programfolder() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string self(path, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/'));
}

} // namespace

int main() {
    char folder[] = "/tmp/copybench-XXXXXX";
    if (!::mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string input = std::string(folder) + "/large.mid";
    const std::string output = std::string(folder) + "/out.mid";
    writelargefile(input);
    struct stat st;
    if (::stat(input.c_str(), &st) != 0) return 1;
    const double megabytes = static_cast<double>(st.st_size) / 1e6;
    std::printf("input: %d tracks, %.2f MB\n", TRACKS, megabytes);

    for (const char* tool : {"midicopy", "midimerge"}) {
        std::vector<double> times;
        for (int i = 0; i < RUNS; ++i)
            times.push_back(seconds({programfolder() + "/" + tool, input, output}));
        // Ascending times put the fastest run first and, of 7 runs, the median at index 3.
        std::sort(times.begin(), times.end());
        std::printf("%-9s best %7.1f MB/s, median %7.1f MB/s (%d runs, %.3f s median)\n", tool,
                    megabytes / times.front(), megabytes / times[RUNS / 2], RUNS, times[RUNS / 2]);
    }
    // rmdir removes only an empty folder, so both files go first.
    std::remove(output.c_str());
    std::remove(input.c_str());
    ::rmdir(folder);
    return 0;
}
