#include "outputfile.h"

#include "check.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

OutputFile* registered = nullptr;

void removeregistered() {
    if (registered) registered->discard();
}

std::string folderof(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string basenameof(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a write through `name` lands in: a symbolic link is followed to its target, so
// that replacing the output keeps the link and updates what it points to.
std::string resolvetarget(const std::string& name) {
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        if (::realpath(name.c_str(), buf)) return buf;
    }
    return name;
}

mode_t currentumask() {
    mode_t old = ::umask(0);
    ::umask(old);
    return old;
}

} // namespace

OutputFile::OutputFile(const std::string& name) : name_(name), target_(resolvetarget(name)) {}

OutputFile::~OutputFile() {
    discard();
    if (registered == this) {
        registered = nullptr;
        tobrin::setcheckcleanup(nullptr);
    }
}

bool OutputFile::create() {
    struct stat st;
    bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: there is nothing to replace, the bytes go straight to it.
        direct_ = true;
        writepath_ = target_;
        return true;
    }
    std::string tmpl = folderof(target_) + "/." + basenameof(target_) + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    // The finished file gets the permissions a plain create would give it, or keeps those of
    // the file it replaces.
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentumask());
    ::fchmod(fd, mode);
    ::close(fd);
    writepath_ = tmpl;
    pending_ = true;
    return true;
}

bool OutputFile::commit() {
    if (direct_) return true;
    if (!pending_) {
        errno = ENOENT;
        return false;
    }
    if (::rename(writepath_.c_str(), target_.c_str()) != 0) return false;
    pending_ = false;
    return true;
}

void OutputFile::discard() {
    if (!pending_) return;
    ::unlink(writepath_.c_str());
    pending_ = false;
}

void OutputFile::removeoncheckfailure() {
    registered = this;
    tobrin::setcheckcleanup(removeregistered);
}

bool samefile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
