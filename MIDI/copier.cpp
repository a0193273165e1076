// MidiCopier: a reader whose handlers write every event they receive into an attached writer,
// so that reading a file writes a copy of it. Channel events go through the channel map; all
// other events are passed on unchanged. The writer is not owned.
#include "channelmap.h"
#include "tobrin.h"

using tobrin::DROPCHANNEL;
using tobrin::mappedchannel;

MidiCopier::MidiCopier(const char* name, FILE* stream, char mode) : MidiReader() {
    // The reader part was built without a file so that this class's open runs.
    open(name, stream, mode);
}

MidiCopier::~MidiCopier() = default;

int MidiCopier::open(const char* name, FILE* stream, char mode) {
    // A new input never writes into the writer of the previous one.
    writer_ = nullptr;
    return MidiReader::open(name, stream, mode);
}

void MidiCopier::mapchannel(int channel, int newchannel) {
    tobrin::setchannelmap(channelmap_, channel, newchannel);
}

void MidiCopier::dropchannel(int channel) {
    tobrin::dropchannelmap(channelmap_, channel);
}

// ---- header, tracks and time ------------------------------------------------------------------

void MidiCopier::header(int16_t format, int16_t, int16_t division) {
    if (!writer_) return;
    // The track count becomes the number of tracks begun when the writer is destroyed.
    writer_->writeheader(format, 0, division);
    uint32_t declared = static_cast<uint32_t>(chunklength_);
    if (declared <= 6) return;
    // The reader stands after the six standard bytes: copy the extra bytes of a longer header
    // chunk verbatim, but only those the input holds.
    uint32_t copied = 0;
    while (copied < declared - 6 && !abort_) {
        int16_t byte = readbyte();
        if (byte < 0) break;
        writer_->writebyte(byte);
        ++copied;
    }
    // The output header's length field counts exactly the bytes written after it.
    int32_t length = static_cast<int32_t>(6 + copied);
    writer_->seek(writer_->tell() - length - 4);
    writer_->write32(length);
    writer_->seek(writer_->tell() + length);
}

void MidiCopier::begintrack(int16_t, int32_t, int16_t) {
    if (writer_) writer_->begintrack();
}

void MidiCopier::endtrack(int16_t) {
    if (writer_) writer_->endtrack();
}

// Every delta time reaches the writer, also before an event that is then dropped, so that the
// written events keep their absolute times.
void MidiCopier::deltatime(uint32_t ticks) {
    if (writer_) writer_->addtime(ticks);
}

// The writer's endtrack writes the end of track after the pending time.
void MidiCopier::endoftrack() {}

// ---- raw and meta events ----------------------------------------------------------------------

void MidiCopier::event(int16_t status, int16_t length, const uint8_t* bytes) {
    if (writer_) writer_->writeevent(status, length, bytes);
}

void MidiCopier::fileevent(int16_t status, FILE* stream, int32_t pos, int32_t length) {
    if (writer_) writer_->writefileevent(status, stream, pos, length);
}

void MidiCopier::meta(int16_t type, uint16_t length, const uint8_t* bytes) {
    if (writer_) writer_->writemeta(type, length, bytes);
}

void MidiCopier::filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length) {
    if (writer_) writer_->writefilemeta(type, stream, pos, length);
}

void MidiCopier::text(int16_t type, uint16_t length, const char*, const uint8_t* bytes) {
    if (writer_) writer_->writemeta(type, length, bytes);
}

// A prefix names a channel, so it moves with the map; a data byte of 16 or more names none and
// is copied as it stands.
void MidiCopier::channelprefix(int16_t channel) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writechannelprefix(out);
}

void MidiCopier::port(int16_t port) {
    if (writer_) writer_->writeport(port);
}

void MidiCopier::sequencenumber(uint16_t number) {
    if (writer_) writer_->writesequencenumber(number);
}

void MidiCopier::smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                             int16_t frames, int16_t subframes) {
    if (writer_) writer_->writesmpteoffset(rate, hours, minutes, seconds, frames, subframes);
}

