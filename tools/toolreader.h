// A library reader of a tool (a reader, a copier, a merger, midiroll's survey) whose reports
// are the tool's, so that each failure is told in one line naming the program and the file
// (programmessages.h), whatever part of the library found it:
//
// - A warning is printed at once: "PROGRAM: FILE: warning: TEXT". The same warning about the
//   same place again (the merger reads the header a second time when it starts merging) is
//   not printed again.
// - An error is not printed: the first one is kept as the reason the reading stopped (the
//   library may report one failure more than once, "unexpected end of file" for each field
//   of a cut header), for the tool's one line about the failure, which may add what the
//   failure means ("OUT not written").
//
// FILE is the input's name as the tool gave it to the reader.
#ifndef TOOLREADER_H
#define TOOLREADER_H

#include "programmessages.h"

#include <cstdint>
#include <string>
#include <utility>

namespace toolreader {

// The reason of a reading that stopped without an error reported.
inline constexpr const char* NOTREADWHOLE = "could not be read whole";

template <class Reader> class ToolReader : public Reader {
  public:
    // The reader constructed on args, reporting for the program.
    template <class... Args>
    explicit ToolReader(const char* program, Args&&... args)
        : Reader(std::forward<Args>(args)...), program_(program) {}

    void warning(const char* text) override {
        if (text == lastwarning_ && this->position_ == lastwarningat_) return;
        lastwarning_ = text;
        lastwarningat_ = this->position_;
        programmessages::warn(program_, file(), text);
    }
    void error(const char* text) override {
        if (reported_) return;
        reported_ = true;
        firsterror_ = text;
    }

    // Whether an error was reported.
    bool reported() const { return reported_; }
    // Why the reading stopped: the first error, or NOTREADWHOLE when none was reported.
    std::string reason() const { return reported_ ? firsterror_ : NOTREADWHOLE; }

  private:
    std::string file() const { return this->filename() ? this->filename() : ""; }

    const char* program_;
    bool reported_ = false;
    std::string firsterror_;
    std::string lastwarning_;
    int32_t lastwarningat_ = -1;
};

} // namespace toolreader

#endif
