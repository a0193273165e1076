/*
 * Turns the handler calls that a MIDI reader makes into lines of text that tests can compare.
 * Event handlers go through addevent(), which also records the tick; framing, reports, delta times
 * and progress go through add() and record none. The handlers are templates over Base, so a reader
 * that works through virtual calls and one with closed operations log in the same words.
 * readbody() relies on this: it reads one track body with three kinds of reader and throws when
 * their events differ.
 */
#include "readerlog.h"

#include "midibytes.h"
#include "smfbytes.h"

#include <cstdarg>
#include <stdexcept>

namespace testutil {
namespace {

// A line is cut at 511 characters, so long byte dumps are logged in part. Arguments must match the
// format as in printf: int16_t arrives as int, while the 32-bit values are cast to long by the
// callers.
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// A null pointer is logged as "null", which keeps it apart from an empty run of bytes.
std::string hexbytes(const uint8_t* bytes, size_t n) {
    return bytes ? hexstring(Bytes(bytes, bytes + n)) : "null";
}

std::string call(const char* name, int16_t a, int16_t b) {
    return format("%s(%d, %d)", name, a, b);
}

} // namespace

// Writes the bytes to a temporary file and goes back to its start. The rewind is also what the C
// library requires between writing a stream and reading it.
MemoryInput::MemoryInput(const Bytes& bytes) : stream_(std::tmpfile()) {
    if (!stream_) throw std::runtime_error("tmpfile failed");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    std::rewind(stream_);
}

// Closing also deletes the temporary file. The object must therefore outlive the reader that uses
// its stream.
MemoryInput::~MemoryInput() {
    std::fclose(stream_);
}

// Base takes both a name and a stream; each constructor passes null for the one it does not have.
template <class Base>
ReaderLogOn<Base>::ReaderLogOn(FILE* stream, char mode) : Base(nullptr, stream, mode) {}
template <class Base>
ReaderLogOn<Base>::ReaderLogOn(const char* name, char mode) : Base(name, nullptr, mode) {}

// rfind(..., 0) == 0 tests the start of the line only. "endoftrack()" does not begin with
// "endtrack(" and so stays, being an event. Reports, delta times and large pauses stay too but
// have no tick, so an index into this list need not fit `ticks`.
template <class Base> std::vector<std::string> ReaderLogOn<Base>::events() const {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        if (line.rfind("header(", 0) == 0 || line.rfind("begintrack(", 0) == 0 ||
            line.rfind("endtrack(", 0) == 0 || line == "endoffile()")
            continue;
        out.push_back(line);
    }
    return out;
}

template <class Base> void ReaderLogOn<Base>::add(const std::string& line) {
    log.push_back(line);
}

// units_ is read at the moment of the call, so the tick is the reader's position when it delivered
// the event.
template <class Base> void ReaderLogOn<Base>::addevent(const std::string& line) {
    log.push_back(line);
    ticks.push_back(this->units_);
}

template <class Base> void ReaderLogOn<Base>::error(const char* text) {
    add(std::string("error: ") + text);
}
template <class Base> void ReaderLogOn<Base>::warning(const char* text) {
    add(std::string("warning: ") + text);
}

// The qualified call runs the base's reading without coming back here. Each result is kept as
// returned, whatever it means, so eventsizes has one entry for each call that returned.
int32_t ReaderLog::readevent(int32_t end) {
    int32_t n = MidiReader::readevent(end);
    eventsizes.push_back(n);
    return n;
}

