// MidiFile: a positioned byte stream over a file or a memory block. Every read and write goes
// through one buffer window: reading refills it from the file on demand, writing collects
// bytes in it and flushes them to the file at the window's own position.
#include "blockcache.h"
#include "heldjump.h"
#include "tobrin.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#ifndef TOBRIN_VERSION
#error "TOBRIN_VERSION must be defined by the build"
#endif

using tobrin::detail::StreamFiles;

namespace {

constexpr uint16_t WINDOWBYTES = 1024;    // the window of a file stream
constexpr int32_t WHOLEFILELIMIT = 32767; // mode 1 loads files up to this size at open
constexpr const char* WRITEERROR = "write error (maybe disk full)";

// The length of an open stream, leaving it at its beginning. Lengths beyond what a signed
// 32-bit position can reach are cut to the largest such position.
int32_t streamlength(FILE* stream) {
    long end = -1;
    if (std::fseek(stream, 0, SEEK_END) == 0) end = std::ftell(stream);
    std::fseek(stream, 0, SEEK_SET);
    if (end < 0) return 0;
    if (end > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(end);
}

char* copyname(const char* name) {
    size_t size = std::strlen(name) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, name, size);
    return copy;
}

} // namespace

MidiFile::MidiFile() = default;

MidiFile::MidiFile(const char* name, FILE* stream, char mode) {
    open(name, stream, mode);
}

MidiFile::MidiFile(uint8_t* block, int32_t length, uint8_t ownsbuffer) {
    buffer_ = block;
    length_ = block ? length : 0;
    buffersize_ = static_cast<uint16_t>(static_cast<uint32_t>(length) & 0xFFFF);
    windowcount_ = buffersize_;
    windowstart_ = 0;
    writing_ = 0;
    ownsbuffer_ = ownsbuffer;
    ownsstream_ = 0;
    files_.view = buffer_;
    notewindow();
}

MidiFile::~MidiFile() {
    MidiFile::close();
    std::free(filename_);
    filename_ = nullptr;
}

int MidiFile::open(const char* name, FILE* stream, char mode) {
    // A second open on the same object first lets go of what the first one holds.
    MidiFile::close();
    std::free(filename_);
    filename_ = nullptr;
    writefailed_ = 0;
    lengthpassed_ = 0;

    ownsbuffer_ = 1;
    if (name) filename_ = copyname(name);

    buffer_ = nullptr;
    buffersize_ = 0;
    windowcount_ = 0;
    windowstart_ = 0;
    writing_ = 0;
    files_.nocache = 0;
    files_.regions = 0;
    files_.writtenknown = StreamFiles::NOTLOOKEDUP;

    if (stream) {
        stream_ = stream;
        ownsstream_ = 0;
    } else {
        ownsstream_ = 1;
        if (!name)
            stream_ = nullptr;
        else
            stream_ = std::fopen(name, mode == WRITE ? "wb" : "rb");
        // The window is the buffer of a written file: with no second buffer behind it, a
        // failed write shows at the window that failed, once.
        if (stream_ && mode == WRITE) std::setvbuf(stream_, nullptr, _IONBF, 0);
    }
    if (mode == WRITE && (stream || name)) writing_ = 1;

    if (stream_ && mode != WRITE)
        length_ = streamlength(stream_);
    else
        length_ = 0;

    if (mode == READWHOLE && length_ > 0 && length_ <= WHOLEFILELIMIT) {
        buffer_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length_)));
        if (buffer_) {
            buffersize_ = static_cast<uint16_t>(length_);
            access(0, buffersize_);
        }
    }
    if (stream_ && !buffer_) {
        buffer_ = static_cast<uint8_t*>(std::malloc(WINDOWBYTES));
        if (buffer_) buffersize_ = WINDOWBYTES;
    }
    if (!buffer_) {
        buffer_ = smallbuffer_;
        buffersize_ = sizeof smallbuffer_;
        ownsbuffer_ = 0;
    }
    if (!files_.view) files_.view = buffer_; // unless the whole file was loaded
    notewindow();
    return stream_ ? 1 : 0;
}

