// The output names of varnel --all: the rule that makes STEM-N-NAME.mid, and the suffixes that
// keep the names of one run apart.
#include "songname.h"

namespace {

constexpr size_t SONGNAMELENGTH = 10; // the name bytes of a song's parameters
const std::string EXTENSION = ".mid";

bool keptbyte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

std::string safebytes(const std::string& text) {
    std::string safe = text;
    for (char& c : safe)
        if (!keptbyte(c)) c = '_';
    return safe;
}

// The file name without its folders and without its last extension.
std::string stemof(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = file.rfind('.');
    if (dot != std::string::npos) file.erase(dot);
    return file;
}

// The song's name up to its first zero byte, ten bytes at most.
std::string nameof(const std::string& songname) {
    std::string name = songname.substr(0, songname.find('\0'));
    if (name.size() > SONGNAMELENGTH) name.resize(SONGNAMELENGTH);
    return name;
}

} // namespace

std::string songfilename(const std::string& inputpath, int songno, const std::string& songname) {
    std::string stem = safebytes(stemof(inputpath));
    if (stem.empty()) stem = "song";
    const std::string name = safebytes(nameof(songname));
    std::string file = stem + "-" + std::to_string(songno);
    if (!name.empty()) file += "-" + name;
    return file + EXTENSION;
}

std::string UniqueNames::give(const std::string& name) {
    std::string unique = name;
    if (given_.count(unique)) {
        const bool mid =
            name.size() >= EXTENSION.size() &&
            name.compare(name.size() - EXTENSION.size(), EXTENSION.size(), EXTENSION) == 0;
        const std::string base = mid ? name.substr(0, name.size() - EXTENSION.size()) : name;
        const std::string extension = mid ? EXTENSION : "";
        for (int suffix = 2; given_.count(unique); ++suffix)
            unique = base + "-" + std::to_string(suffix) + extension;
    }
    given_.insert(unique);
    return unique;
}
