// varnel --all [-v] [-j N] [--max-size MIB] FILE.sng... DIR: every song that holds data, of
// every file named, converted into folder DIR, one MIDI file per song named by songname.h's
// rule.
//
// Each song is converted by the single-song form (convertsonginput, varnel.h) in a child process
// of its own, exactly as `varnel -song N FILE.sng DIR/NAME.mid` converts it: the same bytes, the
// same safe output, and a failed check that ends only that child. The child first opens its
// input as the look at the inputs did, a regular file only and without waiting, and refuses an
// output that would replace any input of the run. The children's error streams
// are gathered, and one line per song is printed in the order of the files and songs, whatever
// order the children end in; so a run with -j N prints what a run with -j 1 prints.
#ifndef ALLSONGS_H
#define ALLSONGS_H

// Whether the arguments are those of this form: the first one is --all.
bool isallsongsform(int argc, char** argv);

// The whole form, arguments as main receives them; the exit status: 0 every song converted,
// 1 a file or song failed, 2 bad arguments.
int allsongsmain(int argc, char** argv);

// The form's help text (varnel --all --help).
extern const char ALLSONGSHELP[];

#endif