void MidiFile::close() {
    flush();
    stopgathering();
    if (stream_ && ownsstream_) {
        // Bytes still held by the standard library are written by fclose; when that fails,
        // the file is incomplete just as after a failed window write.
        if (std::fclose(stream_) != 0 && writing_) {
            writefailed_ = 1;
            error(WRITEERROR);
        }
        stream_ = nullptr;
    }
    if (buffer_) {
        if (ownsbuffer_) std::free(buffer_);
        buffer_ = nullptr;
    }
    windowcount_ = 0;
    files_.view = nullptr;
    notewindow();
    delete files_.cache;
    files_.cache = nullptr;
}

void MidiFile::takestream() {
    if (!stream_) return;
    if (writing_) std::fflush(stream_); // what the caller left in its buffer goes first
    ownsstream_ = 1;
    files_.nocache = 0; // a read at open may have found the stream not its own
}

// Blocks still gathered reach the file first, so that their reports come before this line,
// where window writes would have put them.
void MidiFile::error(const char* text) {
    writegathered();
    std::fprintf(stderr, "error: %s\n", text);
}

void MidiFile::warning(const char* text) {
    writegathered();
    std::fprintf(stderr, "warning: %s\n", text);
}

// A read that jumps away from the window into bytes a block below it holds, the merger's usual
// step from track to track, is answered before the general tests: the window becomes the same
// bytes of the same block that the general way's refill makes it, with the same counts. Null
// (and nothing changed) for every other read. The block is noted when noted is given.
inline uint8_t* MidiFile::jumpintoheld(int32_t pos, uint16_t n, tobrin::HeldBlock* noted) {
    // A read that goes on from the window, the way of every read in file order, leaves first:
    // pos from the window's start up to its end, in one unsigned comparison (a negative pos
    // that would pass it leaves below too).
    if (static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowstart_) <= windowcount_)
        return nullptr;
    // Blocks are held for read streams only: a written stream has none. A request for no bytes
    // or for more than the buffer (the one unsigned comparison tells both) goes the general way.
    if (!files_.cache || static_cast<uint16_t>(n - 1) >= buffersize_) return nullptr;
    const int64_t left = int64_t{length_} - pos;
    if (pos < 0 || left < n) return nullptr;
    const uint16_t count = tobrin::detail::jumpcount(left, n, buffersize_);
    uint8_t* const held = files_.cache->held(pos, count);
    if (!held) return nullptr;
    // jumpintonoted makes windows of JUMPBYTES only, the count of every jump for up to as many
    // bytes that the stream and the buffer leave room for.
    if (noted) {
        *noted = tobrin::HeldBlock{};
        if (buffersize_ >= tobrin::detail::JUMPBYTES)
            files_.cache->note(pos, length_, tobrin::detail::JUMPBYTES, *noted);
    }
    showheld(pos, count, held);
    return held;
}

bool MidiFile::jumpnoting(int32_t pos, uint16_t n, tobrin::HeldBlock& noted) {
    return jumpintoheld(pos, n, &noted) != nullptr;
}

// The jump into a held block, the merger's usual read, is tried first; the general tests are a
// function of their own after it.
uint8_t* MidiFile::windowaccess(int32_t pos, uint16_t n) {
    if (uint8_t* held = jumpintoheld(pos, n)) return held;
    return generalaccess(pos, n);
}

