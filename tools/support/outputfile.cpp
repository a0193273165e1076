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
constexpr int MAXLINKS = 40; // as many links in a row as the system follows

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

// The file a write through `name` lands in: symbolic links are followed to their target, also
// to one that does not exist yet (a write through the link creates it), so that replacing the
// output keeps the links and updates or creates what they point to. A chain longer than the
// system follows is given back as it stands, still a link.
std::string resolvetarget(const std::string& name) {
    std::string path = name;
    for (int hops = 0; hops < MAXLINKS; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char buf[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return path;
        std::string link(buf, static_cast<size_t>(n));
        path = link[0] == '/' ? link : folderof(path) + "/" + link;
    }
    return path;
}

bool islink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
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
    if (islink(target_)) {
        errno = ELOOP; // a loop of links: replacing one of them would break it
        return false;
    }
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
