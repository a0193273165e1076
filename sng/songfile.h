// The song file that a conversion or a listing reads: the bytes of the input, read once in order
// from its start, with a cursor that every read of a record starts at and moves past.
//
// What it holds. Every block of event data lies at 16 x entry + base, with base = 3718 - 16 x
// (entry of song 0, track 0), and ends where the block after it in the table begins; the fixed
// records lie below 3718. No read of a song file can therefore reach past LIMIT, 3718 + 16 x
// 65535 = 1,052,278 bytes: load() reads at most that many, however long the input is (a larger
// file, a large sparse file, an endless device), and what it leaves unread could never be read.
// It needs no seek and no file size, only a read in order; the size of a regular file, when it
// is known, only sizes the memory up front, so that the bytes are read straight into place.
//
// Reads. Each read copies the bytes at the cursor and moves the cursor past them. When fewer
// bytes remain than the record needs, it copies those that remain, leaves the cursor at the end
// and gives false: the short read, which the converter's checks turn into a failed check. The
// cursor never leaves the file: seek() to an offset before the start or past the end puts it at
// the end, so that the next read comes up short, as a read past the end of the file does.
#ifndef SONGFILE_H
#define SONGFILE_H

#include "sng.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

class SongFile {
  public:
    static constexpr size_t LIMIT = SNGDATAOFS + size_t{SNGADRUNIT} * 0xFFFF;

    // Reads f from its current position (the start, for an input just opened) to its end,
    // LIMIT bytes at most; a read error ends the bytes where it happened. The cursor goes to
    // the start. The n bytes at taken are the input's first, already read from f (a caller
    // that looks at the mark before it takes the rest in).
    void load(FILE* f, const uint8_t* taken = nullptr, size_t n = 0);
    // As load, but only the fixed records: the first SNGDATAOFS bytes at most, all that the
    // reads of the head, the parameters and the address table reach. A look at which songs a
    // file holds needs no more, however large the file.
    void loadfixedpart(FILE* f);
    // Holds no bytes (and no memory) any more.
    void clear();

    size_t size() const { return size_; }
    // The bytes held, size() of them.
    const uint8_t* data() const { return bytes_.get(); }
    int32_t position() const { return static_cast<int32_t>(cursor_); }
    // Moves the cursor to a file offset of the address table's arithmetic (see above).
    void seek(int32_t ofs);

    // n bytes at the cursor into record; false on a short read.
    bool read(void* record, size_t n);

    // The fixed records, each from its own offset; false on a short read. readpatparams leaves
    // the cursor at the address table.
    bool readhead(SngHead& head);
    bool readparam(int16_t songno, SngParam& param);
    bool readpatparams(SngPatParams& params);

    // One 4-byte event record at the cursor; false on a short read. Inline: a track is read one
    // event at a time.
    bool readevent(uint8_t* event) {
        if (size_ - cursor_ < SNGEVENTSIZE) return read(event, SNGEVENTSIZE);
        std::memcpy(event, bytes_.get() + cursor_, SNGEVENTSIZE);
        cursor_ += SNGEVENTSIZE;
        return true;
    }
    // The same read without the copy: the record where it lies in the bytes held (valid until
    // the next load or clear), or null on a short read, which leaves the cursor at the end.
    const uint8_t* nextevent() {
        if (size_ - cursor_ < SNGEVENTSIZE) {
            cursor_ = size_;
            return nullptr;
        }
        const uint8_t* event = bytes_.get() + cursor_;
        cursor_ += SNGEVENTSIZE;
        return event;
    }

    // The records of a block of size bytes at the cursor, where they lie in the bytes held (valid
    // until the next load or clear): those that nextevent would give one by one, as many as the
    // size asks for (a last partial record counting whole) or as the bytes hold whole, whichever
    // are fewer. The cursor stays. Inline: a track's walk takes its block in one piece.
    struct Records {
        const uint8_t* first;
        const uint8_t* end; // past the last of them
        // The block asks for more than the bytes hold: the read of the record at end comes up
        // short.
        bool cut;
    };
    Records recordsat(int32_t size) const {
        const size_t asked =
            size > 0 ? (static_cast<size_t>(size) + SNGEVENTSIZE - 1) / SNGEVENTSIZE : 0;
        const size_t whole = (size_ - cursor_) / SNGEVENTSIZE;
        const uint8_t* first = bytes_.get() + cursor_;
        return {first, first + SNGEVENTSIZE * std::min(asked, whole), asked > whole};
    }
    // The file offset of a byte among those held.
    int32_t positionof(const uint8_t* byte) const {
        return static_cast<int32_t>(byte - bytes_.get());
    }

  private:
    bool readat(int32_t ofs, void* record, size_t n);
    // load, of the first `most` bytes of the input at most.
    void loadupto(size_t most, FILE* f, const uint8_t* taken, size_t n);
    // Room for capacity bytes (at least size_), the bytes held kept.
    void reserve(size_t capacity);

    std::unique_ptr<uint8_t[]> bytes_; // capacity_ bytes, of which the first size_ are held
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t cursor_ = 0; // never past size_
};

#endif
