#include "tempfile.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tempfile {
namespace {

constexpr int ATTEMPTS = 100;
const char ALPHABET[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr unsigned ALPHABETSIZE = sizeof ALPHABET - 1;

// Random bytes from the system (getentropy, which glibc and the web page's Emscripten both
// give); when it has none to give, a mix of the clock, the process and a counter, which only
// has to differ from names already taken (the create is exclusive).
void randombytes(uint8_t* bytes, size_t n) {
    if (::getentropy(bytes, n) == 0) return;
    static uint64_t counter = 0;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^
                     (static_cast<uint64_t>(now.tv_sec) << 30) ^
                     (static_cast<uint64_t>(::getpid()) << 16) ^ ++counter;
    for (size_t i = 0; i < n; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        bytes[i] = static_cast<uint8_t>(state >> 56);
    }
}

void freshname(char (&name)[NAMESIZE]) {
    uint8_t bytes[NAMESIZE - 3];
    randombytes(bytes, sizeof bytes);
    name[0] = '.';
    name[1] = '~';
    for (size_t i = 0; i < sizeof bytes; ++i) name[2 + i] = ALPHABET[bytes[i] % ALPHABETSIZE];
    name[NAMESIZE - 1] = '\0';
}

} // namespace

int withfreshname(char (&name)[NAMESIZE], const std::function<int(const char*)>& attempt) {
    int result = -1;
    for (int i = 0; i < ATTEMPTS; ++i) {
        freshname(name);
        result = attempt(name);
        if (result != -1 || errno != EEXIST) break;
    }
    return result;
}

int createunnamed(int folder) {
    return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

bool unnamedunsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int createnamed(int folder, char (&name)[NAMESIZE]) {
    return withfreshname(name, [folder](const char* candidate) {
        return ::openat(folder, candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    });
}

} // namespace tempfile
