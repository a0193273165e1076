// Helpers shared by the tests: running the programs, scratch folders, file bytes, hex text.
#ifndef TESTUTIL_H
#define TESTUTIL_H

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

using Bytes = std::vector<uint8_t>;

// What a program printed and how it ended.
struct RunResult {
    int status = -1; // exit status, or 128 + signal when it was killed
    std::string out; // standard output
    std::string err; // error stream
};

// Runs argv[0] (a path, or a name found in the build folder) with the arguments, no shell
// involved. Standard input is empty.
RunResult run(const std::vector<std::string>& argv);

// The build folder (where varnel and the tools are) and the source folder.
std::string bindir();
std::string sourcedir();
// The shared corpus of real MIDI files (holds real/, malformed/, derived/).
std::string corpusdir();
// The files of one of its folders ("real", "malformed", "derived"), sorted by name, and one
// file by its name in the corpus. Both throw, failing the test with where the corpus was
// looked for and how to point the tests at it, when the corpus is not there.
std::vector<std::string> corpusfiles(const std::string& folder);
std::string corpusfile(const std::string& name);
// A program of the build folder by name.
std::string program(const std::string& name);

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

Bytes readfile(const std::string& path);
void writefile(const std::string& path, const Bytes& bytes);
bool exists(const std::string& path);

// "4D 54 68 64" <-> bytes. Parsing ignores blanks, newlines and anything after '#' on a line,
// so that a test can show annotated bytes.
Bytes hex(const std::string& text);
std::string hexstring(const Bytes& bytes);

// Every regular file of a folder, sorted by name.
std::vector<std::string> listfiles(const std::string& folder);
// Every entry of a folder by its name alone, hidden ones and of any kind (links, FIFOs,
// folders), sorted; none when the folder cannot be read.
std::vector<std::string> listentries(const std::string& folder);

} // namespace testutil

#endif
