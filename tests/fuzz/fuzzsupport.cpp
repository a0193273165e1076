/*
 * Holds the process-wide state of a fuzz target and its way to report. setup() has to run first:
 * it stores the folder made by mkdtemp in scratchdir, on which scratch() and entries() build. A
 * failed check travels as a CheckFailure from throwcheck() to the target's catch and on to
 * expectcheck(), which returns for an allowed text and otherwise ends in finding(), where the
 * process aborts.
 */
#include "fuzzsupport.h"

#include "midicheck.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace fuzzsupport {
namespace {

std::string scratchdir;

void throwcheck(const char* text, const char* module, int line) {
    throw CheckFailure{text, module, line};
}

} // namespace

void setup() {
    tobrin::setcheckhandler(throwcheck);
    // The converter's report lines would flood the fuzzer's own output.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tobrinfuzz.XXXXXX";
    // mkdtemp replaces the six X in place, so tmpl holds the real folder name only after this
    // call.
    if (!::mkdtemp(tmpl.data())) std::abort();
    scratchdir = tmpl;
}

void expectcheck(const CheckFailure& failure, std::initializer_list<std::string_view> allowed) {
    for (std::string_view text : allowed)
        if (text == failure.text) return;
    finding(std::string("unexpected failed check \"") + failure.text + "\", file " +
            failure.module + ", line " + std::to_string(failure.line));
}

void finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string scratch(const char* name) {
    return scratchdir + "/" + name;
}

size_t entries() {
    size_t n = 0;
    DIR* d = ::opendir(scratchdir.c_str());
    if (!d) finding("cannot list " + scratchdir);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Both names are listed in an empty folder too, which must give 0.
        if (name != "." && name != "..") ++n;
    }
    ::closedir(d);
    return n;
}

void writefile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) finding("cannot write " + path);
    // With size 0 the fopen alone leaves an empty file.
    if (size && std::fwrite(data, 1, size, f) != size) finding("cannot write " + path);
    std::fclose(f);
}

} // namespace fuzzsupport
