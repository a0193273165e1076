// MidiWriter: writes a Standard MIDI File.
//
// Calling order: construct on the output's name (or a stream open for writing) and test isopen();
// writeheader once; then for each track begintrack, the events with addtime between them, and
// endtrack (or the next begintrack); finally finish() or destruction, which sets the header's track
// count to the number of tracks begun, ends an open track and closes the file.
//
// - Time: addtime(ticks) adds to the pending delta; every event operation first writes the
//   pending delta and sets it to 0, so each event carries the ticks added since the one before.
//   currenttime() is the absolute time in the track, pending ticks included; droptime() takes the
//   pending ticks back. More than 0xFFFFFF ticks in one addtime call largepause(), whose default
//   warns "generating unrealistic large pause"; the ticks are added all the same.
// - Running status: while userunningstatus is on, a note-off or note-on status byte equal to the
//   previous status of the track is left out. Every other status byte is always written, so any
//   other event ends a run; each track's first event carries its status.
// - writenoteoff with velocity 0 right after a note-on status (of any channel) is written as a
//   note-on of velocity 0, so that a run of notes on one channel shares one status byte.
// - Data bytes are written as the low 8 bits of the arguments, not masked to 7 bits (a pitch bend
//   or song position is split into its two 7-bit halves).
// - Events outside a track (before begintrack, after endtrack) are dropped. endtrack writes the
//   track's end-of-track event after the pending delta, once, and patches the chunk's length.
// - Checks (a failed one prints its text and ends the run with status 3): a channel outside 0 to
//   15, a time-signature denominator that is not a power of two from 1 to 256, a status byte below
//   80h, a seek outside 0 to midilength(), a quantity above 0x0FFFFFFF.
// - Write errors are reported by the stream (midistream.h), a file that would grow past 2 GiB
//   among them; writing goes on, and finish() tells whether every byte reached the file. Past
//   the stream's length limit every write is refused, the framing's own patches of lengths
//   and counts included, and no check fails for it.
#ifndef TOBRIN_MIDIWRITER_H
#define TOBRIN_MIDIWRITER_H

#include "midistream.h"

#include <cstdint>
#include <cstdio>

namespace tobrin {
template <class Base> class CopyingReader;
class WriterCursor;
} // namespace tobrin

// Library-wide switch for running status in written files (initially on).
extern int userunningstatus;

