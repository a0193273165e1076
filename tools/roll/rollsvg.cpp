// The SVG of a piano roll: the frame piece by piece, the notes one element each.
#include "rollsvg.h"

#include "textfit.h"
#include "tobrin.h"
#include "xmltext.h"

#include <algorithm>
#include <limits>

namespace {

// Turns a finished layout and survey into SVG text, written piece by piece to one stream. The
// calls must come in the order head(), note() for each note, tail(), written(): head() leaves a
// group open that the notes go into and tail() closes. Positions come from the layout in
// hundredths of a pixel and pass through coordinate(); bar lines, meters, seconds and sequences
// take their ticks from the survey, which must have been read to its end before. SVG paints in
// document order, so the order of writing is also the order of layers.
constexpr Coord PX = RollLayout::PX;
// The largest tick stands for "no such tick": the loops over bars and seconds stop when the maps
// return it.
constexpr uint32_t NEVER = std::numeric_limits<uint32_t>::max();
constexpr uint64_t MICROS = 1000000;
constexpr Coord MINBEATGAP = 8 * PX;
constexpr Coord MINMETERGAP = 28 * PX;
constexpr Coord MINSEQUENCEGAP = 6 * PX;

// One colour per channel, 1 to 16, chosen so that any two stay apart for normal colour vision
// and for each of the three dichromacies as Machado et al. (2009) simulate them: CIEDE2000
// distances of 10.8 or more between any two (tests/rollcolours.py measures them), at a lightness
// that shows on white and on the shaded rows.
const char* const COLOURS[16] = {"#0069ff", "#d9807f", "#28a738", "#b95578", "#003ce1", "#435a00",
                                 "#f096ff", "#7aa5c1", "#6b7800", "#3cd25a", "#714b4b", "#9d8096",
                                 "#5a4b78", "#7871a5", "#007869", "#5e7c4f"};

// Counts from C as 0, so key 61 gives 1, a black key, and key 60 gives 0, a white one. The key
// must not be negative, as the remainder would be too.
bool blackkey(int key) {
    const int pitch = key % 12;
    return pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
}

// C4 for key 60: the library's name with its letter in capitals.
std::string keyname(int key) {
    std::string name = notename(static_cast<uint8_t>(key));
    // Shifts a lower-case letter to its capital, 'c' to 'C'; the rest of the name is kept.
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// For n below 100 only: 7 gives "07". A larger n would make the first character something other
// than a digit.
std::string twodigits(uint64_t n) {
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

// 0:05, 1:30, 1:02:03.
std::string clocktime(uint64_t seconds) {
    // Minutes wrap at 60 because the hours carry the rest: 3723 seconds are h 1, m 62 % 60 = 2, s
    // 3, so 1:02:03. Under an hour the minutes are not padded: 65 seconds give 1:05.
    const uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0) return std::to_string(h) + ":" + twodigits(m) + ":" + twodigits(s);
    return std::to_string(m) + ":" + twodigits(s);
}

// Opacity in hundredths: 35 for the softest note, 100 for velocity 127 and above.
int opacity(int16_t velocity) {
    const int v = std::clamp<int>(velocity, 0, 127);
    // The division rounds down: velocity 64 gives 35 + 4160 / 127 = 35 + 32 = 67.
    return 35 + 65 * v / 127;
}

} // namespace

// The stream is kept twice: out_ does the writing, and file_ lets written() ask the stream for
// errors. The title is made fit for XML once, here, so head() can write it as it is.
RollSvg::RollSvg(FILE* out, const RollLayout& layout, const RollSurvey& survey,
                 const std::string& title)
    : out_(out), file_(out), layout_(layout), survey_(survey), title_(xmltext(title)) {}

// Writes pixels with at most two decimals and no trailing zeros: 12345 gives 123.45, 12340 gives
// 123.4, 1205 gives 12.05 and 12300 gives 123. Only integers are used, so neither rounding nor a
// locale's decimal sign can change the output.
void RollSvg::coordinate(Coord c) {
    // The sign is written first because the division would lose it for less than a pixel: -50 /
    // 100 is 0, yet the result must be -0.5.
    if (c < 0) {
        out_.put('-');
        c = -c;
    }
    out_.format("%ld", static_cast<long>(c / PX));
    const int hundredths = static_cast<int>(c % PX);
    if (hundredths == 0) return;
    out_.put('.');
    out_.put(static_cast<char>('0' + hundredths / 10));
    if (hundredths % 10) out_.put(static_cast<char>('0' + hundredths % 10));
}

// The content is written as given, so callers must pass text already escaped for XML. y is the
// base line; with a null anchor the attribute is left out and the text starts at x.
void RollSvg::text(Coord x, Coord y, const char* cls, const std::string& content,
                   const char* anchor) {
    out_.format("<text class=\"%s\" x=\"", cls);
    coordinate(x);
    out_.put("\" y=\"");
    coordinate(y);
    out_.put('"');
    if (anchor) out_.format(" text-anchor=\"%s\"", anchor);
    out_.put('>');
    out_.put(content.data(), content.size());
    out_.put("</text>\n");
}

void RollSvg::line(const char* cls, Coord x1, Coord y1, Coord x2, Coord y2, const char* stroke) {
    out_.format("<line class=\"%s\" x1=\"", cls);
    coordinate(x1);
    out_.put("\" y1=\"");
    coordinate(y1);
    out_.put("\" x2=\"");
    coordinate(x2);
    out_.put("\" y2=\"");
    coordinate(y2);
    out_.format("\" stroke=\"%s\"/>\n", stroke);
}

// Writes everything but the notes: backgrounds first, then the grid and the scales, then the
// frame, so that no band covers a line and the notes end up on top.
void RollSvg::head() {
    const Coord w = layout_.width(), h = layout_.height();
    out_.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    out_.put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"");
    coordinate(w);
    out_.put("\" height=\"");
    coordinate(h);
    // The view box equals the picture's size, so one unit in the file is one pixel and
    // coordinate() needs no further scaling.
    out_.put("\" viewBox=\"0 0 ");
    coordinate(w);
    out_.put(" ");
    coordinate(h);
    out_.put("\" font-family=\"sans-serif\" font-size=\"10\">\n");
    out_.put("<title>");
    out_.put(title_.data(), title_.size());
    out_.put("</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
    titleline();
    keyrows();
    drumlanes();
    beats();
    bars();
    meters();
    sequences();
    seconds();
    legend();
    out_.put("<rect class=\"frame\" x=\"");
    coordinate(RollLayout::LEFT);
    out_.put("\" y=\"");
    coordinate(layout_.top());
    out_.put("\" width=\"");
    coordinate(layout_.plotright() - RollLayout::LEFT);
    out_.put("\" height=\"");
    coordinate(layout_.plotbottom() - layout_.top());
    // The group stays open here for note(); without tail() the file is not well-formed XML.
    out_.put("\" fill=\"none\" stroke=\"#707070\"/>\n<g class=\"notes\">\n");
}

void RollSvg::titleline() {
    const std::vector<std::string>& lines = layout_.titlelines();
    for (size_t i = 0; i < lines.size(); ++i)
        text(RollLayout::MARGIN, layout_.titley(i), "title", xmlescaped(lines[i]));
}

// A shaded band across the plot, from top down by height: a black key's row, a drum lane.
void RollSvg::band(Coord top, Coord height, const char* fill) {
    const Coord left = RollLayout::LEFT;
    out_.put("<rect x=\"");
    coordinate(left);
    out_.put("\" y=\"");
    coordinate(top);
    out_.put("\" width=\"");
    coordinate(layout_.plotright() - left);
    out_.put("\" height=\"");
    coordinate(height);
    out_.put("\" fill=\"");
    out_.put(fill);
    out_.put("\"/>\n");
}

void RollSvg::keyrows() {
    if (!layout_.haskeys()) return;
    const Coord left = RollLayout::LEFT, right = layout_.plotright();
    for (int key = layout_.highkey(); key >= layout_.lowkey(); --key) {
        const Coord top = layout_.keytop(key);
        if (blackkey(key)) band(top, RollLayout::ROW, "#ececec");
        // The line runs along the bottom edge of each C, the border between two octaves, and
        // starts 4 pixels left of the plot as a tick towards the key's name.
        if (key % 12 == 0) {
            line("octave", left - 4 * PX, top + RollLayout::ROW, right, top + RollLayout::ROW,
                 "#a8a8a8");
            text(left - 6 * PX, top + RollLayout::ROW - PX, "keyname", keyname(key), "end");
        }
    }
    // Key 66 is near the middle of the layout's default rows, 60 to 71, where its top lies (71 -
    // 66) * 8 = 40 pixels below the plot's top.
    if (!survey_.hasnotes())
        text((left + right) / 2, layout_.keytop(66), "empty",
             xmlescaped(textfit::fitted("no notes", right - left)), "middle");
}

void RollSvg::drumlanes() {
    const std::vector<uint8_t>& drums = layout_.drums();
    if (drums.empty()) return;
    const Coord left = RollLayout::LEFT;
    // The caption stands in the gap between the key rows and the drums, so it is written only when
    // there are key rows above.
    if (layout_.haskeys())
        text(left - 6 * PX, layout_.drumstop() - 5 * PX, "caption", "Drums (channel 10)", "end");
    for (size_t lane = 0; lane < drums.size(); ++lane) {
        const Coord top = layout_.lanetop(lane);
        // Every other lane is shaded, beginning with lane 0 at the bottom.
        if (lane % 2 == 0) band(top, RollLayout::LANE, "#f1f1f1");
        text(left - 6 * PX, top + RollLayout::LANE - 3 * PX, "drumname",
             xmltext(drumname(drums[lane])), "end");
    }
}

// Faint lines at the beats, when every bar is drawn and the beats are wide enough apart.
void RollSvg::beats() {
    const BarMap& bars = survey_.bars();
    if (!bars.hasbars() || layout_.barstride() != 1) return;
    const uint32_t from = layout_.from(), to = layout_.to();
    const Coord room = layout_.plotright() - RollLayout::LEFT;
    for (uint32_t bar = layout_.firstbar(); bar <= layout_.lastbar(); ++bar) {
        const BarMap::Run& run = bars.runofbar(bar);
        const uint32_t beats = static_cast<uint32_t>(run.numerator);
        // Rounded down to whole ticks, which is enough for the width test below; the lines
        // themselves are placed from the whole bar's length.
        const uint64_t beat = run.length / beats;
        // The beat's width in the plot, so to must be greater than from. In a plot 1054 pixels
        // wide, beats of 480 ticks over 61440 ticks are 480 * 105400 / 61440 = 823 hundredths
        // apart and are drawn; over 63360 ticks they are 798 apart, under the 8 pixels, and are
        // left out.
        if (beats < 2 || Coord(beat) * room / (to - from) < MINBEATGAP) continue;
        const uint32_t start = bars.barstart(bar), next = bars.barstart(bar + 1);
        for (uint32_t i = 1; i < beats; ++i) {
            // Each beat is reckoned from the bar's start so that rounding does not add up: with 7
            // beats in 100 ticks, i = 6 gives 85, where six steps of 14 would give 84. The product
            // is 64 bits wide so that it cannot overflow.
            const uint64_t t = start + uint64_t{run.length} * i / beats;
            // Beats stop at the next bar's start, which may come before the run's full length, and
            // beats on the plot's edges are skipped.
            if (t >= next || t >= to) break;
            if (t <= from) continue;
            const Coord x = layout_.x(static_cast<uint32_t>(t));
            line("beat", x, layout_.top(), x, layout_.plotbottom(), "#e2e2e2");
        }
    }
}

void RollSvg::bars() {
    const BarMap& bars = survey_.bars();
    if (!bars.hasbars()) return;
    text(RollLayout::LEFT - 6 * PX, layout_.bary(), "caption", "bar", "end");
    const uint32_t stride = layout_.barstride(), labels = layout_.labelstride();
    // The first bar drawn need not carry a line: with first 6 and stride 4 the loop starts at 6 +
    // (4 - 1) = 9, which is 1 + 2 * 4. The outer remainder keeps 5 at 5 instead of moving it on to
    // 9.
    const uint32_t first = layout_.firstbar();
    // Bars 1, 1 + stride, ... from the first drawn one, to the line that closes the last.
    uint64_t bar = first + (stride - (first - 1) % stride) % stride;
    // The counter is 64 bits wide so that neither the last bar plus one nor the step can wrap
    // round.
    for (; bar <= uint64_t{layout_.lastbar()} + 1; bar += stride) {
        const uint32_t tick = bars.barstart(static_cast<uint32_t>(bar));
        // A line exactly at to() is still drawn, as it closes the last bar.
        if (tick == NEVER || tick > layout_.to()) break;
        if (tick < layout_.from()) continue;
        const Coord x = layout_.x(tick);
        const bool numbered = (bar - 1) % labels == 0;
        out_.format("<line class=\"bar\" data-bar=\"%lu\" data-tick=\"%lu\" x1=\"",
                    static_cast<unsigned long>(bar), static_cast<unsigned long>(tick));
        coordinate(x);
        out_.put("\" y1=\"");
        coordinate(layout_.top());
        out_.put("\" x2=\"");
        coordinate(x);
        out_.put("\" y2=\"");
        coordinate(layout_.plotbottom());
        out_.format("\" stroke=\"%s\"/>\n", numbered ? "#808080" : "#bcbcbc");
        // The closing line belongs to the bar after the last one drawn, so it gets no number.
        if (numbered && bar <= layout_.lastbar())
            text(x + 2 * PX, layout_.bary(), "barnumber", std::to_string(bar));
    }
}

// The meter at the first bar drawn and wherever it changes, unless too close to the last one.
void RollSvg::meters() {
    const BarMap& bars = survey_.bars();
    if (!bars.hasbars()) return;
    text(RollLayout::LEFT - 6 * PX, layout_.metery(), "caption", "meter", "end");
    // Half the lowest value lies far enough left for the first meter to pass the gap test, while x
    // - last still cannot overflow.
    Coord last = std::numeric_limits<Coord>::min() / 2;
    for (const BarMap::Run& run : bars.runs()) {
        // The run already in force when the plot begins may start before it; x() holds its tick to
        // the range, so its meter stands at the left edge.
        const bool inforce = run.firstbar <= layout_.firstbar() &&
                             bars.runofbar(layout_.firstbar()).tick == run.tick;
        const bool changes = run.firstbar > layout_.firstbar() && run.firstbar <= layout_.lastbar();
        if (!inforce && !changes) continue;
        const Coord x = layout_.x(run.tick);
        // The distance is measured from the last meter written, not the last one skipped: at 200,
        // 220 and 230 pixels, the second is left out and the third written.
        if (x - last < MINMETERGAP) continue;
        last = x;
        text(x + 2 * PX, layout_.metery(), "meter",
             std::to_string(run.numerator) + "/" + std::to_string(run.denominator));
    }
}

void RollSvg::seconds() {
    const tobrin::TempoMap& tempo = survey_.tempomap();
    if (tempo.units() == 0) return;
    const Coord y = layout_.scaley();
    text(RollLayout::LEFT - 16 * PX, y + 16 * PX, "caption", "time", "end");
    const uint64_t step = layout_.secondstep();
    // Rounds up to the first whole second not before from(): 2300000 microseconds give 3.
    const uint64_t begin = (tempo.micros(layout_.from()) + MICROS - 1) / MICROS;
    // Rounds up again to a multiple of the step, so marks fall on round times wherever the plot
    // begins: with step 5, second 3 moves to 5 and 5 stays. The loop ends only through the breaks
    // inside it.
    for (uint64_t s = (begin + step - 1) / step * step;; s += step) {
        // Beyond this the product with MICROS would overflow 64 bits and wrap to an early time.
        if (s > std::numeric_limits<uint64_t>::max() / MICROS) break;
        const uint32_t tick = tempo.tickat(s * MICROS);
        if (tick == NEVER || tick > layout_.to()) break;
        const Coord x = layout_.x(tick);
        out_.format("<line class=\"second\" data-seconds=\"%lu\" data-tick=\"%lu\" x1=\"",
                    static_cast<unsigned long>(s), static_cast<unsigned long>(tick));
        coordinate(x);
        out_.put("\" y1=\"");
        coordinate(y);
        out_.put("\" x2=\"");
        coordinate(x);
        out_.put("\" y2=\"");
        coordinate(y + 5 * PX);
        out_.put("\" stroke=\"#505050\"/>\n");
        text(x, y + 16 * PX, "seconds", clocktime(s), "middle");
    }
}

void RollSvg::legend() {
    const Coord left = layout_.legendleft();
    for (const RollLayout::LegendEntry& entry : layout_.legend()) {
        Coord y = entry.y, x = left;
        // The explanation has channel -1: it gets no swatch, is not shifted right, and must not
        // index COLOURS. The attribute counts channels from 1, the colours from 0.
        if (entry.channel >= 0) {
            out_.format("<rect class=\"swatch\" data-channel=\"%d\" x=\"", entry.channel + 1);
            coordinate(left);
            out_.put("\" y=\"");
            coordinate(y - 9 * PX);
            out_.format("\" width=\"10\" height=\"10\" fill=\"%s\"/>\n", COLOURS[entry.channel]);
            x += RollLayout::SWATCH;
        }
        for (const std::string& line : entry.lines) {
            text(x, y, "legend", xmlescaped(line));
            y += RollLayout::LEGENDLINE;
        }
    }
}

// Where each sequence of a format 2 file after the first begins: a line across the plot and,
// where they stand apart, the track's number.
void RollSvg::sequences() {
    const std::vector<uint32_t>& starts = survey_.sequences();
    Coord lastline = std::numeric_limits<Coord>::min() / 2, lastlabel = lastline;
    // Starts at 1 because the first sequence begins at tick 0 and needs no divider. For other
    // formats the list is empty and nothing is drawn.
    for (size_t i = 1; i < starts.size(); ++i) {
        const uint32_t tick = starts[i];
        if (tick <= layout_.from() || tick > layout_.to()) continue;
        const Coord x = layout_.x(tick);
        // A sequence closer than 6 pixels to the last line drawn gets neither line nor label.
        if (x - lastline < MINSEQUENCEGAP) continue;
        lastline = x;
        out_.format("<line class=\"sequence\" data-track=\"%lu\" data-tick=\"%lu\" x1=\"",
                    static_cast<unsigned long>(i + 1), static_cast<unsigned long>(tick));
        coordinate(x);
        out_.put("\" y1=\"");
        coordinate(layout_.top());
        out_.put("\" x2=\"");
        coordinate(x);
        out_.put("\" y2=\"");
        coordinate(layout_.plotbottom());
        out_.put("\" stroke=\"#303030\" stroke-width=\"1.5\"/>\n");
        const std::string label = "track " + std::to_string(i + 1);
        // The line is already written, so only the label is dropped when it would come too near
        // the last label or run past the plot's right edge. lastlabel moves only for labels
        // written.
        if (x - lastlabel < textfit::width(label) + 4 * PX ||
            x + textfit::width(label) > layout_.plotright())
            continue;
        lastlabel = x;
        text(x + 2 * PX, layout_.top() + 10 * PX, "sequence", label);
    }
}

// The box is cut to the ticks drawn, since x() holds both ends to that range, but data-start and
// data-end keep the note's real ticks.
void RollSvg::note(const tobrin::Note& n, uint32_t track) {
    if (!layout_.visible(n)) return;
    const Coord x1 = layout_.x(n.start);
    // Keeps very short notes in sight: ends at 50000 and 50020 would be a fifth of a pixel apart,
    // so x2 becomes 50100.
    const Coord x2 = std::max(layout_.x(n.end), x1 + PX); // a pixel at least
    out_.format("<rect class=\"note\" data-channel=\"%d\" data-key=\"%d\" data-velocity=\"%d\" "
                "data-start=\"%lu\" data-end=\"%lu\" data-track=\"%lu\"",
                n.channel.number(), n.key, n.velocity, static_cast<unsigned long>(n.start),
                static_cast<unsigned long>(n.end), static_cast<unsigned long>(track));
    if (n.open) out_.put(" data-open=\"1\"");
    out_.put(" x=\"");
    coordinate(x1);
    out_.put("\" y=\"");
    coordinate(layout_.notetop(n));
    out_.put("\" width=\"");
    coordinate(x2 - x1);
    out_.put("\" height=\"");
    coordinate(layout_.noteheight(n));
    const int alpha = opacity(n.velocity);
    out_.format("\" fill=\"%s\" fill-opacity=\"", COLOURS[n.channel.index()]);
    // Opacity is never below 35, so the first decimal is never 0; 67 is written 0.67, 70 as 0.7
    // and 100 as 1.
    if (alpha >= 100) {
        out_.put('1');
    } else {
        out_.put("0.");
        out_.put(static_cast<char>('0' + alpha / 10));
        if (alpha % 10) out_.put(static_cast<char>('0' + alpha % 10));
    }
    out_.put('"');
    if (n.open) out_.put(" stroke=\"#000000\" stroke-dasharray=\"3 2\"");
    out_.put("/>\n");
}

void RollSvg::tail() {
    out_.put("</g>\n</svg>\n");
}

// To be called after tail(). Flushing first brings out errors in what was still held back; the
// stream's error flag stays set, so a write that failed earlier also gives false here.
bool RollSvg::written() {
    out_.flush();
    return std::ferror(file_) == 0;
}
