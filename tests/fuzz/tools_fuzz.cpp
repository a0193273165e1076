// Fuzz target: the commands that read outside input, run in-process on arbitrary bytes: byte 0
// chooses mididump, sngdump, midicopy, midimerge or midiroll (its value modulo 5; for midiroll
// the value divided by 5 chooses its options); the rest is the input file. The writing commands
// write over an existing output, which must survive every run that fails, with no stray file
// left beside it.
#include "fuzzsupport.h"
#include "toolentries.h"

#include <algorithm>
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

int run(int (*entry)(int, char**), bool writes, std::vector<std::string> options = {}) {
    std::vector<std::string> words = {"tool"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(input);
    if (writes) words.push_back(output);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return entry(static_cast<int>(words.size()), argv.data());
}

// Runs a writing command over the old output. A completed run wrote a file that begins with
// `mark`; a status other than 0, 1 and 3 (and `refusal`, when not 0) is a finding.
void write(int (*entry)(int, char**), const std::string& mark,
           const std::vector<std::string>& options = {}, int refusal = 0) {
    fuzzsupport::writefile(output, OLD, sizeof OLD);
    int status;
    try {
        status = run(entry, true, options);
    } catch (const fuzzsupport::CheckFailure& failure) {
        fuzzsupport::expectcheck(failure, INPUTCHECKS);
        status = 3; // the program's exit status after a failed check
    }
    if (status != 0 && status != 1 && status != 3 && (refusal == 0 || status != refusal))
        fuzzsupport::finding("a writing command ended with status " + std::to_string(status));
    const std::vector<uint8_t> written = contents(output);
    if (status != 0 && written != std::vector<uint8_t>(OLD, OLD + sizeof OLD))
        fuzzsupport::finding("a failed run changed the existing output");
    if (status == 0 &&
        (written.size() < 14 || !std::equal(mark.begin(), mark.end(), written.begin())))
        fuzzsupport::finding("no output written");
    if (fuzzsupport::entries() != 2)
        fuzzsupport::finding("a stray file was left beside the output");
}

void copy(int (*entry)(int, char**)) {
    write(entry, "MThd");
}

// midiroll with one of five sets of options, long and one-letter forms; a set that chooses a
// track names one the file may not have, which is refused with status 2.
void draw(uint8_t choice) {
    static const std::vector<std::string> OPTIONS[] = {{},
                                                       {"--track", "1"},
                                                       {"--bars", "2-3"},
                                                       {"--width", "300", "--bars", "1"},
                                                       {"-t", "2", "-w300", "-b1-2"}};
    constexpr size_t SETS = sizeof OPTIONS / sizeof OPTIONS[0];
    const size_t set = choice % SETS;
    write(midirollmain, "<?xml", OPTIONS[set], set == 1 || set == 4 ? 2 : 0);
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
    output = fuzzsupport::scratch("out.mid"); // midiroll's picture goes there too
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzzsupport::writefile(input, data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        list(mididumpmain);
        break;
    case 1:
        list(sngdumpmain);
        break;
    case 2:
        copy(midicopymain);
        break;
    case 3:
        copy(midimergemain);
        break;
    default:
        draw(static_cast<uint8_t>(data[0] / 5));
        break;
    }
    return 0;
}
