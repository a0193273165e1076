// midiroll's first reading of a file: what the picture's frame needs before the first note is
// drawn. The tempo map and the bars (from every track), the last tick of the file, and for each
// channel the keys of its notes in the chosen tracks, the track that plays it with that track's
// name, and the programs set on it.
//
// Memory: the tempo and time signature events (16 and 8 bytes each until finish, then 16 and
// 20 bytes per span and run), the note table of NotePairs and under 4 KB per channel; nothing
// per note.
#ifndef ROLLSURVEY_H
#define ROLLSURVEY_H

#include "barmap.h"
#include "notereader.h"
#include "tempomap.h"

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
    const TempoMap& tempomap() const { return *tempomap_; }
    const BarMap& bars() const { return *bars_; }
    uint32_t lasttick() const { return lasttick_; } // of the last event of any track
    const ChannelUse& channel(int c) const { return channels_[static_cast<size_t>(c)]; }
    bool hasnotes() const;
    uint64_t notes() const; // of every channel, in the chosen tracks
    uint32_t opennotes() const;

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
    void note(const Note& note, uint32_t track) override;
    uint32_t openend() const override { return lasttick_; }
    void trackdone(uint32_t track) override;

  private:
    std::optional<TempoMap> tempomap_;
    std::optional<BarMap> bars_;
    uint32_t lasttick_ = 0;
    std::string trackname_; // of the track being read
    bool named_ = false;
    ChannelUse channels_[16];
    uint32_t lasttrack_[16] = {}; // the last track that played each channel
};

#endif