uint8_t* MidiFile::generalaccess(int32_t pos, uint16_t n) {
    if (pos < 0 || !buffer_ || n > buffersize_) return nullptr;
    // Ends of ranges are computed in 64 bits: a position near the top of the 32-bit range
    // plus a count must not overflow.
    const int64_t end = static_cast<int64_t>(pos) + n;
    const int64_t windowend = static_cast<int64_t>(windowstart_) + windowcount_;
    // Writing on a way of its own, apart from the reads (the merger's jumps above all).
    if (writing_) return writeaccess(pos, n);

    if (end > length_) return nullptr;
    if (stream_ && (windowstart_ > pos || windowend < end)) {
        // A read that goes on from the window takes a whole window; one that jumps elsewhere
        // (the merger going from track to track) takes only a little more than it asks for,
        // and the next read past that goes on with a whole window. A jump's window is the
        // bytes of the block below it where one holds them all; a window that goes on is the
        // buffer, at whose start it begins.
        const bool goeson = windowstart_ <= pos && pos <= windowend;
        if (goeson) return refill(pos, buffersize_, false);
        return refill(pos, std::max<uint16_t>(n, tobrin::detail::JUMPBYTES), true);
    }
    if (windowstart_ <= pos && end <= windowend) return files_.view + (pos - windowstart_);
    return nullptr;
}

// Where n bytes at pos are written (checked by windowaccess: pos >= 0, a buffer, n at most its
// size): in the window as it stands, or in a window that starts there after a flush.
uint8_t* MidiFile::writeaccess(int32_t pos, uint16_t n) {
    const int64_t end = static_cast<int64_t>(pos) + n;
    const int64_t windowend = static_cast<int64_t>(windowstart_) + windowcount_;
    if (pos > length_) return nullptr;
    if (end > lengthlimit_) {
        refusewrite();
        return nullptr;
    }
    const bool restart = windowstart_ > pos || windowend < pos ||
                         static_cast<int64_t>(windowstart_) + buffersize_ < end;
    if (restart) {
        flushwindow();
        windowstart_ = pos;
        windowcount_ = n;
        notewindow();
    } else if (end > windowend) {
        windowcount_ = static_cast<uint16_t>(end - windowstart_);
    }
    if (end > length_) length_ = static_cast<int32_t>(end);
    return buffer_ + (pos - windowstart_);
}

// The window moves to pos and holds what the stream has from there, up to `wanted` bytes and
// its size; in a block below it when `inblock` allows and one holds them.
uint8_t* MidiFile::refill(int32_t pos, uint16_t wanted, bool inblock) {
    windowstart_ = pos;
    windowcount_ = std::min(windowsize(pos), wanted);
    // A jump into a block held below (here only a request for no bytes, which jumpintoheld
    // leaves to this way) is answered without the calls of the general way, with the same
    // bytes and the same use of the block.
    uint8_t* const held = inblock && files_.cache ? files_.cache->held(pos, windowcount_) : nullptr;
    uint8_t* const at = held ? held : readwindow(pos, windowcount_, inblock);
    if (!at) windowcount_ = 0;
    files_.view = at ? at : buffer_;
    notewindow();
    return at;
}

// How many of the window's bytes can be read, or how many can be written into it, after any
// change of the window.
inline void MidiFile::notewindow() {
    const int64_t instream = int64_t{length_} - windowstart_;
    files_.readable = writing_ || !buffer_ || instream <= 0
                          ? 0
                          : static_cast<uint32_t>(std::min<int64_t>(windowcount_, instream));
    const int64_t beforelast = int64_t{lengthlimit_} - windowstart_;
    files_.writable = !writing_ || !buffer_ || beforelast <= 0
                          ? 0
                          : static_cast<uint32_t>(std::min<int64_t>(buffersize_, beforelast));
}

// A file the stream opened itself, read through a window, is read in blocks by position, and a
// window inside one block may be that block's bytes; one handed in by the caller, who may also read
// or write it, is read as a stream at each refill. Where the window's bytes are, or null.
uint8_t* MidiFile::readwindow(int32_t pos, uint16_t n, bool inblock) {
    if (!files_.cache && !files_.nocache) {
        const int fd = ownsstream_ && buffersize_ <= WINDOWBYTES ? ::fileno(stream_) : -1;
        if (fd >= 0) files_.cache = new (std::nothrow) tobrin::BlockCache(fd, files_.regions);
        if (!files_.cache) files_.nocache = 1;
    }
    if (files_.cache) {
        if (inblock)
            if (uint8_t* bytes = files_.cache->view(pos, n)) return bytes;
        switch (files_.cache->copy(pos, buffer_, n)) {
        case tobrin::BlockCache::COPIED:
            return buffer_;
        case tobrin::BlockCache::SHORT:
            return nullptr;
        case tobrin::BlockCache::UNSUPPORTED:
            delete files_.cache;
            files_.cache = nullptr;
            files_.nocache = 1;
            break;
        }
    }
    const bool read =
        std::fseek(stream_, pos, SEEK_SET) == 0 && std::fread(buffer_, 1, n, stream_) == n;
    return read ? buffer_ : nullptr;
}

