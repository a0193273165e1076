#include "outputfile.h"

#include "endingsignals.h"
#include "midicheck.h"
#include "replacerules.h"
#include "scratchfile.h"
#include "tempfile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

bool sameid(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

mode_t currentumask() {
    mode_t old = ::umask(0);
    ::umask(old);
    return old;
}

void closeonce(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The kernel's name for an open descriptor of this process. Linking an unnamed file in goes
// through it, and so does asking where an opened file lives.
std::string procpath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether /proc/self/fd shows the descriptor as the very file it is, so that linkat can give
// the file a name through it (without /proc, an unnamed file could not be named at all).
bool linkablethroughproc(int fd) {
    struct stat own, shown;
    return ::fstat(fd, &own) == 0 && ::stat(procpath(fd).c_str(), &shown) == 0 &&
           sameid(own, shown);
}

// Where the kernel says the file open at fd lives: the path of its entry under /proc/self/fd,
// which is the kernel's answer, not a link resolved by the program. False without /proc, or
// when the answer is no absolute path (a pipe, a deleted file still shows one but fails the
// check of the caller).
bool kernelpath(int fd, std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(procpath(fd).c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer || buffer[0] != '/') return false;
    path.assign(buffer, static_cast<size_t>(n));
    return true;
}

// Whether /proc/self/fd can tell where an open file lives, so that the folder of a file reached
// through a link can be learned.
bool kernelnamesfiles() {
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return false;
    std::string path;
    const bool known = kernelpath(root, path);
    ::close(root);
    return known;
}

bool islink(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The mode an O_CREAT open gives a file it creates: none, which the file the look saw cannot be
// told from only when it is an empty file of this user without permissions itself.
constexpr mode_t CREATEDMODE = 0;

// Whether the open that reached `reached` created it: not the file the look saw (if any), and a
// regular file as the open creates one: empty, this user's, with CREATEDMODE.
bool createdbytheopen(const struct stat* look, const struct stat& reached) {
    if (look && sameid(*look, reached)) return false;
    return S_ISREG(reached.st_mode) && reached.st_size == 0 &&
           (reached.st_mode & 07777) == CREATEDMODE && reached.st_uid == ::geteuid();
}

// What a generated name found planted under it that is neither a link nor a regular file.
const char* kindname(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "another kind of file";
}

const char REPLACEREFUSED[] = "cannot be replaced safely: ";
const char NOFOLDER[] = "the folder of the file it leads to cannot be learned";

// Starts the disk's writing of count bytes of fd from offset from, without waiting for it.
// Where the system has no such call, the flush does it all.
void startdiskwrite(int fd, int64_t from, int64_t count) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    ::sync_file_range(fd, from, count, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)from;
    (void)count;
#endif
}

} // namespace

OutputFile::OutputFile(const std::string& name, OutputName naming)
    : name_(name), naming_(naming) {}

OutputFile::~OutputFile() {
    discard();
    release();
    if (registered == this) {
        registered = nullptr;
        tobrin::setcheckcleanup(nullptr);
    }
    if (signals_) endingsignals::restore();
}

void OutputFile::installsignals() {
    if (signals_) return;
    endingsignals::install();
    signals_ = true;
}

bool OutputFile::open() {
    installsignals();
    return openname() || failed();
}

bool OutputFile::openname() {
    // A name that ends in a slash names a folder or nothing: a plain open for writing refuses
    // it (and cannot create anything), and its refusal is the answer.
    if (!name_.empty() && name_.back() == '/') {
        const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
        return fd >= 0 && openreached(fd);
    }
    // Two rounds at most: a file that appears between the look and the look in its folder, or
    // goes between the look and the open, is taken as it then stands.
    for (int round = 0; round < 2; ++round) {
        struct stat look;
        const bool seen = lookat(look);
        const bool nothingseen = !seen && errno == ENOENT && !name_.empty();
        if (nothingseen && !islink(name_)) {
            // Nothing under the name. The folder's own refusal (missing, not a folder, no
            // permission) is the one a plain create would give.
            if (!openfolder(folderof(name_), basenameof(name_))) return false;
            struct stat st;
            if (::fstatat(folderfd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                kind_ = Kind::CREATE;
                return createtemporary();
            }
            closeonce(folderfd_);
            continue;
        }
        if (seen && naming_ == OutputName::GENERATED && !S_ISREG(look.st_mode) &&
            !S_ISDIR(look.st_mode)) // a folder gets the open's own refusal
            return refuseplanted(look.st_mode);
        // A link to a file not there yet: the open below creates its target, whose folder must
        // then be learned from the kernel, so that the empty file can go again.
        if (nothingseen && !kernelnamesfiles())
            return refuse(std::string(REPLACEREFUSED) + NOFOLDER, ENOENT);
        const int fd = opennamed();
        if (fd < 0) return naming_ == OutputName::GENERATED ? refuseplanted() : false;
        if (removedcreated(fd, seen ? &look : nullptr)) continue;
        return openreached(fd);
    }
    errno = EAGAIN;
    return false;
}

// When the open of fd created the file it reached, rather than reaching what the look saw:
// created under the name itself, because the name went between the look and the open, the empty
// file is removed again (true: the name is looked at anew); created through a link to a file
// that was not there, it stays the file written, marked to go again if the run does not commit.
bool OutputFile::removedcreated(int fd, const struct stat* look) {
    struct stat reached, st;
    if (::fstat(fd, &reached) != 0 || !createdbytheopen(look, reached)) return false;
    if (::lstat(name_.c_str(), &st) == 0 && sameid(st, reached)) {
        ::unlink(name_.c_str());
        ::close(fd);
        return true;
    }
    createdbyopen_ = true;
    return false;
}

// What the name shows before it is opened: through links, under the kernel's rules, for a name
// the user gave; the name's own entry for a generated one. False with errno set when there is
// nothing to see (ENOENT for nothing there).
bool OutputFile::lookat(struct stat& look) const {
    const int flags = naming_ == OutputName::GENERATED ? AT_SYMLINK_NOFOLLOW : 0;
    return ::fstatat(AT_FDCWD, name_.c_str(), &look, flags) == 0;
}

// The name opened as the shell's > opens it, but without cutting anything; a generated name
// without following a link at its end, and without waiting for a FIFO's reader.
int OutputFile::opennamed() const {
    int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
    if (naming_ == OutputName::GENERATED) flags |= O_NOFOLLOW | O_NONBLOCK;
    return ::open(name_.c_str(), flags, CREATEDMODE);
}

// What a generated name found planted under it (a link, a FIFO, a device, a socket), refused.
bool OutputFile::refuseplanted(mode_t mode) {
    if (S_ISLNK(mode)) return refuse("is a symbolic link; not followed", ELOOP);
    return refuse(std::string("is ") + kindname(mode) + ", not a regular file; not written",
                  EINVAL);
}

// A generated name whose open failed: a link or a FIFO planted since the look is named as such;
// any other error stands.
bool OutputFile::refuseplanted() {
    const int error = errno;
    struct stat st;
    if ((error == ELOOP || error == ENXIO) && ::lstat(name_.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode))
        return refuseplanted(st.st_mode);
    errno = error;
    return false;
}

bool OutputFile::openstandardoutput() {
    installsignals();
    outfd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return (outfd_ >= 0 && openscratch(Kind::INORDER)) || failed();
}

// What the open reached decides how it is written.
bool OutputFile::openreached(int fd) {
    outfd_ = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        old_ = st;
        return openbeside();
    }
    if (naming_ == OutputName::GENERATED) return refuseplanted(st.st_mode);
    if (::lseek(fd, 0, SEEK_CUR) >= 0) {
        kind_ = Kind::DIRECT;
        writefd_ = outfd_;
        return true;
    }
    return openscratch(Kind::INORDER);
}

// A regular file: replaced from beside it, in one step at commit, or refused now.
bool OutputFile::openbeside() {
    if (!locatefolder())
        return refuse(std::string(REPLACEREFUSED) + NOFOLDER, ENOENT);
    if (const char* why = replacerules::whynot(folderfd_, old_))
        return refuse(std::string(REPLACEREFUSED) + why, EPERM);
    kind_ = Kind::REPLACE;
    if (createtemporary()) return true;
    if (errno == EACCES || errno == EPERM)
        return refuse(std::string(REPLACEREFUSED) +
                          "its folder does not let this user create a file beside it",
                      errno);
    return false;
}

bool OutputFile::openscratch(Kind kind) {
    kind_ = kind;
    tempfd_ = scratchfile::open();
    writefd_ = tempfd_;
    return tempfd_ >= 0;
}

// The folder and the name in it of the regular file at outfd_. When the output's name itself
// is that file (no link at its end), they come from the name; otherwise from the kernel's
// answer for the descriptor. Either way the folder must hold the very file under that name.
bool OutputFile::locatefolder() {
    struct stat st;
    if (::fstatat(AT_FDCWD, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameid(st, old_) &&
        openfolder(folderof(name_), basenameof(name_)) && holdsfile())
        return true;
    closeonce(folderfd_);
    std::string path;
    if (kernelpath(outfd_, path) && openfolder(folderof(path), basenameof(path)) && holdsfile())
        return true;
    closeonce(folderfd_);
    return false;
}

bool OutputFile::holdsfile() const {
    struct stat st;
    return ::fstatat(folderfd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && sameid(st, old_);
}

// Readable when it can be, so that its entries can be flushed to the disk after the rename.
bool OutputFile::openfolder(const std::string& folder, const std::string& base) {
    base_ = base;
    folderfd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderfd_ < 0 && errno == EACCES)
        folderfd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folderfd_ >= 0;
}

// The temporary file in folderfd_: unnamed where it can be linked in later, else named.
bool OutputFile::createtemporary() {
    int fd = tempfile::createunnamed(folderfd_);
    if (fd >= 0 && !linkablethroughproc(fd)) {
        closeonce(fd);
        errno = EOPNOTSUPP;
    }
    if (fd < 0) {
        if (!tempfile::unnamedunsupported(errno)) return false;
        char name[tempfile::NAMESIZE];
        endingsignals::HeldSignals held;
        fd = tempfile::createnamed(folderfd_, name);
        if (fd < 0) return false;
        tempname_ = name;
        endingsignals::setpending(folderfd_, name);
    }
    tempfd_ = fd;
    writefd_ = fd;
    return true;
}

FILE* OutputFile::newstream() const {
    if (writefd_ < 0) {
        errno = EBADF;
        return nullptr;
    }
    const int copy = ::fcntl(writefd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    FILE* stream = ::fdopen(copy, "wb");
    if (!stream) {
        const int error = errno;
        ::close(copy);
        errno = error;
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

bool OutputFile::isstandardoutput() const {
    struct stat out, standard;
    return outfd_ >= 0 && ::fstat(outfd_, &out) == 0 && ::fstat(STDOUT_FILENO, &standard) == 0 &&
           sameid(out, standard);
}

bool OutputFile::commit() {
    if (done_ || kind_ == Kind::NONE) {
        errno = EBADF;
        return false;
    }
    bool ok = false;
    switch (kind_) {
    case Kind::REPLACE:
    case Kind::CREATE:
        ok = replace();
        break;
    case Kind::DIRECT:
        ok = true;
        break;
    case Kind::INORDER:
        ok = ::lseek(tempfd_, 0, SEEK_SET) == 0 && scratchfile::copyall(tempfd_, outfd_);
        break;
    case Kind::NONE:
        break;
    }
    if (!ok) {
        const int error = errno;
        discard();
        errno = error;
        return failed();
    }
    done_ = true;
    return true;
}

void OutputFile::writebehind(int64_t end) {
    // Half a mebibyte at a time: smaller pieces cost more in their own calls and the disk's
    // writes than they save at the flush.
    constexpr int64_t PIECE = 512 * 1024;
    if ((kind_ != Kind::REPLACE && kind_ != Kind::CREATE) || end - behind_ < PIECE) return;
    startdiskwrite(tempfd_, behind_, end - behind_);
    behind_ = end;
}

// Owner, group and mode, then the data on the disk, then the file under the output's name.
bool OutputFile::replace() {
    settlemode();
    if (::fsync(tempfd_) != 0) return false;
    bool placed;
    {
        endingsignals::HeldSignals held;
        placed = tempname_.empty()
                     ? linkin()
                     : ::renameat(folderfd_, tempname_.c_str(), folderfd_, base_.c_str()) == 0;
        if (placed) forgettempname();
    }
    if (!placed) {
        // The folder refused what the look at it at open() let pass (it changed since, or the
        // kernel knows more): the old file was not touched.
        if (kind_ == Kind::REPLACE && (errno == EPERM || errno == EACCES))
            return refuse(std::string(REPLACEREFUSED) + "its folder refused the rename (" +
                              std::strerror(errno) + "); the file is left as it was",
                          errno);
        return false;
    }
    ::fsync(folderfd_); // the new entry on the disk too, where the folder could be opened so
    return true;
}

// An unnamed file gets the output's name: a new name directly, so that it never exists
// incomplete; an existing file is replaced by a rename from a fresh name.
bool OutputFile::linkin() {
    const std::string source = procpath(tempfd_);
    if (kind_ == Kind::CREATE) {
        if (::linkat(AT_FDCWD, source.c_str(), folderfd_, base_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST) return false;
    }
    char fresh[tempfile::NAMESIZE];
    if (tempfile::withfreshname(fresh, [&](const char* name) {
            return ::linkat(AT_FDCWD, source.c_str(), folderfd_, name, AT_SYMLINK_FOLLOW);
        }) != 0)
        return false;
    if (::renameat(folderfd_, fresh, folderfd_, base_.c_str()) == 0) return true;
    const int error = errno;
    ::unlinkat(folderfd_, fresh, 0);
    errno = error;
    return false;
}

// The permissions a plain create gives a new file (also one that the open created through a
// link); those of the replaced file, with its owner and group where this process may give them
// (its owner as root, its group as a member).
void OutputFile::settlemode() {
    if (kind_ == Kind::CREATE || createdbyopen_) {
        ::fchmod(tempfd_, 0666 & ~currentumask());
        return;
    }
    if (::fchown(tempfd_, old_.st_uid, old_.st_gid) != 0 &&
        ::fchown(tempfd_, static_cast<uid_t>(-1), old_.st_gid) != 0) {
        // The new file stays this process's: the most a user may do
    }
    ::fchmod(tempfd_, old_.st_mode & 07777);
}

// A refusal of the program's own: its text for failure(), errno for the caller.
bool OutputFile::refuse(const std::string& text, int error) {
    failure_ = text;
    errno = error;
    return false;
}

// The failure of open() or commit(): its system text, unless a refusal said more. Keeps errno.
bool OutputFile::failed() {
    const int error = errno;
    if (failure_.empty()) failure_ = std::strerror(error);
    errno = error;
    return false;
}

void OutputFile::discard() {
    if (done_) return;
    done_ = true;
    removetempname();
    if (createdbyopen_) dropcreated();
}

void OutputFile::removetempname() {
    if (tempname_.empty()) return;
    endingsignals::HeldSignals held;
    ::unlinkat(folderfd_, tempname_.c_str(), 0);
    forgettempname();
}

void OutputFile::forgettempname() {
    tempname_.clear();
    endingsignals::clearpending();
}

// The empty file that the open created through a link to a missing file goes again, as long
// as it is still the one created and still empty.
void OutputFile::dropcreated() {
    struct stat st;
    if (folderfd_ >= 0 && ::fstatat(folderfd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameid(st, old_) && st.st_size == 0)
        ::unlinkat(folderfd_, base_.c_str(), 0);
}

void OutputFile::release() {
    writefd_ = -1;
    closeonce(tempfd_);
    closeonce(outfd_);
    closeonce(folderfd_);
}

void OutputFile::removeoncheckfailure() {
    registered = this;
    tobrin::setcheckcleanup(removeregistered);
}

bool samefile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sameid(sa, sb);
}
