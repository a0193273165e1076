// Converts a synthetic SNG song of about 1 MB of event data (notes, controllers, pattern calls)
// with the varnel program and prints its throughput in SNG bytes per second and the peak memory
// of the conversion. A song a tenth the size is converted too: the converter streams its input
// and output, so its peak memory should not grow with the song.
//
// usage: varnelbench [VARNEL [RUNS]]   (default: the varnel beside this program, 5 runs)
#include "sngcomposer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace sngcomposer;

namespace {

// tracks x bars of 4/4 with six notes and a controller each; every fourth bar calls one of ten
// two-bar patterns.
SngComposer syntheticsong(int tracks, int bars) {
    SngComposer sng;
    for (int p = 0; p < 10; ++p) {
        Events& pattern = sng.pattern(p);
        for (int bar = 0; bar < 2; ++bar) {
            pattern.bar();
            for (int t = 0; t < 384; t += 96) pattern.note(t, 36 + p + bar, 100, 48);
        }
        pattern.end();
    }
    Song& song = sng.song(0);
    song.name("BENCH").master().bar();
    for (int bar = 0; bar < bars; bar += 16) song.master().bar().tempo(0, 100 + bar % 40);
    song.master().end();
    for (int track = 0; track < tracks; ++track) {
        Events& events = song.track(track);
        for (int bar = 0; bar < bars; ++bar) {
            if (bar % 4 == 0)
                events.call(bar / 4 % 10, bar % 8 == 0 ? FIRSTBAR : NEXTBAR);
            else
                events.bar();
            for (int n = 0; n < 6; ++n)
                events.note(n * 64, 48 + (bar + n * 5 + track) % 36, 90, 60);
            events.control(200, 11, (bar * 3) % 128);
        }
        events.end();
    }
    return sng;
}

struct Measure {
    double seconds = 0;
    long maxrsskb = 0;
    int status = -1;
};

Measure runvarnel(const std::string& varnel, const std::string& sng, const std::string& mid) {
    std::fflush(stdout); // the child must not print what this process has buffered
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(127);
        execl(varnel.c_str(), varnel.c_str(), sng.c_str(), mid.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    Measure m;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.maxrsskb = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

std::string besidethisprogram(const char* name) {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return name;
    std::string self(buf.data(), static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + name;
}

bool writesng(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

long filesize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Converts the song runs times; prints the best and median throughput and the peak memory.
bool bench(const char* label, const std::string& varnel, const SngComposer& song, int runs) {
    char dir[] = "/tmp/varnelbench-XXXXXX";
    if (!mkdtemp(dir)) return false;
    std::string sng = std::string(dir) + "/bench.sng", mid = std::string(dir) + "/bench.mid";
    Bytes bytes = song.build();
    bool ok = writesng(sng, bytes);
    std::vector<double> seconds;
    long maxrss = 0;
    for (int i = 0; ok && i < runs; ++i) {
        Measure m = runvarnel(varnel, sng, mid);
        if (m.status != 0) {
            std::fprintf(stderr, "varnelbench: %s ended with status %d\n", varnel.c_str(),
                         m.status);
            ok = false;
            break;
        }
        seconds.push_back(m.seconds);
        maxrss = std::max(maxrss, m.maxrsskb);
    }
    if (ok) {
        std::sort(seconds.begin(), seconds.end());
        double best = seconds.front(), median = seconds[seconds.size() / 2];
        std::printf("%-6s SNG %8zu bytes -> MIDI %8ld bytes | best %7.2f ms, %7.1f MB/s | median "
                    "%7.2f ms, %7.1f MB/s | peak memory %6ld KiB\n",
                    label, bytes.size(), filesize(mid), best * 1e3, bytes.size() / best / 1e6,
                    median * 1e3, bytes.size() / median / 1e6, maxrss);
    }
    std::remove(sng.c_str());
    std::remove(mid.c_str());
    rmdir(dir);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string varnel = argc > 1 ? argv[1] : besidethisprogram("varnel");
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (access(varnel.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "varnelbench: cannot run %s\n", varnel.c_str());
        return 1;
    }
    try {
        std::printf("varnel: %s, %d runs each\n", varnel.c_str(), runs);
        bool ok = bench("small", varnel, syntheticsong(15, 190), runs) &&
                  bench("large", varnel, syntheticsong(15, 1900), runs);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "varnelbench: %s\n", e.what());
        return 1;
    }
}
