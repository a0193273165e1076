// The words of a piano roll: its title line and its legend, as pieces that the layout puts on
// as many lines as the picture's width needs (textfit.h). Texts are as shown (well-formed
// UTF-8, markup characters not yet escaped); names from the file are cut with an ellipsis
// where even a line of their own is too narrow for them.
#ifndef ROLLTEXTS_H
#define ROLLTEXTS_H

#include "rollsurvey.h"
#include "textfit.h"

#include <cstdint>
#include <string>
#include <vector>

// "NAME — format 1, 3 tracks, 96 ticks per quarter note, bars 1 to 8", the bars when the
// picture has bars; room: the width of a line.
std::vector<textfit::Piece> titlepieces(const RollSurvey& survey, const std::string& name,
                                        uint32_t firstbar, uint32_t lastbar, textfit::Width room);

// "Channel 1 — track 2 “Piano” — GrandPno — 40 notes", for a channel with notes.
std::vector<textfit::Piece> legendpieces(const RollSurvey& survey, int channel,
                                         textfit::Width room);

// What the shapes say: opacity, dashed outlines, the sequences of a format 2 file.
std::vector<textfit::Piece> explanationpieces(const RollSurvey& survey);

#endif
