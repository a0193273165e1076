// tobrin: a Standard MIDI File library.
//
// MidiFile      buffered byte stream over a file or a memory block
// MidiWriter    writes a Standard MIDI File
// MidiReader    push parser: one virtual handler per chunk, delta time and event
// MidiCopier    reader that copies what it reads into a writer, with channel remapping
// MidiMerger    reader that delivers the events of all tracks in time order
// MidiMergeCopier  merger that writes what it reads as a format 0 file
//
// All arithmetic is on fixed-width 16-bit and 32-bit integers. Data bytes travel as 16-bit
// integers holding 0 to 255. Everything the library writes is big-endian.
#ifndef TOBRIN_H
#define TOBRIN_H

#include "midivarlen.h"

#include <cstdint>
#include <cstdio>

class MidiWriter;

namespace tobrin {
class BlockCache;
}

// ---------------------------------------------------------------------------------------------
// MidiFile: positioned byte stream with a buffer window.
// ---------------------------------------------------------------------------------------------
class MidiFile {
  public:
    // Open modes.
    enum : char { READWINDOW = 0, READWHOLE = 1, WRITE = 2 };

    MidiFile(const char* name, FILE* stream, char mode);
    // A read-only stream over a memory block of at most 65535 bytes; freed by close when
    // ownsbuffer is nonzero (the block must then come from malloc).
    MidiFile(uint8_t* block, int32_t length, uint8_t ownsbuffer);
    virtual ~MidiFile();                                         // slot 0
    virtual int open(const char* name, FILE* stream, char mode); // slot 1
    virtual void close();                                        // slot 2
    virtual void error(const char* text);                        // slot 3
    virtual void warning(const char* text);                      // slot 4

    MidiFile(const MidiFile&) = delete;
    MidiFile& operator=(const MidiFile&) = delete;

    const char* filename() const { return filename_; }
    FILE* isopen() const { return stream_; }
    int32_t midilength() const { return length_; }
    uint16_t buffersize() const { return buffersize_; }
    uint16_t windowsize(int32_t pos) const;
    inline uint8_t* access(int32_t pos, uint16_t n);
    void flush();
    static const char* version();

    // Nonzero once a write of a window failed or closing the written file failed. The failure
    // has been reported through error() when it happened.
    int writefailed() const { return writefailed_; }

  protected:
    MidiFile(); // no stream, no buffer: derived classes open later
    inline uint8_t* inwindow(int32_t pos, uint16_t n);
    // Writing: where n bytes at pos would go without a flush, or null; nothing changes until
    // placed() says how many of them were written there.
    inline uint8_t* windowroom(int32_t pos, uint16_t n) const;
    inline void placed(int32_t pos, uint16_t n);

  public:
    // The object's state, in this order. Open to users and derived classes for inspection;
    // only the class's own operations and derived classes change it.

    char* filename_ = nullptr;
    FILE* stream_ = nullptr;
    uint8_t* buffer_ = nullptr;
    uint16_t buffersize_ = 0;
    uint16_t windowcount_ = 0;
    int32_t windowstart_ = 0;
    uint8_t writing_ = 0;
    uint8_t smallbuffer_[16] = {};
    uint8_t ownsbuffer_ = 0;
    uint8_t ownsstream_ = 0;
    int32_t length_ = 0;
    uint8_t writefailed_ = 0;

  private:
    uint8_t* windowaccess(int32_t pos, uint16_t n);
    uint8_t* refill(int32_t pos);
    bool readwindow(int32_t pos, uint16_t n);
    bool writewindow();
    void notewrite();
    // The file blocks below the window of a file opened for reading; see blockcache.h.
    tobrin::BlockCache* cache_ = nullptr;
    uint8_t nocache_ = 0; // the file cannot be read by position: refills read it as a stream
    // The written file's device and inode, found at the first window written, so that the
    // blocks other streams hold of it can be dropped.
    uint64_t writtendevice_ = 0;
    uint64_t writteninode_ = 0;
    enum : uint8_t { NOTLOOKEDUP, KNOWNFILE, UNKNOWNFILE, NOFILE };
    uint8_t writtenknown_ = NOTLOOKEDUP;
};

