/*
 * Builds two large test inputs in memory: one through the SngComposer, one as MIDI bytes written
 * out directly. Both use sixteen tracks and grow with their argument, so a test chooses how long a
 * run over them lasts.
 */
#include "largeinputs.h"

#include "sngcomposer.h"

namespace largeinputs {
namespace {

// Most significant byte first, as MIDI chunk lengths need: 6 becomes 00 00 00 06.
void put32(testutil::Bytes& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace

testutil::Bytes longsong(int calls) {
    sngcomposer::SngComposer sng;
    sngcomposer::Events& pattern = sng.pattern(0).bar();
    // The values wrap at 384 and 128, so 2000 events fit in the one bar and each data value stays
    // within 0 to 127.
    for (int i = 0; i < 2000; ++i) pattern.control(i % 384, 11, i % 128);
    pattern.end();
    for (int track = 0; track < 16; ++track) {
        sngcomposer::Events& events = sng.song(0).track(track);
        for (int bar = 0; bar < calls; ++bar) events.call(0, sngcomposer::FIRSTBAR);
        events.end();
    }
    return sng.build();
}

testutil::Bytes longmidi(int notes) {
    testutil::Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 16, 0, 96};
    for (int track = 0; track < 16; ++track) {
        const uint8_t channel = static_cast<uint8_t>(track);
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        // The length goes out before the events, so it must match the loop below exactly: 8 bytes
        // a note plus 4 for the end of track. 200000 notes give 1600004.
        put32(file, static_cast<uint32_t>(notes) * 8 + 4);
        for (int i = 0; i < notes; ++i) {
            const uint8_t key = static_cast<uint8_t>(36 + i % 48);
            // Note on at delta 0, note off one tick later, both with full status bytes; running
            // status would break the 8 bytes a note counted above.
            file.insert(file.end(), {0x00, static_cast<uint8_t>(0x90 | channel), key, 0x40, 0x01,
                                     static_cast<uint8_t>(0x80 | channel), key, 0x00});
        }
        file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
    }
    return file;
}

} // namespace largeinputs
