// The command-line tools as callable entries, as varnelmain is the converter's: arguments as
// main receives them, the exit status as the result. Each entry does all that its program does,
// and what it printed on standard output is flushed before it returns, so that the caller (the
// program's own main, a fuzz target, a test) sees it at once.
#ifndef TOOLENTRIES_H
#define TOOLENTRIES_H

int mididumpmain(int argc, char** argv);
int sngdumpmain(int argc, char** argv);
int midicopymain(int argc, char** argv);
int midimergemain(int argc, char** argv);
int midirollmain(int argc, char** argv);

#endif
