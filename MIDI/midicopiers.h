// The copying tools: readers whose handlers pass every event they read on to an attached
// MidiWriter, so that reading a file writes it anew.
//
//   MidiCopier       a copy of the file, track by track, with the input's format and division
//                    (and the extra bytes of a longer header chunk)
//   MidiMergeCopier  the events of all tracks in time order (midimerger.h) as the one track of
//                    a format 0 file with the input's division
//
// Calling order: construct on the input; construct a MidiWriter on the output and attach it with
// setwriter; set up the channel map; readfile(); then finish or destroy the writer, which ends
// the open track and sets the track count. The writer is not owned: the tools never end, close
// or destroy it. Without a writer they read the file and write nothing.
//
// - Every delta time reaches the writer, also before an event that is dropped, so the written
//   events keep their absolute times; the writer writes one end of track per track itself.
// - Channel events (and a channel prefix) are written on channelmap_[channel]: the identity
//   after construction, changed by mapchannel(channel, newchannel) and dropchannel(channel)
//   (channels 0 to 15; checked). Everything else passes unchanged; raw events (the reader's RAW
//   options) are copied byte for byte, without the map.
// - What a copy changes besides the map: the header's track count, end-of-track events, running
//   status and quantities (the writer's rules, midiwriter.h), a note-on of velocity 0 (read as a
//   note-off, written by writenoteoff's rule), and the reset messages and pitch-bend range
//   settings that the reader recognises, which are written from the writer's own bytes.
// - MidiCopier's open detaches the writer; MidiMergeCopier keeps it, and its destructor detaches
//   it.
#ifndef TOBRIN_MIDICOPIERS_H
#define TOBRIN_MIDICOPIERS_H

#include "midihandlersonly.h"
#include "midimerger.h"
#include "midireader.h"
#include "midiwriter.h"

#include <cstdint>
#include <cstdio>

namespace tobrin {

// The handlers that MidiCopier and MidiMergeCopier share, over the reader they copy from
// (MidiReader or MidiMerger): each passes its event to the writer operation of the same name.
// Compiled in the library for those two readers. Only handlers: the input is read as the reader
// reads it (midihandlersonly.h).
template <class Base> class CopyingReader : public HandlersOnly<Base> {
  public:
    ~CopyingReader() override;

    void setwriter(MidiWriter* writer) { writer_ = writer; }
    void clearwriter() { writer_ = nullptr; }
    MidiWriter* writer() const { return writer_; }
    void mapchannel(int channel, int newchannel);
    void dropchannel(int channel);

    void deltatime(uint32_t ticks) override;
    void event(int16_t status, int16_t length, const uint8_t* bytes) override;
    void fileevent(int16_t status, FILE* stream, int32_t pos, int32_t length) override;
    void meta(int16_t type, uint16_t length, const uint8_t* bytes) override;
    void filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length) override;
    void text(int16_t type, uint16_t length, const char* kind, const uint8_t* bytes) override;
    void endoftrack() override;
    void channelprefix(int16_t channel) override;
    void port(int16_t port) override;
    void sequencenumber(uint16_t number) override;
    void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                     int16_t subframes) override;
    void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                 int16_t thirtyseconds) override;
    void tempo(int32_t msperbeat) override;
    void keysig(int16_t sharpsflats, int16_t minor) override;
    void program(int16_t channel, int16_t program) override;
    void control(int16_t channel, int16_t controller, int16_t value) override;
    void bankmsb(int16_t channel, int16_t value) override;
    void modulation(int16_t channel, int16_t value) override;
    void breath(int16_t channel, int16_t value) override;
    void foot(int16_t channel, int16_t value) override;
    void portamentotime(int16_t channel, int16_t value) override;
    void dataentry(int16_t channel, int16_t value) override;
    void volume(int16_t channel, int16_t value) override;
    void pan(int16_t channel, int16_t value) override;
    void expression(int16_t channel, int16_t value) override;
    void banklsb(int16_t channel, int16_t value) override;
    void sustain(int16_t channel, int16_t value) override;
    void reverb(int16_t channel, int16_t value) override;
    void chorus(int16_t channel, int16_t value) override;
    void dataincrement(int16_t channel, int16_t value) override;
    void datadecrement(int16_t channel, int16_t value) override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
    void pitchbend(int16_t channel, uint16_t value) override;
    void keypressure(int16_t channel, int16_t note, int16_t pressure) override;
    void channelpressure(int16_t channel, int16_t pressure) override;
    void songposition(uint16_t position) override;
    void songselect(uint8_t song) override;
    void tunerequest() override;
    void clock() override;
    void songstart() override;
    void songcontinue() override;
    void songstop() override;
    void activesensing() override;
    void sysex(int16_t length, const uint8_t* bytes) override;
    void filesysex(FILE* stream, int32_t pos, int32_t length) override;
    void xgon() override;
    void gmon() override;
    void gsreset() override;
    void gsexit() override;

  protected:
    CopyingReader() = default; // the reader part without a file; the derived constructor opens

    // The channel map's entry for an input channel: the output channel, or DROPCHANNEL.
    static constexpr int16_t DROPCHANNEL = -1;
    int16_t mappedchannel(int16_t channel) const;
    // Writes a channel event of `channel` through step(writer, output channel), unless there is
    // no writer or the channel is dropped.
    template <class Step> void writechannel(int16_t channel, Step step);

  public:
    MidiWriter* writer_ = nullptr; // not owned; null: nothing is written
    // The output channel of each input channel, or -1 to drop its events.
    int16_t channelmap_[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

extern template class CopyingReader<MidiReader>;
extern template class CopyingReader<MidiMerger>;

} // namespace tobrin

class MidiCopier : public tobrin::CopyingReader<MidiReader> {
  public:
    MidiCopier(const char* name, FILE* stream, char mode);
    ~MidiCopier() override;
    // Detaches the writer, then opens as MidiReader does.
    int open(const char* name, FILE* stream, char mode) override;

    // writeheader(format, 0, division), with a longer header chunk's extra bytes and length.
    void header(int16_t format, int16_t ntracks, int16_t division) override;
    // One output track for each input track read.
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override;
    void endtrack(int16_t trackno) override;
    void bendrange(int16_t channel, int16_t semitones) override;
};

class MidiMergeCopier : public tobrin::CopyingReader<MidiMerger> {
  public:
    MidiMergeCopier(const char* name, FILE* stream, char mode);
    ~MidiMergeCopier() override;

    // writeheader(0, 1, division) and the one output track begins.
    void header(int16_t format, int16_t ntracks, int16_t division) override;
    // The input's track boundaries leave no trace.
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override;
    void endtrack(int16_t trackno) override;
    // Ends the output track, at the latest time any input track reached.
    void endoffile() override;
};

#endif
