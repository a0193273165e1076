// What the makers of the benchmark's inputs (benchinputs, boundsinputs) and of the web page's
// tests' (webinputs) share: writing an input they made into its file.
#ifndef BENCHFILES_H
#define BENCHFILES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace benchfiles {

// Writes the bytes as the file at path; false when they did not all reach it.
inline bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace benchfiles

#endif
