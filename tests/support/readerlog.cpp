/*
 * Turns what a MidiReader reports into text lines that a test can compare. Each handler formats
 * its arguments and passes the line to add() or addevent(); the latter also records the current
 * tick, so ticks runs parallel to the event lines and not to the whole log. Handlers replace
 * MidiReader's own behaviour, except that readevent(), largepause() and, with logshortcuts off,
 * the controller shortcuts go on to the base class. readbody() ties it together: it wraps a track
 * body in a file, reads it through a MemoryInput and returns the filtered log.
 */
#include "readerlog.h"

#include "midibytes.h"
#include "smfbytes.h"

#include <cstdarg>
#include <stdexcept>

namespace testutil {
namespace {

// The result holds at most 511 characters, as vsnprintf cuts what does not fit in buf. With three
// characters for each byte in hex, an event of some 170 bytes already reaches that limit.
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// A null pointer is logged as the word null, whatever n says, so that a test can tell it from an
// empty run of bytes, which gives an empty string.
std::string hexbytes(const uint8_t* bytes, size_t n) {
    return bytes ? hexstring(Bytes(bytes, bytes + n)) : "null";
}

std::string call(const char* name, int16_t a, int16_t b) {
    return format("%s(%d, %d)", name, a, b);
}

} // namespace

// The bytes go through a temporary file because the reader wants a real FILE*. tmpfile() has the
// system delete the file once it is closed, so the destructor has only the stream to close.
MemoryInput::MemoryInput(const Bytes& bytes) : stream_(std::tmpfile()) {
    if (!stream_) throw std::runtime_error("tmpfile failed");
    // Empty input skips the write, as data() may then be null; the reader meets the end of the
    // file at once.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    // Goes back to the first byte. C also requires a repositioning between writing to a stream and
    // reading from it.
    std::rewind(stream_);
}

MemoryInput::~MemoryInput() {
    std::fclose(stream_);
}

// The base class takes both a name and a stream; each constructor fills in one and passes null for
// the other.
ReaderLog::ReaderLog(FILE* stream, char mode) : MidiReader(nullptr, stream, mode) {}
ReaderLog::ReaderLog(const char* name, char mode) : MidiReader(name, nullptr, mode) {}

// Drops the framing lines by their beginnings, since their arguments vary. Errors, warnings, delta
// times, pauses and progress lines stay in, so an index into this result matches one into ticks
// only when none of those were logged. The event line "endoftrack()" is kept too: it does not
// begin with "endtrack(".
std::vector<std::string> ReaderLog::events() const {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        if (line.rfind("header(", 0) == 0 || line.rfind("begintrack(", 0) == 0 ||
            line.rfind("endtrack(", 0) == 0 || line == "endoffile()")
            continue;
        out.push_back(line);
    }
    return out;
}

// For lines that are no events: framing, reports, delta times, pauses and progress. They leave
// ticks alone.
void ReaderLog::add(const std::string& line) {
    log.push_back(line);
}

// Both vectors grow together here, which keeps ticks[i] the time of the i-th event line. An event
// handler that called add() instead would shift every later tick.
void ReaderLog::addevent(const std::string& line) {
    log.push_back(line);
    ticks.push_back(units_);
}

void ReaderLog::error(const char* text) {
    add(std::string("error: ") + text);
}
void ReaderLog::warning(const char* text) {
    add(std::string("warning: ") + text);
}

// Passes the base result through unchanged, so logging does not alter how the reader advances.
// Lines logged during the call come before its entry in eventsizes.
int32_t ReaderLog::readevent(int32_t end) {
    int32_t n = MidiReader::readevent(end);
    eventsizes.push_back(n);
    return n;
}

