// tobrin::HandlersOnly<Base>: the base for a reading class that changes what the handlers do and
// never how the input is read. Base is MidiReader or MidiMerger, or a class derived from one.
//
//   class Lister : public tobrin::HandlersOnly<MidiReader> {
//     public:
//       using HandlersOnly::HandlersOnly;
//       void noteon(int16_t channel, int16_t note, int16_t velocity) override;
//   };
//
// It closes the operations that read the input: peek and readevent, and a merger's mergenext,
// are the library's own and final, so that no class derived from it can replace them. Knowing
// that, the reader's track loop and the merger read every event without their virtual calls,
// straight from the window, in the same way under every compiler; what the handlers receive, and
// when, is exactly what they receive through MidiReader or MidiMerger. The copiers derive from it.
//
// HandlersOnly<Base, tobrin::Deltas::ignored> closes deltatime as well, as MidiReader's own, which
// does nothing: for a class that takes each event's time from units_ (and millis_), the reader's
// track loop then does not call it at all.
//
// A class that replaces peek, readevent or mergenext derives from MidiReader or MidiMerger
// itself; its replacements are then called for every look, event and point in time.
#ifndef TOBRIN_MIDIHANDLERSONLY_H
#define TOBRIN_MIDIHANDLERSONLY_H

#include "midimerger.h"
#include "midireader.h"

#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace tobrin {

// Whether a HandlersOnly class handles delta times (deltatime may be overridden) or ignores them
// (deltatime is closed).
enum class Deltas : uint8_t { handled, ignored };

namespace detail {

// What HandlersOnly closes besides peek and readevent, by the kind of Base: a merger's mergenext.
template <class Base, bool Merger = std::is_base_of_v<MidiMerger, Base>>
class ClosedSteps : public Base {
  public:
    ClosedSteps(const char* name, FILE* stream, char mode) : Base(name, stream, mode) {}

  protected:
    ClosedSteps() = default;
};

template <class Base> class ClosedSteps<Base, true> : public Base {
  public:
    ClosedSteps(const char* name, FILE* stream, char mode) : Base(name, stream, mode) {
        this->ownsteps_ = 1;
    }
    int mergenext() final { return MidiMerger::mergenext(); }

  protected:
    ClosedSteps() { this->ownsteps_ = 1; }
};

// And deltatime, when the class ignores delta times.
template <class Base, Deltas D> class ClosedDeltas : public Base {
  public:
    ClosedDeltas(const char* name, FILE* stream, char mode) : Base(name, stream, mode) {}

  protected:
    ClosedDeltas() = default;
};

template <class Base> class ClosedDeltas<Base, Deltas::ignored> : public Base {
  public:
    ClosedDeltas(const char* name, FILE* stream, char mode) : Base(name, stream, mode) {}
    void deltatime(uint32_t ticks) final { MidiReader::deltatime(ticks); }

  protected:
    ClosedDeltas() = default;
};

} // namespace detail

template <class Base, Deltas D = Deltas::handled>
class HandlersOnly : public detail::ClosedDeltas<detail::ClosedSteps<Base>, D> {
    using Closed = detail::ClosedDeltas<detail::ClosedSteps<Base>, D>;

  public:
    // Opens as Base does.
    HandlersOnly(const char* name, FILE* stream, char mode) : Closed(name, stream, mode) {
        closereading();
    }

    const uint8_t* peek(uint16_t n) final { return MidiReader::peek(n); }
    int32_t readevent(int32_t end) final { return MidiReader::readevent(end); }

  protected:
    HandlersOnly() { closereading(); } // Base without a file; the derived class opens

  private:
    void closereading() {
        this->ownreading_ =
            D == Deltas::ignored ? MidiReader::Reading::plain : MidiReader::Reading::own;
    }
};

} // namespace tobrin

#endif
