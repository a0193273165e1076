#include "standardstreams.h"

#include "programmessages.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

namespace standardstreams {

namespace {

constexpr int FAILURE = 1;

int failure = 0; // errno of the first failed write to standard output, 0 for none

// Descriptor fd, closed, gets one of the root folder opened only as a place (O_PATH): reading
// and writing it fail with EBADF, and it is no device or file that a name could also reach.
void keeptaken(int fd) {
#ifdef O_PATH
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
    const int place = ::open("/", O_PATH | O_DIRECTORY);
    if (place < 0 || place == fd) return;
    ::dup2(place, fd);
    ::close(place);
#else
    (void)fd;
#endif
}

} // namespace

void begin() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) keeptaken(fd);
    failure = 0;
    std::clearerr(stdout);
}

void print(FILE* stream, const char* format, ...) {
    const bool out = stream == stdout;
    if (out && failure) return;
    va_list args;
    va_start(args, format);
    const int printed = std::vfprintf(stream, format, args);
    va_end(args);
    if (out && printed < 0) notefailure(errno);
}

void put(const char* text) {
    if (failure) return;
    if (std::fputs(text, stdout) == EOF) notefailure(errno);
}

void notefailure(int error) {
    if (!failure) failure = error ? error : EIO;
}

bool failed() {
    return failure != 0;
}

int finish(const char* program, int status) {
    if (std::fflush(stdout) != 0) notefailure(errno);
    // A write that went past print() and put() has lost its errno; the stream still tells.
    if (std::ferror(stdout)) notefailure(EIO);
    if (!failure) return status;
    // What the stream still holds cannot be written: dropped, so that no later flush (an entry
    // called again in this process) puts it into another run's output.
    __fpurge(stdout);
    programmessages::report(program, programmessages::STANDARDOUTPUT, std::strerror(failure));
    return status == 0 ? FAILURE : status;
}

} // namespace standardstreams
