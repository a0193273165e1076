// Fuzz target: arbitrary bytes as an SNG file, converted whole, song by song (0 to 9), by the
// converter's own entry, into a scratch output file.
#include "fuzzsupport.h"
#include "varnel.h"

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

void convert(int songno) {
    std::string song = std::to_string(songno);
    char program[] = "varnel";
    char option[] = "-song";
    char* argv[] = {program, option, song.data(), input.data(), output.data(), nullptr};
    try {
        int status = varnelmain(5, argv);
        // The only refusals of a readable file: not a Korg file, or the output not written.
        if (status != 0 && status != 1)
            fuzzsupport::finding("varnel ended with status " + std::to_string(status));
    } catch (const fuzzsupport::CheckFailure& failure) {
        fuzzsupport::expectcheck(failure, INPUTCHECKS);
        varnelreset();
    }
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
