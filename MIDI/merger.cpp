// MidiMerger: reads all track chunks of a file side by side and delivers their events in order
// of absolute time, as if the file held one track. No event is kept in memory: per track the
// merger keeps the stream position and absolute time of the track's next event and moves the
// reader between those positions. Events that share a time come out by track, lowest first, and
// in file order within a track.
#include "heldjump.h"
#include "midibytes.h"
#include "midivarlen.h"
#include "readerevent.h"
#include "readerposition.h"
#include "tobrin.h"
#include "trackcursor.h"

#include <algorithm>
#include <new>
#include <typeinfo>

namespace {

using tobrin::detail::Looks;

using tobrin::advanced;
using tobrin::LARGESTDELTA;

// Stream positions compare as unsigned 32-bit numbers, as the reader's track loop does.
bool before(int32_t position, int32_t end) {
    return static_cast<uint32_t>(position) < static_cast<uint32_t>(end);
}

// What the heap's slots past its tracks hold: an order after every order a track can have, so
// that sinking finds no child there to move up and needs no test of the heap's size.
constexpr uint64_t NOTRACK = UINT64_MAX;

// The reader's first look at an event: the three bytes of a channel message.
constexpr uint16_t EVENTLOOK = 3;

// The heap's slots: both children of every track's slot, filled with NOTRACK where no track
// is. The tracks that wait during a step (see mergestep) are kept after them.
uint32_t heapslots(uint16_t count) {
    return 2 * uint32_t{count} + 1;
}

// The queue's ring: the least power of two above the track count, so that the slot after its
// back is never one of its tracks.
uint32_t queueslots(uint16_t count) {
    uint32_t slots = 1;
    while (slots <= count) slots *= 2;
    return slots;
}

template <typename T> T* newtable(uint32_t count) {
    return new (std::nothrow) T[count];
}

template <typename T> void releasetable(T*& table) {
    delete[] table;
    table = nullptr;
}

} // namespace

MidiMerger::MidiMerger(const char* name, FILE* stream, char mode) : MidiReader() {
    // The reader part was built without a file so that this class's open runs.
    open(name, stream, mode);
}

MidiMerger::MidiMerger() : MidiReader() {}

MidiMerger::~MidiMerger() {
    freetables();
}

int MidiMerger::open(const char* name, FILE* stream, char mode) {
    int result = MidiReader::open(name, stream, mode);
    freetables();
    if (!readheader()) return 0;
    uint16_t count = trackcount();
    trackpos_ = newtable<int32_t>(count);
    trackend_ = newtable<int32_t>(count);
    tracktime_ = newtable<uint32_t>(count);
    trackdone_ = newtable<uint8_t>(count);
    trackstatus_ = newtable<int16_t>(count);
    heap_ = newtable<uint64_t>(heapslots(count) + count + queueslots(count));
    trackblocks_ = newtable<tobrin::HeldBlock>(count);
    bool complete =
        trackpos_ && trackend_ && tracktime_ && trackdone_ && trackstatus_ && heap_ && trackblocks_;
    // With no track there is nothing to merge; the tables exist all together or not at all.
    if (!complete && count > 0) error("out of memory for the track tables");
    if (!complete || count == 0) freetables();
    return result;
}

void MidiMerger::freetables() {
    releasetable(trackpos_);
    releasetable(trackend_);
    releasetable(tracktime_);
    releasetable(trackdone_);
    releasetable(trackstatus_);
    releasetable(heap_);
    releasetable(trackblocks_);
    leavemerge();
    queue_ = nullptr;
    ntracks_ = 0;
}

// No track waits in the heap or the queue: a step asked for now delivers nothing (mergenext),
// whatever a merge the caller left before its end had left there.
void MidiMerger::leavemerge() {
    heapsize_ = 0;
    queuefront_ = 0;
    queueend_ = 0;
    queueback_ = 0;
}

// The input's track boundaries are not events of the merged stream.
void MidiMerger::begintrack(int16_t, int32_t, int16_t) {}

void MidiMerger::endtrack(int16_t) {}

// The merge's loop: a step for every point in time until none is left or a flag stops the merge;
// the step compiled in when mergenext is the library's own, else through its virtual call.
int MidiMerger::readfile() {
    if (!beginmerge()) return 0;
    const bool ownsteps = ownsteps_ || typeid(*this) == typeid(MidiMerger);
    while (!stopping()) {
        if (!(ownsteps ? mergestep<Looks::own>() : mergenext())) break;
    }
    if (abort_) return 0;
    return endmerge();
}

