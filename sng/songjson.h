// sngdump --json: the facts of an SNG file's ten songs (songfacts.h) as one JSON document, for
// scripts and the web page.
//
//   {"file": NAME, "songs": [{"song": N, "name": TEXT, "namebytes": [BYTES], "tempo": BPM,
//     "meter": {"numerator": N, "denominator": D} or null, "empty": BOOL,
//     "tracks": [{"track": T, "channel": 1-16 or null, "channelbyte": B,
//                 "bank": {"msb": M, "lsb": L}, "program": P, "programname": TEXT or null,
//                 "size": BYTES, "cut": BOOL, "patterns": [P...]}, ...]}, ...]}
//
// Texts are JSON strings: control characters as \u00XX escapes. A song's name is the
// sequencer's text up to the first zero byte of its field, whose bytes 80h to FFh are no
// characters: each becomes U+FFFD in "name". "namebytes" are the ten bytes of the field as
// stored, the zero byte and whatever follows it included. The file name keeps its well-formed
// UTF-8 characters; any other byte becomes U+FFFD. The document ends with a newline.
#ifndef SONGJSON_H
#define SONGJSON_H

#include "songfacts.h"

#include <string>
#include <vector>

std::string songjson(const std::string& file, const std::vector<SongFacts>& songs);

#endif
