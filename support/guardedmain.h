// A program's entry, run so that memory running out ends it with a message and status 1
// ("PROGRAM: out of memory") rather than with an abort. Every program's main goes through it:
// the tools' (tools/main/) and varnel's (cli/main.cpp).
//
// A failed allocation throws std::bad_alloc, which unwinds the run (an output not completed is
// removed on the way) to the message. Throwing needs a little memory itself, so a reserve is
// taken at the start and given back when memory runs out, before the throw.
#ifndef GUARDEDMAIN_H
#define GUARDEDMAIN_H

#include <cstdio>
#include <cstdlib>
#include <new>

namespace guardedmain {

using Entry = int (*)(int argc, char** argv);

constexpr size_t RESERVE = 256 * 1024;

inline void*& reserve() {
    static void* block = nullptr;
    return block;
}

// The new handler: the reserve goes back, and the allocation fails.
inline void runout() {
    std::free(reserve());
    reserve() = nullptr;
    throw std::bad_alloc();
}

inline int outofmemory(const char* program) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory\n", program);
    return 1;
}

// Runs entry; a failed allocation ends it, unwinding what the run held, and the message goes to
// the error stream after what was printed on standard output.
inline int run(const char* program, Entry entry, int argc, char** argv) {
    reserve() = std::malloc(RESERVE);
    if (!reserve()) return outofmemory(program);
    std::set_new_handler(runout);
    try {
        return entry(argc, argv);
    } catch (const std::bad_alloc&) {
        return outofmemory(program);
    }
}

} // namespace guardedmain

#endif
