/// @file
/// tobrin::File: a Standard MIDI File in memory, read from a path, bytes or a stream, edited,
/// timed and written back.
///
/// Every note-on of a format 0 or 1 file with its start in seconds:
///
///     auto file = tobrin::read(argv[1]);
///     if (!file) return std::fprintf(stderr, "%s\n", file.error().message().c_str()), 1;
///     tobrin::TempoMap time = tobrin::tempomap(*file);
///     for (const tobrin::Timed& t : tobrin::merged(*file))
///         if (t.event->isnoteon()) std::printf("%.6f\n", time.seconds(t.event->tick));
#ifndef TOBRIN_LAYER_FILE_H
#define TOBRIN_LAYER_FILE_H

#include "event.h"
#include "notepairs.h"
#include "result.h"
#include "tempomap.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tobrin {

/// The header chunk's words.
struct Header {
    uint16_t format = 1;    ///< 0, 1 or 2
    uint16_t ntracks = 0;   ///< as the header counts them
    int16_t division = 96;  ///< ticks per quarter note, or SMPTE when negative
};

/// A whole file in memory: the header's format and division and every track's events at
/// absolute ticks. A value type: copy it, move it, edit its tracks as vectors.
struct File {
    uint16_t format = 1;       ///< 0 one track, 1 tracks played together, 2 sequences of their own
    int16_t division = 96;     ///< ticks per quarter note, or SMPTE when negative
    std::vector<Track> tracks; ///< in file order
    /// Read with Policy::salvage: the damage where reading stopped, the events before it kept.
    std::optional<Error> damage;
};

/// Reads a whole file by its path, a block of bytes or a stream (read to its end), through the
/// library's decoder: the events MidiReader delivers, in the same order, with running status
/// resolved. Under Policy::strict any damage is the result's Error; under Policy::salvage the
/// result is the file up to the damage, and File::damage says what and where.
Result<File> read(const std::string& path, Policy policy = Policy::strict);
/// The same from bytes in memory (not copied: the events' data is).
Result<File> read(std::span<const std::byte> bytes, Policy policy = Policy::strict);
/// The same from a stream, read to its end first.
Result<File> read(std::istream& in, Policy policy = Policy::strict);

/// An event of a file with its track, as merged() gives them.
struct Timed {
    const Event* event; ///< in its track
    uint16_t track;     ///< counted from 0
};
/// The events of every track in the order a player meets them: by tick, at one tick in the
/// order of the tracks, within a track in its own order (as mido's merge_tracks orders them).
std::vector<Timed> merged(const File& file);

/// The tempo map of a format 0 or 1 file: the tempo events of every track (TempoMap says the
/// order). For a format 2 file, each track is a sequence of its own: tempomap(file, track).
TempoMap tempomap(const File& file);
/// The tempo map of one track alone (counted from 0), a format 2 file's sequence.
TempoMap tempomap(const File& file, size_t track);

/// The notes of a track (counted from 0) as midiroll pairs them (NotePairs), in the order they
/// end; those still sounding at the track's end end at the file's last tick, marked open.
std::vector<Note> notes(const File& file, size_t track);

/// Writes the file to `path` so that it appears only complete: through a temporary file in
/// the same folder, moved into place when every byte is there; an existing file stays as it
/// was until then, and is kept when the write fails. Events are written in tick order (a
/// track whose events an edit left out of order is sorted, stably) with the writer's running
/// status and framing (MidiWriter); each track gets one end of track, at its last event's tick.
/// It writes as the tools write their outputs: from the open to the end, the signals that end
/// a process and have their default action (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) first
/// remove a named temporary file, and SIGXFSZ with its default action is ignored so that a
/// write past the file size limit fails; handlers of the program's own are left as they are.
Result<void> save(const File& file, const std::string& path);
/// The same bytes into memory.
Result<std::vector<std::byte>> bytes(const File& file);

} // namespace tobrin

#endif
