// Fuzz target: MidiCopier and MidiMergeCopier from arbitrary bytes to a writer. The first five
// bytes choose how: bit 0 of byte 0 the merging copier rather than the copier, bit 1 the open
// mode (the whole file in memory rather than a 1024-byte window); bytes 1 and 2 the option
// bits; byte 3 an input channel (low four bits) and byte 4 what becomes of it: 0 to 15 moved
// there, 16 to 254 dropped, 255 left alone. The rest is the input file.
//
// A copy of an input that was read whole, and held no data byte of 80h or more, must itself
// read back whole, without an error, and hold the input's channel messages, moved or dropped as
// asked, each at its tick: in its own track for the copier, merged in time order (tracks in
// order at equal ticks) into one track for the merging copier. When the input is small enough
// to lie in one window, both open modes must give the same bytes.
#include "fuzzsupport.h"
#include "tobrin.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

// Every writer check that a file's contents can reach through the copiers: a time signature
// whose denominator is no power of two from 1 to 256.
constexpr std::initializer_list<std::string_view> INPUTCHECKS = {"(1 << log2denom) == denom"};

struct Setup {
    bool merge;
    char mode;
    uint16_t options;
    int channel;
    int change;
};

class QuietWriter : public MidiWriter {
  public:
    using MidiWriter::MidiWriter;
    void error(const char*) override {}
    void warning(const char*) override {}
};

// Remembers whether the input held data bytes of 80h or more ("invalid note value used" and
// the like): they are passed on and written unchanged, so their copy need not parse as the
// input did; and whether a long pause ended a track or the merge early, which a read with
// other options (tempo events delivered raw leave the clock at its first tempo) need not meet.
template <class Base> class QuietCopier : public Base {
  public:
    using Base::Base;
    bool invalidvalues = false;
    bool paused = false;
    void error(const char*) override {}
    void warning(const char* text) override {
        if (std::string_view(text).starts_with("invalid ")) invalidvalues = true;
    }
    void largepause(uint32_t) override { paused = true; }
};

// What a copy is checked for.
enum Checks { NONE, READSBACK, SAMEMESSAGES };

// A channel message as read: track, tick, status, data bytes (the second -1 for one).
using Message = std::tuple<int, uint32_t, int, int, int>;

// Reads a file with no options, remembering its channel messages, its first error and whether
// a long pause cut a track short.
class MessageReader : public MidiReader {
  public:
    using MidiReader::MidiReader;
    std::string firsterror;
    bool paused = false;
    std::vector<Message> messages;

    void error(const char* text) override {
        if (firsterror.empty()) firsterror = text;
    }
    void warning(const char*) override {}
    void largepause(uint32_t) override { paused = true; }
    // Every controller shortcut and a recognised bend range come back to control().
    void program(int16_t ch, int16_t p) override { add(0xC0 + ch, p); }
    void control(int16_t ch, int16_t c, int16_t v) override { add(0xB0 + ch, c, v); }
    void noteon(int16_t ch, int16_t n, int16_t v) override { add(0x90 + ch, n, v); }
    void noteoff(int16_t ch, int16_t n, int16_t v) override { add(0x80 + ch, n, v); }
    void pitchbend(int16_t ch, uint16_t v) override { add(0xE0 + ch, v); }
    void keypressure(int16_t ch, int16_t n, int16_t p) override { add(0xA0 + ch, n, p); }
    void channelpressure(int16_t ch, int16_t p) override { add(0xD0 + ch, p); }

  private:
    void add(int status, int a, int b = -1) {
        messages.emplace_back(trackno_, static_cast<uint32_t>(units_), status, a, b);
    }
};

// The input's channel messages as the copy should hold them.
std::vector<Message> expectedmessages(std::vector<Message> in, const Setup& s) {
    std::vector<Message> out;
    // The copier then reads only the chunks' headers; the merge reads every event regardless.
    if (!s.merge && (s.options & MidiReader::SKIPTRACKS)) return out;
    for (Message m : in) {
        // Messages that the options deliver raw are copied as they are, on their own channel.
        const int kind = std::get<2>(m) & 0xF0;
        const uint16_t raw = kind <= 0x90   ? MidiReader::RAWNOTE
                             : kind == 0xA0 ? MidiReader::RAWKEYPRESSURE
                             : kind == 0xB0 ? MidiReader::RAWCONTROL
                             : kind == 0xC0 ? MidiReader::RAWPROGRAM
                             : kind == 0xD0 ? MidiReader::RAWCHANNELPRESSURE
                                            : MidiReader::RAWPITCHBEND;
        if (s.options & raw) {
            out.push_back(m);
            continue;
        }
        const int ch = std::get<2>(m) & 15;
        int to = ch;
        if (ch == s.channel && s.change < 16) to = s.change;
        if (ch == s.channel && s.change >= 16 && s.change < 255) continue;
        std::get<2>(m) = (std::get<2>(m) & 0xF0) + to;
        out.push_back(m);
    }
    if (s.merge) {
        // By tick, then by track; file order within a track.
        std::stable_sort(out.begin(), out.end(), [](const Message& a, const Message& b) {
            return std::tie(std::get<1>(a), std::get<0>(a)) <
                   std::tie(std::get<1>(b), std::get<0>(b));
        });
        for (Message& m : out) std::get<0>(m) = 1;
    }
    return out;
}