// Bytes that lie inside a read window, the case of nearly every read, are answered inline;
// everything else, with the bounds checks, the refills and every write, by windowaccess. Both
// give the same result for the reads answered inline. (The writer places its bytes inline
// through windowroom and placed.)
inline uint8_t* MidiFile::access(int32_t pos, uint16_t n) {
    uint8_t* p = inwindow(pos, n);
    return p ? p : windowaccess(pos, n);
}

// Reading: the bytes are in the window; otherwise null.
inline uint8_t* MidiFile::inwindow(int32_t pos, uint16_t n) {
    const uint32_t offset = static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowstart_);
    if (writing_ || !buffer_ || pos < windowstart_ || uint64_t{offset} + n > windowcount_ ||
        int64_t{pos} + n > length_)
        return nullptr;
    return buffer_ + offset;
}

inline uint8_t* MidiFile::windowroom(int32_t pos, uint16_t n) const {
    const uint32_t offset = static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowstart_);
    if (!writing_ || pos < windowstart_ || !buffer_ || offset > windowcount_ ||
        offset + n > buffersize_ || pos > length_ || int64_t{pos} + n > INT32_MAX)
        return nullptr;
    return buffer_ + offset;
}

// The window and the stream grow to cover what was written at pos, as access does.
inline void MidiFile::placed(int32_t pos, uint16_t n) {
    const uint32_t end = static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowstart_) + n;
    if (end > windowcount_) windowcount_ = static_cast<uint16_t>(end);
    if (pos + n > length_) length_ = pos + n;
}

// ---------------------------------------------------------------------------------------------
// MidiWriter: writes a Standard MIDI File.
// ---------------------------------------------------------------------------------------------

// Library-wide switch for running status in written files (initially on).
extern int userunningstatus;

