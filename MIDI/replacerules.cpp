#include "replacerules.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace replacerules {
namespace {

// Whether the kernel marks the folder append-only (chattr +a): nothing in it may be removed or
// replaced, even by root. False where the file system does not say.
bool appendonly(int folder) {
#if defined(STATX_ATTR_APPEND)
    struct statx attributes;
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &attributes) != 0) return false;
    return (attributes.stx_attributes_mask & STATX_ATTR_APPEND) != 0 &&
           (attributes.stx_attributes & STATX_ATTR_APPEND) != 0;
#else
    (void)folder;
    return false;
#endif
}

// Whether this process has CAP_FOWNER in effect, which lets it replace any file of a sticky
// folder. Where the system cannot say, root is taken to have it.
bool mayreplaceanyfile() {
#if defined(__linux__)
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
    return ((data[CAP_FOWNER / 32].effective >> (CAP_FOWNER % 32)) & 1u) != 0;
#else
    return ::geteuid() == 0;
#endif
}

} // namespace

const char* whynot(int folder, const struct stat& file) {
    struct stat dir;
    if (::fstat(folder, &dir) != 0) return nullptr; // the rename itself will tell
    if (appendonly(folder)) return "its folder is append-only";
    const uid_t self = ::geteuid();
    if ((dir.st_mode & S_ISVTX) != 0 && file.st_uid != self && dir.st_uid != self &&
        !mayreplaceanyfile())
        return "its folder is sticky and neither the file nor the folder belongs to this user";
    return nullptr;
}

} // namespace replacerules