// The track count is a 16-bit value in a signed type. Going through uint16_t prints 65535 as such
// and not as -1; begintrack() and endtrack() do the same with the track number.
void ReaderLog::header(int16_t fileformat, int16_t ntracks, int16_t division) {
    add(format("header(%d, %u, %d)", fileformat, unsigned{static_cast<uint16_t>(ntracks)},
               division));
}
void ReaderLog::begintrack(int16_t trackno, int32_t length, int16_t channel) {
    add(format("begintrack(%u, %ld, %d)", unsigned{static_cast<uint16_t>(trackno)},
               static_cast<long>(length), channel));
}
void ReaderLog::endtrack(int16_t trackno) {
    add(format("endtrack(%u)", unsigned{static_cast<uint16_t>(trackno)}));
}
void ReaderLog::deltatime(uint32_t ticks_) {
    if (logdeltas) add(format("deltatime(%lu)", static_cast<unsigned long>(ticks_)));
}
// A length above 32767 arrives negative. The line prints it as it came, but the cast restores the
// real count for the bytes: 40000 arrives as -25536 and becomes 40000 again. sysex() does the
// same.
void ReaderLog::event(int16_t status, int16_t length, const uint8_t* bytes) {
    addevent(format("event(%02X, %d, %s)", status, length,
                    hexbytes(bytes, static_cast<uint16_t>(length)).c_str()));
}
// The stream is logged only as present or null, because its address would differ from run to run.
// The other handlers that take a stream follow suit.
void ReaderLog::fileevent(int16_t status, FILE* stream, int32_t pos, int32_t length) {
    addevent(format("fileevent(%02X, %s, %ld, %ld)", status, stream ? "stream" : "null",
                    static_cast<long>(pos), static_cast<long>(length)));
}
void ReaderLog::meta(int16_t type, uint16_t length, const uint8_t* bytes) {
    addevent(format("meta(%02X, %u, %s)", type, length, hexbytes(bytes, length).c_str()));
}
void ReaderLog::filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length) {
    addevent(format("filemeta(%02X, %s, %ld, %ld)", type, stream ? "stream" : "null",
                    static_cast<long>(pos), static_cast<long>(length)));
}
// The bytes carry a length and no terminating zero, hence the copy into a string. As %s prints it,
// a zero byte inside the text ends the quoted part, while the length still counts everything.
void ReaderLog::text(int16_t type, uint16_t length, const char* kind, const uint8_t* bytes) {
    std::string t(reinterpret_cast<const char*>(bytes), length);
    addevent(format("text(%02X, %u, %s, \"%s\")", type, length, kind ? kind : "null", t.c_str()));
}
void ReaderLog::endoftrack() {
    addevent("endoftrack()");
}
void ReaderLog::channelprefix(int16_t channel) {
    addevent(format("channelprefix(%d)", channel));
}
void ReaderLog::port(int16_t p) {
    addevent(format("port(%d)", p));
}
void ReaderLog::sequencenumber(uint16_t number) {
    addevent(format("sequencenumber(%u)", number));
}
void ReaderLog::smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                            int16_t frames, int16_t subframes) {
    addevent(format("smpteoffset(%d, %d, %d, %d, %d, %d)", rate, hours, minutes, seconds, frames,
                    subframes));
}
void ReaderLog::timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                        int16_t thirtyseconds) {
    addevent(format("timesig(%d, %d, %d, %d)", numerator, denominator, clocks, thirtyseconds));
}
void ReaderLog::tempo(int32_t msperbeat) {
    addevent(format("tempo(%ld)", static_cast<long>(msperbeat)));
}
void ReaderLog::keysig(int16_t sharpsflats, int16_t minor) {
    addevent(call("keysig", sharpsflats, minor));
}
void ReaderLog::program(int16_t channel, int16_t p) {
    addevent(call("program", channel, p));
}
void ReaderLog::control(int16_t channel, int16_t controller, int16_t value) {
    addevent(format("control(%d, %d, %d)", channel, controller, value));
}

