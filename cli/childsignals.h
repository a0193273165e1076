// The ending signals of a process that runs children (childjobs.h), so that no child outlives
// it and none leaves a temporary file behind:
//
// - While a Forwarding object lives, each ending signal (endingsignals.h: INT, TERM, HUP, QUIT,
//   PIPE) whose action is the default one is passed on to every registered child; the process
//   waits until all of them have ended and then ends by the signal itself, with the status a
//   shell expects. A child's own handler removes its temporary file (OutputFile), so nothing of
//   a child appears or stays after the process is gone. A signal to the whole process group
//   reaches the children directly and the process ends the same way.
// - A new child, first thing, takes back the actions the process had before (the default ones
//   its conversion's output installs its handlers over) and the signal mask from before the
//   fork, and is ended by SIGTERM when its parent dies, even by SIGKILL (Linux: the parent-death
//   signal, set and then checked against the parent's pid, in case the parent died before it was
//   set; SIGKILL instead where TERM is ignored). Elsewhere a child whose parent was killed by
//   SIGKILL converts its song to the end.
//
// Registration: a child is added right after fork and forgotten right before it is reaped, both
// with the ending signals held (endingsignals::HeldSignals), so that a signal is passed on to
// every child that may still run and never to a pid that another process may have taken since.
#ifndef CHILDSIGNALS_H
#define CHILDSIGNALS_H

#include <csignal>
#include <cstddef>
#include <sys/types.h>
#include <vector>

namespace childsignals {

class Forwarding {
  public:
    // Room for `most` children at once.
    explicit Forwarding(size_t most);
    ~Forwarding();
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;

    // With the ending signals held.
    void add(pid_t child);
    void forget(pid_t child);

    // In the new child, with the signals held since before the fork: as above; `mask` is the
    // one from before the hold, `parent` the pid of the process that forked.
    void startchild(pid_t parent, const sigset_t& mask);

  private:
    std::vector<sig_atomic_t> children_; // 0: a free place
};

} // namespace childsignals

#endif
