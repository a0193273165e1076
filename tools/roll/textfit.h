// Text made to fit the picture's width, without the fonts: the width of a text in the picture's
// font (10 pixels of sans-serif) is estimated from above, and a text too wide for its room is
// cut at a character with an ellipsis (…), or spread over lines between its pieces.
//
// The estimate takes each printable ASCII character at its advance in DejaVu Sans (the widest
// of the common sans-serif fonts, and the usual one where no other is set), every other
// character at 1.05 em (wide enough for the full-width characters of East Asian scripts and for
// U+FFFD), and adds a twentieth for fonts wider still. Texts are UTF-8, well-formed (as
// displaytext gives them); widths and rooms are in hundredths of a pixel, as the layout's.
#ifndef TEXTFIT_H
#define TEXTFIT_H

#include <cstdint>
#include <string>
#include <vector>

namespace textfit {

using Width = int64_t; // hundredths of a pixel

Width width(const std::string& text);

// The text as it is when it fits the room, else as much of it as fits with "…" after it (only
// "…" when nothing else does).
std::string fitted(const std::string& text, Width room);

// A piece of a text that may begin a line of its own, and what stands before it when it does
// not (", ", " — "). A line that ends before the next piece keeps that piece's separator up to
// its first space ("," of ", "; nothing of " — ") where it fits.
struct Piece {
    std::string text;
    std::string before;
};

// The pieces on as few lines as the room allows, as many pieces on each line as fit in order;
// a piece wider than the room alone is cut as fitted() cuts it.
std::vector<std::string> wrapped(const std::vector<Piece>& pieces, Width room);

} // namespace textfit

#endif
