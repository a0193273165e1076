// MidiFile: the byte stream under every class of the library, over a file or a memory block.
//
// A user never reads or writes the file directly: access(pos, n) gives a pointer to n bytes of
// the stream at position pos inside one buffer window, which the stream fills from the file when
// reading and flushes to the file when writing.
//
// - Reading: the pointer is valid until the next access; null when the bytes lie outside the
//   stream (a negative position, past midilength()) or when n exceeds buffersize().
// - Writing: the caller stores exactly n bytes there and they count as written; they reach the
//   file when the window is flushed (a write before the window or out of its reach, close,
//   destruction). Writes may go back to any earlier position (a length patch), never past
//   midilength() (no gaps). A file holds at most 2 GiB less one byte (the positions are signed
//   32-bit numbers): a write whose bytes would pass that gives null and is a write error, as a
//   failed window write is (reported once, at the first such write). A caller may set a lower
//   length limit (setlengthlimit), which the stream keeps in the same way.
// - Open modes: READWINDOW reads through a 1024-byte window; READWHOLE loads a file of 1 to
//   32767 bytes whole at open (longer ones read as READWINDOW); WRITE creates or truncates the
//   named file. A stream opened so never has a window of more than 32767 bytes (buffersize()).
//   Files are always binary. A stream handed in is used from its beginning and left open; one the
//   object opened itself is closed by close(). takestream() makes a stream handed in the object's
//   own, as if it had opened it.
// - A file that cannot be opened leaves isopen() null, midilength() 0 and a 16-byte window;
//   reads give null and writes go nowhere. Callers test isopen() and report it themselves.
// - Problems are reported through error() and warning(), which print "error: TEXT" or
//   "warning: TEXT" on standard error and return; a derived class may replace them. A failed
//   window write reports "write error (maybe disk full)" and the stream goes on.
#ifndef TOBRIN_MIDISTREAM_H
#define TOBRIN_MIDISTREAM_H

#include "midistate_detail.h"

#include <cstdint>
#include <cstdio>

namespace tobrin {
struct HeldBlock;
}

class MidiFile {
  public:
    enum : char { READWINDOW = 0, READWHOLE = 1, WRITE = 2 };

    // Opens as open() does; test isopen() afterwards.
    MidiFile(const char* name, FILE* stream, char mode);
    // A read-only stream over a memory block of at most 65535 bytes; freed by close when
    // ownsbuffer is nonzero (the block must then come from malloc).
    MidiFile(uint8_t* block, int32_t length, uint8_t ownsbuffer);
    // Closes, then frees the name's copy.
    virtual ~MidiFile();
    // Attaches the stream given, or opens the named file in the mode; 1 when a stream is
    // attached, else 0.
    virtual int open(const char* name, FILE* stream, char mode);
    // Flushes, closes an owned stream and releases the buffer; every later access gives null.
    virtual void close();
    // Takes over the stream handed in to open(), for a caller that opened the file in its own
    // way and hands it on for good: from now on the object reads and writes it by position
    // through its descriptor, as a file it opened itself, and close() closes it. The caller
    // must not use the stream any more. Nothing happens without a stream.
    void takestream();
    virtual void error(const char* text);
    virtual void warning(const char* text);

    MidiFile(const MidiFile&) = delete;
    MidiFile& operator=(const MidiFile&) = delete;

    const char* filename() const { return filename_; }
    FILE* isopen() const { return stream_; }
    // Reading: the length of the stream; writing: the end of what has been written.
    int32_t midilength() const { return length_; }
    uint16_t buffersize() const { return buffersize_; }
    // How many bytes a window starting at pos may hold: 0 for a negative position; writing,
    // buffersize() up to midilength(); reading, what is left of the stream, at most buffersize().
    inline uint16_t windowsize(int32_t pos) const;
    inline uint8_t* access(int32_t pos, uint16_t n);
    // Writes the window's pending bytes to the stream (writing only).
    void flush();
    // Reading: the caller reads this many parts of the file side by side (the merger, one a
    // track), so that the blocks kept below the window of a file opened by name grow to hold
    // one of each, up to the file's size.
    void setreadregions(uint32_t regions);
    // The library's name and version.
    static const char* version();
    // Writes the blocks that streams writing in blocks still gather (see writeinblocks), so
    // that what their writes report comes before the line a program is about to print. The
    // library's own reports (error, warning, a failed check) call it first.
    static void writegathered();

    // Nonzero once a write of a window failed or closing the written file failed. The failure
    // has been reported through error() when it happened.
    int writefailed() const { return writefailed_; }

