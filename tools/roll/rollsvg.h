// Writing a piano roll as SVG: first the frame (the key rows and drum lanes with their names,
// the bar lines, bar numbers and meters, the seconds scale, the legend), then each note as the
// drawing reads it, then the end. Nothing is held but the frame's layout: the notes go out as
// they come.
//
// Each note is one element
//     <rect class="note" data-channel="1" data-key="60" data-velocity="100" data-start="0"
//           data-end="96" data-track="2" x=... y=... width=... height=... fill=...
//           fill-opacity=.../>
// with data-open="1" and a dashed outline when it was still sounding at the end of the file.
// Bar lines are <line class="bar" data-bar="N" data-tick="T" .../>, second marks
// <line class="second" data-seconds="S" data-tick="T" .../>, and in a format 2 file the start of
// each sequence after the first <line class="sequence" data-track="N" data-tick="T" .../>. Ticks
// are those of the time axis (notereader.h). The document holds no script and refers to
// nothing outside itself.
#ifndef ROLLSVG_H
#define ROLLSVG_H

#include "lineoutput.h"
#include "rolllayout.h"
#include "rollsurvey.h"

#include <cstdio>
#include <string>

class RollSvg {
  public:
    // title: the name the picture is of, as bytes.
    RollSvg(FILE* out, const RollLayout& layout, const RollSurvey& survey,
            const std::string& title);

    void head();
    void note(const tobrin::Note& note, uint32_t track);
    void tail();
    // Everything reached the stream (its error flag is clear).
    bool written();

  private:
    void coordinate(Coord c);
    void text(Coord x, Coord y, const char* cls, const std::string& content,
              const char* anchor = nullptr);
    void line(const char* cls, Coord x1, Coord y1, Coord x2, Coord y2, const char* stroke);
    void band(Coord top, Coord height, const char* fill);
    void titleline();
    void keyrows();
    void drumlanes();
    void bars();
    void meters();
    void beats();
    void sequences();
    void seconds();
    void legend();

    lineoutput::Output out_;
    FILE* file_;
    const RollLayout& layout_;
    const RollSurvey& survey_;
    std::string title_;
};

#endif
