// System exclusive messages: the four stored reset messages and the functions that measure a
// message and recognise one against a stored pattern. The reader recognises the reset messages
// with sysexmatch (midireader.h); the writer writes them (midiwriter.h).
//
// A message is stored as the bytes after F0 up to and including its closing F7, as it follows F0
// and its length in a track.
#ifndef TOBRIN_MIDISYSEX_H
#define TOBRIN_MIDISYSEX_H

#include <cstdint>
#include <cstdio>

extern const uint8_t sysexgmon[];    // General MIDI System On: 7E 7F 09 01 F7
extern const uint8_t sysexgsreset[]; // GS Reset: 41 10 42 12 40 00 7F 00 41 F7
extern const uint8_t sysexgsexit[];  // GS mode set 7F: 41 10 42 12 40 00 7F 7F 42 F7
extern const uint8_t sysexxgon[];    // XG System On: 43 10 4C 00 00 7E 00 F7

// The length of a message in bytes, through its first F7. The count covers the bytes given, a
// leading F0 (which is skipped) included; 0 means no limit. A message without F7 within the count
// is as long as the count allows.
int16_t sysexlength(int16_t count, const uint8_t* data);
// The same for a message in another stream, at pos, of at most count bytes after a leading F0;
// the stream's position is kept.
int32_t filesysexlength(FILE* stream, int32_t pos, int32_t count);
// 1 when the data (a message as stored in a file, after F0) is the pattern's message, else 0: it
// equals the pattern through the pattern's F7 and ends there, where a device number of 10h to 1Fh
// in the pattern's second byte matches any in that range. Data that ends early while agreeing
// with the pattern, or data of length 0, also gives 1.
int sysexmatch(const uint8_t* pattern, const uint8_t* data, uint16_t length);

#endif