    // Writing: the stream refuses the bytes of any write that would take it past `limit` bytes,
    // as it refuses those past the largest position: the write gives null, writes nothing and
    // fails the file (writefailed()), and every later write there is refused too, so that the
    // stream never holds more than the limit. The limit is at most, and by default, the largest
    // length, 2 GiB less one byte, whose passing is a write error reported through error();
    // passing a lower limit is not reported: the caller that set it asks lengthpassed() and
    // says what it means. It stays set over later opens.
    void setlengthlimit(int32_t limit);
    int32_t lengthlimit() const { return lengthlimit_; }
    // Whether a write was refused for passing the length limit, since the open.
    bool lengthpassed() const { return lengthpassed_ != 0; }

  protected:
    MidiFile(); // no stream, no buffer: derived classes open later
    // Writing: the windows flushed gather in a block as large as the blocks read below a read
    // window, which reaches the file in one write when the next window does not follow it, when
    // it is full, at flush() and at close(), and before any report line of the library
    // (error, warning, a failed check). The bytes and their order in the file are those of
    // window writes, and so are the reports of a failed write: one for each window that did not
    // reach the file, in the same order among the lines of the standard error stream, as long
    // as the program calls writegathered() before each line it prints itself. Call it before
    // the first write.
    void writeinblocks();
    // Reading: whether the window holds the n bytes at pos (nothing is read); bytes then points
    // at them.
    inline bool inwindow(int32_t pos, uint16_t n, uint8_t*& bytes) const;
    // Writing: where n bytes at pos would go without a flush, or null; nothing changes until
    // placed() says how many of them were written there.
    inline uint8_t* windowroom(int32_t pos, uint16_t n) const;
    inline void placed(int32_t pos, uint16_t n);
    // Writing: whether n bytes at pos would be appended, pos being the end of both the window
    // and the stream, without a flush (where windowroom gives windowend()); appended() counts
    // the bytes stored there.
    inline bool appendfits(int32_t pos, uint16_t n) const;
    uint8_t* windowend() const { return buffer_ + windowcount_; }
    inline void appended(uint16_t n);
    // How many bytes may be appended at pos without a flush: appendfits(pos, n) holds for every
    // n up to it; 0 when pos is not the end of both the window and the stream.
    inline uint32_t appendroom(int32_t pos) const;
    // Reading, for a reader that comes back to the same places (the merger, to each track's next
    // bytes): a read of n bytes at pos that jumps away from the window into a block held below
    // it makes the window what access makes it and notes the block; false, with nothing
    // changed, for every other read, which access then takes as usual.
    bool jumpnoting(int32_t pos, uint16_t n, tobrin::HeldBlock& noted);
    // The same jump for a read of up to 128 bytes, inline, into a block noted so while it is
    // still held: whether it jumped, bytes then the window's (those at pos); nothing changes
    // otherwise. Defined in heldjump.h (library-internal).
    inline bool jumpintonoted(int32_t pos, const tobrin::HeldBlock& noted, const uint8_t*& bytes);

  public:
    char* filename_ = nullptr; // copy of the name given to open, owned
    FILE* stream_ = nullptr;
    uint8_t* buffer_ = nullptr; // the window
    uint16_t buffersize_ = 0;
    // Reading: the valid bytes in the window; writing: the bytes placed and not yet flushed.
    uint16_t windowcount_ = 0;
    int32_t windowstart_ = 0; // the stream position of buffer_[0]
    uint8_t writing_ = 0;
    uint8_t smallbuffer_[16] = {}; // the window when no buffer can be allocated
    uint8_t ownsbuffer_ = 0;
    uint8_t ownsstream_ = 0;
    int32_t length_ = 0;
    uint8_t writefailed_ = 0;

  private:
    int32_t lengthlimit_ = INT32_MAX;
    uint8_t lengthpassed_ = 0;

    uint8_t* windowaccess(int32_t pos, uint16_t n);
    uint8_t* generalaccess(int32_t pos, uint16_t n);
    uint8_t* writeaccess(int32_t pos, uint16_t n);
    uint8_t* refill(int32_t pos, uint16_t wanted, bool inblock);
    uint8_t* jumpintoheld(int32_t pos, uint16_t n, tobrin::HeldBlock* noted = nullptr);
    inline void showheld(int32_t pos, uint16_t count, const uint8_t* bytes);
    void notewindow();
    uint8_t* readwindow(int32_t pos, uint16_t n, bool inblock);
    // The most windows a block gathers, and where each ends, stored after the block's bytes.
    static constexpr uint32_t MAXWINDOWS = 64;
    struct WindowEnds {
        uint16_t ends[MAXWINDOWS];
    };
    uint16_t* windowends();
    uint32_t writeat(const uint8_t* bytes, uint32_t count, int32_t at);
    void flushwindow();
    bool gather();
    void writeblock();
    void stopgathering();
    void refusewrite();
    void notewrite();
    tobrin::detail::StreamFiles files_;
};

#include "midistream_detail.h"

#endif