// The shortcuts: logged under their own name, or left to MidiReader's default.
#define SHORTCUT(name, ...)                                                                        \
    void ReaderLog::name(int16_t channel, int16_t value) {                                         \
        if (logshortcuts)                                                                          \
            addevent(call(#name, channel, value));                                                 \
        else                                                                                       \
            MidiReader::name(channel, value);                                                      \
    }
// The same two lists declare these overrides in the header, so a controller added to a list gets
// its declaration and its body together. The macro's variable arguments absorb the controller
// number, which the bodies do not need; bendrange is in neither list and is given by name alone.
// With logshortcuts off the call goes to MidiReader, and what shows up in the log is the handler
// that its default ends in, such as control().
TOBRIN_CONTROLLERS(SHORTCUT)
TOBRIN_RPN_CONTROLLERS(SHORTCUT)
SHORTCUT(bendrange)
#undef SHORTCUT

void ReaderLog::noteon(int16_t channel, int16_t note, int16_t velocity) {
    addevent(format("noteon(%d, %d, %d)", channel, note, velocity));
}
void ReaderLog::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    addevent(format("noteoff(%d, %d, %d)", channel, note, velocity));
}
void ReaderLog::pitchbend(int16_t channel, uint16_t value) {
    addevent(format("pitchbend(%d, %u)", channel, value));
}
void ReaderLog::keypressure(int16_t channel, int16_t note, int16_t pressure) {
    addevent(format("keypressure(%d, %d, %d)", channel, note, pressure));
}
void ReaderLog::channelpressure(int16_t channel, int16_t pressure) {
    addevent(call("channelpressure", channel, pressure));
}
void ReaderLog::songposition(uint16_t position) {
    addevent(format("songposition(%u)", position));
}
void ReaderLog::songselect(uint8_t song) {
    addevent(format("songselect(%u)", song));
}
void ReaderLog::tunerequest() {
    addevent("tunerequest()");
}
void ReaderLog::clock() {
    addevent("clock()");
}
void ReaderLog::songstart() {
    addevent("songstart()");
}
void ReaderLog::songcontinue() {
    addevent("songcontinue()");
}
void ReaderLog::songstop() {
    addevent("songstop()");
}
void ReaderLog::activesensing() {
    addevent("activesensing()");
}
void ReaderLog::sysex(int16_t length, const uint8_t* bytes) {
    addevent(
        format("sysex(%d, %s)", length, hexbytes(bytes, static_cast<uint16_t>(length)).c_str()));
}
void ReaderLog::filesysex(FILE* stream, int32_t pos, int32_t length) {
    addevent(format("filesysex(%s, %ld, %ld)", stream ? "stream" : "null", static_cast<long>(pos),
                    static_cast<long>(length)));
}
void ReaderLog::xgon() {
    addevent("xgon()");
}
void ReaderLog::gmon() {
    addevent("gmon()");
}
void ReaderLog::gsreset() {
    addevent("gsreset()");
}
void ReaderLog::gsexit() {
    addevent("gsexit()");
}
void ReaderLog::endoffile() {
    add("endoffile()");
}
// Logged with add(), so the pause gets no entry in ticks; the warning from the base class follows
// it as the next line.
void ReaderLog::largepause(uint32_t ticks_) {
    add(format("largepause(%lu)", static_cast<unsigned long>(ticks_)));
    MidiReader::largepause(ticks_); // the default's warning is logged too
}
// Off unless a test asks for it. These lines are not framing, so events() keeps them.
void ReaderLog::progress(int16_t percent) {
    if (logprogress) add(format("progress(%d)", percent));
}

// Reads the body as the single track of a format 0 file. The input is declared before the reader
// and so outlives it, which matters because the reader uses the stream without owning it. The
// options have to be set before readfile() runs.
std::vector<std::string> readbody(const std::string& body, uint16_t options, int* result) {
    MemoryInput input(smf(0, 96, {body}));
    ReaderLog reader(input.stream());
    reader.options_ = options;
    int r = reader.readfile();
    if (result) *result = r;
    return reader.events();
}

} // namespace testutil
