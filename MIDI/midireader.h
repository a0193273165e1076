// MidiReader: a push parser for Standard MIDI Files, with one virtual handler per chunk, delta
// time and event. Derive a class, override the handlers that matter and leave the rest: nearly
// all default handlers do nothing.
//
// Driving a read: construct on a file name (or an open stream, which is used from its beginning
// and not closed) and a mode (midistream.h), test isopen(), set options_ if wanted, then call
// readfile(). It returns 1 when the header and every track were read and endoffile() was called,
// 0 when reading stopped; the reason has then been reported through error(). Or call readheader()
// and readtrack(n) for the tracks wanted in file order, or seektrack(n) and readtrack(n) for one
// track alone.
//
// The handlers, in the order a read calls them: header once; for each track begintrack, then for
// each event progress (only when the percentage changed), deltatime and the event's own handler,
// then endtrack; at the end progress(100) (when every byte was read) and endoffile.
//
// What a handler receives:
// - Byte values as 16-bit integers holding 0 to 255, not masked to 7 bits: a note, velocity,
//   control value or program of 80h or more is delivered as read, after a warning ("invalid note
//   value used" and the like).
// - A note-on of velocity 0 arrives at noteoff with velocity 0; noteon never sees velocity 0.
// - Bytes in memory (event, meta, text, sysex) point into the stream's window and are valid only
//   during the call: copy what you keep. Data too large for the window stays in the stream and
//   reaches the stream form of the handler (fileevent, filemeta, filesysex) as the reader's own
//   stream (isopen()), a position and a length.
// - System exclusive data never includes F0 and always ends with F7. The four reset messages
//   (midisysex.h) arrive at gmon, gsreset, gsexit and xgon instead of sysex.
// - RPN MSB 0, RPN LSB 0 and data entry v, with zero deltas and explicit status bytes (as
//   writebendrange writes them), arrive as one bendrange(channel, v); its default turns it back
//   into rpnmsb, deltatime(0), rpnlsb, deltatime(0) and dataentry.
// - The controller handlers (bankmsb to rpnmsb) default to control(channel, number, value), so a
//   class that overrides only control sees every control change.
//
// What the members hold while a handler runs:
// - format_, ntracks_, unitsperbeat_: the header's, from header() on. The track count is an
//   unsigned 16-bit number (0 to 65535) kept in a signed member: read it as
//   static_cast<uint16_t>(ntracks_), as the reader, the merger and the copiers do.
// - trackno_: the track being read, counted from 1 up to 65535; like the trackno argument of
//   readtrack, begintrack and endtrack (and the ntracks argument of header) it is signed 16-bit,
//   so that a track number above 32767 arrives as the same 16 bits, a negative number: read it
//   as static_cast<uint16_t>(trackno_). channel_: the one channel the track's channel
//   messages use, -1 for none, -2 for several (from the first window of the track), from
//   begintrack on.
// - units_: in deltatime, still the time of the previous event (0 before the first); in every
//   event handler, that event's absolute time in ticks within its track.
// - millis_ (whole milliseconds) and millifrac_ (the rest, in 1/fracpermilli_ ms): in every event
//   handler, that event's real time within its track at the tempi met so far. For a division
//   in the SMPTE form (top bit set: minus the frames per second in the high byte, the ticks per
//   frame in the low byte) every tick lasts the same real time, which tempo events do not
//   change; fracpermilli_ is then the ticks a second (in 100 seconds at 29 frames a second,
//   which stands for 29.97), not unitsperbeat_ * 1000.
// - msperbeat_: the tempo in force, microseconds per quarter note (500000 until a tempo event);
//   in tempo() already the new one.
// - runningstatus_: in a channel handler, that message's status byte, running status or not.
// - eventstart_, position_: the stream positions of the event's first byte and of the next byte.
//
// Option bits of options_ (0 after construction), and where they send events:
//   GENERICCONTROL      every control change to control; no controller handlers, no bendrange
//   SKIPTRACKS          readtrack reads only the chunk header: begintrack, endtrack, no events
//   GENERICMETA         every meta event but end of track to meta (filemeta when large)
//   PLAINSYSEX          system exclusive to sysex, never to the reset handlers
//   RAWNOTE             note off and note on to event(status, 2, bytes)
//   RAWKEYPRESSURE      key pressure to event
//   RAWCONTROL          control change to event
//   RAWPROGRAM          program change to event(status, 1, bytes)
//   RAWCHANNELPRESSURE  channel pressure to event
//   RAWPITCHBEND        pitch bend to event
//   RAWSYSTEM           system common and real-time messages to event; meta events (end of track
//                       too) from their type byte on to event, or fileevent when large; system
//                       exclusive to fileevent(F0, ...) when large, and with PLAINSYSEX too to
//                       event(F0, ...)
//
// Stopping: a malformed event or the end of the data reports an error and makes readfile()
// return 0 without endoffile. A delta time above 24 bits ends its track there, a pause of about
// an hour or more at the tempo in force after the event that follows; either calls largepause
// (default: warns "Unrealistic large pause found"), the track gets no endtrack, and the next
// track is read as usual.
#ifndef TOBRIN_MIDIREADER_H
#define TOBRIN_MIDIREADER_H