// Locates every track chunk and the time of its first event.
int MidiMerger::beginmerge() {
    // A merge that cannot begin leaves nothing to merge.
    leavemerge();
    uint16_t options = options_;
    longesttrack_ = 0;
    if (!trackpos_) return 0;
    stoptrack_ = 0;
    position_ = 0;
    eventstart_ = 0;
    if (!readheader()) return 0;
    uint16_t count = trackcount();
    for (uint16_t i = 0; i < count; ++i) {
        trackpos_[i] = 0;
        trackend_[i] = 0;
        tracktime_[i] = 0;
        trackdone_[i] = 0;
        trackstatus_[i] = -1;
        trackblocks_[i] = tobrin::HeldBlock{};
    }
    // Every track is read at its own place: the blocks below the window hold one of each.
    setreadregions(count);
    // Only the chunk headers are read here: each track's events wait for their turn.
    options_ = SKIPTRACKS;
    longestlength_ = 0;
    for (uint16_t i = 0; i < count; ++i) {
        // A chunk begins where the previous one ended; its data after its 8-byte header.
        trackpos_[i] = advanced(position_, 8);
        int16_t trackno = static_cast<int16_t>(i + 1);
        trackno_ = trackno;
        if (!readtrack(trackno)) {
            options_ = options;
            return 0;
        }
        uint32_t length = static_cast<uint32_t>(chunklength_);
        // As in the reader's track loop: a length that reaches past every stream position
        // (damaged files say 0xFFFFFFFF) ends the track at the end of the data, never before
        // the track's start.
        trackend_[i] = advanced(trackpos_[i], length);
        if (length > longestlength_) {
            longesttrack_ = static_cast<int16_t>(i);
            longestlength_ = length;
        }
        if (length == 0) {
            trackdone_[i] = 1;
            continue;
        }
        seek(trackpos_[i]);
        tracktime_[i] = readvarlen();
        if (tracktime_[i] > LARGESTDELTA) {
            // Nothing of this track can be placed in time: it is done, and the other tracks
            // are merged as usual.
            largepause(tracktime_[i]);
            trackdone_[i] = 1;
        }
        trackpos_[i] = position_;
        seek(trackend_[i]);
    }
    std::fill(heap_, heap_ + heapslots(count), NOTRACK);
    queue_ = heap_ + heapslots(count) + count;
    queuemask_ = queueslots(count) - 1;
    queue_[0] = NOTRACK; // the empty queue's front (leavemerge emptied it)
    for (uint16_t i = 0; i < count; ++i)
        if (!trackdone_[i]) placetrack(i);
    directevents_ = typeid(*this) == typeid(MidiMerger) || reading() != Reading::hooked;
    options_ = options;
    percent_ = 0;
    units_ = 0;
    return 1;
}

// A step may be asked for before a merge began or after its tables were released: with no
// track in the heap there is nothing to deliver.
int MidiMerger::mergenext() {
    if (heapsize_ == 0 && queuefront_ == queueend_) return 0;
    return directevents_ ? mergestep<Looks::own>() : mergestep<Looks::hooked>();
}

// Delivers every event of the next point in time.
template <Looks L> inline int MidiMerger::mergestep() {
    // The next point in time: the smallest time of a track not done, of equal times the lowest
    // track, at the top of the heap or the front of the queue.
    // The top of an empty heap is NOTRACK (the heap's slots are filled when the merge begins),
    // and so is the front of an empty queue.
    bool queued;
    uint64_t first = firstkey(queued);
    if (first == NOTRACK) return 0;
    const uint32_t time = keytime(first);
    // The same time as wide as the keys, which then widens nothing at each test.
    const uint64_t keyedtime = first >> 16;
    uint32_t delta = time - static_cast<uint32_t>(units_);
    deltatime(delta);
    advanceclock(delta, millis_, millifrac_);
    // The tracks at this time come to the top one after another, lowest first: each delivers its
    // events at this time and then sinks to its next event's time, or leaves the heap when it is
    // done. A next time that wrapped past 2 to the 32nd lies before this one and would come up
    // again at once: such a track waits after the heap's slots until every track at this time
    // has delivered, and comes first in the next step, as it always did.
    // A track from the queue leaves it and takes its place again as any track does: at the
    // queue's back when it comes after every queued track, else in the heap. One from the heap
    // sinks there.
    uint32_t waitingcount = 0;
    do {
        const uint16_t i = keytrack(first);
        const bool delivered = i == static_cast<uint16_t>(longesttrack_)
                                   ? delivertrack<L, true>(i, time)
                                   : delivertrack<L, false>(i, time);
        if (!delivered) {
            // As before, no track taken at this time returns to the heap after a failure.
            do {
                popfirst(queued);
            } while (topat(keyedtime, queued));
            return 0;
        }
        if (trackdone_[i]) {
            popfirst(queued);
        } else if (tracktime_[i] < time) {
            popfirst(queued);
            waiting()[waitingcount++] = i;
        } else if (queued) {
            requeue(i);
        } else {
            sinktop(orderkey(i));
        }
        first = firstkey(queued);
    } while (first >> 16 == keyedtime);
    if (waitingcount > 0) pushwaiting(waitingcount);
    return 1;
}

