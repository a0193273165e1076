// The state of one song's conversion, owned by one object for the whole conversion: the input as
// a song file, the chosen song's parameters and the address table, the song's event index, the
// pending note-off table and the writer with the output it writes into. Every part of the
// conversion is handed the run it works for.
//
// However the conversion ends, the run's destructor releases all of it, the writer first (it
// writes into the output's stream, and the output is made before the run): a failed check that
// a caller's handler turns into an exception, or memory running out, unwinds it like a completed
// conversion, and another run can then start in the same process.
#ifndef SONGRUN_H
#define SONGRUN_H

#include "noteoffs.h"
#include "sng.h"
#include "songfile.h"
#include "songindex.h"
#include "songwriter.h"
#include "varnelcheck.h"

#include <cstdint>
#include <memory>

class OutputFile;

class SongRun {
  public:
    SongRun() = default;
    SongRun(const SongRun&) = delete;
    SongRun& operator=(const SongRun&) = delete;

    SongFile file;         // the SNG input
    SngParam param;        // the parameters of the song being converted
    SngAddressTable adr;   // read after the parameters
    NoteOffTable noteoffs; // of the track being converted

    // The index of file and the address table, built at its first use.
    SongIndex& index() {
        if (!index_.built()) index_.build(file, adr);
        return index_;
    }

    // The writer, from givewriter until releasewriter (or the end of the run): every part of the
    // conversion writes through it.
    SongWriter& writer() { return *writer_; }
    // The output the writer writes into.
    OutputFile& output() { return *output_; }
    void givewriter(std::unique_ptr<SongWriter> writer, OutputFile& output) {
        writer_ = std::move(writer);
        output_ = &output;
    }
    void releasewriter() {
        writer_.reset();
        output_ = nullptr;
    }

  private:
    SongIndex index_;
    OutputFile* output_ = nullptr;
    std::unique_ptr<SongWriter> writer_; // the last member: destroyed first
};

// The event record at file's cursor, read in place; a short read stops the run.
inline const uint8_t* readevent(SongFile& file) {
    const uint8_t* event = file.nextevent();
    VARNEL_CHECK(event != nullptr, "fread(event, sizeof(event), 1, sngf) == 1");
    return event;
}

#endif
