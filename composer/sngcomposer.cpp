/*
 * Builds the bytes of a Korg SNG file in memory. Events packs four-byte events into a byte string,
 * Song fills a parameter record beside its seventeen tracks of events, and SngComposer joins the
 * songs and patterns into one file. Its build() writes header, parameter records, pattern
 * parameters, address table and event blocks in turn, taking the table from entries(). Both walk
 * the songs' tracks first and the patterns after them, and that shared order makes an entry match
 * its block.
 */
#include "sngcomposer.h"

#include <stdexcept>

namespace sngcomposer {
namespace {

constexpr size_t NAMEOFS = 53;
constexpr size_t TEMPOOFS = 49;
constexpr size_t TRACKPARAMOFS = 93;

uint8_t lo(int v) {
    return static_cast<uint8_t>(v & 0xFF);
}

// The 9-bit time field: byte 0 and bit 0 of byte 1.
void timed(Bytes& b, int time, uint8_t kindbits, uint8_t b2, uint8_t b3) {
    // Time 300 (0x12C) with kind 0x40 gives 0x2C, 0x41; bits above the ninth are dropped, so 512
    // is stored as 0.
    b.push_back(lo(time));
    b.push_back(static_cast<uint8_t>(kindbits | ((time >> 8) & 1)));
    b.push_back(b2);
    b.push_back(b3);
}

int denomcode(int denom) {
    switch (denom) {
    case 2:
        return 0;
    case 4:
        return 1;
    case 8:
        return 2;
    case 16:
        return 3;
    }
    throw std::invalid_argument("bar denominator must be 2, 4, 8 or 16");
}

// Blocks lie whole 16-byte units apart; the gap after a block's events is zero bytes.
void addblock(Bytes& file, const Bytes& block) {
    file.insert(file.end(), block.begin(), block.end());
    // The outer % 16 keeps a block that already fills its units from gaining another: 20 bytes get
    // 12 zeros, 32 get none.
    file.resize(file.size() + (16 - block.size() % 16) % 16, 0);
}

} // namespace

// Velocity loses its lowest bit and length has nine bits like time. Time 0, key 60, velocity 100,
// length 300 gives 00 E4 2C 79.
Events& Events::note(int time, int key, int vel, int len) {
    bytes_.push_back(lo(time));
    bytes_.push_back(static_cast<uint8_t>(0x80 | ((vel / 2) & 0x3F) << 1 | ((time >> 8) & 1)));
    bytes_.push_back(lo(len));
    bytes_.push_back(static_cast<uint8_t>((key & 0x7F) << 1 | ((len >> 8) & 1)));
    return *this;
}

// The bar number keeps ten bits. The last byte packs option, denominator code and num - 1, so num
// runs from 1 to 16; 4/4 with option 0 gives 0x13.
Events& Events::bar(int num, int denom, int option, int pattern, int barno) {
    bytes_.push_back(lo(barno));
    bytes_.push_back(static_cast<uint8_t>(0x60 | ((barno >> 8) & 3)));
    bytes_.push_back(lo(pattern));
    bytes_.push_back(
        static_cast<uint8_t>((option & 3) << 6 | denomcode(denom) << 4 | ((num - 1) & 0x0F)));
    return *this;
}

// The pattern comes first here but last in the call to bar(); all are ints, so a swap would
// compile unnoticed.
Events& Events::call(int pattern, int option, int num, int denom) {
    return bar(num, denom, option, pattern);
}

Events& Events::control(int time, int controller, int value) {
    timed(bytes_, time, 0x40, lo(controller), lo(value));
    return *this;
}

// The tempo is stored less 30, so 120 becomes 90 and one byte covers 30 to 285.
Events& Events::tempo(int time, int bpm) {
    return control(time, 107, bpm - 30);
}

Events& Events::program(int time, int programno) {
    timed(bytes_, time, 0x30, lo(programno), 0);
    return *this;
}

Events& Events::aftertouch(int time, int value) {
    timed(bytes_, time, 0x20, lo(value), lo(value >> 8));
    return *this;
}

// Fifteen bits, moved up one so that bit 0 of the third byte stays clear: 0x2000 is stored as 00
// 40, and -1 as FE FF.
Events& Events::pitch(int time, int value) {
    int stored = (value & 0x7FFF) << 1;
    timed(bytes_, time, 0x10, lo(stored), lo(stored >> 8));
    return *this;
}

// The time field carries the track number here.
Events& Events::end(int track, int barno) {
    timed(bytes_, track, 0x70, lo(barno), lo(barno >> 8));
    return *this;
}

Events& Events::raw(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    bytes_.insert(bytes_.end(), {b0, b1, b2, b3});
    return *this;
}

Events& Events::append(const Events& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    return *this;
}

Song::Song() {
    for (int t = 0; t < 16; ++t) channel(t, t);
    tempo(120);
    for (int t = 0; t < 16; ++t) params(t, TrackParams{});
}

// Writes all ten bytes each time, so a shorter name leaves nothing of an earlier one; longer text
// is cut.
Song& Song::name(const std::string& text) {
    for (size_t i = 0; i < 10; ++i) param_[NAMEOFS + i] = i < text.size() ? lo(text[i]) : 0;
    return *this;
}

Song& Song::tempo(int bpm) {
    param_[TEMPOOFS] = lo(bpm - 30);
    return *this;
}

Song& Song::channel(int trackno, int channel) {
    param_.at(static_cast<size_t>(trackno)) = lo(channel);
    return *this;
}

// Twelve bytes per track, so track 2 starts at 117. Bytes of the block not set here keep what
// parambyte() gave them.
Song& Song::params(int trackno, const TrackParams& p) {
    size_t block = TRACKPARAMOFS + 12 * static_cast<size_t>(trackno);
    param_.at(block + 0) = p.program;
    param_.at(block + 1) = p.volume;
    param_.at(block + 4) = p.pan;
    param_.at(block + 5) = p.effects;
    param_.at(block + 10) = p.altmapping ? 0x80 : 0x00;
    return *this;
}

Song& Song::parambyte(int offset, uint8_t value) {
    param_.at(static_cast<size_t>(offset)) = value;
    return *this;
}

SngComposer& SngComposer::firstentry(uint16_t value) {
    firstentry_ = value;
    return *this;
}

// Applied only after the table is complete: later entries do not shift and the blocks stay where
// they are.
SngComposer& SngComposer::overrideentry(int index, uint16_t value) {
    overrides_[index] = value;
    return *this;
}

std::vector<uint16_t> SngComposer::entries() const {
    std::vector<uint16_t> table;
    // Wider than an entry, so that growth past 0xFFFF is seen before the narrowing cast.
    uint32_t entry = firstentry_;
    auto place = [&](const Events& block) {
        if (entry > 0xFFFF) throw std::length_error("SNG data outgrows the address table");
        table.push_back(static_cast<uint16_t>(entry));
        // Counts units rounded up, as addblock() pads: 20 bytes take 2, and an empty block takes
        // none, sharing its entry with the next.
        entry += static_cast<uint32_t>((block.bytes().size() + 15) / 16);
    };
    for (const Song& s : songs_)
        for (int t = 0; t < 17; ++t) place(s.track(t));
    for (const Events& p : patterns_) place(p);
    // The closing entry marks the end of the last block, whose size no call of place() has checked
    // yet.
    if (entry > 0xFFFF) throw std::length_error("SNG data outgrows the address table");
    table.push_back(static_cast<uint16_t>(entry));
    for (const auto& [index, value] : overrides_) table.at(static_cast<size_t>(index)) = value;
    return table;
}

// Only the distance from entry 0 counts: with entry 0 at 5, an entry of 7 lies 32 bytes past
// DATAOFFSET.
int32_t SngComposer::blockoffset(const std::vector<uint16_t>& entries, int index) {
    return 16 * static_cast<int32_t>(entries.at(static_cast<size_t>(index))) -
           16 * static_cast<int32_t>(entries.at(0)) + DATAOFFSET;
}

Bytes SngComposer::build() const {
    // Room for all that comes before the blocks at once. (Grown from the four bytes of a list
    // instead, the vector gets a false out-of-bounds warning from g++ 12 at -O3.)
    Bytes file;
    file.reserve(DATAOFFSET);
    file = {'K', 'O', 'R', 'G'};
    file.resize(16, 0);
    for (const Song& s : songs_)
        file.insert(file.end(), s.paramrecord().begin(), s.paramrecord().end());
    file.resize(file.size() + 200, 0); // pattern parameters
    for (uint16_t e : entries()) {
        file.push_back(lo(e));
        file.push_back(lo(e >> 8));
    }
    for (const Song& s : songs_)
        for (int t = 0; t < 17; ++t) addblock(file, s.track(t).bytes());
    for (const Events& p : patterns_) addblock(file, p.bytes());
    return file;
}

} // namespace sngcomposer
