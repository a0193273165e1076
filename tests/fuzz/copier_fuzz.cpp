// Fuzz target: MidiCopier and MidiMergeCopier from arbitrary bytes to a writer. The first five
// bytes choose how: bit 0 of byte 0 the merging copier rather than the copier, bit 1 the open
// mode (the whole file in memory rather than a 1024-byte window); bytes 1 and 2 the option
// bits; byte 3 an input channel (low four bits) and byte 4 what becomes of it: 0 to 15 moved
// there, 16 to 254 dropped, 255 left alone. The rest is the input file.
//
// A copy of an input that was read whole, and held no data byte of 80h or more, must itself
// read back whole, without an error.
#include "fuzzsupport.h"
#include "tobrin.h"

#include <memory>
#include <string>
#include <string_view>

namespace {

// Every writer check that a file's contents can reach through the copiers: a time signature
// whose denominator is no power of two from 1 to 256.
constexpr std::initializer_list<std::string_view> INPUTCHECKS = {"(1 << log2denom) == denom"};

class QuietWriter : public MidiWriter {
  public:
    using MidiWriter::MidiWriter;
    void error(const char*) override {}
    void warning(const char*) override {}
};

// Remembers whether the input held data bytes of 80h or more ("invalid note value used" and
// the like): they are passed on and written unchanged, so their copy need not parse as the
// input did.
template <class Base> class QuietCopier : public Base {
  public:
    using Base::Base;
    bool invalidvalues = false;
    void error(const char*) override {}
    void warning(const char* text) override {
        if (std::string_view(text).starts_with("invalid ")) invalidvalues = true;
    }
};

// Reads a finished copy; remembers the first error it reports.
class CopyReader : public MidiReader {
  public:
    using MidiReader::MidiReader;
    std::string firsterror;
    void error(const char* text) override {
        if (firsterror.empty()) firsterror = text;
    }
    void warning(const char*) override {}
};

struct Setup {
    bool merge;
    char mode;
    uint16_t options;
    int channel;
    int change;
};

template <class Copier> int copyto(const std::string& in, const std::string& out, const Setup& s) {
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
    return read && !copier->invalidvalues;
}

void readback(const std::string& out, char mode) {
    CopyReader reader(out.c_str(), nullptr, mode);
    if (reader.readfile() != 1 || !reader.firsterror.empty())
        fuzzsupport::finding("the copy of a file read whole does not read back: " +
                             reader.firsterror);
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
    int read = setup.merge ? copyto<MidiMergeCopier>(input, output, setup)
                           : copyto<MidiCopier>(input, output, setup);
    if (read == 1) readback(output, setup.mode);
    return 0;
}
