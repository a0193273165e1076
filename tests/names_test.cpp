// General MIDI names: note names, percussion sounds, instruments and drum kits.
#include "tobrin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

TEST(NoteName, PitchClassAndOctave) {
    // The octave is note / 12 - 1, which makes 60 c4 and 0 c-1. Numbers above the MIDI range are
    // named by the same rule: 255 is 21 * 12 + 3, so d#20.
    const std::pair<uint8_t, const char*> cases[] = {
        {60, "c4"},  {61, "c#4"}, {62, "d4"},  {63, "d#4"}, {64, "e4"},    {65, "f4"},
        {66, "f#4"}, {67, "g4"},  {68, "g#4"}, {69, "a4"},  {70, "a#4"},   {71, "b4"},
        {0, "c-1"},  {11, "b-1"}, {12, "c0"},  {127, "g9"}, {255, "d#20"},
    };
    for (const auto& [note, name] : cases) EXPECT_STREQ(notename(note), name) << int(note);
}

TEST(NoteName, EachCallOverwritesTheLastText) {
    const char* first = notename(60);
    // Copied before the second call, because first and second point to the same buffer. A caller
    // that needs two names at once has to do the same.
    const std::string kept = first;
    const char* second = notename(61);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "c#4");
    EXPECT_EQ(kept, "c4");
}

TEST(DrumName, PercussionNotesAndTheFallback) {
    // 34 and 88 lie just outside the named sounds, 35 to 87, and fall back to the number.
    const std::pair<uint8_t, const char*> cases[] = {
        {35, "Acoustic Bass Drum"},
        {36, "Bass Drum 1"},
        {37, "Side Stick"},
        {42, "Closed High-Hat"},
        {44, "Pedal High Hat"},
        {46, "Open High Hat"},
        {56, "Cowbell"},
        {69, "Cabasa"},
        {82, "Cabasa"},
        {83, "JingleBell"},
        {86, "Side Stick"},
        {87, "Taiko Low"},
        {34, "drum 34"},
        {88, "drum 88"},
        {0, "drum 0"},
        {255, "drum 255"},
    };
    for (const auto& [note, name] : cases) EXPECT_STREQ(drumname(note), name) << int(note);
}

TEST(ProgramName, InstrumentsAndDrumKits) {
    struct Case {
        int16_t program;
        // Counted from 0, so the drum channel is 9. Program 24 is kit Dr7 there and NylonGtr on 8
        // and 10. A program without a name, such as 1 on channel 9 or 128 on channel 0, gives its
        // number as text.
        int16_t channel;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, "GrandPno"},   {7, 1, "Clavi."}, {40, 2, "Violin"},   {87, 3, "Bass&Ld"},
        {127, 15, "Gunshot"}, {128, 0, "128"},  {-1, 0, "-1"},       {-32768, 4, "-32768"},
        {0, 9, "Dr1"},        {16, 9, "Dr2"},   {24, 9, "Dr7"},      {25, 9, "Dr3"},
        {32, 9, "Dr4"},       {40, 9, "Dr5"},   {48, 9, "Dr8"},      {64, 9, "Dr6"},
        {1, 9, "1"},          {127, 9, "127"},  {24, 8, "NylonGtr"}, {24, 10, "NylonGtr"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(programname(c.program, c.channel), c.name)
            << c.program << " on channel " << c.channel;
}

TEST(ProgramName, EveryInstrumentHasAShortDistinctName) {
    std::string previous;
    for (int16_t program = 0; program < 128; ++program) {
        const std::string name = programname(program, 0);
        EXPECT_FALSE(name.empty());
        EXPECT_LE(name.size(), 8u) << program;
        // Compared with the name just before it, which catches a table entry repeated in a row.
        EXPECT_NE(name, previous) << program;
        EXPECT_NE(name, std::to_string(program)) << program;
        previous = name;
    }
}

// The generated texts against the formats they stand for, for every note and every program on
// every channel.
TEST(Names, GeneratedTextsAreWhatTheirFormatsGive) {
    const char* const pitchclasses[12] = {"c",  "c#", "d",  "d#", "e",  "f",
                                          "f#", "g",  "g#", "a",  "a#", "b"};
    char expected[32];
    // An int, because a uint8_t counter would wrap from 255 to 0 and the loop would never end. The
    // same holds for int16_t in the loop over the programs.
    for (int note = 0; note < 256; ++note) {
        const uint8_t n = static_cast<uint8_t>(note);
        std::snprintf(expected, sizeof expected, "%s%d", pitchclasses[note % 12], note / 12 - 1);
        EXPECT_STREQ(notename(n), expected) << note;
        if (note < 35 || note > 87) {
            std::snprintf(expected, sizeof expected, "drum %d", note);
            EXPECT_STREQ(drumname(n), expected) << note;
        }
    }
    // Kept as text so that they compare directly with expected, which holds the program as
    // printed.
    const std::string kits[] = {"0", "16", "24", "25", "32", "40", "48", "64"};
    for (int program = INT16_MIN; program <= INT16_MAX; ++program) {
        std::snprintf(expected, sizeof expected, "%d", program);
        const bool kit = std::find(std::begin(kits), std::end(kits), expected) != std::end(kits);
        // The eight kits are skipped here; their names are checked in InstrumentsAndDrumKits. Each
        // other value of int16_t, negative ones included, must give its plain number on channel 9.
        if (!kit) {
            EXPECT_STREQ(programname(static_cast<int16_t>(program), 9), expected) << program;
        }
        if (program < 0 || program > 127) {
            EXPECT_STREQ(programname(static_cast<int16_t>(program), 0), expected) << program;
        }
    }
}

} // namespace