// The first track's key of the heap's and the queue's, and whether it is the queue's: NOTRACK
// when both are empty.
inline uint64_t MidiMerger::firstkey(bool& queued) const {
    const uint64_t top = heap_[0];
    const uint64_t front = queue_[queuefront_];
    queued = front < top;
    return queued ? front : top;
}

// Whether the first track of all is at this time (a key's bits above the track), and where it
// is. NOTRACK's time has more than 32 bits: no track's.
inline bool MidiMerger::topat(uint64_t time, bool& queued) const {
    return firstkey(queued) >> 16 == time;
}

// Track `track` among the tracks not done: at the queue's back when its key comes after the
// back's (or the queue is empty), else in the heap.
inline void MidiMerger::placetrack(uint16_t track) {
    const uint64_t key = orderkey(track);
    if (key < queueback_) {
        pushtrack(track);
        return;
    }
    queue_[queueend_] = key;
    queueend_ = (queueend_ + 1) & queuemask_;
    queue_[queueend_] = NOTRACK;
    queueback_ = key;
}

// The queue's front, which delivered and is not done, takes its place again: at the back when it
// comes after every queued track, else in the heap. Its key is above the one it had, the back's
// when the queue held it alone: left empty, the queue keeps that back, which only sends tracks
// before it to the heap, as an empty queue could have taken them.
// (interleaved 64 tracks: 97.5 against 98.5 instructions per byte popping it as any track).
inline void MidiMerger::requeue(uint16_t track) {
    queuefront_ = (queuefront_ + 1) & queuemask_;
    placetrack(track);
}

// The first track of all leaves: the queue's front, or the heap's top.
inline void MidiMerger::popfirst(bool queued) {
    if (!queued) {
        poptrack();
        return;
    }
    queuefront_ = (queuefront_ + 1) & queuemask_;
    if (queuefront_ == queueend_) queueback_ = 0;
}

// Where the tracks that wait during a step are kept, after the heap's slots.
uint64_t* MidiMerger::waiting() const {
    return heap_ + heapslots(trackcount());
}

// From the last that began to wait to the first.
void MidiMerger::pushwaiting(uint32_t count) {
    const uint64_t* const tracks = waiting();
    while (count > 0) pushtrack(static_cast<uint16_t>(tracks[--count]));
}

// The delta time after an event, as readvarlen reads it; false when it could not be read (abort_
// set). Four bytes that the window holds, nearly always there, are decoded at once, and nothing
// of that reading can fail.
template <Looks L> inline bool MidiMerger::readdelta(uint32_t& delta) {
    tobrin::detail::TrackCursor<L> c(*this);
    if (const uint8_t * p; c.held(tobrin::VARLENMAXBYTES, p)) {
        delta = c.deltaat(p);
        return true;
    }
    delta = c.delta();
    return !abort_;
}

// The events of track i at the given time, in file order; 0 when reading failed (abort_ set).
// Longest: i is the longest track, whose events report progress; an instantiation of its own, so
// that no other track's event tests for it (callgrind, midimerge row: 78.2 against 79.4
// instructions per byte when it was made so). Declared always inline, as mergestep is: both left
// to the compilers, the midimerge row takes 80.5 instructions per byte under g++ and 93.1 under
// clang, against 75.2 and 81.5.
template <Looks L, bool Longest> inline int MidiMerger::delivertrack(uint16_t i, uint32_t time) {
    while (!trackdone_[i] && tracktime_[i] == time) {
        if (Longest) reportprogress(i); // which reports only for the longest track
        trackno_ = static_cast<int16_t>(i + 1);
        runningstatus_ = trackstatus_[i];
        // A track's place is a position the reader reached, never negative: the reader moves
        // there as seek would, without the call.
        position_ = trackpos_[i];
        units_ = static_cast<int32_t>(time);
        const int32_t took = readeventof<L>(i);
        // The reading's flags are tested together: a step is rarely cut short.
        if (took <= 0 || stopping()) {
            if (took <= 0 || abort_) {
                abort_ = 1;
                return 0;
            }
            trackdone_[i] = 1;
            break;
        }
        if (!before(position_, trackend_[i])) {
            trackdone_[i] = 1;
            break;
        }
        trackstatus_[i] = runningstatus_;
        uint32_t d;
        if (!readdelta<L>(d)) return 0;
        tracktime_[i] += d;
        if (d > LARGESTDELTA) largepause(d);
        trackpos_[i] = position_;
    }
    return 1;
}

