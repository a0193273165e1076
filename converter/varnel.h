// varnel: converts one song of a Korg SNG file into a Standard MIDI File.
#ifndef VARNEL_H
#define VARNEL_H

#include "check.h"

// The module name that the converter's diagnostics carry.
#define VARNEL_MODULE "VARNEL"
#define VARNEL_CHECK(cond, text) TOBRIN_CHECK_IN(VARNEL_MODULE, cond, text)

// The whole program: arguments as main receives them; returns the exit status.
int varnelmain(int argc, char** argv);

#endif