class MidiWriter : public MidiFile {
  public:
    explicit MidiWriter(const char* name);
    ~MidiWriter() override;                                       // slot 0
    int open(const char* name, FILE* stream, char mode) override; // slot 1
    virtual void writechannelprefix(int16_t channel);             // slot 5
    virtual void writeport(int16_t port);                         // slot 6
    virtual void writesequencenumber(uint16_t number);            // slot 7
    virtual void writesmpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                                  int16_t frames, int16_t fracframes); // slot 8
    virtual void writekeysig(int8_t sharpsflats, int16_t minor);       // slot 9
    virtual void largepause(uint32_t ticks);                           // slot 10

    // Chunks.
    void writeheader(int16_t format, int16_t ntracks, int16_t division);
    void begintrack();
    void endtrack();
    int16_t trackcount() const { return ntracks_; }
    // Completes the file as destruction does (the header's track count, an open track ended, the
    // file closed) while the caller can still learn the outcome: 1 when every byte reached the
    // file, 0 after a write error. Destruction afterwards finds nothing left to do.
    int finish();

    // Time.
    void addtime(uint32_t ticks);
    int32_t currenttime() const { return currenttime_; }
    void droptime();
    void writedelta();

    // Status and byte writers.
    void writestatus(int16_t code);
    void writebyte(int16_t value);
    void write16(uint16_t value);
    void write24(int32_t value);
    void write32(int32_t value);
    void writevarlen(uint32_t value);
    void writebytes(uint16_t n, const uint8_t* data);
    void writefilebytes(FILE* other, int32_t pos, int32_t n);
    void seek(int32_t pos);
    int32_t tell() const { return position_; }

    // Channel messages.
    void writenoteoff(int16_t channel, int16_t note, int16_t velocity);
    void writenoteon(int16_t channel, int16_t note, int16_t velocity);
    void writekeypressure(int16_t channel, int16_t note, int16_t pressure);
    void writecontrol(int16_t channel, int16_t controller, int16_t value);
    void writeprogram(int16_t channel, int16_t program);
    void writechannelpressure(int16_t channel, int16_t pressure);
    void writepitchbend(int16_t channel, int16_t value);

    // Controller shortcuts.
    void writebankmsb(int16_t channel, int16_t value);
    void writemodulation(int16_t channel, int16_t value);
    void writebreath(int16_t channel, int16_t value);
    void writefoot(int16_t channel, int16_t value);
    void writeportamentotime(int16_t channel, int16_t value);
    void writedataentry(int16_t channel, int16_t value);
    void writevolume(int16_t channel, int16_t value);
    void writepan(int16_t channel, int16_t value);
    void writeexpression(int16_t channel, int16_t value);
    void writebanklsb(int16_t channel, int16_t value);
    void writesustain(int16_t channel, int16_t value);
    void writereverb(int16_t channel, int16_t value);
    void writechorus(int16_t channel, int16_t value);
    void writedataincrement(int16_t channel, int16_t value);
    void writedatadecrement(int16_t channel, int16_t value);
    void writerpnlsb(int16_t channel, int16_t value);
    void writerpnmsb(int16_t channel, int16_t value);
    void writebendrange(int16_t channel, int16_t semitones);

    // Meta events.
    void writemeta(int16_t type, uint16_t length, const uint8_t* data);
    void writefilemeta(int16_t type, FILE* other, int32_t pos, int32_t length);
    void writeendoftrack();
    void writetimesig(int16_t numerator, int16_t denominator, int16_t clocks,
                      int16_t thirtyseconds);
    void writetempo(int32_t microspersquarter);

    // System common and real-time messages.
    void writesongposition(uint16_t position);
    void writesongselect(int16_t song);
    void writetunerequest();
    void writeclock();
    void writestart();
    void writecontinue();
    void writestop();
    void writeactivesensing();

    // System exclusive and raw events.
    void writesysex(int16_t length, const uint8_t* data);
    void writefilesysex(FILE* other, int32_t pos, int32_t length);
    void writegmon();
    void writexgon();
    void writegsreset();
    void writegsexit();
    void writeevent(int16_t status, int16_t length, const uint8_t* data);
    void writefileevent(int16_t status, FILE* other, int32_t pos, int32_t length);

  protected:
    int trackopen() const { return trackstart_ > 0; }
    // Starts an event: with a track open, writes the pending delta and returns 1; without one
    // the event is dropped (returns 0), so that nothing lands outside a track chunk.
    int beginevent();
    // A whole channel message: the pending delta, the status byte by the running-status rule
    // and `count` data bytes, as beginevent, writestatus and writebyte write them.
    void writechannelevent(int16_t status, uint8_t first, uint8_t second, int count);
    // The same piece by piece, where the window has no room for the whole event.
    [[gnu::cold]] void writechannelpieces(int16_t status, uint8_t first, uint8_t second, int count);
    bool runningstatusomits(int16_t code) const;
    // Writes a meta (FF) or escape (F7) event from a region of another stream that ends
    // before the event's own length field says, with the length of what is present.
    void writecutevent(int16_t status, FILE* other, int32_t pos, int32_t present);

  public:
    // The object's state, in this order. Open to users and derived classes for inspection;
    // only the class's own operations and derived classes change it.

    int32_t trackstart_ = -1;
    int32_t position_ = 0;
    int16_t ntracks_ = 0;
    int16_t runningstatus_ = -1;
    uint16_t eotwritten_ = 0;
    uint32_t pendingdelta_ = 0;
    int32_t currenttime_ = 0;
    int16_t division_ = 0;
};

// ---------------------------------------------------------------------------------------------
// System exclusive helpers and the four stored reset messages (bytes after F0, through F7).
// ---------------------------------------------------------------------------------------------
extern const uint8_t sysexgmon[];
extern const uint8_t sysexgsreset[];
extern const uint8_t sysexgsexit[];
extern const uint8_t sysexxgon[];

