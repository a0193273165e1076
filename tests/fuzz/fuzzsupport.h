// What the fuzz targets share: failed checks turned into exceptions, so that a check that the
// input may reach (the program's own answer to that input) is told apart from a crash, and a
// scratch folder for the files a target reads and writes.
#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace fuzzsupport {

// A failed check, thrown by the check handler back into the target.
struct CheckFailure {
    const char* text;
    const char* module;
    int line;
};

// Installs the handler that throws CheckFailure where the run would end with status 3, sends
// standard output to /dev/null and makes the scratch folder. Called once, at start.
void setup();

// A failed check is expected when its text is one of `allowed`: the checks that file data can
// reach. Any other failed check is a finding: it is reported and the process aborts.
void expectcheck(const CheckFailure& failure, std::initializer_list<std::string_view> allowed);

// Reports a broken property of the target and aborts.
[[noreturn]] void finding(const std::string& what);

// A path in this process's scratch folder.
std::string scratch(const char* name);
// The number of files in the scratch folder.
size_t entries();
// Writes the bytes to the path (truncating).
void writefile(const std::string& path, const uint8_t* data, size_t size);

} // namespace fuzzsupport

#endif