void MidiCopier::timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                         int16_t thirtyseconds) {
    if (writer_) writer_->writetimesig(numerator, denominator, clocks, thirtyseconds);
}

void MidiCopier::tempo(int32_t msperbeat) {
    if (writer_) writer_->writetempo(msperbeat);
}

void MidiCopier::keysig(int16_t sharpsflats, int16_t minor) {
    if (writer_) writer_->writekeysig(static_cast<int8_t>(sharpsflats), minor);
}

// ---- channel events ---------------------------------------------------------------------------

void MidiCopier::program(int16_t channel, int16_t program) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writeprogram(out, program);
}

void MidiCopier::control(int16_t channel, int16_t controller, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writecontrol(out, controller, value);
}

void MidiCopier::bankmsb(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writebankmsb(out, value);
}

void MidiCopier::modulation(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writemodulation(out, value);
}

void MidiCopier::breath(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writebreath(out, value);
}

void MidiCopier::foot(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writefoot(out, value);
}

void MidiCopier::portamentotime(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writeportamentotime(out, value);
}

void MidiCopier::dataentry(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writedataentry(out, value);
}

void MidiCopier::volume(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writevolume(out, value);
}

void MidiCopier::pan(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writepan(out, value);
}

void MidiCopier::expression(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writeexpression(out, value);
}

void MidiCopier::banklsb(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writebanklsb(out, value);
}

void MidiCopier::sustain(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writesustain(out, value);
}

void MidiCopier::reverb(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writereverb(out, value);
}

void MidiCopier::chorus(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writechorus(out, value);
}

void MidiCopier::dataincrement(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writedataincrement(out, value);
}

void MidiCopier::datadecrement(int16_t channel, int16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writedatadecrement(out, value);
}

void MidiCopier::bendrange(int16_t channel, int16_t semitones) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writebendrange(out, semitones);
}

void MidiCopier::noteon(int16_t channel, int16_t note, int16_t velocity) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writenoteon(out, note, velocity);
}

void MidiCopier::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writenoteoff(out, note, velocity);
}

void MidiCopier::pitchbend(int16_t channel, uint16_t value) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writepitchbend(out, static_cast<int16_t>(value));
}

void MidiCopier::keypressure(int16_t channel, int16_t note, int16_t pressure) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writekeypressure(out, note, pressure);
}

void MidiCopier::channelpressure(int16_t channel, int16_t pressure) {
    int16_t out = mappedchannel(channelmap_, channel);
    if (writer_ && out != DROPCHANNEL) writer_->writechannelpressure(out, pressure);
}

// ---- system messages --------------------------------------------------------------------------

void MidiCopier::songposition(uint16_t position) {
    if (writer_) writer_->writesongposition(position);
}

void MidiCopier::songselect(uint8_t song) {
    if (writer_) writer_->writesongselect(song);
}

void MidiCopier::tunerequest() {
    if (writer_) writer_->writetunerequest();
}

void MidiCopier::clock() {
    if (writer_) writer_->writeclock();
}

void MidiCopier::songstart() {
    if (writer_) writer_->writestart();
}

void MidiCopier::songcontinue() {
    if (writer_) writer_->writecontinue();
}

void MidiCopier::songstop() {
    if (writer_) writer_->writestop();
}

void MidiCopier::activesensing() {
    if (writer_) writer_->writeactivesensing();
}

// ---- system exclusive -------------------------------------------------------------------------

void MidiCopier::sysex(int16_t length, const uint8_t* bytes) {
    if (writer_) writer_->writesysex(length, bytes);
}

void MidiCopier::filesysex(FILE* stream, int32_t pos, int32_t length) {
    if (writer_) writer_->writefilesysex(stream, pos, length);
}

// The reset messages the reader recognised are written from the writer's own bytes.
void MidiCopier::xgon() {
    if (writer_) writer_->writexgon();
}

void MidiCopier::gmon() {
    if (writer_) writer_->writegmon();
}

void MidiCopier::gsreset() {
    if (writer_) writer_->writegsreset();
}

void MidiCopier::gsexit() {
    if (writer_) writer_->writegsexit();
}
