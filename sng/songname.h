// The names of the MIDI files that varnel --all writes (and the web page offers for download):
// STEM-N-NAME.mid, from the input's file name, the song number and the song's name.
//
// STEM is the input's file name without its folders and without its last extension
// (demo.sng -> demo, a.b.SNG -> a.b), N the song number 0 to 9, NAME the song's name (its bytes
// up to the first zero byte, ten at most). In STEM and NAME every byte outside A-Z, a-z, 0-9, '-'
// and '_' becomes '_', so that a name never holds a path separator, never starts with a dot and
// is never empty: an empty STEM becomes "song", and an empty NAME is left out with its dash
// (demo-3.mid). Example: demo.sng, song 0, "DEMO SONG" -> demo-0-DEMO_SONG.mid.
#ifndef SONGNAME_H
#define SONGNAME_H

#include <set>
#include <string>

std::string songfilename(const std::string& inputpath, int songno, const std::string& songname);

// Hands out the names of one run (one output folder, one archive): a name given before gets
// -2, -3, ... before its .mid, the first suffix that is still free.
class UniqueNames {
  public:
    std::string give(const std::string& name);

  private:
    std::set<std::string> given_;
};

#endif
