// The handlers that the copying tools share: each writes the event it receives into the
// attached writer, channel events through the channel map; all other events pass unchanged.
// The writer is not owned. Compiled once for each of the two readers the tools copy from.
#include "midibytes.h"
#include "midicheck.h"
#include "tobrin.h"
#include "writerfastpath.h"

namespace tobrin {

// A channel outside 0 to 15 has no entry and is passed on unchanged; the reader never delivers
// one.
template <class Base> int16_t CopyingReader<Base>::mappedchannel(int16_t channel) const {
    if (channel < 0 || channel > 15) return channel;
    return channelmap_[channel];
}

// One test passes every output channel from 0 to 15 to the writer's step; a dropped channel
// writes nothing, and any other stops the run at the writer's check, as the writer's own
// operation would.
template <class Base>
template <class Step>
void CopyingReader<Base>::writechannel(int16_t channel, Step step) {
    const int16_t out = mappedchannel(channel);
    if (static_cast<uint16_t>(out) < 16 && writer_)
        step(*writer_, out);
    else if (writer_ && out != DROPCHANNEL)
        checkchannel(out);
}

template <class Base> CopyingReader<Base>::~CopyingReader() = default;

template <class Base> void CopyingReader<Base>::mapchannel(int channel, int newchannel) {
    TOBRIN_CHECK(channel >= 0 && channel < 16, "channel >= 0 && channel < 16");
    TOBRIN_CHECK(newchannel >= 0 && newchannel < 16, "newchannel >= 0 && newchannel < 16");
    channelmap_[channel] = static_cast<int16_t>(newchannel);
}

template <class Base> void CopyingReader<Base>::dropchannel(int channel) {
    TOBRIN_CHECK(channel >= 0 && channel < 16, "channel >= 0 && channel < 16");
    channelmap_[channel] = DROPCHANNEL;
}

// ---- time -------------------------------------------------------------------------------------

// Every delta time reaches the writer, also before an event that is then dropped, so that the
// written events keep their absolute times.
template <class Base> void CopyingReader<Base>::deltatime(uint32_t ticks) {
    if (writer_) writer_->addtime(ticks);
}

// The end of track is the writer's own: MidiCopier's endtrack writes it after the pending time,
// MidiMergeCopier's endoffile at the latest time any input track reached.
template <class Base> void CopyingReader<Base>::endoftrack() {}

// ---- raw and meta events ----------------------------------------------------------------------

template <class Base>
void CopyingReader<Base>::event(int16_t status, int16_t length, const uint8_t* bytes) {
    if (writer_) writer_->writeevent(status, length, bytes);
}

template <class Base>
void CopyingReader<Base>::fileevent(int16_t status, FILE* stream, int32_t pos, int32_t length) {
    if (writer_) writer_->writefileevent(status, stream, pos, length);
}

template <class Base>
void CopyingReader<Base>::meta(int16_t type, uint16_t length, const uint8_t* bytes) {
    if (writer_) writer_->writemeta(type, length, bytes);
}

template <class Base>
void CopyingReader<Base>::filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length) {
    if (writer_) writer_->writefilemeta(type, stream, pos, length);
}

template <class Base>
void CopyingReader<Base>::text(int16_t type, uint16_t length, const char*, const uint8_t* bytes) {
    if (writer_) writer_->writemeta(type, length, bytes);
}

// A prefix names a channel, so it moves with the map; a data byte of 16 or more names none and
// is copied as it stands.
template <class Base> void CopyingReader<Base>::channelprefix(int16_t channel) {
    int16_t out = mappedchannel(channel);
    if (writer_ && out != DROPCHANNEL) writer_->writechannelprefix(out);
}

template <class Base> void CopyingReader<Base>::port(int16_t port) {
    if (writer_) writer_->writeport(port);
}

template <class Base> void CopyingReader<Base>::sequencenumber(uint16_t number) {
    if (writer_) writer_->writesequencenumber(number);
}

template <class Base>
void CopyingReader<Base>::smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                                      int16_t frames, int16_t subframes) {
    if (writer_) writer_->writesmpteoffset(rate, hours, minutes, seconds, frames, subframes);
}

template <class Base>
void CopyingReader<Base>::timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                                  int16_t thirtyseconds) {
    if (writer_) writer_->writetimesig(numerator, denominator, clocks, thirtyseconds);
}

template <class Base> void CopyingReader<Base>::tempo(int32_t msperbeat) {
    if (writer_) writer_->writetempo(msperbeat);
}

