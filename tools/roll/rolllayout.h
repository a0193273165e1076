// Where everything of a piano roll goes: the ticks drawn and their x, the key rows and drum
// lanes and their y, the places of the scales and the legend, and how sparse the bar lines,
// bar numbers and seconds must be so that they never crowd the picture. Positions are in
// hundredths of a pixel, so that every coordinate is exact and the file the same everywhere.
//
// Time runs over the bars chosen (all bars holding events, or --bars FROM-TO), left to right.
// Keys run bottom to top over whole octaves (C to B) around the notes of every channel but 10;
// the drums of channel 10 have one lane each, below, lowest key at the bottom.
#ifndef ROLLLAYOUT_H
#define ROLLLAYOUT_H

#include "notepairs.h"
#include "rollsurvey.h"

#include <array>
#include <cstdint>
#include <vector>

using Coord = int64_t; // hundredths of a pixel

struct RollOptions {
    uint32_t width = 1200;
    uint32_t firstbar = 0; // 0: from the first bar
    uint32_t lastbar = 0;  // 0: to the last bar that holds an event
    uint32_t track = 0;    // 0: every track
};

class RollLayout {
  public:
    static constexpr Coord PX = 100;
    static constexpr Coord LEFT = 130 * PX;  // the plot's left edge; names to its left
    static constexpr Coord RIGHT = 16 * PX;  // room right of the plot
    static constexpr Coord TITLEY = 14 * PX; // the title's base line
    static constexpr Coord METERY = 26 * PX; // the meters' base line
    static constexpr Coord BARY = 37 * PX;   // the bar numbers' base line
    static constexpr Coord TOP = 42 * PX;    // the plot's top edge
    static constexpr Coord ROW = 8 * PX;     // a key's row
    static constexpr Coord LANE = 12 * PX;   // a drum's lane
    static constexpr Coord GAP = 18 * PX;    // between the keys and the drums
    static constexpr Coord LEGENDLINE = 16 * PX;

    RollLayout(const RollSurvey& survey, const RollOptions& options);

    Coord width() const { return width_; }
    Coord height() const { return height_; }
    Coord plotright() const { return width_ - RIGHT; }
    Coord plotbottom() const { return plotbottom_; }
    Coord scaley() const { return plotbottom_; } // the seconds scale hangs below the plot
    Coord legendtop() const { return plotbottom_ + 30 * PX; }

    // Time: the ticks drawn are from() to to(); x of a tick, held to that range.
    uint32_t from() const { return from_; }
    uint32_t to() const { return to_; }
    uint32_t firstbar() const { return firstbar_; }
    uint32_t lastbar() const { return lastbar_; }
    Coord x(uint32_t tick) const;
    // Every barstride()-th bar line is drawn, every labelstride()-th bar numbered (bars 1,
    // 1 + stride, ...); seconds are marked every secondstep() seconds.
    uint32_t barstride() const { return barstride_; }
    uint32_t labelstride() const { return labelstride_; }
    uint32_t secondstep() const { return secondstep_; }

    // Keys: rows for lowkey() to highkey() (none when haskeys() is false).
    bool haskeys() const { return haskeys_; }
    int lowkey() const { return lowkey_; }
    int highkey() const { return highkey_; }
    Coord keytop(int key) const { return TOP + (highkey_ - key) * ROW; }
    // Drums: the keys of channel 10 in lanes, lane 0 the lowest key, at the bottom.
    const std::vector<uint8_t>& drums() const { return drums_; }
    Coord drumstop() const { return drumstop_; }
    Coord lanetop(size_t lane) const;

    // Whether a note shows in the ticks drawn, and its box.
    bool visible(const Note& note) const;
    Coord notetop(const Note& note) const;
    Coord noteheight(const Note& note) const;

  private:
    void choosetime(const RollSurvey& survey, const RollOptions& options);
    void choosekeys(const RollSurvey& survey);
    void choosestrides(const RollSurvey& survey);

    Coord width_;
    Coord height_ = 0;
    Coord plotbottom_ = 0;
    uint32_t from_ = 0, to_ = 1;
    uint32_t firstbar_ = 1, lastbar_ = 1;
    uint32_t barstride_ = 1, labelstride_ = 1, secondstep_ = 1;
    bool haskeys_ = false;
    int lowkey_ = 60, highkey_ = 71;
    std::vector<uint8_t> drums_;
    std::array<int16_t, 128> lane_{}; // the lane of each drum key, -1 for none
    Coord drumstop_ = 0;
};

#endif
