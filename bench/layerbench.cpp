// The layer's reading tasks of the benchmark, as the peers' programs do theirs: `read` reads a
// whole Standard MIDI File into a tobrin::File (every event typed, at its absolute tick, the
// data of meta events and system exclusive messages copied into its track) and counts the
// events; `stream` walks every event of every track with tobrin::Input, holding none, and
// counts them. Prints nothing.
//
// usage: layerbench read|stream FILE.mid     exit status 0 when the whole file was read
#include "tobrin.h"

#include <cstdio>
#include <cstring>

namespace {

size_t readevents(const char* path) {
    tobrin::Result<tobrin::File> file = tobrin::read(path);
    if (!file) return tobrin::report(file.error(), path), 0;
    size_t n = 0;
    for (const tobrin::Track& t : file->tracks) n += t.events.size();
    return n;
}

size_t streamevents(const char* path) {
    tobrin::Result<tobrin::Input> in = tobrin::Input::open(path);
    if (!in) return tobrin::report(in.error(), path), 0;
    size_t n = 0;
    for (uint32_t t = 1; t <= in->header().ntracks; ++t) {
        tobrin::TrackRange track = in->track(static_cast<uint16_t>(t));
        for (const tobrin::TrackEvent& e : track) n += e.length != UINT32_MAX;
        if (!track.complete()) return tobrin::report(*in->damage(), path), 0;
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    const bool read = argc == 3 && std::strcmp(argv[1], "read") == 0;
    const bool stream = argc == 3 && std::strcmp(argv[1], "stream") == 0;
    if (!read && !stream) {
        std::fprintf(stderr, "usage: layerbench read|stream FILE.mid\n");
        return 2;
    }
    return (read ? readevents(argv[2]) : streamevents(argv[2])) > 0 ? 0 : 1;
}
