// Runs the built varnel on a composed SNG file in a scratch folder and collects what it did:
// status, both streams, and the MIDI file it left (if any), decoded.
#ifndef VARNELRUN_H
#define VARNELRUN_H

#include "smfevents.h"
#include "sngcomposer.h"
#include "testutil.h"

#include <memory>
#include <string>
#include <vector>

namespace varnelrun {

struct Conversion {
    testutil::RunResult result;
    bool written = false;            // an output file exists after the run
    testutil::Bytes mid;             // its bytes
    std::vector<std::string> folder; // every file left in the scratch folder
    smfevents::Smf smf;              // decoded when written and well-formed
};

// Converts the file as song.sng to song.mid with the options before the names.
Conversion convert(const testutil::Bytes& sng, const std::vector<std::string>& options = {});
Conversion convert(const sngcomposer::SngComposer& sng,
                   const std::vector<std::string>& options = {});

// The diagnostic of a failed check of the converter.
std::string checkfailure(const std::string& text);

} // namespace varnelrun

#endif
