// Builds Korg SNG files for the tests, the demo, the benchmark and the fuzz seeds: songs with
// names, tempos, channels, track parameters and event lists, a pool of patterns, and the
// address table that locates every block. A fixture reads as a few lines:
//
//     SngComposer sng;
//     sng.song(0).name("DEMO").track(0).bar().note(0, 60, 100, 96).end();
//     testutil::writefile(path, sng.build());
//
// Blocks are laid out in table order, each padded with zero bytes to a multiple of 16 (the
// table's unit). A block that is to end without an end event should hold a multiple of four
// events, or the padding is read as events of an unknown kind.
#ifndef SNGCOMPOSER_H
#define SNGCOMPOSER_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sngcomposer {

using Bytes = std::vector<uint8_t>;

// The tie mark, as a note's time (a continuation) or length (tied over the next bar line).
constexpr int TIE = 510;

// Meter options of a bar that calls a pattern.
enum PatternOption { NOCALL = 0, NEXTBAR = 1, NEXTBAR2 = 2, FIRSTBAR = 3 };

// One block of event records (a track or a pattern).
class Events {
  public:
    // A note: time and len in ticks (0 to 511, or TIE), vel 0 to 127 (stored halved), key 0-127.
    Events& note(int time, int key, int vel, int len);
    // A bar of num/denom (num 1 to 16, denom 2, 4, 8 or 16), optionally calling a pattern.
    Events& bar(int num = 4, int denom = 4, int option = NOCALL, int pattern = 0, int barno = 0);
    // A bar calling pattern with option 1, 2 or 3.
    Events& call(int pattern, int option, int num = 4, int denom = 4);
    Events& control(int time, int controller, int value);
    Events& tempo(int time, int bpm); // controller 107 with bpm - 30
    Events& program(int time, int programno);
    Events& aftertouch(int time, int value); // 16-bit value
    Events& pitch(int time, int value);      // 0 to 32767
    Events& end(int track = 0, int barno = 0);
    Events& raw(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
    Events& append(const Events& other);

    const Bytes& bytes() const { return bytes_; }
    size_t count() const { return bytes_.size() / 4; }

  private:
    Bytes bytes_;
};

// The parameter block of one of tracks 0 to 15.
struct TrackParams {
    uint8_t program = 0;
    uint8_t volume = 100;
    uint8_t pan = 15;    // centre
    uint8_t effects = 0; // bits 0-3 reverb, bits 4-7 chorus
    bool altmapping = false;
};

class Song {
  public:
    Song();
    Song& name(const std::string& text); // at most 10 bytes are stored
    Song& tempo(int bpm);                // 30 to 285
    Song& channel(int trackno, int channel);
    Song& params(int trackno, const TrackParams& params);
    // Any byte of the 296-byte parameter record.
    Song& parambyte(int offset, uint8_t value);
    // The events of track 0 to 15, or of the master track (16).
    Events& track(int trackno) { return tracks_.at(static_cast<size_t>(trackno)); }
    Events& master() { return track(16); }

    const std::array<uint8_t, 296>& paramrecord() const { return param_; }
    const Events& track(int trackno) const { return tracks_.at(static_cast<size_t>(trackno)); }

  private:
    std::array<uint8_t, 296> param_{};
    std::array<Events, 17> tracks_;
};

class SngComposer {
  public:
    Song& song(int songno) { return songs_.at(static_cast<size_t>(songno)); }
    Events& pattern(int patno) { return patterns_.at(static_cast<size_t>(patno)); }
    // The table value of the first block (song 0, track 0); blocks follow from there.
    SngComposer& firstentry(uint16_t value);
    // Replaces table entry index (0 to 270) after the layout, for files that lie about it.
    SngComposer& overrideentry(int index, uint16_t value);

    // The whole file. Throws std::length_error when the data outgrows the 16-bit table.
    Bytes build() const;
    // Table entry index of the last build (after overrides), and the file offset it stands for.
    std::vector<uint16_t> entries() const;
    static int32_t blockoffset(const std::vector<uint16_t>& entries, int index);

  private:
    std::array<Song, 10> songs_;
    std::array<Events, 100> patterns_;
    uint16_t firstentry_ = 0;
    std::map<int, uint16_t> overrides_;
};

// Table indexes of the blocks.
constexpr int trackentry(int songno, int trackno) {
    return 17 * songno + trackno;
}
constexpr int patternentry(int patno) {
    return 170 + patno;
}
constexpr int ENDENTRY = 270;
constexpr int32_t DATAOFFSET = 3718; // where the first block begins

} // namespace sngcomposer

#endif
