// Readers for tests that log every handler call and every report as one text line,
// "noteon(0, 60, 64)", "meta(59, 2, 08 00)", "warning: wrong midi type", in call order, and
// an input that serves test bytes to a reader as a standard I/O stream.
#ifndef READERLOG_H
#define READERLOG_H

#include "midibytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <cstdio>
#include <string>
#include <vector>

namespace testutil {

// Bytes behind a FILE*, for a reader's stream; closed when the object goes (the reader does
// not close a stream that it was handed).
class MemoryInput {
  public:
    explicit MemoryInput(const Bytes& bytes);
    ~MemoryInput();
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;
    FILE* stream() const { return stream_; }

  private:
    FILE* stream_ = nullptr;
};

// Over Base, which decides how the reader reads: the logging handlers, all but deltatime.
template <class Base> class ReaderLogOn : public Base {
  public:
    // Reads from `stream` (not owned) in the given mode.
    ReaderLogOn(FILE* stream, char mode = MidiFile::READWINDOW);
    // Reads the named file.
    explicit ReaderLogOn(const char* name, char mode = MidiFile::READWINDOW);

    std::vector<std::string> log;
    // Ticks (units_) at each event handler call other than deltatime, in call order.
    std::vector<int32_t> ticks;
    // false: the controller shortcuts and bendrange() are not logged but run MidiReader's
    // defaults, which end in control(), rpnmsb() and the like.
    bool logshortcuts = true;
    bool logdeltas = false;
    bool logprogress = false;

    // The log without the framing (header, begintrack, endtrack, endoffile).
    std::vector<std::string> events() const;

    // The state that tests look at.
    using MidiReader::abort_;
    using MidiReader::channel_;
    using MidiReader::fracpermilli_;
    using MidiReader::millifrac_;
    using MidiReader::millis_;
    using MidiReader::msperbeat_;
    using MidiReader::position_;
    using MidiReader::runningstatus_;
    using MidiReader::stoptrack_;
    using MidiReader::trackno_;
    using MidiReader::units_;
    using MidiReader::unitsperbeat_;
    using MidiReader::varlenbytes_;

    void error(const char* text) override;
    void warning(const char* text) override;

    void header(int16_t format, int16_t ntracks, int16_t division) override;
    void begintrack(int16_t trackno, int32_t length, int16_t channel) override;
    void endtrack(int16_t trackno) override;
    void event(int16_t status, int16_t length, const uint8_t* bytes) override;
    void fileevent(int16_t status, FILE* stream, int32_t pos, int32_t length) override;
    void meta(int16_t type, uint16_t length, const uint8_t* bytes) override;
    void filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length) override;
    void text(int16_t type, uint16_t length, const char* kind, const uint8_t* bytes) override;
    void endoftrack() override;
    void channelprefix(int16_t channel) override;
    void port(int16_t port) override;
    void sequencenumber(uint16_t number) override;
    void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                     int16_t subframes) override;
    void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                 int16_t thirtyseconds) override;
    void tempo(int32_t msperbeat) override;
    void keysig(int16_t sharpsflats, int16_t minor) override;
    void program(int16_t channel, int16_t program) override;
    void control(int16_t channel, int16_t controller, int16_t value) override;
#define READERLOG_CONTROLLER(name, number) void name(int16_t channel, int16_t value) override;
    TOBRIN_CONTROLLERS(READERLOG_CONTROLLER)
    TOBRIN_RPN_CONTROLLERS(READERLOG_CONTROLLER)
#undef READERLOG_CONTROLLER
    void bendrange(int16_t channel, int16_t semitones) override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
    void pitchbend(int16_t channel, uint16_t value) override;
    void keypressure(int16_t channel, int16_t note, int16_t pressure) override;
    void channelpressure(int16_t channel, int16_t pressure) override;
    void songposition(uint16_t position) override;
    void songselect(uint8_t song) override;
    void tunerequest() override;
    void clock() override;
    void songstart() override;
    void songcontinue() override;
    void songstop() override;
    void activesensing() override;
    void sysex(int16_t length, const uint8_t* bytes) override;
    void filesysex(FILE* stream, int32_t pos, int32_t length) override;
    void xgon() override;
    void gmon() override;
    void gsreset() override;
    void gsexit() override;
    void endoffile() override;
    void largepause(uint32_t ticks) override;
    void progress(int16_t percent) override;

  protected:
    void add(const std::string& line);
    void addevent(const std::string& line);
};

// deltatime logged too, when logdeltas is set.
template <class Base> class DeltaLogOn : public ReaderLogOn<Base> {
  public:
    using ReaderLogOn<Base>::ReaderLogOn;
    void deltatime(uint32_t ticks) override;
};

// Every operation through its virtual call: readevent replaced, its results kept.
class ReaderLog : public DeltaLogOn<MidiReader> {
  public:
    using DeltaLogOn::DeltaLogOn;
    // What each readevent() returned.
    std::vector<int32_t> eventsizes;
    int32_t readevent(int32_t end) override;
};

// The same handlers with peek and readevent closed (tobrin::HandlersOnly): the reader takes the
// direct way; and with deltatime closed too, where logdeltas has no effect. ReaderLogOn and
// DeltaLogOn are compiled for MidiReader and MidiMerger and those two closed.
using OwnReaderLog = DeltaLogOn<tobrin::HandlersOnly<MidiReader>>;
using PlainReaderLog = ReaderLogOn<tobrin::HandlersOnly<MidiReader, tobrin::Deltas::ignored>>;

// The events that a reader delivers for one track body (annotated hex) in a format 0 file
// with division 96, with the reports among them; readfile()'s result in *result if given. Read
// through the virtual calls, the direct way and the direct way without deltatime, which must all
// give the same (an exception says where they differ).
std::vector<std::string> readbody(const std::string& body, uint16_t options = 0,
                                  int* result = nullptr);

} // namespace testutil

#endif