class MidiWriter : public MidiFile {
  public:
    // Creates the named file for writing.
    explicit MidiWriter(const char* name);
    // Writes into the stream handed in, from its beginning; the stream stays the caller's and is
    // left open (the name, which may be null, is only kept as filename()).
    MidiWriter(const char* name, FILE* stream);
    ~MidiWriter() override;
    // Resets the writer and opens the stream for writing (the mode is ignored).
    int open(const char* name, FILE* stream, char mode) override;
    virtual void writechannelprefix(int16_t channel);
    virtual void writeport(int16_t port);
    virtual void writesequencenumber(uint16_t number);
    virtual void writesmpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                                  int16_t frames, int16_t fracframes);
    virtual void writekeysig(int8_t sharpsflats, int16_t minor);
    virtual void largepause(uint32_t ticks);

    // Chunks. writeheader writes MThd with length 6 at position 0; begintrack starts an MTrk
    // chunk at the end of the file, ending an open track first.
    void writeheader(int16_t format, int16_t ntracks, int16_t division);
    void begintrack();
    void endtrack();
    int16_t trackcount() const { return ntracks_; }
    // Completes the file as destruction does (the header's track count, an open track ended, the
    // file closed) while the caller can still learn the outcome: 1 when every byte reached the
    // file, 0 after a write error. Destruction afterwards finds nothing left to do.
    int finish();

    // Time.
    inline void addtime(uint32_t ticks);
    int32_t currenttime() const { return currenttime_; }
    void droptime();
    void writedelta();

    // Status and byte writers: no delta, no status unless named; each writes at tell().
    void writestatus(int16_t code);
    void writebyte(int16_t value);
    void write16(uint16_t value);
    void write24(int32_t value);
    void write32(int32_t value);
    void writevarlen(uint32_t value);
    void writebytes(uint16_t n, const uint8_t* data);
    // n bytes copied from another stream from pos on; that stream's position is kept.
    void writefilebytes(FILE* other, int32_t pos, int32_t n);
    void seek(int32_t pos);
    int32_t tell() const { return position_; }

    // Channel messages.
    void writenoteoff(int16_t channel, int16_t note, int16_t velocity);
    void writenoteon(int16_t channel, int16_t note, int16_t velocity);
    void writekeypressure(int16_t channel, int16_t note, int16_t pressure);
    void writecontrol(int16_t channel, int16_t controller, int16_t value);
    void writeprogram(int16_t channel, int16_t program);
    void writechannelpressure(int16_t channel, int16_t pressure);
    void writepitchbend(int16_t channel, int16_t value); // 0 to 16383, 8192 the centre

    // Controller shortcuts, each a writecontrol of its controller: bank select MSB 0, modulation
    // 1, breath 2, foot 4, portamento time 5, data entry 6, volume 7, pan 10, expression 11, bank
    // select LSB 32, sustain 64, reverb 91, chorus 93, data increment 96 and decrement 97,
    // registered parameter LSB 100 and MSB 101.
    void writebankmsb(int16_t channel, int16_t value);
    void writemodulation(int16_t channel, int16_t value);
    void writebreath(int16_t channel, int16_t value);
    void writefoot(int16_t channel, int16_t value);
    void writeportamentotime(int16_t channel, int16_t value);
    void writedataentry(int16_t channel, int16_t value);
    void writevolume(int16_t channel, int16_t value);
    void writepan(int16_t channel, int16_t value);
    void writeexpression(int16_t channel, int16_t value);
    void writebanklsb(int16_t channel, int16_t value);
    void writesustain(int16_t channel, int16_t value);
    void writereverb(int16_t channel, int16_t value);
    void writechorus(int16_t channel, int16_t value);
    void writedataincrement(int16_t channel, int16_t value);
    void writedatadecrement(int16_t channel, int16_t value);
    void writerpnlsb(int16_t channel, int16_t value);
    void writerpnmsb(int16_t channel, int16_t value);
    // Pitch-bend sensitivity: RPN MSB 0, RPN LSB 0 and data entry, three events with their status
    // bytes, the last two at delta 0.
    void writebendrange(int16_t channel, int16_t semitones);

    // Meta events: FF, type, the length as a quantity, the data. Texts (types 01 to 0F, 03 the
    // track name) go through writemeta.
    void writemeta(int16_t type, uint16_t length, const uint8_t* data);
    void writefilemeta(int16_t type, FILE* other, int32_t pos, int32_t length);
    void writeendoftrack();
    void writetimesig(int16_t numerator, int16_t denominator, int16_t clocks,
                      int16_t thirtyseconds);
    void writetempo(int32_t microspersquarter);

    // System common and real-time messages.
    void writesongposition(uint16_t position);
    void writesongselect(int16_t song);
    void writetunerequest();
    void writeclock();
    void writestart();
    void writecontinue();
    void writestop();
    void writeactivesensing();

    // System exclusive: the message with or without its leading F0; a length of 0 means up to
    // the first F7. The written message always ends with F7, added when missing. The four reset
    // messages are written from the stored ones (midisysex.h).
    void writesysex(int16_t length, const uint8_t* data);
    void writefilesysex(FILE* other, int32_t pos, int32_t length);
    void writegmon();
    void writexgon();
    void writegsreset();
    void writegsexit();
    // Raw events: the status and the bytes that follow it in the file, copied as they are. A
    // system exclusive status goes to writesysex; an end of track is dropped (endtrack writes
    // one).
    void writeevent(int16_t status, int16_t length, const uint8_t* data);
    void writefileevent(int16_t status, FILE* other, int32_t pos, int32_t length);

  protected:
    int trackopen() const { return trackstart_ > 0; }
    // Starts an event: with a track open, writes the pending delta and returns 1; without one
    // the event is dropped (returns 0), so that nothing lands outside a track chunk.
    int beginevent();
    // The steps of the channel messages and the raw events.
    void writechannelevent(int16_t status, uint8_t first, uint8_t second, int count);
    void writechannelplaced(int16_t status, uint8_t first, uint8_t second, int count);
    void writechannelpieces(int16_t status, uint8_t first, uint8_t second, int count);
    bool runningstatusomits(int16_t code) const;
    void writecutevent(int16_t status, FILE* other, int32_t pos, int32_t present);

  private:
    // The inline steps of the channel messages (library-internal), which the copiers' handlers
    // take without a call.
    template <class Base> friend class tobrin::CopyingReader;
    friend class tobrin::WriterCursor;
    void noteoffstep(int16_t channel, int16_t note, int16_t velocity);
    void noteonstep(int16_t channel, int16_t note, int16_t velocity);
    void keypressurestep(int16_t channel, int16_t note, int16_t pressure);
    void controlstep(int16_t channel, int16_t controller, int16_t value);
    void programstep(int16_t channel, int16_t program);
    void channelpressurestep(int16_t channel, int16_t pressure);
    void pitchbendstep(int16_t channel, int16_t value);
    // addtime's ways: ticks beyond a realistic pause, told to largepause first; the counting.
    void addlargetime(uint32_t ticks);
    inline void counttime(uint32_t ticks);

  public:
    // The open track's MTrk position; 0 with no track open, -1 until the header is written.
    int32_t trackstart_ = -1;
    int32_t position_ = 0; // the write position
    int16_t ntracks_ = 0;  // tracks begun
    int16_t runningstatus_ = -1;
    uint16_t eotwritten_ = 0;
    uint32_t pendingdelta_ = 0;
    int32_t currenttime_ = 0;
    int16_t division_ = 0;
};

#include "midiwriter_detail.h"

#endif
