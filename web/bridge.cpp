// The web page's way into varnel and the tools: one WebAssembly module, built by Emscripten from
// the same sources as the programs, whose entries are the programs' own entries, run on files of
// the module's in-memory file system.
//
//     main(argc, argv), argv:  web OUT ERR PROGRAM ARG...
//
// runs PROGRAM (varnel, sngdump, mididump, midiroll) with the arguments PROGRAM ARG..., its
// standard output written to the file OUT and its error stream to the file ERR (both replaced), and
// gives its exit status. JavaScript calls it through callMain, restoring the stack pointer after
// each call: callMain leaves its argument strings on the stack.
//
// A failed check comes back here instead of ending the module: the check handler throws (the
// module is built with exceptions), the run's objects unwind (the output's temporary file is
// removed, the conversion's state released with its run), and the status is 3, after the
// diagnostic, as the program's would be. The module then serves the next call.
//
// The output names come from the converter's own rule (songname.h), through C entries for ccall:
//     websongfilename(INPUT, SONG, NAMEBYTES, LENGTH)  the name varnel --all gives the song
//     webnamesbegin()                                   starts a new set of names (one archive)
//     webuniquename(NAME)                               NAME, or NAME with a suffix if given before
// Each returns a string that stays valid until the next call of the same entry.
//
// Emscripten starts with umask 0777, under which every output would be created without any
// permission; the first call sets the usual 022.
#include "midicheck.h"
#include "songname.h"
#include "toolentries.h"
#include "varnel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CheckFailure {};

[[noreturn]] void throwcheck(const char*, const char*, int) {
    throw CheckFailure{};
}

void setuponce() {
    static bool done = false;
    if (done) return;
    done = true;
    ::umask(022);
    tobrin::setcheckhandler(throwcheck);
}

using Entry = int (*)(int, char**);

Entry entryof(const char* program) {
    if (std::strcmp(program, "varnel") == 0) return varnelmain;
    if (std::strcmp(program, "sngdump") == 0) return sngdumpmain;
    if (std::strcmp(program, "mididump") == 0) return mididumpmain;
    if (std::strcmp(program, "midiroll") == 0) return midirollmain;
    return nullptr;
}

// Sends one of the standard streams (1 or 2) to a file for as long as it lives.
class Redirection {
  public:
    Redirection(FILE* stream, int fd, const char* path) : stream_(stream), fd_(fd) {
        std::fflush(stream_);
        int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0) return;
        saved_ = ::dup(fd_);
        ::dup2(file, fd_);
        ::close(file);
    }
    ~Redirection() {
        std::fflush(stream_);
        std::clearerr(stream_);
        if (saved_ < 0) return;
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    Redirection(const Redirection&) = delete;
    Redirection& operator=(const Redirection&) = delete;
    bool active() const { return saved_ >= 0; }

  private:
    FILE* stream_;
    int fd_;
    int saved_ = -1;
};

int runentry(Entry entry, int argc, char** argv) {
    try {
        return entry(argc, argv);
    } catch (const CheckFailure&) {
        return tobrin::CHECK_EXIT_STATUS;
    }
}

} // namespace

int main(int argc, char** argv) {
    setuponce();
    if (argc < 4) {
        std::fputs("usage: web OUT ERR PROGRAM ARG...\n", stderr);
        return 2;
    }
    Redirection out(stdout, STDOUT_FILENO, argv[1]);
    Redirection err(stderr, STDERR_FILENO, argv[2]);
    if (!out.active() || !err.active()) return 2;
    Entry entry = entryof(argv[3]);
    if (!entry) {
        std::fprintf(stderr, "web: no program %s (varnel, sngdump, mididump, midiroll)\n", argv[3]);
        return 2;
    }
    return runentry(entry, argc - 3, argv + 3);
}

extern "C" const char* websongfilename(const char* input, int songno, const uint8_t* namebytes,
                                       int length) {
    static std::string name;
    name = songfilename(input, songno,
                        std::string(reinterpret_cast<const char*>(namebytes),
                                    length > 0 ? static_cast<size_t>(length) : 0));
    return name.c_str();
}

namespace {
UniqueNames archivenames;
}

extern "C" void webnamesbegin() {
    archivenames = UniqueNames();
}

extern "C" const char* webuniquename(const char* name) {
    static std::string unique;
    unique = archivenames.give(name);
    return unique.c_str();
}