template <class Base> void CopyingReader<Base>::keysig(int16_t sharpsflats, int16_t minor) {
    if (writer_) writer_->writekeysig(static_cast<int8_t>(sharpsflats), minor);
}

// ---- channel events ---------------------------------------------------------------------------

// Each writes what the writer operation of the same name writes, through its inline step.
template <class Base> void CopyingReader<Base>::program(int16_t channel, int16_t program) {
    writechannel(channel,
                 [&](MidiWriter& writer, int16_t out) { writer.programstep(out, program); });
}

template <class Base>
void CopyingReader<Base>::control(int16_t channel, int16_t controller, int16_t value) {
    writechannel(channel, [&](MidiWriter& writer, int16_t out) {
        writer.controlstep(out, controller, value);
    });
}

// Each controller handler writes what the writer's shortcut of the same name writes.
#define TOBRIN_COPY_CONTROLLER(name, number)                                                       \
    template <class Base> void CopyingReader<Base>::name(int16_t channel, int16_t value) {         \
        writechannel(channel, [&](MidiWriter& writer, int16_t out) {                               \
            writer.controlstep(out, number, value);                                                \
        });                                                                                        \
    }
TOBRIN_CONTROLLERS(TOBRIN_COPY_CONTROLLER)
#undef TOBRIN_COPY_CONTROLLER

template <class Base>
void CopyingReader<Base>::noteon(int16_t channel, int16_t note, int16_t velocity) {
    writechannel(channel,
                 [&](MidiWriter& writer, int16_t out) { writer.noteonstep(out, note, velocity); });
}

template <class Base>
void CopyingReader<Base>::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    writechannel(channel,
                 [&](MidiWriter& writer, int16_t out) { writer.noteoffstep(out, note, velocity); });
}

template <class Base> void CopyingReader<Base>::pitchbend(int16_t channel, uint16_t value) {
    writechannel(channel, [&](MidiWriter& writer, int16_t out) {
        writer.pitchbendstep(out, static_cast<int16_t>(value));
    });
}

template <class Base>
void CopyingReader<Base>::keypressure(int16_t channel, int16_t note, int16_t pressure) {
    writechannel(channel, [&](MidiWriter& writer, int16_t out) {
        writer.keypressurestep(out, note, pressure);
    });
}

template <class Base> void CopyingReader<Base>::channelpressure(int16_t channel, int16_t pressure) {
    writechannel(channel, [&](MidiWriter& writer, int16_t out) {
        writer.channelpressurestep(out, pressure);
    });
}

// ---- system messages --------------------------------------------------------------------------

template <class Base> void CopyingReader<Base>::songposition(uint16_t position) {
    if (writer_) writer_->writesongposition(position);
}

template <class Base> void CopyingReader<Base>::songselect(uint8_t song) {
    if (writer_) writer_->writesongselect(song);
}

template <class Base> void CopyingReader<Base>::tunerequest() {
    if (writer_) writer_->writetunerequest();
}

template <class Base> void CopyingReader<Base>::clock() {
    if (writer_) writer_->writeclock();
}

template <class Base> void CopyingReader<Base>::songstart() {
    if (writer_) writer_->writestart();
}

template <class Base> void CopyingReader<Base>::songcontinue() {
    if (writer_) writer_->writecontinue();
}

template <class Base> void CopyingReader<Base>::songstop() {
    if (writer_) writer_->writestop();
}

template <class Base> void CopyingReader<Base>::activesensing() {
    if (writer_) writer_->writeactivesensing();
}

// ---- system exclusive -------------------------------------------------------------------------

template <class Base> void CopyingReader<Base>::sysex(int16_t length, const uint8_t* bytes) {
    if (writer_) writer_->writesysex(length, bytes);
}

template <class Base>
void CopyingReader<Base>::filesysex(FILE* stream, int32_t pos, int32_t length) {
    if (writer_) writer_->writefilesysex(stream, pos, length);
}

// The reset messages the reader recognised are written from the writer's own bytes.
template <class Base> void CopyingReader<Base>::xgon() {
    if (writer_) writer_->writexgon();
}

template <class Base> void CopyingReader<Base>::gmon() {
    if (writer_) writer_->writegmon();
}

template <class Base> void CopyingReader<Base>::gsreset() {
    if (writer_) writer_->writegsreset();
}

template <class Base> void CopyingReader<Base>::gsexit() {
    if (writer_) writer_->writegsexit();
}

template class CopyingReader<MidiReader>;
template class CopyingReader<MidiMerger>;

} // namespace tobrin
