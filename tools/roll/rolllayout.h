// Where everything of a piano roll goes: the ticks drawn and their x, the key rows and drum
// lanes and their y, the lines of the title and the legend, the places of the scales, and how
// sparse the bar lines, bar numbers and seconds must be so that they never crowd the picture.
// Positions are in hundredths of a pixel, so that every coordinate is exact and the file the
// same everywhere.
//
// Time runs over the bars chosen (all bars holding events, or --bars FROM-TO), left to right.
// Keys run bottom to top over whole octaves (C to B) around the notes of every channel but 10;
// the drums of channel 10 have one lane each, below, lowest key at the bottom. Where the notes of
// more than one channel share the rows, each channel's notes are lower than a row and stand at
// one of three heights in it, by the channel's place among those channels, so that notes in
// unison on different channels show apart.
//
// The title and the legend take as many lines as the width needs, at every width the tool
// accepts; below about 400 pixels the legend begins at the picture's left margin instead of the
// plot's edge.
#ifndef ROLLLAYOUT_H
#define ROLLLAYOUT_H

#include "tobrin/notepairs.h"
#include "rollsurvey.h"

#include <array>
#include <cstdint>
#include <string>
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
    static constexpr Coord LEFT = 130 * PX; // the plot's left edge; names to its left
    static constexpr Coord RIGHT = 16 * PX; // room right of the plot
    static constexpr Coord MARGIN = 8 * PX; // left and right of the title
    static constexpr Coord ROW = 8 * PX;    // a key's row
    static constexpr Coord LANE = 12 * PX;  // a drum's lane
    static constexpr Coord GAP = 18 * PX;   // between the keys and the drums
    static constexpr Coord LEGENDLINE = 16 * PX;
    static constexpr Coord SWATCH = 16 * PX; // from a legend line's swatch to its text

    // title: the name the picture is of, as bytes.
    RollLayout(const RollSurvey& survey, const RollOptions& options, const std::string& title);

    Coord width() const { return width_; }
    Coord height() const { return height_; }
    Coord plotright() const { return width_ - RIGHT; }
    Coord plotbottom() const { return plotbottom_; }
    Coord scaley() const { return plotbottom_; } // the seconds scale hangs below the plot

    // The title's lines, from the top; their base lines.
    const std::vector<std::string>& titlelines() const { return titlelines_; }
    Coord titley(size_t line) const;
    // The base lines of the meters and the bar numbers, and the plot's top edge.
    Coord metery() const { return top_ - 16 * PX; }
    Coord bary() const { return top_ - 5 * PX; }
    Coord top() const { return top_; }

    // The legend: a line or more for each channel with notes, then the explanation; each entry
    // begins at a base line, the swatch of a channel at legendleft() and its text at
    // legendleft() + SWATCH, the explanation at legendleft().
    struct LegendEntry {
        int channel; // -1: the explanation
        std::vector<std::string> lines;
        Coord y; // the first line's base line
    };
    const std::vector<LegendEntry>& legend() const { return legend_; }
    Coord legendleft() const { return legendleft_; }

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
    Coord keytop(int key) const { return top_ + (highkey_ - key) * ROW; }
    // Drums: the keys of channel 10 in lanes, lane 0 the lowest key, at the bottom.
    const std::vector<uint8_t>& drums() const { return drums_; }
    Coord drumstop() const { return drumstop_; }
    Coord lanetop(size_t lane) const;

    // Whether a note shows in the ticks drawn, and its box.
    bool visible(const tobrin::Note& note) const;
    Coord notetop(const tobrin::Note& note) const;
    Coord noteheight(const tobrin::Note& note) const;

  private:
    void choosetime(const RollSurvey& survey, const RollOptions& options);
    void choosetitle(const RollSurvey& survey, const std::string& title);
    void choosekeys(const RollSurvey& survey);
    void chooseheights(const RollSurvey& survey);
    void choosestrides(const RollSurvey& survey);
    void chooselegend(const RollSurvey& survey);

    Coord width_;
    Coord height_ = 0;
    Coord top_ = 0;
    Coord plotbottom_ = 0;
    std::vector<std::string> titlelines_;
    std::vector<LegendEntry> legend_;
    Coord legendleft_ = LEFT;
    uint32_t from_ = 0, to_ = 1;
    uint32_t firstbar_ = 1, lastbar_ = 1;
    uint32_t barstride_ = 1, labelstride_ = 1, secondstep_ = 1;
    bool haskeys_ = false;
    int lowkey_ = 60, highkey_ = 71;
    std::vector<uint8_t> drums_;
    std::array<int16_t, 128> lane_{}; // the lane of each drum key, -1 for none
    Coord drumstop_ = 0;
    // The notes of each channel in the key rows: how far down their row, and how high.
    std::array<Coord, 16> noteoffset_{};
    Coord notesize_ = ROW - PX;
};

#endif