int16_t sysexlength(int16_t count, const uint8_t* data);
int32_t filesysexlength(FILE* stream, int32_t pos, int32_t count);
int sysexmatch(const uint8_t* pattern, const uint8_t* data, uint16_t length);

// ---------------------------------------------------------------------------------------------
// General MIDI names. Generated texts live in a buffer of each function, overwritten by its
// next call.
// ---------------------------------------------------------------------------------------------
const char* notename(uint8_t note);
const char* drumname(uint8_t note);
const char* programname(int16_t program, int16_t channel);

// ---------------------------------------------------------------------------------------------
// MidiReader: push parser for Standard MIDI Files.
// ---------------------------------------------------------------------------------------------
class MidiReader : public MidiFile {
  public:
    // Option bits of options_.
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

    MidiReader(const char* name, FILE* stream, char mode);
    ~MidiReader() override;
    int open(const char* name, FILE* stream, char mode) override;

    virtual int readfile();
    virtual int readheader();
    virtual int readtrack(int16_t trackno);
    virtual int32_t readevent(int32_t end);

    // Handlers, in this order.
    virtual void header(int16_t format, int16_t ntracks, int16_t division);
    virtual void begintrack(int16_t trackno, int32_t length, int16_t channel);
    virtual void endtrack(int16_t trackno);
    virtual void deltatime(uint32_t ticks);
    virtual void event(int16_t status, int16_t length, const uint8_t* bytes);
    virtual void fileevent(int16_t status, FILE* stream, int32_t pos, int32_t length);
    virtual void meta(int16_t type, uint16_t length, const uint8_t* bytes);
    virtual void filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length);
    virtual void text(int16_t type, uint16_t length, const char* kind, const uint8_t* bytes);
    virtual void endoftrack();
    virtual void channelprefix(int16_t channel);
    virtual void port(int16_t port);
    virtual void sequencenumber(uint16_t number);
    virtual void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                             int16_t frames, int16_t subframes);
    virtual void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                         int16_t thirtyseconds);
    virtual void tempo(int32_t msperbeat);
    virtual void keysig(int16_t sharpsflats, int16_t minor);
    virtual void program(int16_t channel, int16_t program);
    virtual void control(int16_t channel, int16_t controller, int16_t value);
    virtual void bankmsb(int16_t channel, int16_t value);
    virtual void modulation(int16_t channel, int16_t value);
    virtual void breath(int16_t channel, int16_t value);
    virtual void foot(int16_t channel, int16_t value);
    virtual void portamentotime(int16_t channel, int16_t value);
    virtual void dataentry(int16_t channel, int16_t value);
    virtual void volume(int16_t channel, int16_t value);
    virtual void pan(int16_t channel, int16_t value);
    virtual void expression(int16_t channel, int16_t value);
    virtual void banklsb(int16_t channel, int16_t value);
    virtual void sustain(int16_t channel, int16_t value);
    virtual void reverb(int16_t channel, int16_t value);
    virtual void chorus(int16_t channel, int16_t value);
    virtual void dataincrement(int16_t channel, int16_t value);
    virtual void datadecrement(int16_t channel, int16_t value);
    virtual void rpnlsb(int16_t channel, int16_t value);
    virtual void rpnmsb(int16_t channel, int16_t value);
    virtual void bendrange(int16_t channel, int16_t semitones);
    virtual void noteon(int16_t channel, int16_t note, int16_t velocity);
    virtual void noteoff(int16_t channel, int16_t note, int16_t velocity);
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
    // Defined here, so that where a reader's class is known not to replace it, the compiler
    // can call the window directly.
    virtual const uint8_t* peek(uint16_t n) { return access(position_, n); }

    // Chunk walking.
    int32_t findheader();
    int32_t seektrack(int16_t trackno);
    int16_t scanchannel(int32_t length);
    int32_t scansysex(int32_t max);

    // Byte-level input at position_.
    const uint8_t* readbytes(uint16_t n);
    int16_t readbyte();
    uint16_t read16();
    int32_t read24();
    int32_t read32();
    inline uint32_t readvarlen();
    int skip(int32_t n);
    void seek(int32_t pos);

    void setchannel(int16_t channel);

    // Time conversion.
    inline void advanceclock(uint32_t ticks, int32_t& ms, int32_t& fr);
    int32_t clocktounits(uint32_t ms, uint32_t fr);
    uint32_t unitstomicros(uint32_t a, uint32_t b);
    uint32_t microstounits(uint32_t micros, uint32_t msperbeat);

    uint16_t options_ = 0;

  protected:
    MidiReader(); // the MidiFile part without a file; the derived constructor opens

  public:
    // The object's state, in this order. Open to users and derived classes for inspection;
    // only the class's own operations and derived classes change it.

    int16_t format_ = 0;
    int16_t ntracks_ = 0;
    int16_t unitsperbeat_ = 0;
    int16_t trackno_ = 0;
    int16_t channel_ = -1;
    int32_t units_ = 0;
    int32_t millis_ = 0;
    int32_t millifrac_ = 0;
    int32_t fracpermilli_ = 0;
    int32_t msperbeat_ = 0;
    int16_t percent_ = 0;
    int16_t runningstatus_ = -1;
    int32_t chunklength_ = 0;
    uint8_t stoptrack_ = 0;
    uint8_t abort_ = 0;
    int32_t chunkstart_ = 0;
    int32_t eventstart_ = 0;
    int32_t position_ = 0;
    uint8_t varlenbytes_ = 0;

  private:
    uint32_t readvarlenbytewise();
    void advanceclockfully(uint32_t ticks, int32_t& ms, int32_t& fr);
    void newtick();
    void largeadvance(uint32_t ticks, int32_t& ms, int32_t& fr);
    // Moves whole milliseconds out of a fraction sum: a short delta carries at most one over,
    // so only longer ones divide.
    static void carrymillis(uint32_t& millis, uint64_t& frac, uint32_t permilli) {
        if (frac < permilli) return;
        if (frac < 2 * uint64_t{permilli}) {
            millis += 1;
            frac -= permilli;
        } else {
            millis += static_cast<uint32_t>(frac / permilli);
            frac %= permilli;
        }
    }

    // Chunk walking.
    void reportprogress();
    int16_t percentat(int32_t position, int32_t length);
    int scansystem(int16_t code, int32_t rangeend);

    // Event parsing; a result of 0 stops the read.
    int readmessage(int16_t status, int32_t end);
    void reportbyte(const char* format, int16_t byte);
    int readchannelmessage(int16_t status);
    void channelmessage(int16_t status, const uint8_t* data);
    [[gnu::cold]] void channelrouted(int16_t status, const uint8_t* data);
    void controlchange(int16_t status, int16_t controller, int16_t value);
    int readbendrange(int16_t status);
    int readsystemmessage(int16_t status);
    int readsysex(int32_t end);
    void deliversysex(int16_t length, const uint8_t* data);
    int32_t searchsysexend(int32_t start, int32_t max);
    int readmeta(int32_t end);
    int deliverrawmeta(int32_t typeat, uint32_t count);
    const uint8_t* databytes(uint16_t length);
    int dispatchmeta(int16_t type, uint16_t length, int32_t end);
    static int iskeysig(const uint8_t* data);

    // The length of a tick in whole milliseconds and fraction units, for the tempo and the
    // fraction units per millisecond it was worked out for: they change only with those.
    uint32_t ticktempo_ = 0;
    uint32_t tickpermilli_ = 0;
    uint32_t tickmillis_ = 0;
    uint32_t tickfrac_ = 0;
    // The percentage of a stream of progresslength_ bytes for every position from
    // progressfrom_ up to progressto_, so that it is worked out once per percentage.
    int32_t progresslength_ = 0;
    int64_t progressfrom_ = 0;
    int64_t progressto_ = 0;
    int16_t progresspercent_ = 0;
};

