// General MIDI names for listings. A generated text (a note name, a number, "drum N") lives in a
// buffer of its function and is overwritten by the function's next call.
#ifndef TOBRIN_MIDINAMES_H
#define TOBRIN_MIDINAMES_H

#include <cstdint>

// The pitch class in lower case with # for sharps, then the octave: 60 is c4, 0 is c-1.
const char* notename(uint8_t note);
// The General MIDI percussion sound of notes 35 to 87; "drum N" for any other note.
const char* drumname(uint8_t note);
// The abbreviated General MIDI instrument of programs 0 to 127; on channel 9 (counted from 0)
// the drum kit. Any other program gives its number.
const char* programname(int16_t program, int16_t channel);

#endif
