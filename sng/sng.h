// The Korg SNG song file: its fixed records, the address table that locates each track's and
// pattern's event data, and the 4-byte event records.
//
// An SNG file holds ten songs of seventeen tracks each (tracks 0 to 15 carry notes and
// controllers, track 16 is the song's master track with tempo and meter) and a pool of one
// hundred patterns that a track's bars can call. All multi-byte values are little-endian.
//
// Everything here works on records the caller owns and on the SongFile they are read from, so
// a tool can read the header, a song's parameters and the address table without the
// converter's run state.
#ifndef SNG_H
#define SNG_H

#include "varnelcheck.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

class SongFile;

// ---------------------------------------------------------------------------------------------
// File layout.
// ---------------------------------------------------------------------------------------------
constexpr int16_t SNGSONGS = 10;       // songs 0 to 9
constexpr int16_t SNGTRACKS = 17;      // tracks 0 to 16 of each song
constexpr int16_t SNGMASTERTRACK = 16; // the track that carries tempo and meter
constexpr int16_t SNGPATTERNS = 100;   // patterns 0 to 99

constexpr int32_t SNGHEADOFS = 0;
constexpr int32_t SNGHEADSIZE = 16;
constexpr int32_t SNGPARAMOFS = 16; // song s at SNGPARAMOFS + SNGPARAMSIZE * s
constexpr int32_t SNGPARAMSIZE = 296;
constexpr int32_t PATPARAMSOFS = 2976;
constexpr int32_t PATPARAMSSIZE = 200;
constexpr int32_t SNGADROFS = 3176;
constexpr int32_t SNGADRENTRIES = 271; // 170 tracks, 100 patterns, the end entry
constexpr int32_t SNGADRSIZE = 2 * SNGADRENTRIES;
constexpr int32_t SNGDATAOFS = SNGADROFS + SNGADRSIZE; // 3718: where event data begins
constexpr int32_t SNGADRUNIT = 16;                     // an entry counts 16-byte units

// Offsets within a song's parameter record.
constexpr int PARAMCHANNELS = 0; // byte t: MIDI channel of track t (0 to 15)
constexpr int PARAMTEMPO = 49;   // tempo at song start, beats per minute minus 30
constexpr int PARAMNAME = 53;    // song name, up to 10 characters, ends at a zero byte
constexpr int SNGNAMELENGTH = 10;
constexpr int PARAMTRACKS = 93; // parameter block of track t at PARAMTRACKS + 12 * t
constexpr int TRACKPARAMSIZE = 12;

// Offsets within a track parameter block.
constexpr int TRACKPROGRAM = 0;  // program setting 0 to 255
constexpr int TRACKVOLUME = 1;   // controller 7 value
constexpr int TRACKPAN = 4;      // pan setting
constexpr int TRACKEFFECTS = 5;  // bits 0-3 reverb setting, bits 4-7 chorus setting
constexpr int TRACKMAPPING = 10; // bit 7 selects the program mapping

// ---------------------------------------------------------------------------------------------
// Fixed records, as raw bytes with readers for the fields the converter uses.
// ---------------------------------------------------------------------------------------------
struct SngHead {
    uint8_t bytes[SNGHEADSIZE] = {};
    bool iskorg() const; // the first four bytes are "KORG"
};

struct SngPatParams {
    uint8_t bytes[PATPARAMSSIZE] = {};
};

// The parameter block of one of tracks 0 to 15.
struct SngTrackParams {
    uint8_t program = 0;     // program setting
    uint8_t volume = 0;      // controller 7 value
    uint8_t pan = 0;         // pan setting
    uint8_t reverb = 0;      // 4-bit reverb send setting
    uint8_t chorus = 0;      // 4-bit chorus send setting
    bool altmapping = false; // bit 7 of byte 10: the second program mapping applies
};

struct SngParam {
    uint8_t bytes[SNGPARAMSIZE] = {};

    uint8_t channel(int16_t trackno) const;            // tracks 0 to 15, used unchanged
    int16_t tempo() const;                             // beats per minute, 30 to 285
    int namelength() const;                            // name bytes before the first zero, <= 10
    const char* namebytes() const;                     // the 10 name bytes (not terminated)
    std::string name() const;                          // the name up to its first zero byte
    SngTrackParams trackparams(int16_t trackno) const; // tracks 0 to 15
};

// SongFile reads each record from its own offset (songfile.h).

