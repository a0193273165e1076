// varnel: converts one song of a Korg SNG file into a Standard MIDI File.
#ifndef VARNEL_H
#define VARNEL_H

// The whole program: arguments as main receives them; returns the exit status, with what it
// printed on standard output flushed. It ends the process only at a failed check (unless a
// check handler throws back to the caller): --help and --version return 0.
int varnelmain(int argc, char** argv);

#endif
