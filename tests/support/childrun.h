// Runs a program as a real child process that a test can watch and interrupt: started, watched
// while it writes (/proc/PID/io), sent a signal mid-run, waited for. The child starts with every
// signal at its default action, no core files, and optionally a file size or open-file limit, a
// process group of its own (to be signalled whole), another user, or its /proc/self/fd or all of
// /proc hidden from it (a private mount namespace with an empty folder over it, as on a system
// without /proc), so that a program's fallbacks run for real.
//
// What needs a privilege is probed for by trying it once, in a child of its own: root in a
// chroot or a container may lack the mount rights that root has elsewhere, and the probes say
// what refused, for the tests to skip with. A program of the build folder run as another user
// runs from a copy that every user can reach, since the build folder may lie in a folder that
// only its owner may enter (a home of mode 0700).
#ifndef CHILDRUN_H
#define CHILDRUN_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace childrun {

struct Setup {
    std::vector<std::string> argv; // argv[0]: a path, or a program of the build folder
    int stdinfd = -1;              // standard input; -1: /dev/null
    int stdoutfd = -1;             // standard output; -1: kept in a file, read back by finish()
    bool closedstdout = false;     // standard output closed, as a shell's >&- leaves it
    long long filesizelimit = -1;  // RLIMIT_FSIZE in bytes (ulimit -f); -1: as the test's
    long long openfilelimit = -1;  // RLIMIT_NOFILE (ulimit -n), the child holding its standard
                                   // streams alone; -1: as the test's, with what the test holds
    bool hidefdlinks = false;      // /proc/self/fd hidden (see canhidefdlinks)
    bool hideproc = false;         // all of /proc hidden, also from the program's children (as
                                   // hidefdlinks needs)
    bool privatemounts = false;    // a private mount namespace only, for the child to mount in
    bool processgroup = false;     // the child leads a process group of its own (its pid)
    uid_t uid = static_cast<uid_t>(-1); // run as this user and group (needs root); a program
                                        // named without a folder runs from a copy it reaches
    gid_t gid = static_cast<gid_t>(-1);
};

struct Child {
    pid_t pid = -1;
    int outfd = -1; // where standard output is kept, when the setup gave none
    int errfd = -1;
};

struct Ended {
    int waitstatus = 0;
    std::string out, err;
    long maxrsskb = 0; // the child's peak memory

    bool exited() const;
    int exitstatus() const; // -1 when it did not exit
    int signal() const;     // the signal that ended it; 0 when it exited
    // As a shell shows it: the exit status, or 128 + the signal.
    int shellstatus() const;
};

Child start(const Setup& setup);
Ended finish(Child& child);
// Runs the setup to its end.
Ended run(const Setup& setup);

// The bytes the child has written so far (its write calls, any file), -1 once it is gone.
long long writtenbytes(pid_t pid);
// Waits until the running child has written at least `bytes`; false when it ended before, or
// after `seconds`.
bool waitforwrites(pid_t pid, long long bytes, double seconds);

// What keeps this process from giving a child a private mount namespace with an empty tmpfs
// over its /proc/self/fd (hidefdlinks, or privatemounts for a child that mounts so itself), as
// "step: reason" from trying it once; empty when nothing does.
const std::string& hidefdlinksrefusal();
bool canhidefdlinks(); // hidefdlinksrefusal() is empty
// The same for a private mount namespace with a small tmpfs mounted on a folder of /tmp.
const std::string& tmpfsrefusal();

// The running children of process `parent` (from /proc), sorted; none without /proc.
std::vector<pid_t> childrenof(pid_t parent);

// The unprivileged user and group that tests run children as ("nobody").
uid_t nobodyuid();
gid_t nobodygid();

} // namespace childrun

#endif
