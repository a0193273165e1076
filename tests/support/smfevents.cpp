/*
 * Decodes a MIDI file strictly into events with absolute ticks and hex text. parse() checks the
 * header, then walks the chunks and gives each one to parsetrack() as a Cursor bounded by that
 * chunk, so no event can read into the next track. Malformed input ends in an exception and not in
 * a partial result. filter() works on the finished events and relies on their text beginning with
 * the status byte.
 */
#include "smfevents.h"

#include "midibytes.h"
#include "testutil.h"

#include <stdexcept>

namespace smfevents {
namespace {

// A reading position within [pos, end) of the file. It refers to the data without copying it, so
// the vector must outlive the cursor; a copied cursor advances on its own.
struct Cursor {
    const std::vector<uint8_t>& data;
    size_t pos;
    size_t end;

    uint8_t byte() {
        if (pos >= end) throw std::runtime_error("event runs past its chunk");
        return data[pos++];
    }
    // Big-endian number of n bytes, at most four before the top bits are lost: 01 E0 gives 480.
    uint32_t number(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | byte();
        return v;
    }
    uint32_t varlen() {
        tobrin::VarlenDecoder quantity;
        // Feeds bytes until the decoder wants no more; complete() then tells a finished quantity
        // from one that ran too long.
        while (quantity.take(byte())) {
        }
        if (!quantity.complete())
            throw std::runtime_error("variable-length quantity longer than four bytes");
        return quantity.value();
    }
    std::vector<uint8_t> take(size_t n) {
        // Compares with what is left rather than adding n to pos, so a huge length cannot wrap
        // around. pos never passes end.
        if (end - pos < n) throw std::runtime_error("event runs past its chunk");
        std::vector<uint8_t> v(data.begin() + static_cast<long>(pos),
                               data.begin() + static_cast<long>(pos + n));
        pos += n;
        return v;
    }
};

// Running status is expanded: 00 90 3C 64 01 3C 00 yields "90 3C 64" at tick 0 and "90 3C 00" at
// tick 1. Meta and sysex events cancel it, so a data byte right after one is an error.
Track parsetrack(Cursor c) {
    Track track;
    int64_t tick = 0;
    int running = -1;
    bool ended = false;
    while (c.pos < c.end) {
        // Tested at the start of the next round, so an end of track passes only as the last thing
        // in the chunk.
        if (ended) throw std::runtime_error("events after the end of track");
        tick += c.varlen();
        std::vector<uint8_t> message;
        uint8_t first = c.byte();
        if (first == 0xFF) {
            uint8_t type = c.byte();
            uint32_t length = c.varlen();
            message = {0xFF, type};
            // The length as a one-byte quantity, as every event this project writes has it.
            if (length > 127) throw std::runtime_error("meta event longer than 127 bytes");
            message.push_back(static_cast<uint8_t>(length));
            auto body = c.take(length);
            message.insert(message.end(), body.begin(), body.end());
            running = -1;
            if (type == 0x2F) ended = true;
        } else if (first == 0xF0 || first == 0xF7) {
            uint32_t length = c.varlen();
            message = {first};
            auto body = c.take(length);
            // Unlike for a meta event, the length is left out of the text: only F0 or F7 and the
            // data appear.
            message.insert(message.end(), body.begin(), body.end());
            running = -1;
        } else {
            uint8_t status;
            if (first & 0x80) {
                status = first;
                message.push_back(status);
            } else {
                if (running < 0) throw std::runtime_error("data byte without running status");
                status = static_cast<uint8_t>(running);
                message = {status, first};
            }
            // Must come before the data bytes are counted, as channeldatabytes() is meant here for
            // channel messages only.
            if (status >= 0xF0) throw std::runtime_error("unexpected system message");
            // Under running status the first data byte is already in the message, so a one-byte
            // message such as a program change reads nothing more here.
            while (message.size() < 1u + tobrin::channeldatabytes(status))
                message.push_back(c.byte());
            running = status;
        }
        track.push_back({tick, testutil::hexstring(message)});
    }
    if (!ended) throw std::runtime_error("track without end of track");
    return track;
}

} // namespace

// The header's track count is stored but not compared with the chunks found, so that a test can
// check it against tracks.size().
Smf parse(const std::vector<uint8_t>& file) {
    Cursor head{file, 0, file.size()};
    if (head.number(4) != 0x4D546864 || head.number(4) != 6)
        throw std::runtime_error("no MThd header of length 6");
    Smf smf;
    smf.format = static_cast<int>(head.number(2));
    smf.ntracks = static_cast<int>(head.number(2));
    smf.division = static_cast<int>(head.number(2));
    size_t pos = head.pos;
    while (pos < file.size()) {
        Cursor chunk{file, pos, file.size()};
        if (chunk.number(4) != 0x4D54726B) throw std::runtime_error("chunk is not MTrk");
        uint32_t length = chunk.number(4);
        // Checked before the track's cursor is made, since that cursor trusts its end to lie
        // within the file.
        if (file.size() - chunk.pos < length) throw std::runtime_error("track runs past the file");
        smf.tracks.push_back(parsetrack(Cursor{file, chunk.pos, chunk.pos + length}));
        pos = chunk.pos + length;
    }
    return smf;
}

Track filter(const Track& track, uint8_t lo, uint8_t hi) {
    Track out;
    for (const Event& e : track) {
        // The first two characters are the status in hex: "90 3C 64" gives 0x90. Meta events count
        // as 0xFF.
        uint8_t status = static_cast<uint8_t>(std::stoi(e.bytes.substr(0, 2), nullptr, 16));
        if (status >= lo && status <= hi) out.push_back(e);
    }
    return out;
}

} // namespace smfevents