#include "midistate_detail.h"
#include "midistream.h"

#include <cstdint>
#include <cstdio>

class MidiMerger;
namespace tobrin {
enum class Deltas : uint8_t;
template <class Base, Deltas D> class HandlersOnly;
class TrackEvents;
} // namespace tobrin

class MidiReader : public MidiFile {
  public:
    enum : uint16_t {
        GENERICCONTROL = 0x0001,
        SKIPTRACKS = 0x0002,
        GENERICMETA = 0x0004,
        PLAINSYSEX = 0x0008,
        RAWNOTE = 0x0010,
        RAWKEYPRESSURE = 0x0020,
        RAWCONTROL = 0x0040,
        RAWPROGRAM = 0x0080,
        RAWCHANNELPRESSURE = 0x0100,
        RAWPITCHBEND = 0x0200,
        RAWSYSTEM = 0x0400,
    };

    // Opens through the virtual open, so that a derived class's open runs.
    MidiReader(const char* name, FILE* stream, char mode);
    ~MidiReader() override;
    // Clears the reading state (options_ keeps its value) and opens the stream.
    int open(const char* name, FILE* stream, char mode) override;

    virtual int readfile();
    // Finds the header chunk (its tag in a window that begins below offset 1024) and reads it;
    // 1 or 0.
    virtual int readheader();
    // Reads the track chunk at position_; 1 when the chunk was finished (also when a large
    // pause cut it short), 0 when reading must stop.
    virtual int readtrack(int16_t trackno);
    // Parses one event after its delta time; the bytes it took, 0 to stop.
    virtual int32_t readevent(int32_t end);

