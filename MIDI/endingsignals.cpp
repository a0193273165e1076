/*
 * Removes one pending file when a signal from ENDING arrives, then lets that signal end the
 * process. install and restore bracket the protected work and may nest, since a depth count makes
 * the outermost pair do the changes. Between them, setpending publishes the file's folder and name
 * to the handler through shared variables, and clearpending withdraws it. HeldSignals delays the
 * same signals for a scope.
 */
#include "endingsignals.h"

#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace endingsignals {
namespace {

constexpr size_t COUNT = sizeof ENDING / sizeof ENDING[0];

SavedAction saved[COUNT];
SavedAction savedxfsz;
int depth = 0;

// The pending file: its folder's descriptor (-1 for none) and its name.
volatile sig_atomic_t pendingfolder = -1;
char pendingname[64];

sigset_t endingset() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ENDING) sigaddset(&set, sig);
    return set;
}

void onendingsignal(int sig) {
    if (pendingfolder >= 0) ::unlinkat(pendingfolder, pendingname, 0);
    endby(sig);
}

} // namespace

// Ending by the signal itself, not by an exit code, lets the parent see which signal it was.
void endby(int sig) {
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::raise(sig); // pending until unblocked just below: then the default action ends the process
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Replaces sig's action by `action` when the current one is the default; remembers the old one.
void replacedefault(int sig, void (*handler)(int), SavedAction& slot) {
    struct sigaction current;
    slot.replaced = false;
    // An ignored signal stays ignored, and a handler already set by the program is kept.
    if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO))
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_mask = endingset(); // one ending signal at a time
    if (::sigaction(sig, &action, &slot.action) == 0) slot.replaced = true;
}

void putback(int sig, SavedAction& slot) {
    if (slot.replaced) ::sigaction(sig, &slot.action, nullptr);
    slot.replaced = false;
}

void install() {
    if (depth++ > 0) return;
    for (size_t i = 0; i < COUNT; ++i) replacedefault(ENDING[i], onendingsignal, saved[i]);
    // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending
    // the process.
    replacedefault(SIGXFSZ, SIG_IGN, savedxfsz);
}

void restore() {
    // After two installs the first restore takes depth from 2 to 1 and returns; the second reaches
    // 0 and goes on.
    if (depth == 0 || --depth > 0) return;
    HeldSignals held;
    clearpending();
    for (size_t i = 0; i < COUNT; ++i) putback(ENDING[i], saved[i]);
    putback(SIGXFSZ, savedxfsz);
}

void setpending(int folder, const char* name) {
    // Withdrawn while the name changes, so that the handler cannot unlink a half-copied name.
    pendingfolder = -1;
    std::strncpy(pendingname, name, sizeof pendingname - 1);
    pendingname[sizeof pendingname - 1] = '\0';
    pendingfolder = folder;
}

void clearpending() {
    pendingfolder = -1;
}

HeldSignals::HeldSignals() {
    const sigset_t set = endingset();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

HeldSignals::~HeldSignals() {
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace endingsignals
