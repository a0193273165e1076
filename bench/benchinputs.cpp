// Writes the benchmark's inputs into a folder, byte for byte the same on every run:
//
//   small.mid      about 40 KB, format 1, 16 tracks, running status
//   medium.mid     about 1 MB, the same kind
//   large.mid      about 20 MB, the same kind
//   explicit.mid   about 20 MB of the same kind of music with every status byte written out
//   song.sng       a Korg SNG file whose song 0 holds about 1 MB of event data
//
// The MIDI files hold what real sequencer files hold: notes whose note-offs are note-ons with
// velocity 0, controllers, programs, pressure, pitch-bend sweeps, tempo changes, time and key
// signatures, track names and markers, and now and then a system exclusive message (reset
// messages and parameter changes).
//
// usage: benchinputs FOLDER
#include "benchfiles.h"
#include "midivarlen.h"
#include "sngcomposer.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int TRACKS = 16;
constexpr int DRUMS = 9;

// A small deterministic generator (64-bit linear congruential, high bits out).
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed * 2862933555777941757ull + 3037000493ull) {}
    uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

  private:
    uint64_t state_;
};

// One track chunk's events, with or without running status for channel messages.
class TrackBytes {
  public:
    explicit TrackBytes(bool running) : running_(running) {}

    void delta(uint32_t ticks) {
        uint8_t quantity[tobrin::VARLENMAXBYTES];
        bytes_.insert(bytes_.end(), quantity, tobrin::encodevarlen(ticks, quantity));
    }
    void channel(int status, int first) {
        statusbyte(status);
        bytes_.push_back(static_cast<uint8_t>(first));
    }
    void channel(int status, int first, int second) {
        channel(status, first);
        bytes_.push_back(static_cast<uint8_t>(second));
    }
    // Meta events and system exclusive messages cancel running status, as the standard says.
    void meta(int type, const Bytes& data) {
        runningstatus_ = -1;
        bytes_.push_back(0xFF);
        bytes_.push_back(static_cast<uint8_t>(type));
        length(data.size());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void text(int type, const std::string& s) { meta(type, Bytes(s.begin(), s.end())); }
    // A system exclusive message given as the bytes after F0, F7 included.
    void sysex(const Bytes& message) {
        runningstatus_ = -1;
        bytes_.push_back(0xF0);
        length(message.size());
        bytes_.insert(bytes_.end(), message.begin(), message.end());
    }
    size_t size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }

  private:
    void statusbyte(int status) {
        if (status != runningstatus_ || !running_) bytes_.push_back(static_cast<uint8_t>(status));
        runningstatus_ = status;
    }
    void length(size_t n) { delta(static_cast<uint32_t>(n)); }

    Bytes bytes_;
    bool running_;
    int runningstatus_ = -1;
};

const Bytes GMON = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
const Bytes GSRESET = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