// ---------------------------------------------------------------------------------------------
// The address table.
// ---------------------------------------------------------------------------------------------
// 271 unsigned 16-bit entries; entry 17 * s + t is track t of song s, 170 + p is pattern p and
// entry 270 marks the end of pattern 99's data.
struct SNGADR {
    uint8_t bytes[SNGADRSIZE];
};
static_assert(sizeof(SNGADR) == SNGADRSIZE, "the address table is 542 bytes");

class SngAddressTable {
  public:
    // Reads the table at the song file's cursor; a short read fails its check (exit 3).
    void read(SongFile& file);
    // The same read for a caller that handles a short read itself: false when it came up short.
    bool load(SongFile& file);

    uint16_t entry(int index) const; // entry 0 to 270, as stored
    int32_t base() const { return base_; }
    // File offset of an entry's block: 16 * value + base_, in 32 bits.
    int32_t entryofs(uint16_t value) const;

    // Offset and size in bytes of track trackno (0 to 16) of song songno (0 to 9). The size is
    // the distance to the block stored after it; it is negative when the next entry is smaller.
    int32_t trackofs(int16_t songno, int16_t trackno) const;
    int32_t tracksize(int16_t songno, int16_t trackno) const;
    // Offset and size of pattern patno (0 to 99).
    int32_t patternofs(int16_t patno) const;
    int32_t patternsize(int16_t patno) const;

  private:
    int32_t indexofs(int index) const { return entryofs(entry(index)); }
    int32_t indexsize(int index) const;

    SNGADR adr_ = {};
    int32_t base_ = 0; // makes song 0, track 0 start right after the table
};

// ---------------------------------------------------------------------------------------------
// Event records: 4 bytes each. Bit 7 of byte 1 marks a note; otherwise byte 1 shifted right by
// one is the kind code.
// ---------------------------------------------------------------------------------------------
constexpr int32_t SNGEVENTSIZE = 4;

// A note's time or length of 510 is the tie mark: as time, the note continues the note of the
// same key tied over from the previous bar; as length, the note is tied over the next bar line.
constexpr int16_t TIE = 510;

#define ISNOTE(event) (((event)[1] & 0x80) != 0)
// Bits 0 and 1 of a bar's byte 1 are bits 8 and 9 of its bar number: byte 1 is 60h to 63h.
#define ISBAR(event) (((event)[1] >> 2) == 0x18)
#define ISAFTERTOUCH(event) (((event)[1] >> 1) == 0x10)
#define ISPROGRAM(event) (((event)[1] >> 1) == 0x18)
#define ISPITCH(event) (((event)[1] >> 1) == 0x08)

// The kinds, told in the order note, bar, control, aftertouch, program, pitch bend, end.
enum class SngKind { note, bar, control, aftertouch, program, pitch, end, unknown };

// The kind of a record by the tests above, in their order: byte 1 alone tells it.
constexpr SngKind sngkindbytests(uint8_t byte1) {
    const uint8_t event[2] = {0, byte1};
    if (ISNOTE(event)) return SngKind::note;
    if (ISBAR(event)) return SngKind::bar;
    if ((event[1] >> 1) == 0x20) return SngKind::control;
    if (ISAFTERTOUCH(event)) return SngKind::aftertouch;
    if (ISPROGRAM(event)) return SngKind::program;
    if (ISPITCH(event)) return SngKind::pitch;
    if ((event[1] >> 1) == 0x38) return SngKind::end;
    return SngKind::unknown;
}

namespace sngdetail {

// sngkindbytests of every byte 1, worked out once: a record's kind is one look into it.
constexpr std::array<SngKind, 256> KINDS = [] {
    std::array<SngKind, 256> kinds{};
    for (int byte1 = 0; byte1 < 256; ++byte1)
        kinds[byte1] = sngkindbytests(static_cast<uint8_t>(byte1));
    return kinds;
}();

inline uint16_t little16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A whole record, byte 0 the lowest: its fields are then a shift and a mask each.
inline uint32_t little32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    } else {
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
}

} // namespace sngdetail

inline SngKind sngkind(const uint8_t* event) {
    return sngdetail::KINDS[event[1]];
}

// The time field of a timed event (a note, a control change, an aftertouch, a program change,
// a pitch bend): ticks from its bar's start, 0 to 511; a note's TIE marks a continuation. Byte
// 0, and bit 0 of byte 1 as bit 8.
inline int16_t eventtime(const uint8_t* event) {
    return static_cast<int16_t>(event[0] | ((event[1] & 0x01) << 8));
}
// A record is read with SongFile::readevent or SongFile::nextevent (songfile.h).

