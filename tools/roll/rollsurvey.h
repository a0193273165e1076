// midiroll's first reading of a file: what the picture's frame needs before the first note is
// drawn. The tempo map and the bars (from every track), the last tick of the file, and for each
// channel the keys of its notes in the chosen tracks, the track that plays it with that track's
// name, and the programs set on it; in a format 2 file where each track's sequence begins on the
// time axis (notereader.h), each from 500000 microseconds a quarter note in 4/4 until its own
// tempo events and time signatures.
//
// Memory: the tempo and time signature events (16 and 8 bytes each until finish, then 16 and
// 20 bytes per span and run), in a format 2 file 4 bytes per track besides the tempo and the
// meter each sequence begins at (40 bytes a track in all), the note table of NotePairs and under
// 4 KB per channel; nothing per note.
#ifndef ROLLSURVEY_H
#define ROLLSURVEY_H

#include "barmap.h"
#include "notereader.h"
#include "tobrin/tempomap.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ChannelUse {
    std::bitset<128> keys;   // the keys of its notes
    uint32_t notes = 0;      // its notes in the chosen tracks
    uint32_t open = 0;       // of them, still sounding at the end
    uint32_t firsttrack = 0; // the first track that plays it (from 1), 0 for none
    uint32_t tracks = 0;     // the tracks that play it
    std::string trackname; // the first track's name, as stored up to a zero byte, 64 bytes at most
    std::vector<int16_t> programs; // the programs set on it (any track), in order of first use
};

class RollSurvey : public NoteReader {
  public:
    static constexpr size_t NAMEBYTES = 64;

    RollSurvey(const char* name, FILE* stream, uint32_t track); // as NoteReader's

    // After readfile(): the maps are complete.
    const tobrin::TempoMap& tempomap() const { return *tempomap_; }
    const BarMap& bars() const { return *bars_; }
    uint32_t lasttick() const { return lasttick_; } // of the last event of any track
    // The latest tick at which a note of the chosen tracks begins (0 without notes).
    uint32_t laststart() const { return laststart_; }
    const ChannelUse& channel(int c) const { return channels_[static_cast<size_t>(c)]; }
    bool hasnotes() const;
    uint64_t notes() const; // of every channel, in the chosen tracks
    uint32_t opennotes() const;

    // A format 2 file's sequences: where each track's begins (track 1 at 0) and ends; none for
    // the other formats (every track begins at 0).
    const std::vector<uint32_t>& sequences() const { return starts_; }
    uint32_t sequencestart(uint32_t track) const override;
    uint32_t sequenceend(uint32_t track) const;
    // The ticks that hold what is drawn without --bars: the whole file, or in a format 2 file
    // with a chosen track that track's sequence.
    uint32_t spanfrom() const;
    uint32_t spanto() const;

    int readfile() override;
    int32_t readevent(int32_t end) override;
    void header(int16_t format, int16_t ntracks, int16_t division) override;
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override;
    void text(int16_t type, uint16_t length, const char* kind, const uint8_t* bytes) override;
    void tempo(int32_t msperbeat) override;
    void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                 int16_t thirtyseconds) override;
    void program(int16_t channel, int16_t program) override;

  protected:
    void note(const tobrin::Note& note, uint32_t track) override;
    uint32_t openend(uint32_t track) const override;
    void trackdone(uint32_t track) override;

  private:
    void beginsequence();

    std::optional<tobrin::TempoMap> tempomap_;
    std::optional<BarMap> bars_;
    uint32_t lasttick_ = 0;
    uint32_t laststart_ = 0;
    uint32_t tracklast_ = 0;       // the last tick of the track being read, in the track
    std::vector<uint32_t> starts_; // format 2: where each track's sequence begins
    std::string trackname_;        // of the track being read
    bool named_ = false;
    ChannelUse channels_[16];
    uint32_t lasttrack_[16] = {}; // the last track that played each channel
};

#endif