// Four bytes ahead are nearly always there: the quantity is decoded from one look and the bytes
// it occupies are taken, as the byte-by-byte reading would take them.
inline uint32_t MidiReader::readvarlen() {
    const uint8_t* p = peek(tobrin::VARLENMAXBYTES);
    if (!p) return readvarlenbytewise();
    const tobrin::VarlenDecoder quantity = tobrin::decodevarlen(p, tobrin::VARLENMAXBYTES);
    varlenbytes_ = quantity.size();
    const int64_t to = int64_t{position_} + quantity.size(); // stays at the largest position
    position_ = to > INT32_MAX ? INT32_MAX : static_cast<int32_t>(to);
    return quantity.value();
}

// The common step of the clock, inline: some ticks at the tempo and division that the length
// of a tick was last worked out for, far from an unrealistic pause. Every other step, and the
// same ones too, are advanceclockfully's, with the same results.
inline void MidiReader::advanceclock(uint32_t ticks, int32_t& ms, int32_t& fr) {
    const uint32_t permilli = static_cast<uint32_t>(fracpermilli_);
    if (ticks == 0 || ticks >= 1000 || permilli == 0 || permilli != tickpermilli_ ||
        static_cast<uint32_t>(msperbeat_) != ticktempo_ || tickfrac_ == 0)
        return advanceclockfully(ticks, ms, fr);
    // Under 1000 ticks the hour test (ticks / 1000 * q) gives 0 and never fires.
    uint32_t millis = static_cast<uint32_t>(millis_) + tickmillis_ * ticks;
    uint64_t frac = uint64_t{static_cast<uint32_t>(millifrac_)} + uint64_t{tickfrac_} * ticks;
    carrymillis(millis, frac, permilli);
    ms = static_cast<int32_t>(millis);
    fr = static_cast<int32_t>(static_cast<uint32_t>(frac));
}