// A Roland data set of a few parameter bytes, with its checksum.
Bytes parameterchange(Random& random) {
    Bytes m = {0x41, 0x10, 0x42, 0x12, 0x40, static_cast<uint8_t>(0x10 + random.below(16)), 0x00};
    int values = 1 + random.below(12);
    for (int i = 0; i < values; ++i) m.push_back(static_cast<uint8_t>(random.below(128)));
    int sum = 0;
    for (size_t i = 4; i < m.size(); ++i) sum += m[i];
    m.push_back(static_cast<uint8_t>((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}

uint32_t smalldelta(Random& random) {
    int r = random.below(100);
    if (r < 30) return 0;
    if (r < 80) return static_cast<uint32_t>(1 + random.below(60));
    if (r < 97) return static_cast<uint32_t>(60 + random.below(200));
    return static_cast<uint32_t>(260 + random.below(2000)); // a rest: a two-byte delta
}

// The setup at the start of a track: name, program, the usual controllers.
void tracksetup(TrackBytes& t, int trackno, int channel, Random& random) {
    t.delta(0);
    t.text(0x03, "Track " + std::to_string(trackno + 1));
    if (trackno == 0) {
        t.delta(0);
        t.text(0x02, "(c) benchmark input");
        t.delta(0);
        t.meta(0x51, {0x07, 0xA1, 0x20});
        t.delta(0);
        t.meta(0x58, {0x04, 0x02, 0x18, 0x08});
        t.delta(0);
        t.meta(0x59, {0x00, 0x00});
        t.delta(0);
        t.sysex(GMON);
        t.delta(0);
        t.sysex(GSRESET);
    }
    const int cc = 0xB0 | channel;
    const int controllers[][2] = {{0, 0}, {32, 0}, {7, 100}, {10, 64}, {91, 40}, {93, 20}};
    for (const auto& c : controllers) {
        t.delta(0);
        t.channel(cc, c[0], c[1]);
    }
    t.delta(0);
    t.channel(0xC0 | channel, random.below(128));
}

// Events up to about `target` bytes, then the end of the track. Notes are released by
// note-ons with velocity 0; a few notes sound at once.
Bytes trackevents(int trackno, size_t target, bool running) {
    Random random(static_cast<uint64_t>(trackno) + 1);
    const int channel = trackno == DRUMS ? DRUMS : trackno;
    TrackBytes t(running);
    tracksetup(t, trackno, channel, random);

    std::vector<int> sounding;
    int bend = 8192;
    uint32_t pending = 0; // delta carried to the next event written
    size_t events = 0;
    while (t.size() + 64 < target) {
        pending += smalldelta(random);
        ++events;
        const int kind = random.below(100);
        if (trackno == 0 && events % 400 == 0) {
            // A tempo change between 100 and 140 beats per minute.
            const uint32_t tempo = 60000000u / static_cast<uint32_t>(100 + random.below(41));
            t.delta(pending);
            t.meta(0x51, {static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                          static_cast<uint8_t>(tempo)});
        } else if (events % 1500 == 0) {
            t.delta(pending);
            t.text(0x06, "Marker " + std::to_string(events / 1500));
        } else if (events % 2500 == 0) {
            t.delta(pending);
            t.sysex(random.chance(20) ? GSRESET : parameterchange(random));
        } else if (kind < 66 || sounding.size() >= 6) {
            // Note on, or a release of the oldest sounding note.
            if (!sounding.empty() && (sounding.size() >= 4 || random.chance(45))) {
                t.delta(pending);
                t.channel(0x90 | channel, sounding.front(), 0);
                sounding.erase(sounding.begin());
            } else {
                const int key = trackno == DRUMS ? 35 + random.below(47) : 36 + random.below(60);
                t.delta(pending);
                t.channel(0x90 | channel, key, 40 + random.below(88));
                sounding.push_back(key);
            }
        } else if (kind < 84) {
            static const int controllers[] = {1, 7, 10, 11, 64, 74, 71};
            const int controller = controllers[random.below(7)];
            t.delta(pending);
            t.channel(0xB0 | channel, controller, random.below(128));
        } else if (kind < 90) {
            // A sweep of the pitch wheel: several bends a few ticks apart.
            const int steps = 3 + random.below(6);
            const int step = random.below(2) ? 256 : -256;
            for (int i = 0; i < steps; ++i) {
                bend += step;
                if (bend < 0) bend = 0;
                if (bend > 16383) bend = 16383;
                t.delta(i == 0 ? pending : static_cast<uint32_t>(2 + random.below(6)));
                t.channel(0xE0 | channel, bend & 0x7F, bend >> 7);
            }
        } else if (kind < 98) {
            t.delta(pending);
            t.channel(0xD0 | channel, random.below(128));
        } else {
            t.delta(pending);
            t.channel(0xC0 | channel, random.below(128));
        }
        pending = 0;
    }
    for (int key : sounding) {
        t.delta(pending);
        t.channel(0x90 | channel, key, 0);
        pending = 0;
    }
    t.delta(96);
    t.meta(0x2F, {});
    return t.bytes();
}

void append32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

Bytes midifile(size_t size, bool running) {
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, TRACKS, 0x01, 0xE0}; // division 480
    for (int trackno = 0; trackno < TRACKS; ++trackno) {
        const Bytes events = trackevents(trackno, size / TRACKS, running);
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        append32(file, static_cast<uint32_t>(events.size()));
        file.insert(file.end(), events.begin(), events.end());
    }
    return file;
}

// ---- the SNG song ----------------------------------------------------------------------------

using sngcomposer::Events;
using sngcomposer::SngComposer;

constexpr int BARTICKS = 384; // a bar of 4/4 at 96 ticks per quarter note

// One bar of a sequencer track: a bar event, then notes and controllers in time order.
void sngbar(Events& e, Random& random, bool drums) {
    e.bar();
    int time = 0;
    while (true) {
        time += 12 + random.below(36);
        if (time >= BARTICKS) break;
        const int kind = random.below(100);
        if (kind < 70) {
            const int key = drums ? 35 + random.below(47) : 36 + random.below(60);
            e.note(time, key, 40 + random.below(88), 12 + random.below(84));
        } else if (kind < 82) {
            e.control(time, random.chance(50) ? 1 : 11, random.below(128));
        } else if (kind < 92) {
            e.pitch(time, random.below(32768));
        } else if (kind < 97) {
            e.aftertouch(time, random.below(128));
        } else {
            e.program(time, random.below(128));
        }
    }
}

// Song 0: sixteen tracks of about `size` / 16 bytes of events each, some bars calling one of
// two short patterns, and a master track with meter and tempo changes.
sngcomposer::Bytes sngfile(size_t size) {
    SngComposer sng;
    Random random(99);
    for (int p = 0; p < 2; ++p) {
        Events& pattern = sng.pattern(p);
        for (int bar = 0; bar < 2; ++bar) sngbar(pattern, random, false);
        pattern.end();
    }
    sngcomposer::Song& song = sng.song(0).name("BENCH").tempo(120);
    const size_t pertrack = size / TRACKS;
    for (int trackno = 0; trackno < TRACKS; ++trackno) {
        Events& track = song.track(trackno);
        int bars = 0;
        while (track.bytes().size() + 256 < pertrack) {
            if (bars % 16 == 15) {
                track.call(bars % 32 == 15 ? 0 : 1, sngcomposer::NEXTBAR);
            } else {
                sngbar(track, random, trackno == DRUMS);
            }
            ++bars;
        }
        track.end(trackno, bars);
    }
    Events& master = song.master();
    for (int bar = 0; bar < 2000; ++bar) {
        master.bar();
        if (bar % 50 == 0) master.tempo(0, 100 + random.below(60));
    }
    master.end(16, 2000);
    return sng.build();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: benchinputs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Input {
        const char* name;
        size_t size;
        bool running;
    };
    const Input inputs[] = {{"small.mid", 40000, true},
                            {"medium.mid", 1000000, true},
                            {"large.mid", 20000000, true},
                            {"explicit.mid", 20000000, false}};
    try {
        for (const Input& in : inputs) {
            if (!benchfiles::save(folder + "/" + in.name, midifile(in.size, in.running))) {
                std::fprintf(stderr, "benchinputs: cannot write %s/%s\n", folder.c_str(), in.name);
                return 1;
            }
        }
        if (!benchfiles::save(folder + "/song.sng", sngfile(1000000))) {
            std::fprintf(stderr, "benchinputs: cannot write %s/song.sng\n", folder.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchinputs: %s\n", e.what());
        return 1;
    }
    return 0;
}
