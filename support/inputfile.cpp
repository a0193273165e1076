#include "inputfile.h"

#include "scratchfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

// The identity of a name as the tools take it: "-" is standard input for the input and
// standard output for the output. False when there is no such file.
bool identify(const std::string& name, int dashfd, struct stat& st) {
    return (isdash(name) ? ::fstat(dashfd, &st) : ::stat(name.c_str(), &st)) == 0;
}

} // namespace

FILE* open(const std::string& name) {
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

FILE* another(FILE* input) {
    const int fd = ::fcntl(::fileno(input), F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? nullptr : streamof(fd);
}

bool sameinputandoutput(const std::string& input, const std::string& output) {
    if (!isdash(input) && input == output) return true;
    struct stat in, out;
    return identify(input, STDIN_FILENO, in) && identify(output, STDOUT_FILENO, out) &&
           S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

} // namespace inputfile