// ---------------------------------------------------------------------------------------------
// MidiMerger: reads all tracks side by side and delivers their events in time order.
// ---------------------------------------------------------------------------------------------
class MidiMerger : public MidiReader {
  public:
    MidiMerger(const char* name, FILE* stream, char mode);
    ~MidiMerger() override;
    int open(const char* name, FILE* stream, char mode) override;
    int readfile() override;
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override;
    void endtrack(int16_t trackno) override;

    virtual int beginmerge();
    virtual int mergenext();
    virtual int endmerge();

    void freetables();

  protected:
    MidiMerger(); // the reader part without a file; the derived constructor opens

  public:
    // The object's state, in this order. Open to users and derived classes for inspection;
    // only the class's own operations and derived classes change it.

    uint16_t trackcount() const;         // the header's track count, unsigned
    void reportprogress(uint16_t track); // progress of the longest track at its next event

    int32_t* trackpos_ = nullptr;
    int32_t* trackend_ = nullptr;
    uint32_t* tracktime_ = nullptr;
    uint8_t* trackdone_ = nullptr;
    int16_t* trackstatus_ = nullptr;
    int16_t longesttrack_ = 0;
    uint32_t longestlength_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The copying tools: readers whose handlers pass what they read on to an attached writer.
// ---------------------------------------------------------------------------------------------
namespace tobrin {

// The handlers that MidiCopier and MidiMergeCopier share, over the reader they copy from
// (MidiReader or MidiMerger): each passes its event to the writer operation of the same name,
// channel events through the channel map. Defined in the library for those two readers.
template <class Base> class CopyingReader : public Base {
  public:
    ~CopyingReader() override;

    void setwriter(MidiWriter* writer) { writer_ = writer; }
    void clearwriter() { writer_ = nullptr; }
    MidiWriter* writer() const { return writer_; }
    void mapchannel(int channel, int newchannel);
    void dropchannel(int channel);

    void deltatime(uint32_t ticks) override;
    void event(int16_t status, int16_t length, const uint8_t* bytes) override;
    void fileevent(int16_t status, FILE* stream, int32_t pos, int32_t length) override;
    void meta(int16_t type, uint16_t length, const uint8_t* bytes) override;
    void filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length) override;
    void text(int16_t type, uint16_t length, const char* kind, const uint8_t* bytes) override;
    void endoftrack() override;
    void channelprefix(int16_t channel) override;
    void port(int16_t port) override;
    void sequencenumber(uint16_t number) override;
    void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                     int16_t subframes) override;
    void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                 int16_t thirtyseconds) override;
    void tempo(int32_t msperbeat) override;
    void keysig(int16_t sharpsflats, int16_t minor) override;
    void program(int16_t channel, int16_t program) override;
    void control(int16_t channel, int16_t controller, int16_t value) override;
    void bankmsb(int16_t channel, int16_t value) override;
    void modulation(int16_t channel, int16_t value) override;
    void breath(int16_t channel, int16_t value) override;
    void foot(int16_t channel, int16_t value) override;
    void portamentotime(int16_t channel, int16_t value) override;
    void dataentry(int16_t channel, int16_t value) override;
    void volume(int16_t channel, int16_t value) override;
    void pan(int16_t channel, int16_t value) override;
    void expression(int16_t channel, int16_t value) override;
    void banklsb(int16_t channel, int16_t value) override;
    void sustain(int16_t channel, int16_t value) override;
    void reverb(int16_t channel, int16_t value) override;
    void chorus(int16_t channel, int16_t value) override;
    void dataincrement(int16_t channel, int16_t value) override;
    void datadecrement(int16_t channel, int16_t value) override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
    void pitchbend(int16_t channel, uint16_t value) override;
    void keypressure(int16_t channel, int16_t note, int16_t pressure) override;
    void channelpressure(int16_t channel, int16_t pressure) override;
    void songposition(uint16_t position) override;
    void songselect(uint8_t song) override;
    void tunerequest() override;
    void clock() override;
    void songstart() override;
    void songcontinue() override;
    void songstop() override;
    void activesensing() override;
    void sysex(int16_t length, const uint8_t* bytes) override;
    void filesysex(FILE* stream, int32_t pos, int32_t length) override;
    void xgon() override;
    void gmon() override;
    void gsreset() override;
    void gsexit() override;

  protected:
    CopyingReader() = default; // the reader part without a file; the derived constructor opens

    // The channel map's entry for an input channel: the output channel, or DROPCHANNEL.
    static constexpr int16_t DROPCHANNEL = -1;
    int16_t mappedchannel(int16_t channel) const;

  public:
    // The object's state, in this order. Open to users and derived classes for inspection;
    // only the class's own operations and derived classes change it.
    MidiWriter* writer_ = nullptr;
    int16_t channelmap_[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

extern template class CopyingReader<MidiReader>;
extern template class CopyingReader<MidiMerger>;

} // namespace tobrin

// MidiCopier: copies what it reads into an attached writer, through a channel map.
class MidiCopier : public tobrin::CopyingReader<MidiReader> {
  public:
    MidiCopier(const char* name, FILE* stream, char mode);
    ~MidiCopier() override;
    int open(const char* name, FILE* stream, char mode) override;

    void header(int16_t format, int16_t ntracks, int16_t division) override;
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override;
    void endtrack(int16_t trackno) override;
    void bendrange(int16_t channel, int16_t semitones) override;
};

// MidiMergeCopier: a merger that writes the merged events as one format 0 track.
class MidiMergeCopier : public tobrin::CopyingReader<MidiMerger> {
  public:
    MidiMergeCopier(const char* name, FILE* stream, char mode);
    ~MidiMergeCopier() override;

    void header(int16_t format, int16_t ntracks, int16_t division) override;
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override;
    void endtrack(int16_t trackno) override;
    void endoffile() override;
};

#endif
