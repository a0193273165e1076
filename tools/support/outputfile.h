// Where a run writes its output so that a failed run never leaves a partial file behind and
// never destroys an existing one: a temporary file in the output's folder, renamed into place by
// commit(). When the output name is an existing file that is not a regular file (a device such
// as /dev/null or /dev/full), it is written directly.
#ifndef OUTPUTFILE_H
#define OUTPUTFILE_H

#include <string>

class OutputFile {
  public:
    explicit OutputFile(const std::string& name);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file; false with errno set when that is impossible (folder missing,
    // a directory, no permission). The caller reports "<name>: <system text>".
    bool create();
    // The path to open for writing.
    const std::string& writepath() const { return writepath_; }
    // Moves the finished file into place; false with errno set.
    bool commit();
    // Removes the temporary file, if any.
    void discard();
    // A failed check (exit status 3) removes the temporary file before the run ends. One object
    // at a time is registered; the registration ends with the object.
    void removeoncheckfailure();

  private:
    std::string name_;      // as the user gave it
    std::string target_;    // the file that commit() replaces (links followed)
    std::string writepath_; // temporary file, or the target itself when written directly
    bool direct_ = false;
    bool pending_ = false; // a temporary file exists and is not yet in place
};

// True when both names exist and are the same file (same device and inode, links followed).
bool samefile(const std::string& a, const std::string& b);

#endif