// The track count goes through uint16_t first: 65535 arrives as -1 and would otherwise print as
// 4294967295. The division stays signed, as a negative one means SMPTE time: the bytes E7 28 print
// as -6360.
template <class Base>
void ReaderLogOn<Base>::header(int16_t fileformat, int16_t ntracks, int16_t division) {
    add(format("header(%d, %u, %d)", fileformat, unsigned{static_cast<uint16_t>(ntracks)},
               division));
}
template <class Base>
void ReaderLogOn<Base>::begintrack(int16_t trackno, int32_t length, int16_t channel) {
    add(format("begintrack(%u, %ld, %d)", unsigned{static_cast<uint16_t>(trackno)},
               static_cast<long>(length), channel));
}
template <class Base> void ReaderLogOn<Base>::endtrack(int16_t trackno) {
    add(format("endtrack(%u)", unsigned{static_cast<uint16_t>(trackno)}));
}
// Kept apart from the other handlers because a Base with deltatime closed cannot have it
// overridden; such a reader uses ReaderLogOn directly.
template <class Base> void DeltaLogOn<Base>::deltatime(uint32_t ticks_) {
    if (this->logdeltas) this->add(format("deltatime(%lu)", static_cast<unsigned long>(ticks_)));
}
// The length is printed signed but counts bytes unsigned: 40000 arrives as -25536 and is logged
// so, while hexbytes() still gets 40000. Its temporary string lives until the whole call is done,
// so c_str() stays valid.
template <class Base>
void ReaderLogOn<Base>::event(int16_t status, int16_t length, const uint8_t* bytes) {
    addevent(format("event(%02X, %d, %s)", status, length,
                    hexbytes(bytes, static_cast<uint16_t>(length)).c_str()));
}
// Only the presence of the stream is logged, since its address would differ between runs and spoil
// comparisons. Nothing is read from it, so the reader finds its position unchanged.
template <class Base>
void ReaderLogOn<Base>::fileevent(int16_t status, FILE* stream, int32_t pos, int32_t length) {
    addevent(format("fileevent(%02X, %s, %ld, %ld)", status, stream ? "stream" : "null",
                    static_cast<long>(pos), static_cast<long>(length)));
}
template <class Base>
void ReaderLogOn<Base>::meta(int16_t type, uint16_t length, const uint8_t* bytes) {
    addevent(format("meta(%02X, %u, %s)", type, length, hexbytes(bytes, length).c_str()));
}
template <class Base>
void ReaderLogOn<Base>::filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length) {
    addevent(format("filemeta(%02X, %s, %ld, %ld)", type, stream ? "stream" : "null",
                    static_cast<long>(pos), static_cast<long>(length)));
}
template <class Base>
void ReaderLogOn<Base>::text(int16_t type, uint16_t length, const char* kind,
                             const uint8_t* bytes) {
    // The bytes need no terminating zero, as the length bounds the copy. A zero within them ends
    // the printed text: "ab", 0, "c" logs length 4 and "ab".
    std::string t(reinterpret_cast<const char*>(bytes), length);
    addevent(format("text(%02X, %u, %s, \"%s\")", type, length, kind ? kind : "null", t.c_str()));
}
template <class Base> void ReaderLogOn<Base>::endoftrack() {
    addevent("endoftrack()");
}
template <class Base> void ReaderLogOn<Base>::channelprefix(int16_t channel) {
    addevent(format("channelprefix(%d)", channel));
}
template <class Base> void ReaderLogOn<Base>::port(int16_t p) {
    addevent(format("port(%d)", p));
}
template <class Base> void ReaderLogOn<Base>::sequencenumber(uint16_t number) {
    addevent(format("sequencenumber(%u)", number));
}
template <class Base>
void ReaderLogOn<Base>::smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                                    int16_t frames, int16_t subframes) {
    addevent(format("smpteoffset(%d, %d, %d, %d, %d, %d)", rate, hours, minutes, seconds, frames,
                    subframes));
}
template <class Base>
void ReaderLogOn<Base>::timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                                int16_t thirtyseconds) {
    addevent(format("timesig(%d, %d, %d, %d)", numerator, denominator, clocks, thirtyseconds));
}
template <class Base> void ReaderLogOn<Base>::tempo(int32_t msperbeat) {
    addevent(format("tempo(%ld)", static_cast<long>(msperbeat)));
}
template <class Base> void ReaderLogOn<Base>::keysig(int16_t sharpsflats, int16_t minor) {
    addevent(call("keysig", sharpsflats, minor));
}
template <class Base> void ReaderLogOn<Base>::program(int16_t channel, int16_t p) {
    addevent(call("program", channel, p));
}
template <class Base>
void ReaderLogOn<Base>::control(int16_t channel, int16_t controller, int16_t value) {
    addevent(format("control(%d, %d, %d)", channel, controller, value));
}

