// MidiMergeCopier: a merger whose handlers write the merged event stream into an attached
// writer as one track of a format 0 file. Channel events go through the channel map as in the
// copier; all other events are passed on unchanged. The writer is not owned.
//
// The pitch-bend range is not handled here: the reader's default turns it back into the three
// control changes with zero delta times, which the writer writes as the same bytes.
#include "channelmap.h"
#include "tobrin.h"

using tobrin::DROPCHANNEL;
using tobrin::mappedchannel;

MidiMergeCopier::MidiMergeCopier(const char* name, FILE* stream, char mode) : MidiMerger() {
    // The merger's open reads the header (with no writer yet) and allocates the track tables.
    open(name, stream, mode);
}

MidiMergeCopier::~MidiMergeCopier() {
    writer_ = nullptr;
}

void MidiMergeCopier::mapchannel(int channel, int newchannel) {
    tobrin::setchannelmap(channelmap_, channel, newchannel);
}

void MidiMergeCopier::dropchannel(int channel) {
    tobrin::dropchannelmap(channelmap_, channel);
}

// ---- header, tracks and time ------------------------------------------------------------------

// The output is one track of a format 0 file at the input's division; the input's format,
// track count and extra header bytes are not carried over.
void MidiMergeCopier::header(int16_t, int16_t, int16_t division) {
    if (!writer_) return;
    writer_->writeheader(0, 1, division);
    writer_->begintrack();
}

// The input's track boundaries leave no trace in the single output track.
void MidiMergeCopier::begintrack(int16_t, int32_t, int16_t) {}

void MidiMergeCopier::endtrack(int16_t) {}

// The merger calls this once per point in time with the distance from the previous one.
void MidiMergeCopier::deltatime(uint32_t ticks) {
    if (writer_) writer_->addtime(ticks);
}

// The single end of track is written by endoffile, at the latest time any input track reached.
void MidiMergeCopier::endoftrack() {}

void MidiMergeCopier::endoffile() {
    if (writer_) writer_->endtrack();
}

// ---- raw and meta events ----------------------------------------------------------------------

void MidiMergeCopier::event(int16_t status, int16_t length, const uint8_t* bytes) {
    if (writer_) writer_->writeevent(status, length, bytes);
}

void MidiMergeCopier::fileevent(int16_t status, FILE* stream, int32_t pos, int32_t length) {
    if (writer_) writer_->writefileevent(status, stream, pos, length);
}

void MidiMergeCopier::meta(int16_t type, uint16_t length, const uint8_t* bytes) {
    if (writer_) writer_->writemeta(type, length, bytes);
}

void MidiMergeCopier::filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length) {
    if (writer_) writer_->writefilemeta(type, stream, pos, length);
}

void MidiMergeCopier::text(int16_t type, uint16_t length, const char*, const uint8_t* bytes) {
    if (writer_) writer_->writemeta(type, length, bytes);
}

// A prefix names a channel, so it moves with the map; a data byte of 16 or more names none and
// is copied as it stands.
void MidiMergeCopier::channelprefix(int16_t channel) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writechannelprefix(out);
}

void MidiMergeCopier::port(int16_t port) {
    if (writer_) writer_->writeport(port);
}

void MidiMergeCopier::sequencenumber(uint16_t number) {
    if (writer_) writer_->writesequencenumber(number);
}

void MidiMergeCopier::smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                                  int16_t frames, int16_t subframes) {
    if (writer_) writer_->writesmpteoffset(rate, hours, minutes, seconds, frames, subframes);
}

void MidiMergeCopier::timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                              int16_t thirtyseconds) {
    if (writer_) writer_->writetimesig(numerator, denominator, clocks, thirtyseconds);
}

void MidiMergeCopier::tempo(int32_t msperbeat) {
    if (writer_) writer_->writetempo(msperbeat);
}

void MidiMergeCopier::keysig(int16_t sharpsflats, int16_t minor) {
    if (writer_) writer_->writekeysig(static_cast<int8_t>(sharpsflats), minor);
}

// ---- channel events ---------------------------------------------------------------------------

void MidiMergeCopier::program(int16_t channel, int16_t program) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writeprogram(out, program);
}

void MidiMergeCopier::control(int16_t channel, int16_t controller, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writecontrol(out, controller, value);
}

void MidiMergeCopier::bankmsb(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writebankmsb(out, value);
}

void MidiMergeCopier::modulation(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writemodulation(out, value);
}

void MidiMergeCopier::breath(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writebreath(out, value);
}

void MidiMergeCopier::foot(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writefoot(out, value);
}

void MidiMergeCopier::portamentotime(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writeportamentotime(out, value);
}

void MidiMergeCopier::dataentry(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writedataentry(out, value);
}

void MidiMergeCopier::volume(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writevolume(out, value);
}

void MidiMergeCopier::pan(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writepan(out, value);
}

void MidiMergeCopier::expression(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writeexpression(out, value);
}

void MidiMergeCopier::banklsb(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writebanklsb(out, value);
}

void MidiMergeCopier::sustain(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writesustain(out, value);
}

void MidiMergeCopier::reverb(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writereverb(out, value);
}

void MidiMergeCopier::chorus(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writechorus(out, value);
}

void MidiMergeCopier::dataincrement(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writedataincrement(out, value);
}

void MidiMergeCopier::datadecrement(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writedatadecrement(out, value);
}

void MidiMergeCopier::noteon(int16_t channel, int16_t note, int16_t velocity) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writenoteon(out, note, velocity);
}

void MidiMergeCopier::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writenoteoff(out, note, velocity);
}

void MidiMergeCopier::pitchbend(int16_t channel, uint16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writepitchbend(out, static_cast<int16_t>(value));
}

void MidiMergeCopier::keypressure(int16_t channel, int16_t note, int16_t pressure) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writekeypressure(out, note, pressure);
}

void MidiMergeCopier::channelpressure(int16_t channel, int16_t pressure) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writechannelpressure(out, pressure);
}

// ---- system messages --------------------------------------------------------------------------

void MidiMergeCopier::songposition(uint16_t position) {
    if (writer_) writer_->writesongposition(position);
}

void MidiMergeCopier::songselect(uint8_t song) {
    if (writer_) writer_->writesongselect(song);
}

void MidiMergeCopier::tunerequest() {
    if (writer_) writer_->writetunerequest();
}

void MidiMergeCopier::clock() {
    if (writer_) writer_->writeclock();
}

void MidiMergeCopier::songstart() {
    if (writer_) writer_->writestart();
}

void MidiMergeCopier::songcontinue() {
    if (writer_) writer_->writecontinue();
}

void MidiMergeCopier::songstop() {
    if (writer_) writer_->writestop();
}

void MidiMergeCopier::activesensing() {
    if (writer_) writer_->writeactivesensing();
}

// ---- system exclusive -------------------------------------------------------------------------

void MidiMergeCopier::sysex(int16_t length, const uint8_t* bytes) {
    if (writer_) writer_->writesysex(length, bytes);
}

void MidiMergeCopier::filesysex(FILE* stream, int32_t pos, int32_t length) {
    if (writer_) writer_->writefilesysex(stream, pos, length);
}

// The reset messages the reader recognised are written from the writer's own bytes.
void MidiMergeCopier::xgon() {
    if (writer_) writer_->writexgon();
}

void MidiMergeCopier::gmon() {
    if (writer_) writer_->writegmon();
}

void MidiMergeCopier::gsreset() {
    if (writer_) writer_->writegsreset();
}

void MidiMergeCopier::gsexit() {
    if (writer_) writer_->writegsexit();
}
