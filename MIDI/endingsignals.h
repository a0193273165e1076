// The signals that end a run while an output is being written, and the one named temporary file
// they must not leave behind.
//
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE, where they would end the process (their action
//   is the default one), first remove the pending file, if one is registered, and then end the
//   process as the signal would have: the default action is restored and the signal raised
//   again, so that the parent sees the status it expects (a shell prints 128 + the signal).
//   A signal that the process inherited as ignored (nohup) or that has a handler of its own is
//   left as it is.
// - SIGXFSZ, where its action is the default one, is ignored: a write past the file size limit
//   (ulimit -f) then fails with EFBIG, as a write to a full disk fails, instead of killing the
//   process with its temporary file in place.
//
// The handler only unlinks a name saved beforehand and raises the signal again: nothing that
// is not safe in a signal handler. The pending name is set and cleared while the signals are
// held back (HeldSignals), so that the handler never sees half of it.
#ifndef ENDINGSIGNALS_H
#define ENDINGSIGNALS_H

#include <csignal>

namespace endingsignals {

// The signals that end a run, as above.
inline constexpr int ENDING[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Installs the handlers and ignores SIGXFSZ, as above; each call is paired with one restore().
// Calls nest: only the outermost pair changes anything.
void install();
void restore();

// The file that a signal ending the run removes: `name` in the folder of descriptor `folder`.
// Call with the signals held back. The name is copied; at most 63 bytes.
void setpending(int folder, const char* name);
void clearpending();

// Holds the ending signals back for its lifetime (a signal that comes meanwhile is delivered
// when it ends), so that creating a named file and registering it, or moving it into place and
// forgetting it, happen as one step.
class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    // The mask from before, for a child forked meanwhile to set back.
    const sigset_t& previous() const { return previous_; }

  private:
    sigset_t previous_;
};

// For handlers of the ending signals other than install()'s (a parent that passes them on to its
// children): one signal's action, replaced by `handler` where it is the default one (the handler
// then runs with all ending signals held), and put back as it was.
struct SavedAction {
    struct sigaction action;
    bool replaced = false;
};
void replacedefault(int sig, void (*handler)(int), SavedAction& saved);
void putback(int sig, SavedAction& saved);

// Ends the process as `sig` at its default action would, from its handler: the default action
// is restored and the signal raised again. Safe in a signal handler.
void endby(int sig);

} // namespace endingsignals

#endif
