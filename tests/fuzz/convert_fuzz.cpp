// Fuzz target: arbitrary bytes as an SNG file, converted whole, song by song (0 to 9), by the
// single-song form, into a scratch output file. Each song's output is bounded to 1 MiB instead
// of the program's 64 MiB: the same code with a smaller number, so that a song whose patterns
// call themselves stays inside the fuzzer's time limit for each input (ten songs of it), and
// reaches the bound far more often.
#include "fuzzsupport.h"
#include "run.h"

#include <cstdio>
#include <string>

namespace {

// The checks that file data can reach: short reads, a pattern number above 99, a full note-off
// table, a channel byte above 15, a meter whose denominator is no power of two.
constexpr std::initializer_list<std::string_view> INPUTCHECKS = {
    "fread(&snghead, 1, sizeof(snghead), sngf) == sizeof(snghead)",
    "fread(&sngparam, 1, sizeof(sngparam), sngf) == sizeof(sngparam)",
    "fread(&patparams, 1, sizeof(patparams), sngf) == sizeof(patparams)",
    "fread(&adr_, 1, sizeof(SNGADR), f) == sizeof(SNGADR)",
    "fread(event, sizeof(event), 1, sngf) == 1",
    "patno >= 0 && patno < 100",
    "i < noteoffcount",
    "channel >= 0 && channel < 16",
    "(1 << log2denom) == denom",
};

std::string input, output;
const std::string OLD = "old";

std::string contents(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "(missing)";
    for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(f);
    return bytes;
}

constexpr int32_t FUZZBOUND = 1 << 20;

// Converts one song over an existing output, which only a completed conversion replaces.
void convert(int songno) {
    fuzzsupport::writefile(output, reinterpret_cast<const uint8_t*>(OLD.data()), OLD.size());
    int status;
    try {
        status = convertsongfile(input.c_str(), static_cast<int16_t>(songno), output.c_str(),
                                 {FUZZBOUND});
    } catch (const fuzzsupport::CheckFailure& failure) {
        fuzzsupport::expectcheck(failure, INPUTCHECKS);
        status = 3; // the program's exit status after a failed check
    }
    // The only refusals of a readable file: not a Korg file, the output not written, or passing
    // its bound.
    if (status != 0 && status != 1 && status != 3)
        fuzzsupport::finding("varnel ended with status " + std::to_string(status));
    const std::string written = contents(output);
    if (status != 0 && written != OLD) fuzzsupport::finding("a failed run changed the output");
    if (status == 0 && written.compare(0, 4, "MThd") != 0)
        fuzzsupport::finding("a completed run wrote no MIDI file");
    if (fuzzsupport::entries() != 2)
        fuzzsupport::finding("a stray file was left beside the output");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setup();
    input = fuzzsupport::scratch("in.sng");
    output = fuzzsupport::scratch("out.mid");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::writefile(input, data, size);
    for (int songno = 0; songno < 10; ++songno) convert(songno);
    return 0;
}