// Controller 107 of a control change carries a tempo of value + 30 beats per minute.
constexpr int16_t TEMPOCONTROLLER = 107;
constexpr int16_t TEMPOOFFSET = 30;

// Each constructor requires its kind (a failed check otherwise).
struct SngNote {
    int16_t time = 0; // ticks from the bar's start, 0 to 511, or TIE
    int16_t len = 0;  // ticks, 0 to 511, or TIE
    int16_t vel = 0;  // even, 0 to 126
    int16_t key = 0;  // 0 to 127
    SngNote() = default;
    explicit SngNote(const uint8_t* event) {
        VARNEL_CHECK(ISNOTE(event), "ISNOTE(event)");
        // time: byte 0 and bit 0 of byte 1; velocity: bits 1 to 6 of byte 1, doubled; length:
        // byte 2 and bit 0 of byte 3; key: bits 1 to 7 of byte 3.
        const uint32_t word = sngdetail::little32(event);
        if constexpr (std::endian::native == std::endian::little && sizeof(SngNote) == 8) {
            // The four fields as one number, the way they lie in memory: time and length are
            // where the record has them (bits 0 to 8 and 16 to 24), velocity and key move up.
            const uint64_t fields = (word & 0x01FF01FFu) | uint64_t{(word >> 8) & 0x7E} << 32 |
                                    uint64_t{word >> 25} << 48;
            std::memcpy(static_cast<void*>(this), &fields, sizeof fields);
        } else {
            time = static_cast<int16_t>(word & 0x1FF);
            vel = static_cast<int16_t>((word >> 8) & 0x7E);
            len = static_cast<int16_t>((word >> 16) & 0x1FF);
            key = static_cast<int16_t>(word >> 25);
        }
    }
};

struct SngPitch {
    int16_t time = 0;
    int16_t value = 0; // 0 to 32767; the writer sends its low 14 bits
    explicit SngPitch(const uint8_t* event) {
        VARNEL_CHECK(ISPITCH(event), "ISPITCH(event)");
        time = eventtime(event);
        value = static_cast<int16_t>(sngdetail::little16(event + 2) >> 1);
    }
};

struct SngAftertouch {
    int16_t time = 0;
    int16_t value = 0; // 16 bits; the pressure sent is its low 8 bits
    explicit SngAftertouch(const uint8_t* event) {
        VARNEL_CHECK(ISAFTERTOUCH(event), "ISAFTERTOUCH(event)");
        time = eventtime(event);
        value = static_cast<int16_t>(sngdetail::little16(event + 2));
    }
};

struct SngProgram {
    int16_t time = 0;
    int16_t programno = 0; // 0 to 127
    explicit SngProgram(const uint8_t* event) {
        VARNEL_CHECK(ISPROGRAM(event), "ISPROGRAM(event)");
        time = eventtime(event);
        programno = static_cast<int16_t>(event[2] & 0x7F);
    }
};

struct SngControl {
    int16_t time = 0;
    int16_t controller = 0; // 0 to 255; 107 is a tempo
    int16_t value = 0;      // 0 to 255
    explicit SngControl(const uint8_t* event) {
        VARNEL_CHECK((event[1] >> 1) == 0x20, "(event[1] >> 1) == 0x20");
        time = eventtime(event);
        controller = event[2];
        value = event[3];
    }
};

struct SngBar {
    int16_t bar = 0;     // bar number 0 to 1023, not used for timing
    int16_t pattern = 0; // pattern called when option is not 0
    int16_t num = 0;     // meter numerator 1 to 16
    int16_t denom = 0;   // meter denominator 2, 4, 8 or 16
    int16_t option = 0;  // 0: no call; 1 and 2: the next bar of the pattern; 3: its first bar
    // Inline: every bar of a track is read.
    explicit SngBar(const uint8_t* event) {
        VARNEL_CHECK(ISBAR(event), "ISBAR(event)");
        bar = static_cast<int16_t>(event[0] | ((event[1] & 0x03) << 8));
        pattern = event[2];
        num = static_cast<int16_t>((event[3] & 0x0F) + 1);
        // The 2-bit code c stands for 2 << c, so every code gives a power of two and a bar
        // length.
        denom = static_cast<int16_t>(2 << ((event[3] >> 4) & 0x03));
        option = static_cast<int16_t>(event[3] >> 6);
    }
    // Ticks of the bar at 96 per quarter note: num * 384 / denom.
    int16_t length() const { return static_cast<int16_t>(num * 384 / denom); }
};

struct SngEnd {
    int16_t track = 0;
    int16_t bar = 0;
    explicit SngEnd(const uint8_t* event);
};

#endif