    virtual void header(int16_t format, int16_t ntracks, int16_t division);
    virtual void begintrack(int16_t trackno, int32_t length, int16_t channel);
    virtual void endtrack(int16_t trackno);
    virtual void deltatime(uint32_t ticks);
    virtual void event(int16_t status, int16_t length, const uint8_t* bytes);
    virtual void fileevent(int16_t status, FILE* stream, int32_t pos, int32_t length);
    virtual void meta(int16_t type, uint16_t length, const uint8_t* bytes);
    virtual void filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length);
    // Meta types 01 to 0F; kind names 01 to 07 ("text", "copyright", "trackname", "instrument",
    // "lyric", "marker", "cuepoint"), null for the others.
    virtual void text(int16_t type, uint16_t length, const char* kind, const uint8_t* bytes);
    virtual void endoftrack();
    virtual void channelprefix(int16_t channel);
    virtual void port(int16_t port);
    virtual void sequencenumber(uint16_t number);
    // rate from the top three bits of the first byte, hours from its low five.
    virtual void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                             int16_t frames, int16_t subframes);
    // The denominator as a number (8 for an exponent of 3).
    virtual void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                         int16_t thirtyseconds);
    virtual void tempo(int32_t msperbeat);
    virtual void keysig(int16_t sharpsflats, int16_t minor);
    virtual void program(int16_t channel, int16_t program);
    virtual void control(int16_t channel, int16_t controller, int16_t value);
    virtual void bankmsb(int16_t channel, int16_t value);        // controller 0
    virtual void modulation(int16_t channel, int16_t value);     // 1
    virtual void breath(int16_t channel, int16_t value);         // 2
    virtual void foot(int16_t channel, int16_t value);           // 4
    virtual void portamentotime(int16_t channel, int16_t value); // 5
    virtual void dataentry(int16_t channel, int16_t value);      // 6
    virtual void volume(int16_t channel, int16_t value);         // 7
    virtual void pan(int16_t channel, int16_t value);            // 10
    virtual void expression(int16_t channel, int16_t value);     // 11
    virtual void banklsb(int16_t channel, int16_t value);        // 32
    virtual void sustain(int16_t channel, int16_t value);        // 64
    virtual void reverb(int16_t channel, int16_t value);         // 91
    virtual void chorus(int16_t channel, int16_t value);         // 93
    virtual void dataincrement(int16_t channel, int16_t value);  // 96
    virtual void datadecrement(int16_t channel, int16_t value);  // 97
    virtual void rpnlsb(int16_t channel, int16_t value);         // 100
    virtual void rpnmsb(int16_t channel, int16_t value);         // 101
    virtual void bendrange(int16_t channel, int16_t semitones);
    virtual void noteon(int16_t channel, int16_t note, int16_t velocity);
    virtual void noteoff(int16_t channel, int16_t note, int16_t velocity);
    // LSB + MSB * 128: 0 to 16383, 8192 the centre.
    virtual void pitchbend(int16_t channel, uint16_t value);
    virtual void keypressure(int16_t channel, int16_t note, int16_t pressure);
    virtual void channelpressure(int16_t channel, int16_t pressure);
    virtual void songposition(uint16_t position);
    virtual void songselect(uint8_t song);
    virtual void tunerequest();
    virtual void clock();
    virtual void songstart();
    virtual void songcontinue();
    virtual void songstop();
    virtual void activesensing();
    virtual void sysex(int16_t length, const uint8_t* bytes);
    virtual void filesysex(FILE* stream, int32_t pos, int32_t length);
    virtual void xgon();
    virtual void gmon();
    virtual void gsreset();
    virtual void gsexit();
    virtual void endoffile();
    virtual void largepause(uint32_t ticks);
    virtual void progress(int16_t percent);
    // The next n bytes without moving, or null; never reports.
    virtual const uint8_t* peek(uint16_t n) { return access(position_, n); }

    // Chunk walking.
    int32_t findheader();
    // The position of track n's tag (counted from 1, n taken as unsigned 16-bit), or -1;
    // readtrack(n) then reads it.
    int32_t seektrack(int16_t trackno);
    int16_t scanchannel(int32_t length);
    int32_t scansysex(int32_t max);

    // Byte-level input at position_, which each advances by what it took. readbytes gives a
    // pointer valid until the next read, or null after a report ("unexpected end of file" sets
    // stoptrack_ and abort_); the others give -1 (readbyte) or 0 when the bytes are not there.
    const uint8_t* readbytes(uint16_t n);
    int16_t readbyte();
    uint16_t read16();
    int32_t read24();
    int32_t read32();
    // Sets varlenbytes_ to the bytes the quantity took.
    inline uint32_t readvarlen();
    int skip(int32_t n);
    void seek(int32_t pos);

    void setchannel(int16_t channel);

    // Time conversion (no floating point): advanceclock puts the clock after `ticks` more ticks
    // into ms and fr; clocktounits gives the tick time of a real time at the current tempo; the
    // other two convert between ticks and microseconds (a and b: ticks and a tempo, either way).
    inline void advanceclock(uint32_t ticks, int32_t& ms, int32_t& fr);
    int32_t clocktounits(uint32_t ms, uint32_t fr);
    uint32_t unitstomicros(uint32_t a, uint32_t b);
    uint32_t microstounits(uint32_t micros, uint32_t msperbeat);

    uint16_t options_ = 0;

  protected:
    MidiReader(); // the MidiFile part without a file; the derived constructor opens
    // stoptrack_ or abort_ set, from one test of both.
    inline bool stopping() const;

  public:
    int16_t format_ = 0;
    int16_t ntracks_ = 0;
    int16_t unitsperbeat_ = 0; // the division word: ticks per quarter note, or SMPTE when < 0
    int16_t trackno_ = 0;
    int16_t channel_ = -1;
    int32_t units_ = 0;
    int32_t millis_ = 0;
    int32_t millifrac_ = 0;
    int32_t fracpermilli_ = 0; // the clock's fraction units per ms: unitsperbeat_ * 1000 (SMPTE:
                               // ticks a second)
    int32_t msperbeat_ = 0;
    int16_t percent_ = 0; // the last percentage passed to progress
    int16_t runningstatus_ = -1;
    int32_t chunklength_ = 0;
    uint8_t stoptrack_ = 0; // the current track ends early, without endtrack
    uint8_t abort_ = 0;     // the whole read stops
    int32_t chunkstart_ = 0;
    int32_t eventstart_ = 0;
    int32_t position_ = 0;
    uint8_t varlenbytes_ = 0;

  private:
    // The decoder, the classes that close peek and readevent, the merger and the event iterator
    // read events through the members below.
    template <tobrin::detail::Looks> friend class tobrin::detail::TrackCursor;
    template <class, tobrin::Deltas> friend class tobrin::HandlersOnly;
    friend class MidiMerger;
    friend class tobrin::TrackEvents;

    // How a read reaches the operations that a class may replace: through their virtual calls
    // (hooked); with peek and readevent MidiReader's own, closed by HandlersOnly (own); and with
    // deltatime MidiReader's own too, which does nothing and is not called (plain): a class of
    // HandlersOnly<Base, Deltas::ignored>, or a MidiReader itself, which replaces nothing.
    enum class Reading : uint8_t { hooked, own, plain };
    Reading reading() const;

    uint32_t readvarlenbytewise();
    uint32_t varlenfrom(const uint8_t* p);
    // The events of a track chunk up to end; 0 when reading must stop.
    template <Reading R> int readtrackevents(int32_t end);
    // One event of that loop: -1 when the track goes on, else what the loop returns.
    template <Reading R, bool Checked> int trackevent(int32_t end);
    int checkedtrackevent(int32_t end);
    // The event at position_ after its delta time, read and delivered; p: its first three bytes
    // as the looks of L give them (generalevent when they are not there). abort_ is clear.
    template <tobrin::detail::Looks L> inline int32_t eventat(const uint8_t* p, int32_t end);
    template <tobrin::detail::Looks L> int32_t generalevent(int32_t end);
    // readevent's reading without its virtual call, for a class whose peek is its own.
    inline int32_t ownevent(int32_t end);
    inline bool quickclock(uint32_t ticks, int32_t& ms, int32_t& fr) const;
    void advanceclockfully(uint32_t ticks, int32_t& ms, int32_t& fr);
    void setdivision(int16_t division);
    uint32_t tickunits() const;
    void newtick();
    void largeadvance(uint32_t ticks, int32_t& ms, int32_t& fr);
    void reportprogressfully();
    int16_t percentat(int32_t position, int32_t length);
    int scansystem(int16_t code, int32_t rangeend);
    void reportbyte(const char* format, int16_t byte);
    // The delivery of an event that the decoder read, to the handlers its kind and the option
    // bits choose (readerevents.cpp).
    template <class Take>
    inline void channelmessage(int16_t status, const uint8_t* data, Take take);
    // Out of the loops' way (callgrind, parse row: 27.6 against 27.8 instructions per byte).
    [[gnu::cold]] void channelrouted(int16_t status, const uint8_t* data);
    inline void controlchange(int16_t status, int16_t controller, int16_t value);
    int readbendrange(int16_t status);
    int delivermessage(const tobrin::detail::Message& m, int32_t end);
    void deliversystem(int16_t status, const uint8_t* data);
    void deliversysex(int16_t length, const uint8_t* data);
    int32_t searchsysexend(int32_t start, int32_t max);
    int delivermeta(const tobrin::detail::Message& m, int32_t end);
    int deliverrawmeta(int32_t typeat, uint32_t count);
    const uint8_t* databytes(uint16_t length);
    int dispatchmeta(int16_t type, uint16_t length, int32_t end);
    tobrin::detail::TickLength ticklength_;
    tobrin::detail::ProgressSpan progressspan_;
    // What HandlersOnly closed: see reading().
    Reading ownreading_ = Reading::hooked;
};

#include "midireader_detail.h"

#endif
