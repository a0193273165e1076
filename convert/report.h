// What varnel reports while it works: the song and the input position after the address table
// on the error stream, the non-empty tracks and each event it does not recognise on standard
// output (or on the error stream, when standard output is the MIDI file), and a warning for a
// pattern call nested too deeply.
#ifndef REPORT_H
#define REPORT_H

#include "sng.h"

#include <cstdint>
#include <cstdio>

// Where the lines meant for standard output go: stdout, or stderr when stdout is the output.
void reportlinesto(FILE* stream);

// While silent, none of the lines below is printed (varnel --all without -v). Off at start.
void silencereport(bool silence);

// "extracting song N 'NAME'", the name up to its first zero byte, ten characters at most.
void reportsong(int16_t songno, const SngParam& param);
// "pos: 00000E86": the input position after the address table.
void reportposition(int32_t position);
// "track N: ofs=XXXXX size=N" for each of tracks 0 to 16 of song songno whose size is not zero.
void reporttracks(const SngAddressTable& adr, int16_t songno);
// The four bytes of an event of no known kind, in hexadecimal.
void reportunknownevent(const uint8_t* event);
// "warning: pattern N nested too deeply".
void reportnesting(int16_t pattern);

#endif
