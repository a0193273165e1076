#include "programmessages.h"

#include "tobrin.h"

#include <cstdio>

namespace programmessages {

namespace {

// The line comes after what the library's writers still gather: the report of a failed write
// of theirs keeps its place among the lines of the error stream.
void line(const char* program, const std::string& file, const char* kind, const std::string& text) {
    MidiFile::writegathered();
    std::fprintf(stderr, "%s: %s: %s%s\n", program, file.c_str(), kind, text.c_str());
}

} // namespace

void report(const char* program, const std::string& file, const std::string& text) {
    line(program, file, "", text);
}

void warn(const char* program, const std::string& file, const std::string& text) {
    line(program, file, "warning: ", text);
}

} // namespace programmessages
