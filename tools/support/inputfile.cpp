/*
 * Turns a file name or standard input into a stream that can be repositioned: a descriptor that
 * can seek is wrapped directly, while the rest of a pipe is first copied into a scratch file. On
 * failure the descriptors are closed and errno still tells the first cause.
 */
#include "inputfile.h"

#include "scratchfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace inputfile {
namespace {

bool positionable(int fd) {
    return ::lseek(fd, 0, SEEK_CUR) >= 0;
}

// The bytes still to come from fd, copied into a scratch file that stands at its start; -1
// with errno set.
int spool(int fd) {
    const int scratch = scratchfile::open();
    if (scratch < 0) return -1;
    if (!scratchfile::copyall(fd, scratch) || ::lseek(scratch, 0, SEEK_SET) != 0) {
        const int error = errno;
        ::close(scratch);
        errno = error;
        return -1;
    }
    return scratch;
}

FILE* streamof(int fd) {
    FILE* stream = ::fdopen(fd, "rb");
    if (!stream) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

} // namespace

FILE* open(const std::string& name) {
    // Closing the stream closes this duplicate and leaves standard input open; both share one file
    // position.
    const int fd = isdash(name) ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (positionable(fd)) return streamof(fd);
    const int scratch = spool(fd);
    const int error = errno;
    ::close(fd);
    if (scratch < 0) {
        errno = error;
        return nullptr;
    }
    return streamof(scratch);
}

} // namespace inputfile
