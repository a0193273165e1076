#include "childsignals.h"

#include "endingsignals.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace childsignals {
namespace {

static_assert(sizeof(pid_t) <= sizeof(sig_atomic_t), "a child's pid is kept for the handler");

constexpr size_t COUNT = sizeof endingsignals::ENDING / sizeof endingsignals::ENDING[0];

// What the handler sees: the places of the one Forwarding object that lives.
volatile sig_atomic_t* places = nullptr;
size_t placecount = 0;
endingsignals::SavedAction saved[COUNT];

// Runs with every ending signal held: passes the signal on, waits for each child, then ends.
void onendingsignal(int sig) {
    for (size_t i = 0; i < placecount; ++i)
        if (places[i] > 0) ::kill(static_cast<pid_t>(places[i]), sig);
    for (size_t i = 0; i < placecount; ++i) {
        if (places[i] <= 0) continue;
        while (::waitpid(static_cast<pid_t>(places[i]), nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    endingsignals::endby(sig);
}

#if defined(__linux__)
// The signal that ends a child whose parent died: TERM, which its output's handler turns into
// the removal of its temporary file, unless the process left TERM to a handler of its own or
// ignores it.
int deathsignal() {
    struct sigaction term;
    if (::sigaction(SIGTERM, nullptr, &term) == 0 && term.sa_handler == SIG_DFL &&
        !(term.sa_flags & SA_SIGINFO))
        return SIGTERM;
    return SIGKILL;
}
#endif

} // namespace

Forwarding::Forwarding(size_t most) : children_(most, 0) {
    endingsignals::HeldSignals held;
    places = children_.data();
    placecount = children_.size();
    for (size_t i = 0; i < COUNT; ++i)
        endingsignals::replacedefault(endingsignals::ENDING[i], onendingsignal, saved[i]);
}

Forwarding::~Forwarding() {
    endingsignals::HeldSignals held;
    for (size_t i = 0; i < COUNT; ++i) endingsignals::putback(endingsignals::ENDING[i], saved[i]);
    places = nullptr;
    placecount = 0;
}

void Forwarding::add(pid_t child) {
    for (size_t i = 0; i < placecount; ++i) {
        if (places[i] != 0) continue;
        places[i] = static_cast<sig_atomic_t>(child);
        return;
    }
}

void Forwarding::forget(pid_t child) {
    for (size_t i = 0; i < placecount; ++i)
        if (places[i] == static_cast<sig_atomic_t>(child)) places[i] = 0;
}

void Forwarding::startchild(pid_t parent, const sigset_t& mask) {
    for (size_t i = 0; i < COUNT; ++i) endingsignals::putback(endingsignals::ENDING[i], saved[i]);
    places = nullptr;
    placecount = 0;
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, deathsignal());
    if (::getppid() != parent) ::_exit(1); // the parent died before: nobody waits for this song
#else
    (void)parent;
#endif
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

} // namespace childsignals