void MidiFile::setreadregions(uint32_t regions) {
    files_.regions = regions;
    if (!files_.cache) return;
    const uint32_t blockbytes = files_.cache->blockbytes();
    files_.cache->setregions(regions);
    // Blocks of another size: those held are gone, and so is a window that showed one of them.
    // The next read refills it.
    if (files_.cache->blockbytes() != blockbytes && files_.view != buffer_) {
        windowcount_ = 0;
        files_.view = buffer_;
        notewindow();
    }
}

// Bytes that would pass the length limit cannot be stored, so the file cannot be completed: it
// fails, as with a window that failed. Past the largest position (2 GiB less one byte) that is a
// write error, reported once, at the first refusal, since every write after it at those
// positions is refused too; a lower limit is its setter's to report.
void MidiFile::refusewrite() {
    lengthpassed_ = 1;
    if (writefailed_) return;
    writefailed_ = 1;
    if (lengthlimit_ == INT32_MAX) error(WRITEERROR);
}

void MidiFile::setlengthlimit(int32_t limit) {
    lengthlimit_ = limit < 0 ? 0 : limit;
    notewindow();
}

void MidiFile::flush() {
    flushwindow();
    writeblock();
}

// The window's bytes go to the file, or into the block when the stream writes in blocks.
void MidiFile::flushwindow() {
    if (!writing_ || windowcount_ == 0 || !buffer_) return;
    if (stream_) {
        if (files_.inblocks && gather()) {
            windowcount_ = 0;
            return;
        }
        if (writeat(buffer_, windowcount_, windowstart_) != windowcount_) {
            writefailed_ = 1;
            error(WRITEERROR);
            return;
        }
        notewrite();
    }
    windowcount_ = 0;
}

namespace {
MidiFile* gathering = nullptr; // the streams writing in blocks (one thread: a plain list)
bool writinggathered = false;
} // namespace

void MidiFile::writeinblocks() {
    if (!writing_ || files_.inblocks) return;
    files_.inblocks = 1;
    files_.nextgathering = gathering;
    gathering = this;
}

// The window joins the block when it follows it and fits; otherwise the block is written first
// and the window starts the next one. False when no block can be had: the window is written.
// The block keeps where each of its windows ends, so that a failed block write reports what
// the windows' own writes would have (see writeblock).
bool MidiFile::gather() {
    constexpr uint32_t BLOCKBYTES = tobrin::BlockCache::BLOCKBYTES;
    if (!files_.block) {
        files_.block = static_cast<uint8_t*>(std::malloc(BLOCKBYTES + sizeof(WindowEnds)));
        if (!files_.block) return false;
    }
    const bool follows = int64_t{files_.blockstart} + files_.blockcount == windowstart_;
    if (files_.blockcount > 0 &&
        (!follows || files_.blockcount + windowcount_ > BLOCKBYTES || files_.windows == MAXWINDOWS))
        writeblock();
    if (files_.blockcount == 0) files_.blockstart = windowstart_;
    std::memcpy(files_.block + files_.blockcount, buffer_, windowcount_);
    files_.blockcount += windowcount_;
    windowends()[files_.windows++] = static_cast<uint16_t>(files_.blockcount);
    return true;
}

// The ends of the block's windows, counted from the block's start, stored after its bytes.
uint16_t* MidiFile::windowends() {
    return reinterpret_cast<WindowEnds*>(files_.block + tobrin::BlockCache::BLOCKBYTES)->ends;
}

