/*
 * Makes a nameless file in a temporary folder and fills it from another descriptor with a read and
 * write loop. Failures come back as -1 or false, with the cause kept in errno by the helpers.
 */
#include "scratchfile.h"

#include "endingsignals.h"
#include "tempfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace scratchfile {
namespace {

constexpr size_t BLOCK = 64 * 1024;

int openin(const char* folder) {
    const int dir = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    int fd = tempfile::createunnamed(dir);
    if (fd < 0 && tempfile::unnamedunsupported(errno)) {
        char name[tempfile::NAMESIZE];
        endingsignals::HeldSignals held;
        fd = tempfile::createnamed(dir, name);
        if (fd >= 0) ::unlinkat(dir, name, 0);
    }
    // close may change errno, so the error from the creation is carried across it.
    const int error = errno;
    ::close(dir);
    errno = error;
    return fd;
}

bool writeall(int to, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(to, bytes, n);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        // A write of 0 bytes sets no errno and leaves n unchanged, so the loop would otherwise
        // repeat.
        if (put == 0) {
            errno = EIO;
            return false;
        }
        // A write may be partial: if 4096 of 65536 bytes go out, 61440 remain for the next turn.
        bytes += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

} // namespace

int open() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) {
        const int fd = openin(tmpdir);
        if (fd >= 0) return fd;
    }
    // Also reached when TMPDIR is set but unusable; errno then tells of the failure in /tmp.
    return openin("/tmp");
}

bool copyall(int from, int to) {
    std::vector<uint8_t> block(BLOCK);
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!writeall(to, block.data(), static_cast<size_t>(got))) return false;
    }
}

} // namespace scratchfile