// Track i's event at position_, read as readevent reads it. Without the virtual calls the event's
// first look is taken here, as access takes it: nothing moves once the merge is aborted (a
// progress handler may abort it), since the reader then looks at nothing; a jump into the track's
// noted block has the look in hand, the window's start; bytes already in the window are only
// looked at. Always inline, as delivertrack (callgrind, midimerge row: 74.4 against 79.1
// instructions per byte when it was made so).
template <Looks L> [[gnu::always_inline]] inline int32_t MidiMerger::readeventof(uint16_t i) {
    if constexpr (L == Looks::hooked) {
        return readevent(trackend_[i]);
    } else {
        if (abort_) return 0;
        const uint8_t* look;
        if (!jumptotrack(i, look)) {
            uint8_t* held;
            look = inwindow(position_, EVENTLOOK, held) ? held : access(position_, EVENTLOOK);
            if (!look) {
                eventstart_ = position_;
                return generalevent<L>(trackend_[i]);
            }
        }
        return eventat<L>(look, trackend_[i]);
    }
}

// The window moves to track i's next bytes as the reader's first look at the event would move it,
// with the same window and the same use of the block below it: into the block noted for the track
// while it is still held, without looking it up (true, look then the window's bytes, which begin
// at the event); otherwise through the look-up, noting the block found (false).
inline bool MidiMerger::jumptotrack(uint16_t i, const uint8_t*& look) {
    const bool away =
        static_cast<uint32_t>(position_) - static_cast<uint32_t>(windowstart_) > windowcount_;
    if (!away) return false;
    tobrin::HeldBlock& noted = trackblocks_[i];
    if (jumpintonoted(position_, noted, look)) return true;
    jumpnoting(position_, EVENTLOOK, noted);
    return false;
}

// The heap's order is the order of delivery: time as an unsigned number, then the index. Both
// in one number, so that tracks compare with one comparison; the heap holds these numbers, so
// that a comparison reads no table of the tracks.
inline uint64_t MidiMerger::orderkey(uint16_t track) const {
    return uint64_t{tracktime_[track]} << 16 | track;
}

inline uint32_t MidiMerger::keytime(uint64_t key) {
    return static_cast<uint32_t>(key >> 16);
}

inline uint16_t MidiMerger::keytrack(uint64_t key) {
    return static_cast<uint16_t>(key & 0xFFFF);
}

void MidiMerger::pushtrack(uint16_t track) {
    const uint64_t key = orderkey(track);
    uint32_t at = heapsize_++;
    while (at > 0) {
        const uint32_t parent = (at - 1) / 2;
        if (key >= heap_[parent]) break;
        heap_[at] = heap_[parent];
        at = parent;
    }
    heap_[at] = key;
}

uint16_t MidiMerger::poptrack() {
    const uint16_t top = keytrack(heap_[0]);
    const uint64_t last = heap_[--heapsize_];
    heap_[heapsize_] = NOTRACK;
    if (heapsize_ > 0) sinktop(last);
    return top;
}

// Puts the order key in the top slot and sinks it: inline where a track sinks after delivering (and
// where one leaves), so that the usual sinking of one or two levels costs no call. The key is
// stored once, where it comes to rest. Every track's slot has both its children among the heap's
// slots, NOTRACK past its tracks, which never moves up above a track's order.
inline void MidiMerger::sinktop(uint64_t key) {
    uint64_t* const heap = heap_;
    // Slots as full-width indices, which address the slots without widening at every level.
    size_t at = 0;
    while (true) {
        const size_t left = 2 * at + 1;
        // Both children from one address, the right one in the next slot.
        const uint64_t* const children = heap + left;
        const uint64_t leftkey = children[0];
        const uint64_t rightkey = children[1];
        // The smaller child, without a branch: read again from its slot (callgrind, midimerge
        // row: 79.4 against 80.1 instructions per byte choosing between the two keys read).
        const size_t right = rightkey < leftkey;
        const uint64_t childkey = children[right];
        if (childkey >= key) break;
        heap[at] = childkey;
        at = left + right;
    }
    heap[at] = key;
}

// Progress follows the longest track: the share of its data that lies before its next event.
void MidiMerger::reportprogress(uint16_t track) {
    if (track != static_cast<uint16_t>(longesttrack_) || longestlength_ == 0) return;
    uint32_t start = static_cast<uint32_t>(trackend_[track]) - longestlength_;
    uint64_t done = static_cast<uint32_t>(trackpos_[track]) - start;
    int16_t p = static_cast<int16_t>(100 * done / longestlength_);
    if (p > percent_) {
        percent_ = p;
        progress(p);
    }
}

int MidiMerger::endmerge() {
    percent_ = 100;
    progress(100);
    endoffile();
    return 1;
}
