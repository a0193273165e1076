// Children started in job order, at most `parallel` at once, and their ends handed over in job
// order.
#include "childjobs.h"

#include "childsignals.h"
#include "endingsignals.h"
#include "midicheck.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Slot {
    pid_t pid = 0;
    bool ended = false;
    ChildEnd end;
};

// The run's children and what passes their signals on.
struct Children {
    std::vector<Slot> slots;
    childsignals::Forwarding signals;
    pid_t parent;

    Children(size_t count, size_t most) : slots(count), signals(most), parent(::getpid()) {}
};

// In the child: only its own job's file of those the parent holds open, both streams into it,
// the job, the exit. A failed check ends the child with its status whatever handler the parent
// had installed.
[[noreturn]] void runchild(const std::function<int(size_t)>& job, size_t index,
                           const std::vector<Slot>& slots) {
    // Closed under their streams, which are left as they are: a stream's own close could move
    // the offset that the parent's copy shares.
    for (size_t i = 0; i < slots.size(); ++i)
        if (i != index && slots[i].end.output) ::close(fileno(slots[i].end.output));
    const int fd = fileno(slots[index].end.output);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    tobrin::setcheckhandler(nullptr);
    const int status = job(index);
    std::fflush(nullptr);
    ::_exit(status & 0xFF);
}

// Starts job `index`; on failure the slot ends at once with the reason.
bool start(const std::function<int(size_t)>& job, size_t index, Children& children) {
    Slot& slot = children.slots[index];
    slot.end.output = std::tmpfile();
    if (!slot.end.output) {
        slot.end.failure = std::string("no temporary file: ") + std::strerror(errno);
        slot.ended = true;
        return false;
    }
    std::fflush(nullptr);            // nothing buffered is printed twice
    endingsignals::HeldSignals held; // a signal meanwhile reaches the child once it is added
    const pid_t pid = ::fork();
    if (pid == 0) {
        children.signals.startchild(children.parent, held.previous());
        runchild(job, index, children.slots);
    }
    if (pid < 0) {
        slot.end.failure = std::string("no process: ") + std::strerror(errno);
        std::fclose(slot.end.output);
        slot.end.output = nullptr;
        slot.ended = true;
        return false;
    }
    children.signals.add(pid);
    slot.pid = pid;
    return true;
}

// The next child of this process to end, once it has ended, left unreaped: -1 with errno set
// when there is none.
pid_t nextended() {
    for (;;) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) == 0) return info.si_pid;
        if (errno != EINTR) return -1;
    }
}

// Reaps the ended child `pid`, forgotten first so that no signal is passed on to its pid any
// more; its wait status.
int reaped(Children& children, pid_t pid) {
    endingsignals::HeldSignals held;
    children.signals.forget(pid);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return wstatus;
}

// Waits for one of the children started and not yet ended and records its end. Gives the
// number of children that ended: 1, or all of them when there is no child left to wait for.
size_t reap(Children& children, size_t from, size_t to) {
    for (;;) {
        const pid_t pid = nextended();
        const int error = errno;
        const int wstatus = pid > 0 ? reaped(children, pid) : 0;
        size_t ended = 0;
        for (size_t i = from; i < to; ++i) {
            Slot& slot = children.slots[i];
            if (slot.ended || slot.pid == 0 || (pid >= 0 && slot.pid != pid)) continue;
            slot.ended = true;
            ++ended;
            std::rewind(slot.end.output);
            if (pid < 0) {
                slot.end.failure = std::string("lost: ") + std::strerror(error);
                continue;
            }
            slot.end.exited = WIFEXITED(wstatus);
            slot.end.status = slot.end.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
        }
        if (ended > 0 || pid < 0) return ended; // else a child of someone else's
    }
}

// How many descriptors could still be opened under the open-file limit, counting up to `enough`:
// the free numbers below the limit, those of the standard streams taken as held.
int freedescriptors(int enough) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return enough;
    const int below =
        limit.rlim_cur > static_cast<rlim_t>(INT_MAX) ? INT_MAX : static_cast<int>(limit.rlim_cur);
    int free = 0;
    for (int fd = STDERR_FILENO + 1; fd < below && free < enough; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ++free;
    return free;
}

} // namespace

int jobsthatfit(int wanted, int childfiles) {
    const int child = 1 + childfiles; // its job's file, then what the job opens
    const int free = freedescriptors(std::max(2 * wanted, child));
    if (free < child) return 0;
    return std::min(wanted, free / 2);
}

void runinchildren(size_t count, int parallel, const std::function<int(size_t)>& job,
                   const std::function<void(size_t, const ChildEnd&)>& done) {
    const size_t most = parallel < 1 ? 1 : static_cast<size_t>(parallel);
    Children children(count, most);
    std::vector<Slot>& slots = children.slots;
    size_t next = 0;    // the next job to start
    size_t handed = 0;  // the jobs handed to done
    size_t running = 0; // started and not yet ended
    while (handed < count) {
        while (running < most && next < count && next < handed + 2 * most) {
            const size_t index = next++;
            if (start(job, index, children)) ++running;
        }
        while (handed < count && slots[handed].ended) {
            Slot& slot = slots[handed];
            done(handed, slot.end);
            if (slot.end.output) std::fclose(slot.end.output);
            slot.end.output = nullptr;
            ++handed;
        }
        if (handed < count && running > 0) running -= reap(children, handed, next);
    }
}
