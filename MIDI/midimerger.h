// MidiMerger: a reader that reads all track chunks of a file side by side and delivers their
// events in order of absolute time, as if the file held one track. It keeps no event in memory:
// per track the stream position and time of the track's next event, its place in the order of
// the tracks' next events and the block below the window where its bytes were last found (79 to
// 87 bytes a track with 64-bit pointers).
//
// What the handlers see: header (once at open and again when readfile begins), begintrack and
// endtrack for every track before any event (the merger's own do nothing), then one deltatime
// per new point in time with the distance from the previous one (the first from 0, so possibly
// deltatime(0)), followed by every event at that time: the lowest-numbered track's first, in file
// order, then the next track's. Each track's end of track is delivered like any other event, at
// its own time. At the end progress(100) and endoffile. In an event handler trackno_ is the
// track the event came from and units_ its absolute time; progress follows the longest track.
//
// readfile() returns 1 when the merge ran to its end (also when a large pause stopped it:
// endoffile is still called), 0 when the header announced no track, a track chunk was missing or
// an event could not be read (then without endoffile). options_ applies to the events as in
// MidiReader; it is the caller's again after every readfile.
#ifndef TOBRIN_MIDIMERGER_H
#define TOBRIN_MIDIMERGER_H

#include "midireader.h"

#include <cstdint>
#include <cstdio>

namespace tobrin::detail {
template <class Base, bool Merger> class ClosedSteps;
}

class MidiMerger : public MidiReader {
  public:
    MidiMerger(const char* name, FILE* stream, char mode);
    ~MidiMerger() override;
    // MidiReader's open, then the header is read and the track tables are allocated.
    int open(const char* name, FILE* stream, char mode) override;
    int readfile() override;
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override;
    void endtrack(int16_t trackno) override;

    // The steps of readfile, for derived classes: locate the tracks and their first events (1
    // or 0, after which no step delivers anything, whatever a merge left before its end had
    // left); deliver every event of the next point in time (0 when none is left or reading
    // failed); progress(100) and endoffile (1).
    virtual int beginmerge();
    virtual int mergenext();
    virtual int endmerge();

    // Releases the track tables; ntracks_ becomes 0 and no step delivers anything.
    void freetables();

  protected:
    MidiMerger(); // the reader part without a file; the derived constructor opens

  public:
    // The header's track count, an unsigned 16-bit number: counts above 32767 are as valid as
    // any. Inline, since the merge asks for it at every point in time.
    uint16_t trackcount() const { return static_cast<uint16_t>(ntracks_); }
    void reportprogress(uint16_t track); // progress of the longest track at its next event

    // One entry per track (index 0 for track 1), all allocated or none.
    int32_t* trackpos_ = nullptr;    // the position after the next event's delta time
    int32_t* trackend_ = nullptr;    // the position after the track's chunk
    uint32_t* tracktime_ = nullptr;  // the next event's absolute time
    uint8_t* trackdone_ = nullptr;   // no more events
    int16_t* trackstatus_ = nullptr; // the track's running status while others are read
    int16_t longesttrack_ = 0;
    uint32_t longestlength_ = 0;

    // Added after the members above, which derived classes and users may know by their place:
    // the tracks not done, as a binary heap ordered by their next event's time and then by
    // their index (the order in which their events come out), so that the next point in time
    // is found without looking at every track. Each entry is the track's order: its next
    // event's time above its index (index 0 for track 1) in the low 16 bits. Allocated with the
    // tables: two slots a track and one more, those past heapsize_ holding an order after
    // every track's, and one a track for the tracks that wait during a step. The tracks not
    // done are those of the heap and those of the queue below, which comes after them in the
    // same allocation.
    uint64_t* heap_ = nullptr;
    uint32_t heapsize_ = 0;
    // Set at the merge's start: peek and readevent are the library's own (a MidiMerger itself,
    // or a class of tobrin::HandlersOnly), so that each event is read without their virtual
    // calls, as the reader's track loop reads them.
    uint8_t directevents_ = 0;

  private:
    template <class, bool> friend class tobrin::detail::ClosedSteps;

    // Per track, the block below the window that held its next bytes when the window last
    // jumped there (see jumptotrack).
    tobrin::HeldBlock* trackblocks_ = nullptr;
    // Set by tobrin::HandlersOnly, which closes mergenext: readfile then takes each step
    // without its virtual call.
    uint8_t ownsteps_ = 0;
    // Beside the heap, tracks in the order of their keys as they came, each later than the one
    // before: a track whose next event comes after every queued one joins at the back, and the
    // front leaves when it is the first of all, both at a constant cost. Tracks that play in
    // turn (each track's next event after every other's, as in files whose tracks interleave)
    // then never sink through the heap. A ring of a power of two slots, more than the tracks:
    // the slot after the back always holds NOTRACK, so that an empty queue's front is after
    // every track, as the heap's top is.
    uint64_t* queue_ = nullptr;
    uint32_t queuemask_ = 0;  // the ring's slots less one
    uint32_t queuefront_ = 0; // where the front is; the back is before queueend_
    uint32_t queueend_ = 0;
    uint64_t queueback_ = 0; // the back's key; 0 when the queue is empty, as it may be too

    bool jumptotrack(uint16_t track, const uint8_t*& look);
    template <tobrin::detail::Looks L> int32_t readeventof(uint16_t track);
    template <tobrin::detail::Looks L> [[gnu::always_inline]] int mergestep();
    template <tobrin::detail::Looks L, bool Longest>
    [[gnu::always_inline]] int delivertrack(uint16_t track, uint32_t time);
    template <tobrin::detail::Looks L> bool readdelta(uint32_t& delta);
    uint64_t orderkey(uint16_t track) const;
    bool topat(uint64_t time, bool& queued) const;
    uint64_t* waiting() const;
    void pushwaiting(uint32_t count);
    static uint32_t keytime(uint64_t key);
    static uint16_t keytrack(uint64_t key);
    void pushtrack(uint16_t track);
    uint16_t poptrack();
    void sinktop(uint64_t key);
    uint64_t firstkey(bool& queued) const;
    void placetrack(uint16_t track);
    void requeue(uint16_t track);
    void popfirst(bool queued);
    void leavemerge();
};

#endif
