/*
 * Assembles MIDI files from the inside out: smf() turns each hex text into bytes, wraps them with
 * mtrk() and appends them to the header from mthd(). Numbers go out most significant byte first.
 */
#include "smfbytes.h"

namespace testutil {
namespace {

void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(Bytes& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

} // namespace

Bytes mthd(uint16_t format, uint16_t ntracks, uint16_t division) {
    Bytes out = {'M', 'T', 'h', 'd'};
    put32(out, 6);
    put16(out, format);
    put16(out, ntracks);
    put16(out, division);
    return out;
}

// Adds no end of track, so the body must bring its own: 00 FF 2F 00 becomes 4D 54 72 6B 00 00 00
// 04 00 FF 2F 00.
Bytes mtrk(const Bytes& body) {
    Bytes out = {'M', 'T', 'r', 'k'};
    put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes smf(uint16_t format, uint16_t division, const std::vector<std::string>& trackbodies) {
    Bytes out = mthd(format, static_cast<uint16_t>(trackbodies.size()), division);
    for (const std::string& body : trackbodies) out = concat(out, mtrk(hex(body)));
    return out;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace testutil
