// Decoding the SNG records: the fields of the song parameters, the address table's offsets
// and sizes, and the event records.
#include "sng.h"

#include "songfile.h"
#include "varnelcheck.h"

#include <cstring>

using sngdetail::little16;

// ---- fixed records ----------------------------------------------------------------------------

bool SngHead::iskorg() const {
    return std::memcmp(bytes, "KORG", 4) == 0;
}

uint8_t SngParam::channel(int16_t trackno) const {
    return bytes[PARAMCHANNELS + trackno];
}

int16_t SngParam::tempo() const {
    // A stored 82 gives 112 beats per minute.
    return static_cast<int16_t>(bytes[PARAMTEMPO] + TEMPOOFFSET);
}

int SngParam::namelength() const {
    // A ten-character name has no zero byte, so the length limit is tested before each byte is
    // looked at.
    int n = 0;
    while (n < SNGNAMELENGTH && bytes[PARAMNAME + n] != 0) ++n;
    return n;
}

const char* SngParam::namebytes() const {
    return reinterpret_cast<const char*>(bytes + PARAMNAME);
}

std::string SngParam::name() const {
    // The length is passed along because a full name has no terminator to stop at.
    return std::string(namebytes(), static_cast<size_t>(namelength()));
}

SngTrackParams SngParam::trackparams(int16_t trackno) const {
    // Track 3's block starts at byte 93 + 36 = 129; track 15's ends at 285, inside the 296-byte
    // record.
    const uint8_t* block = bytes + PARAMTRACKS + TRACKPARAMSIZE * trackno;
    SngTrackParams params;
    params.program = block[TRACKPROGRAM];
    params.volume = block[TRACKVOLUME];
    params.pan = block[TRACKPAN];
    // An effects byte of 0x35 splits into reverb 5 and chorus 3.
    params.reverb = block[TRACKEFFECTS] & 0x0F;
    params.chorus = static_cast<uint8_t>(block[TRACKEFFECTS] >> 4);
    params.altmapping = (block[TRACKMAPPING] & 0x80) != 0;
    return params;
}

// ---- address table ----------------------------------------------------------------------------

bool SngAddressTable::load(SongFile& file) {
    // The cursor must stand at the table's first byte, because base_ comes from where this read
    // leaves it. With the table at 3176 the cursor ends at 3718; a first entry of 2 then gives
    // base_ 3718 - 32 = 3686, and entryofs(2) leads back to 3718. A short read returns before
    // base_ is set.
    if (!file.read(&adr_, sizeof(SNGADR))) return false;
    // Song 0, track 0 begins right after the table; every other block lies relative to it.
    base_ = file.position() - SNGADRUNIT * entry(0);
    return true;
}

void SngAddressTable::read(SongFile& file) {
    VARNEL_CHECK(load(file), "fread(&adr_, 1, sizeof(SNGADR), f) == sizeof(SNGADR)");
}

uint16_t SngAddressTable::entry(int index) const {
    return little16(adr_.bytes + 2 * index);
}

int32_t SngAddressTable::entryofs(uint16_t value) const {
    // The largest entry, 65535, gives 1048560, so the product fits in 32 bits.
    return SNGADRUNIT * value + base_;
}

// Needs an index of at most 269, as it also reads the entry after it. base_ cancels out:
// neighbouring entries 2 and 5 give 48 bytes.
int32_t SngAddressTable::indexsize(int index) const {
    // The next entry in table order follows every block, the last song's master track and the
    // last pattern included.
    return indexofs(index + 1) - indexofs(index);
}

int32_t SngAddressTable::trackofs(int16_t songno, int16_t trackno) const {
    VARNEL_CHECK(songno >= 0 && songno < 10, "songno >= 0 && songno < 10");
    VARNEL_CHECK(trackno >= 0 && trackno <= 16, "trackno >= 0 && trackno <= 16");
    // Track 3 of song 2 is entry 17 * 2 + 3 = 37.
    return indexofs(SNGTRACKS * songno + trackno);
}

int32_t SngAddressTable::tracksize(int16_t songno, int16_t trackno) const {
    VARNEL_CHECK(songno >= 0 && songno < 10, "songno >= 0 && songno < 10");
    VARNEL_CHECK(trackno >= 0 && trackno <= 16, "trackno >= 0 && trackno <= 16");
    return indexsize(SNGTRACKS * songno + trackno);
}

int32_t SngAddressTable::patternofs(int16_t patno) const {
    VARNEL_CHECK(patno >= 0 && patno < 100, "patno >= 0 && patno < 100");
    // Patterns follow the 170 track entries, so pattern 99 is entry 269 and its size ends at entry
    // 270.
    return indexofs(SNGSONGS * SNGTRACKS + patno);
}

int32_t SngAddressTable::patternsize(int16_t patno) const {
    VARNEL_CHECK(patno >= 0 && patno < 100, "patno >= 0 && patno < 100");
    return indexsize(SNGSONGS * SNGTRACKS + patno);
}

// ---- event records ----------------------------------------------------------------------------

SngEnd::SngEnd(const uint8_t* event) {
    VARNEL_CHECK((event[1] >> 1) == 0x38, "(event[1] >> 1) == 0x38");
    // The end record holds its track in the nine bits where timed events hold their time, so
    // eventtime extracts it.
    track = eventtime(event);
    bar = static_cast<int16_t>(little16(event + 2));
}
