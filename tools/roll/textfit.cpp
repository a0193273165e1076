// Widths from a table of advances, cuts at character boundaries, lines filled piece by piece.
#include "textfit.h"

#include "utf8.h"

namespace textfit {

namespace {

// The advances of DejaVu Sans for the characters 20h to 7Eh, in thousandths of an em: at 10
// pixels, hundredths of a pixel.
constexpr int16_t ASCIIWIDTHS[95] = {
    318,  401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337, // ' ' to /
    636,  636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, // 0 to ?
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787, // @ to O
    603,  787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500, // P to _
    500,  613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612, // ` to o
    635,  635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};     // p to ~
constexpr Width OTHERWIDTH = 1050;
const std::string ELLIPSIS = "\xe2\x80\xa6";

// The advances summed, without the margin.
Width advances(const std::string& text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    Width sum = 0;
    for (size_t i = 0, length = 0; i < text.size(); i += length) {
        const int32_t c = utf8character(p + i, text.size() - i, length);
        sum += c >= 0x20 && c <= 0x7E ? ASCIIWIDTHS[c - 0x20] : OTHERWIDTH;
    }
    return sum;
}

Width withmargin(Width advance) {
    return advance + advance / 20;
}

} // namespace

Width width(const std::string& text) {
    return withmargin(advances(text));
}

std::string fitted(const std::string& text, Width room) {
    if (width(text) <= room) return text;
    // The longest beginning, cut between characters, that leaves room for the ellipsis.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const Width ellipsis = advances(ELLIPSIS);
    Width sum = 0;
    size_t cut = 0;
    for (size_t i = 0, length = 0; i < text.size(); i += length) {
        utf8character(p + i, text.size() - i, length);
        sum += advances(text.substr(i, length));
        if (withmargin(sum + ellipsis) > room) break;
        cut = i + length;
    }
    return text.substr(0, cut) + ELLIPSIS;
}

std::vector<std::string> wrapped(const std::vector<Piece>& pieces, Width room) {
    std::vector<std::string> lines;
    std::string line;
    for (const Piece& piece : pieces) {
        if (!line.empty()) {
            const std::string joined = line + piece.before + piece.text;
            if (width(joined) <= room) {
                line = joined;
                continue;
            }
            const std::string ending = line + piece.before.substr(0, piece.before.find(' '));
            lines.push_back(width(ending) <= room ? ending : line);
        }
        line = fitted(piece.text, room);
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

} // namespace textfit
