// MidiCopier: a reader whose handlers write every event they receive into an attached writer,
// so that reading a file writes a copy of it, track by track (the handlers it shares with the
// merging copier are in copyingreader.cpp). The writer is not owned.
#include "tobrin.h"

MidiCopier::MidiCopier(const char* name, FILE* stream, char mode) {
    // The reader part was built without a file so that this class's open runs.
    open(name, stream, mode);
}

MidiCopier::~MidiCopier() = default;

int MidiCopier::open(const char* name, FILE* stream, char mode) {
    // A new input never writes into the writer of the previous one.
    writer_ = nullptr;
    return MidiReader::open(name, stream, mode);
}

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

void MidiCopier::bendrange(int16_t channel, int16_t semitones) {
    int16_t out = mappedchannel(channel);
    if (writer_ && out != DROPCHANNEL) writer_->writebendrange(out, semitones);
}
