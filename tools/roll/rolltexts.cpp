// The title's and the legend's pieces, from the survey's facts.
#include "rolltexts.h"

#include "counted.h"
#include "tobrin.h"
#include "xmltext.h"

namespace {

const std::string DASH = " \xe2\x80\x94 ";
const std::string OPENQUOTE = "\xe2\x80\x9c", CLOSEQUOTE = "\xe2\x80\x9d";

std::string programs(const ChannelUse& use, int channel) {
    if (use.programs.empty())
        return std::string(programname(0, static_cast<int16_t>(channel))) + " (no program change)";
    std::string text;
    for (int16_t p : use.programs) {
        if (!text.empty()) text += ", ";
        text += programname(p, static_cast<int16_t>(channel));
    }
    return text;
}

// "track 2 “Piano” and 1 more", the name cut so that the piece fits the room.
std::string players(const ChannelUse& use, textfit::Width room) {
    const std::string track = "track " + std::to_string(use.firsttrack);
    // The count includes the track named first, so 3 tracks give " and 2 more".
    const std::string more =
        use.tracks > 1 ? " and " + std::to_string(use.tracks - 1) + " more" : "";
    if (use.trackname.empty()) return track + more;
    // The frame is the piece with nothing between the quotes; the name gets what its width leaves
    // of the room. A room narrower than the frame makes that negative, and fitted then returns the
    // ellipsis alone.
    const std::string frame = track + " " + OPENQUOTE + CLOSEQUOTE + more;
    // displaytext comes first because fitted measures and cuts between characters of well-formed
    // UTF-8.
    const std::string name =
        textfit::fitted(displaytext(use.trackname), room - textfit::width(frame));
    return track + " " + OPENQUOTE + name + CLOSEQUOTE + more;
}

} // namespace

std::vector<textfit::Piece> titlepieces(const RollSurvey& survey, const std::string& name,
                                        uint32_t firstbar, uint32_t lastbar, textfit::Width room) {
    // The name opens the first line, so its separator is empty. After an empty name wrapped still
    // has an empty line, and the format piece starts without its dash.
    std::vector<textfit::Piece> pieces = {
        {textfit::fitted(displaytext(name), room), ""},
        {"format " + std::to_string(survey.format_), DASH},
        {counted(static_cast<uint16_t>(survey.ntracks_), "track", "tracks"), ", "}};
    const int16_t division = survey.unitsperbeat_;
    if (division >= 0) {
        pieces.push_back({std::to_string(division) + " ticks per quarter note", ", "});
    } else {
        // A negative division holds the negated frames per second in its high byte and the ticks
        // per frame in its low byte. Read as unsigned, -6360 is E728h: 256 - E7h gives 25 frames,
        // 28h gives 40 ticks.
        const uint16_t word = static_cast<uint16_t>(division);
        pieces.push_back({counted(256 - (word >> 8), "frame", "frames") + " per second", ", "});
        pieces.push_back({counted(word & 0xFF, "tick", "ticks") + " per frame", ", "});
    }
    if (survey.bars().hasbars())
        pieces.push_back(
            {"bars " + std::to_string(firstbar) + " to " + std::to_string(lastbar), ", "});
    return pieces;
}

std::vector<textfit::Piece> legendpieces(const RollSurvey& survey, int channel,
                                         textfit::Width room) {
    const ChannelUse& use = survey.channel(channel);
    // Channels count from 0 in the survey and from 1 in the legend. The programs are not cut to
    // the room here; wrapped does that when they are wider than a line.
    return {{"Channel " + std::to_string(channel + 1), ""},
            {players(use, room), DASH},
            {programs(use, channel), DASH},
            {counted(use.notes, "note", "notes"), DASH}};
}

std::vector<textfit::Piece> explanationpieces(const RollSurvey& survey) {
    const bool sequences = survey.format_ == 2;
    std::vector<textfit::Piece> pieces = {{"Opacity follows velocity.", ""}};
    // With no open notes the piece about dashed outlines is left out.
    if (const uint32_t open = survey.opennotes())
        pieces.push_back({std::string("Dashed outline: still sounding at the end of ") +
                              (sequences ? "its sequence" : "the file") + " (" +
                              counted(open, "note", "notes") + ").",
                          " "});
    if (sequences)
        pieces.push_back(
            {"Format 2: the tracks are sequences of their own, drawn one after another.", " "});
    return pieces;
}
