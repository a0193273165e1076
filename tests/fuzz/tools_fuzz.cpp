// Fuzz target: the commands that read outside input, run in-process on arbitrary bytes: byte 0
// chooses mididump, sngdump, midicopy or midimerge (its value modulo 4); the rest is the input
// file. The copying commands write over an existing output, which must survive every run that
// fails, with no stray file left beside it.
#include "fuzzsupport.h"
#include "toolentries.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const uint8_t OLD[] = {'o', 'l', 'd'};

// The checks that file data can reach through the copying commands: a time signature whose
// denominator is no power of two from 1 to 256.
constexpr std::initializer_list<std::string_view> INPUTCHECKS = {"(1 << log2denom) == denom"};

std::string input, output;

std::vector<uint8_t> contents(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

int run(int (*entry)(int, char**), bool writes) {
    char program[] = "tool";
    char* argv[] = {program, input.data(), writes ? output.data() : nullptr, nullptr};
    return entry(writes ? 3 : 2, argv);
}

void copy(int (*entry)(int, char**)) {
    fuzzsupport::writefile(output, OLD, sizeof OLD);
    int status;
    try {
        status = run(entry, true);
    } catch (const fuzzsupport::CheckFailure& failure) {
        fuzzsupport::expectcheck(failure, INPUTCHECKS);
        status = 3; // the program's exit status after a failed check
    }
    if (status != 0 && status != 1 && status != 3)
        fuzzsupport::finding("copy ended with status " + std::to_string(status));
    if (status != 0 && contents(output) != std::vector<uint8_t>(OLD, OLD + sizeof OLD))
        fuzzsupport::finding("a failed copy changed the existing output");
    if (status == 0 && contents(output).size() < 14) fuzzsupport::finding("no copy written");
    if (fuzzsupport::entries() != 2)
        fuzzsupport::finding("a stray file was left beside the output");
}

void list(int (*entry)(int, char**)) {
    int status = run(entry, false);
    if (status != 0 && status != 1)
        fuzzsupport::finding("listing ended with status " + std::to_string(status));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setup();
    input = fuzzsupport::scratch("in.bin");
    output = fuzzsupport::scratch("out.mid");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzzsupport::writefile(input, data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        list(mididumpmain);
        break;
    case 1:
        list(sngdumpmain);
        break;
    case 2:
        copy(midicopymain);
        break;
    default:
        copy(midimergemain);
        break;
    }
    return 0;
}