// The shortcuts: logged under their own name, or left to MidiReader's default.
#define SHORTCUT(name, ...)                                                                        \
    template <class Base> void ReaderLogOn<Base>::name(int16_t channel, int16_t value) {           \
        if (logshortcuts)                                                                          \
            addevent(call(#name, channel, value));                                                 \
        else                                                                                       \
            MidiReader::name(channel, value);                                                      \
    }
// The lists pass a name and a number; the "..." takes the number, unused here, and lets bendrange
// come with a name alone. The header declares its overrides from the same lists, so both follow a
// change there. With logshortcuts off, the qualified call skips this override, and the line comes
// from the handler that the default ends in, such as control().
TOBRIN_CONTROLLERS(SHORTCUT)
TOBRIN_RPN_CONTROLLERS(SHORTCUT)
SHORTCUT(bendrange)
#undef SHORTCUT

template <class Base>
void ReaderLogOn<Base>::noteon(int16_t channel, int16_t note, int16_t velocity) {
    addevent(format("noteon(%d, %d, %d)", channel, note, velocity));
}
template <class Base>
void ReaderLogOn<Base>::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    addevent(format("noteoff(%d, %d, %d)", channel, note, velocity));
}
template <class Base> void ReaderLogOn<Base>::pitchbend(int16_t channel, uint16_t value) {
    addevent(format("pitchbend(%d, %u)", channel, value));
}
template <class Base>
void ReaderLogOn<Base>::keypressure(int16_t channel, int16_t note, int16_t pressure) {
    addevent(format("keypressure(%d, %d, %d)", channel, note, pressure));
}
template <class Base> void ReaderLogOn<Base>::channelpressure(int16_t channel, int16_t pressure) {
    addevent(call("channelpressure", channel, pressure));
}
template <class Base> void ReaderLogOn<Base>::songposition(uint16_t position) {
    addevent(format("songposition(%u)", position));
}
template <class Base> void ReaderLogOn<Base>::songselect(uint8_t song) {
    addevent(format("songselect(%u)", song));
}
template <class Base> void ReaderLogOn<Base>::tunerequest() {
    addevent("tunerequest()");
}
template <class Base> void ReaderLogOn<Base>::clock() {
    addevent("clock()");
}
template <class Base> void ReaderLogOn<Base>::songstart() {
    addevent("songstart()");
}
template <class Base> void ReaderLogOn<Base>::songcontinue() {
    addevent("songcontinue()");
}
template <class Base> void ReaderLogOn<Base>::songstop() {
    addevent("songstop()");
}
template <class Base> void ReaderLogOn<Base>::activesensing() {
    addevent("activesensing()");
}
// As in event(), the length is printed signed and used unsigned.
template <class Base> void ReaderLogOn<Base>::sysex(int16_t length, const uint8_t* bytes) {
    addevent(
        format("sysex(%d, %s)", length, hexbytes(bytes, static_cast<uint16_t>(length)).c_str()));
}
template <class Base> void ReaderLogOn<Base>::filesysex(FILE* stream, int32_t pos, int32_t length) {
    addevent(format("filesysex(%s, %ld, %ld)", stream ? "stream" : "null", static_cast<long>(pos),
                    static_cast<long>(length)));
}
template <class Base> void ReaderLogOn<Base>::xgon() {
    addevent("xgon()");
}
template <class Base> void ReaderLogOn<Base>::gmon() {
    addevent("gmon()");
}
template <class Base> void ReaderLogOn<Base>::gsreset() {
    addevent("gsreset()");
}
template <class Base> void ReaderLogOn<Base>::gsexit() {
    addevent("gsexit()");
}
// Framing, not an event: it records no tick, and events() leaves it out.
template <class Base> void ReaderLogOn<Base>::endoffile() {
    add("endoffile()");
}
// Logged before the default runs, so this line precedes the warning. It records no tick, though
// events() keeps it.
template <class Base> void ReaderLogOn<Base>::largepause(uint32_t ticks_) {
    add(format("largepause(%lu)", static_cast<unsigned long>(ticks_)));
    MidiReader::largepause(ticks_); // the default's warning is logged too
}
// Off unless a test asks, so that progress calls do not mix with the events being compared.
template <class Base> void ReaderLogOn<Base>::progress(int16_t percent) {
    if (logprogress) add(format("progress(%d)", percent));
}

// The member definitions are in this file alone, so a new Base needs a line here or its users fail
// to link. These lines must follow the definitions, since an instantiation covers only the members
// defined before it.
template class ReaderLogOn<MidiReader>;
template class ReaderLogOn<tobrin::HandlersOnly<MidiReader>>;
// Without a DeltaLogOn beside it, because deltatime is closed in this Base.
template class ReaderLogOn<tobrin::HandlersOnly<MidiReader, tobrin::Deltas::ignored>>;
template class DeltaLogOn<MidiReader>;
template class DeltaLogOn<tobrin::HandlersOnly<MidiReader>>;
template class ReaderLogOn<MidiMerger>;
template class ReaderLogOn<tobrin::HandlersOnly<MidiMerger>>;
template class DeltaLogOn<MidiMerger>;
template class DeltaLogOn<tobrin::HandlersOnly<MidiMerger>>;

namespace {

// Each way gets a fresh file and reader, so nothing carries over from one to the next. The input
// is declared first and so closed last, after the reader is gone. The options must be set before
// readfile() starts.
template <class Reader>
std::vector<std::string> readbodywith(const Bytes& bytes, uint16_t options, int* result) {
    MemoryInput input(bytes);
    Reader reader(input.stream());
    reader.options_ = options;
    const int r = reader.readfile();
    if (result) *result = r;
    return reader.events();
}

void expectsame(const std::vector<std::string>& a, const std::vector<std::string>& b,
                const char* way) {
    if (a == b) return;
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    throw std::runtime_error(std::string("read ") + way + ", line " + std::to_string(i) + " is \"" +
                             (i < b.size() ? b[i] : "(end)") + "\", through the virtual calls \"" +
                             (i < a.size() ? a[i] : "(end)") + "\"");
}

} // namespace

std::vector<std::string> readbody(const std::string& body, uint16_t options, int* result) {
    const Bytes bytes = smf(0, 96, {body});
    // The virtual way is the reference for the other two, and its result is the one handed to the
    // caller, stored before the comparisons and so set even when one of them throws.
    const std::vector<std::string> log = readbodywith<ReaderLog>(bytes, options, result);
    int other = 0;
    expectsame(log, readbodywith<OwnReaderLog>(bytes, options, &other), "the direct way");
    // Results are compared only when the caller asked for one; the events are compared in either
    // case.
    if (result && other != *result) throw std::runtime_error("readfile differs the direct way");
    // This reader cannot log delta times. The logs can still agree because logdeltas is off by
    // default and is not turned on for the other two.
    expectsame(log, readbodywith<PlainReaderLog>(bytes, options, &other),
               "the direct way without deltatime");
    if (result && other != *result)
        throw std::runtime_error("readfile differs the direct way without deltatime");
    return log;
}

} // namespace testutil