// A block that failed is reported as its windows written one by one would be: the windows that
// the block's write completed are written; the one where it stopped failed; each one after is
// tried on its own (the bytes before it are in place, as they would be), reporting each that
// fails. So a full disk reports once for each window that did not reach the file, as ever.
void MidiFile::writeblock() {
    if (files_.blockcount == 0) return;
    const uint32_t done = writeat(files_.block, files_.blockcount, files_.blockstart);
    const uint32_t count = files_.blockcount;
    const uint32_t windows = files_.windows;
    files_.blockcount = 0;
    files_.windows = 0;
    if (done == count) {
        notewrite();
        return;
    }
    writefailed_ = 1;
    const uint16_t* ends = windowends();
    uint32_t window = 0;
    while (ends[window] <= done) ++window; // written in full
    error(WRITEERROR);                     // the window the block's write stopped in
    for (uint32_t start = ends[window++]; window < windows; start = ends[window++]) {
        if (writeat(files_.block + start, ends[window] - start, files_.blockstart + start) ==
            ends[window] - start)
            notewrite();
        else
            error(WRITEERROR);
    }
}

void MidiFile::writegathered() {
    if (writinggathered) return; // a report of a failed block write is under way
    writinggathered = true;
    for (MidiFile* f = gathering; f; f = f->files_.nextgathering) f->writeblock();
    writinggathered = false;
}

void MidiFile::stopgathering() {
    if (!files_.inblocks) return;
    for (MidiFile** at = &gathering; *at; at = &(*at)->files_.nextgathering) {
        if (*at == this) {
            *at = files_.nextgathering;
            break;
        }
    }
    files_.inblocks = 0;
    files_.nextgathering = nullptr;
    std::free(files_.block);
    files_.block = nullptr;
}

// Tells the blocks held of the written file that they are stale. A stream without a file
// descriptor (one in memory) writes no file.
void MidiFile::notewrite() {
    if (!files_.writtenknown) {
        const int fd = ::fileno(stream_);
        const tobrin::FileIdentity id = tobrin::identify(fd);
        files_.writtendevice = id.device;
        files_.writteninode = id.inode;
        files_.writtenknown = fd < 0     ? StreamFiles::NOFILE
                              : id.known ? StreamFiles::KNOWNFILE
                                         : StreamFiles::UNKNOWNFILE;
    }
    if (files_.writtenknown == StreamFiles::NOFILE) return;
    tobrin::FileIdentity id;
    id.device = files_.writtendevice;
    id.inode = files_.writteninode;
    id.known = files_.writtenknown == StreamFiles::KNOWNFILE;
    tobrin::notefilewrite(id);
}

// Writes bytes at their own position in one go; gives how many of them are known to be in the
// file (all of them, or fewer when the write failed). A file the stream created itself is
// unbuffered (see open), so a positioned write does what a seek and a write would; a stream
// handed in may be buffered by the standard library and is emptied as part of the write, so
// that a full disk shows at the write that did not fit.
uint32_t MidiFile::writeat(const uint8_t* bytes, uint32_t count, int32_t at) {
    const int fd = ownsstream_ ? ::fileno(stream_) : -1;
    if (fd >= 0) {
        uint32_t done = 0;
        while (done < count) {
            const ssize_t put =
                ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(at) + done);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && done == 0 && (errno == ESPIPE || errno == EINVAL)) break;
            if (put <= 0) return done;
            done += static_cast<uint32_t>(put);
        }
        if (done == count) return count;
        // A file that cannot be written by position (a pipe) is tried as a stream, which
        // reports what that gives.
    }
    const bool written = std::fseek(stream_, at, SEEK_SET) == 0 &&
                         std::fwrite(bytes, 1, count, stream_) == count &&
                         std::fflush(stream_) == 0;
    return written ? count : 0;
}

const char* MidiFile::version() {
    return "tobrin " TOBRIN_VERSION;
}