std::string describe(const std::vector<Message>& list, size_t i) {
    if (i >= list.size()) return "(none)";
    const auto& [track, tick, status, a, b] = list[i];
    return std::to_string(track) + " " + std::to_string(tick) + " " + std::to_string(status) + " " +
           std::to_string(a) + " " + std::to_string(b);
}

template <class Copier>
Checks copyto(const std::string& in, const std::string& out, const Setup& s) {
    auto copier = std::make_unique<QuietCopier<Copier>>(in.c_str(), nullptr, s.mode);
    auto writer = std::make_unique<QuietWriter>(out.c_str());
    if (!copier->isopen() || !writer->isopen()) fuzzsupport::finding("scratch files not opened");
    if (s.change < 16)
        copier->mapchannel(s.channel, s.change);
    else if (s.change < 255)
        copier->dropchannel(s.channel);
    copier->options_ = s.options;
    copier->setwriter(writer.get());
    int read = 0;
    try {
        read = copier->readfile();
    } catch (const fuzzsupport::CheckFailure& failure) {
        fuzzsupport::expectcheck(failure, INPUTCHECKS);
    }
    copier->clearwriter();
    if (!read || copier->invalidvalues) return NONE;
    return copier->paused ? READSBACK : SAMEMESSAGES;
}

// A data byte of 80h or more in a channel message: written unchanged (or, in a pitch bend, cut
// to 14 bits), so the copy need not parse as the input did.
bool invalidvalues(const std::vector<Message>& messages) {
    for (const auto& [track, tick, status, a, b] : messages) {
        const bool pitchbend = (status & 0xF0) == 0xE0;
        if (pitchbend ? a > 0x3FFF : (a >= 0x80 || b >= 0x80)) return true;
    }
    return false;
}

void readback(const std::string& in, const std::string& out, const Setup& s, Checks checks) {
    MessageReader original(in.c_str(), nullptr, s.mode);
    original.readfile();
    if (invalidvalues(original.messages)) return;
    MessageReader copy(out.c_str(), nullptr, s.mode);
    if (copy.readfile() != 1 || !copy.firsterror.empty())
        fuzzsupport::finding("the copy of a file read whole does not read back: " +
                             copy.firsterror);
    // A long pause ends a track early when it is read, but goes on in a merge.
    if (checks != SAMEMESSAGES || original.paused || copy.paused) return;
    const std::vector<Message> expected = expectedmessages(original.messages, s);
    if (expected == copy.messages) return;
    size_t i = 0;
    while (i < expected.size() && i < copy.messages.size() && expected[i] == copy.messages[i]) ++i;
    fuzzsupport::finding("channel message " + std::to_string(i) + " of the input is " +
                         describe(expected, i) + ", in the copy " + describe(copy.messages, i));
}

std::vector<uint8_t> contents(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

Checks copy(const std::string& in, const std::string& out, const Setup& s) {
    return s.merge ? copyto<MidiMergeCopier>(in, out, s) : copyto<MidiCopier>(in, out, s);
}

std::string input, output;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setup();
    input = fuzzsupport::scratch("in.mid");
    output = fuzzsupport::scratch("copy.mid");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    Setup setup;
    setup.merge = (data[0] & 1) != 0;
    setup.mode = (data[0] & 2) ? MidiFile::READWHOLE : MidiFile::READWINDOW;
    setup.options = static_cast<uint16_t>(((data[1] << 8) | data[2]) & 0x07FF);
    setup.channel = data[3] & 15;
    setup.change = data[4];
    fuzzsupport::writefile(input, data + 5, size - 5);
    const Checks checks = copy(input, output, setup);
    if (checks == NONE) return 0;
    readback(input, output, setup, checks);
    if (size - 5 <= 1024) {
        const std::vector<uint8_t> first = contents(output);
        Setup other = setup;
        other.mode = setup.mode == MidiFile::READWHOLE ? MidiFile::READWINDOW : MidiFile::READWHOLE;
        copy(input, output, other);
        if (contents(output) != first)
            fuzzsupport::finding("the copies through a window and whole differ");
    }
    return 0;
}
