// Prints when every note of a format 0 or 1 MIDI file starts, in seconds of song time: one line
// "SECONDS CHANNEL NOTE VELOCITY" per note-on, in the order in which they play, channels 1 to 16.
//
// Song time is the time that every track shares, on the tempo map of the whole file: a
// MidiMerger's clock, since the merger delivers the events of all tracks in time order (tobrin.h
// says how song time and track time differ). A format 2 file has no song time: each of its
// tracks is a sequence of its own, timed on its own by a plain MidiReader. It is refused here.
//
// usage: noteseconds FILE.mid
#include <tobrin.h>

#include <cstdio>

struct NoteSeconds : MidiMerger {
    using MidiMerger::MidiMerger;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        double millis = millis_ + (fracpermilli_ ? double(millifrac_) / fracpermilli_ : 0);
        std::printf("%.6f %d %d %d\n", millis / 1000, channel + 1, note, velocity);
    }
};

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: noteseconds FILE.mid\n");
        return 2;
    }
    NoteSeconds notes(argv[1], nullptr, MidiFile::READWINDOW);
    if (!notes.isopen()) {
        std::perror(argv[1]);
        return 1;
    }
    if (notes.format_ == 2) {
        std::fprintf(stderr, "%s: a format 2 file has no song time\n", argv[1]);
        return 1;
    }
    return notes.readfile() ? 0 : 1;
}
