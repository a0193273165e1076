// Library-internal: the reader under tobrin::Input, which keeps the first report of damage as a
// value (the kind, where the reader stood, its text) instead of printing it.
#ifndef TOBRIN_LAYER_LAYERREADER_H
#define TOBRIN_LAYER_LAYERREADER_H

#include "midihandlersonly.h"
#include "midireader.h"
#include "result.h"

#include <cstdio>
#include <optional>

namespace tobrin::detail {

class LayerReader final : public HandlersOnly<MidiReader, Deltas::ignored> {
  public:
    // A file by name (stream null), or the stream given, read whole when small.
    LayerReader(const char* name, std::FILE* stream)
        : HandlersOnly(name, stream, MidiFile::READWHOLE) {}

    // The first error is the damage; warnings (a data byte above 127, a large pause) are no
    // damage and are not printed.
    void error(const char* text) override;
    void warning(const char*) override {}

    std::optional<Error> damage;
};

// The kind of damage a report of the reader names.
Damage damageof(const char* text);

} // namespace tobrin::detail

#endif
