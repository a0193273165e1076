// General MIDI names for listings: note names with octave, percussion sounds and abbreviated
// instrument names (drum kits on the percussion channel).
#include "tobrin.h"

#include <cstdint>

namespace {

// Turns note, percussion and program numbers into short display strings. Each of the three public
// functions either returns an entry of a constant table or has withnumber build the text in a
// static buffer of its own. Table names stay valid for the whole run, while a built text lasts
// only until the next call of the same function that builds one, so a caller that keeps it must
// copy it first.
constexpr int16_t PERCUSSIONCHANNEL = 9;
// These two bounds size drumnames and guard its index, so they must change together with the
// table: 87 - 35 + 1 gives 53 entries. With too few names the last entries would be null pointers;
// with too many it would not compile.
constexpr uint8_t FIRSTDRUM = 35;
constexpr uint8_t LASTDRUM = 87;

const char* const pitchclasses[12] = {"c",  "c#", "d",  "d#", "e",  "f",
                                      "f#", "g",  "g#", "a",  "a#", "b"};

const char* const programnames[128] = {
    "GrandPno", "BritePno", "El.Grand", "HnkyTonk", "ElPiano1", "ElPiano2", "Harpsich", "Clavi.",
    "Celesta",  "Glocken",  "MusicBox", "Vibes",    "Marimba",  "Xylophon", "TubulBel", "Dulcimer",
    "DrawOrgn", "PercOrgn", "RockOrgn", "ChrcOrgn", "ReedOrgn", "Acordion", "Harmnica", "TangoAcd",
    "NylonGtr", "SteelGtr", "JazzGtr",  "CleanGtr", "MuteGtr",  "Ovrdrive", "Distortd", "Harmnics",
    "WoodBass", "FngrBass", "PickBass", "Fretless", "SlapBas1", "SlapBas2", "SynBass1", "SynBass2",
    "Violin",   "Viola",    "Cello",    "Contra",   "TremStrg", "Pizzicto", "Harp",     "Timpani",
    "Ensmble1", "Ensmble2", "SynStrg1", "SynStrg2", "AahChoir", "OohChoir", "SynChoir", "OrchHit",
    "Trumpet",  "Trombone", "Tuba",     "MuteTrum", "FrenchHr", "BrasSect", "SynBras1", "SynBras2",
    "SprnoSax", "AltoSax",  "TenorSax", "BariSax",  "Oboe",     "EnglHorn", "Bassoon",  "Clarinet",
    "Piccolo",  "Flute",    "Recorder", "PanFlute", "Bottle",   "Shakhchi", "Whistle",  "Ocarina",
    "SquareLd", "SawLd",    "CaliopLd", "ChiffLd",  "CharanLd", "VoiceLd",  "FifthLd",  "Bass&Ld",
    "NewAgePd", "WarmPd",   "PolySyPd", "ChoirPd",  "BowedPd",  "MetalPd",  "HaloPd",   "SweepPd",
    "Rain",     "SoundTrk", "Crystal",  "Atmosphr", "Bright",   "Goblin",   "Echoes",   "SciFi",
    "Sitar",    "Banjo",    "Shamisen", "Koto",     "Kalimba",  "Bagpipe",  "Fiddle",   "Shanai",
    "TnklBell", "Agogo",    "StlDrum",  "WoodBlok", "TaikoDrm", "MelodTom", "SynthTom", "RevCymbl",
    "FretNoiz", "BrthNoiz", "Seashore", "Tweet",    "Telphone", "Helicptr", "Applause", "Gunshot",
};

// Percussion sounds of notes 35 to 87, in note order.
const char* const drumnames[LASTDRUM - FIRSTDRUM + 1] = {
    "Acoustic Bass Drum",
    "Bass Drum 1",
    "Side Stick",
    "Acoustic Snare",
    "Hand Clap",
    "Electric Snare",
    "Low Floor Tom",
    "Closed High-Hat",
    "High Floor Tom",
    "Pedal High Hat",
    "Low Tom",
    "Open High Hat",
    "Low-Mid Tom",
    "High-Mid Tom",
    "Crash Cymbal 1",
    "High Tom",
    "Ride Cymbal 1",
    "Chinese Cymbal",
    "Ride Bell",
    "Tambourine",
    "Splash Cymbal",
    "Cowbell",
    "Crash Cymbal 2",
    "Vibraslap",
    "Ride Cymbal 2",
    "High Bongo",
    "Low Bongo",
    "Mute High Conga",
    "Open High Conga",
    "Low Conga",
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Cabasa",
    "Maracas",
    "Short Whistle",
    "Long Whistle",
    "Short Guiro",
    "Long Guiro",
    "Claves",
    "High Wood Block",
    "Low Wood Block",
    "Mute Cuica",
    "Open Cuica",
    "Mute Triangle",
    "Open Triangle",
    "Cabasa",
    "JingleBell",
    "Bell Tree",
    "Castanet",
    "Side Stick",
    "Taiko Low",
};

struct DrumKit {
    int16_t program;
    const char* name;
};

// Programs not listed here have no kit name; programname then gives their number.
const DrumKit drumkits[] = {{0, "Dr1"},  {16, "Dr2"}, {24, "Dr7"}, {25, "Dr3"},
                            {32, "Dr4"}, {40, "Dr5"}, {48, "Dr8"}, {64, "Dr6"}};

// A number as "%d" writes it, at out; gives the end. The generated texts are made here, not by
// snprintf, whose general machinery costs many times more than these few digits.
char* decimal(char* out, int value) {
    unsigned magnitude = static_cast<unsigned>(value);
    if (value < 0) {
        *out++ = '-';
        // Negating in unsigned arithmetic keeps the lowest int well defined, where -value would
        // overflow.
        magnitude = 0u - magnitude;
    }
    // Ten digits hold the largest 32-bit magnitude, 4294967295.
    char digits[10];
    int n = 0;
    // The digits come out lowest first and are copied back in reverse; testing at the end lets 0
    // still give one digit.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0) *out++ = digits[--n];
    // No closing zero is written here; withnumber puts it at the returned end.
    return out;
}

// text, then the number, then the closing zero, at out.
void withnumber(char* out, const char* text, int value) {
    while (*text) *out++ = *text++;
    *decimal(out, value) = '\0';
}

} // namespace

const char* notename(uint8_t note) {
    static char text[8];
    // Octaves start at -1: note 0 gives "c-1", note 60 gives 60 / 12 - 1 = 4, so "c4", and note
    // 127 gives "g9".
    withnumber(text, pitchclasses[note % 12], note / 12 - 1);
    return text;
}

const char* drumname(uint8_t note) {
    static char text[16];
    if (note >= FIRSTDRUM && note <= LASTDRUM) return drumnames[note - FIRSTDRUM];
    // The longest text, "drum 255", takes 9 of the 16 bytes with its closing zero.
    withnumber(text, "drum ", note);
    return text;
}

const char* programname(int16_t program, int16_t channel) {
    static char text[8];
    // Channels count from 0 here, and any channel value other than 9 uses the instrument names.
    if (channel == PERCUSSIONCHANNEL) {
        for (const DrumKit& kit : drumkits)
            if (kit.program == program) return kit.name;
    } else if (program >= 0 && program <= 127) {
        return programnames[program];
    }
    // Reached by a kit program without a name or a program outside 0 to 127. The longest number,
    // "-32768", needs 7 of the 8 bytes.
    withnumber(text, "", program);
    return text;
}
