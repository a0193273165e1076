// Reading speed of MidiReader with handlers that do nothing.
//
// Makes two Standard MIDI Files of the kind sequencers write (notes under running status with
// note-offs as note-ons of velocity 0, controllers, pitch bend, programs, now and then a text
// or a system exclusive message): a large one of about 1.5 MB, read through the 1024-byte
// window (mode 0), and a small one under 32767 bytes, loaded whole at open (mode 1) and read
// many times. Prints MB/s and events/s for each.
//
// usage: readbench [REPEATS]   (REPEATS scales the number of reads, default 1)
#include "midivarlen.h"
#include "tobrin.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The reader's own handlers do nothing; only the events are counted.
class NullReader : public MidiReader {
  public:
    NullReader(const char* name, char mode) : MidiReader(name, nullptr, mode) {}
    int32_t readevent(int32_t end) override {
        ++events;
        return MidiReader::readevent(end);
    }
    uint64_t events = 0;
};

// A small linear congruential generator: the same file on every run.
struct Random {
    uint32_t state = 12345;
    uint32_t next(uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    }
};

void put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putvarlen(Bytes& out, uint32_t v) {
    uint8_t quantity[tobrin::VARLENMAXBYTES];
    out.insert(out.end(), quantity, tobrin::encodevarlen(v, quantity));
}

Bytes trackbody(Random& random, int channel, int events) {
    Bytes body;
    int status = -1;
    auto channelmessage = [&](int code, std::initializer_list<int> data) {
        int s = code | channel;
        if (s != status) body.push_back(static_cast<uint8_t>(s)); // running status otherwise
        status = s;
        for (int d : data) body.push_back(static_cast<uint8_t>(d));
    };
    for (int i = 0; i < events; ++i) {
        putvarlen(body, random.next(4) ? random.next(96) : 0);
        uint32_t kind = random.next(100);
        if (kind < 70) {
            channelmessage(0x90, {36 + static_cast<int>(random.next(60)),
                                  random.next(3) ? 1 + static_cast<int>(random.next(126)) : 0});
        } else if (kind < 85) {
            channelmessage(
                0xB0, {static_cast<int>(random.next(120)), static_cast<int>(random.next(128))});
        } else if (kind < 95) {
            channelmessage(
                0xE0, {static_cast<int>(random.next(128)), static_cast<int>(random.next(128))});
        } else if (kind < 97) {
            channelmessage(0xC0, {static_cast<int>(random.next(128))});
        } else if (kind < 99) {
            body.insert(body.end(), {0xFF, 0x01, 0x08, 'm', 'a', 'r', 'k', 'e', 'r', ' ', '1'});
        } else {
            body.insert(body.end(),
                        {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
        }
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    return body;
}

Bytes makefile(int tracks, int eventspertrack) {
    Random random;
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    file.push_back(static_cast<uint8_t>(tracks >> 8));
    file.push_back(static_cast<uint8_t>(tracks));
    file.insert(file.end(), {0x01, 0xE0}); // 480 ticks per quarter note
    for (int t = 0; t < tracks; ++t) {
        Bytes body = trackbody(random, t % 16, eventspertrack);
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        put32(file, static_cast<uint32_t>(body.size()));
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

std::string writetemp(const Bytes& bytes) {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/readbench-XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) return "";
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == bytes.size() ? name : "";
}

// Reads the file `reads` times, a new reader each time (mode 1 loads the file at open).
bool measure(const char* label, const std::string& name, size_t size, char mode, int reads) {
    uint64_t events = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i) {
        NullReader reader(name.c_str(), mode);
        if (!reader.isopen() || !reader.readfile()) {
            std::fprintf(stderr, "readbench: reading %s failed\n", name.c_str());
            return false;
        }
        events += reader.events;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double megabytes = static_cast<double>(size) * reads / 1e6;
    std::printf("%-30s %8zu bytes x %5d reads: %8.1f MB/s  %8.2f M events/s  (%.3f s)\n", label,
                size, reads, megabytes / seconds, static_cast<double>(events) / seconds / 1e6,
                seconds);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 1;
    if (repeats < 1) {
        std::fprintf(stderr, "usage: readbench [REPEATS]\n");
        return 2;
    }
    Bytes large = makefile(16, 30000);
    Bytes small = makefile(4, 2000);
    if (large.size() <= 1000000 || small.size() >= 32767) {
        std::fprintf(stderr, "readbench: inputs of unexpected size (%zu, %zu)\n", large.size(),
                     small.size());
        return 1;
    }
    std::string largename = writetemp(large);
    std::string smallname = writetemp(small);
    bool ok = !largename.empty() && !smallname.empty();
    if (ok) {
        std::printf("%s, handlers that do nothing\n", MidiFile::version());
        ok = measure("mode 0 (1024-byte window)", largename, large.size(), MidiFile::READWINDOW,
                     10 * repeats) &&
             measure("mode 1 (whole file)", smallname, small.size(), MidiFile::READWHOLE,
                     500 * repeats) &&
             measure("mode 0, the same small file", smallname, small.size(), MidiFile::READWINDOW,
                     500 * repeats);
    } else {
        std::fprintf(stderr, "readbench: cannot write the inputs\n");
    }
    if (!largename.empty()) ::unlink(largename.c_str());
    if (!smallname.empty()) ::unlink(smallname.c_str());
    return ok ? 0 : 1;
}
