// Fuzz target: MidiReader on arbitrary bytes. The first four bytes choose how: bit 0 of byte 0
// the open mode (0 a 1024-byte window, 1 the whole file in memory), bit 1 a stream handed in
// rather than a name, bits 2 and 3 how the probing reader reads (0 through the virtual calls of
// peek and readevent, 1 with them closed, 2 with deltatime closed too, 3 a MidiReader itself);
// bytes 1 and 2 the option bits; byte 3 the track for seektrack. The rest is the file, read with
// readfile and then the one track with seektrack and readtrack.
//
// The same file is also read with readers that log every handler call and report: opened by
// name and handed in as a stream they must give the same log, and so must both open modes for a
// file that fits into one window (up to 1024 bytes), where the window holds the whole file; read
// the direct ways (peek and readevent closed, deltatime closed too) they must give the log of the
// virtual calls. A merge of the file logs the same through the virtual calls and without them,
// and the tracks walked with tobrin::TrackEvents give the same events both ways (for files of up
// to 8192 bytes).
#include "fuzzsupport.h"
#include "readerlog.h"
#include "tobrin.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Touches every byte a handler is given, so that a pointer or length that reaches outside the
// reader's window is caught, and checks the order of the calls.
template <class Base> class ProbingOn : public Base {
  public:
    ProbingOn(const char* name, FILE* stream, char mode) : Base(name, stream, mode) {}

    bool intrack = false;
    int endoffiles = 0;
    uint32_t sum = 0; // keeps the touched bytes alive

    void error(const char*) override {}
    void warning(const char*) override {}

    void begintrack(int16_t, int32_t, int16_t channel) override {
        if (channel < -2 || channel > 15) fuzzsupport::finding("begintrack channel out of range");
        intrack = true;
    }
    void endtrack(int16_t) override {
        if (!intrack) fuzzsupport::finding("endtrack without begintrack");
        intrack = false;
    }
    void endoffile() override { ++endoffiles; }

    void event(int16_t status, int16_t length, const uint8_t* bytes) override {
        if (status < 0x80 || status > 0xFF) fuzzsupport::finding("raw event status below 80");
        touch(length, bytes);
    }
    void meta(int16_t, uint16_t length, const uint8_t* bytes) override { touch(length, bytes); }
    void text(int16_t, uint16_t length, const char* kind, const uint8_t* bytes) override {
        if (kind) sum += static_cast<uint8_t>(kind[0]);
        touch(length, bytes);
    }
    void sysex(int16_t length, const uint8_t* bytes) override {
        touch(length, bytes);
        if (length <= 0 || bytes[length - 1] != 0xF7) fuzzsupport::finding("sysex without its F7");
    }
    void fileevent(int16_t, FILE* stream, int32_t, int32_t) override { filestream(stream); }
    void filemeta(int16_t, FILE* stream, int32_t, int32_t) override { filestream(stream); }
    void filesysex(FILE* stream, int32_t, int32_t) override { filestream(stream); }

  private:
    void touch(int32_t length, const uint8_t* bytes) {
        if (length < 0) fuzzsupport::finding("negative length handed to a handler");
        if (length > 0 && !bytes) fuzzsupport::finding("bytes missing for a handler");
        for (int32_t i = 0; i < length; ++i) sum += bytes[i];
    }
    void filestream(FILE* stream) {
        if (stream != this->isopen())
            fuzzsupport::finding("stream form without the reader's stream");
    }
};

struct Setup {
    char mode;
    bool handedin;
    int reading;
    uint16_t options;
    int16_t track;
};

template <class Reader> void probe(const std::string& path, const Setup& setup) {
    FILE* stream = setup.handedin ? std::fopen(path.c_str(), "rb") : nullptr;
    {
        Reader reader(setup.handedin ? nullptr : path.c_str(), stream, setup.mode);
        reader.options_ = setup.options;
        int read = reader.readfile();
        if (read != 0 && read != 1) fuzzsupport::finding("readfile result not 0 or 1");
        if (reader.endoffiles != read) fuzzsupport::finding("endoffile not called once per read");

        if (reader.seektrack(setup.track) >= 0) {
            int tracked = reader.readtrack(setup.track);
            if (tracked != 0 && tracked != 1) fuzzsupport::finding("readtrack not 0 or 1");
        }
    }
    if (stream) std::fclose(stream);
}

// A MidiReader itself, without handlers: what is probed is that nothing breaks.
void readwhole(const std::string& path, const Setup& setup) {
    switch (setup.reading) {
    case 0:
        probe<ProbingOn<MidiReader>>(path, setup);
        break;
    case 1:
        probe<ProbingOn<tobrin::HandlersOnly<MidiReader>>>(path, setup);
        break;
    case 2:
        probe<ProbingOn<tobrin::HandlersOnly<MidiReader, tobrin::Deltas::ignored>>>(path, setup);
        break;
    default: {
        FILE* stream = setup.handedin ? std::fopen(path.c_str(), "rb") : nullptr;
        {
            MidiReader reader(setup.handedin ? nullptr : path.c_str(), stream, setup.mode);
            reader.options_ = setup.options;
            const int read = reader.readfile();
            if (read != 0 && read != 1) fuzzsupport::finding("readfile result not 0 or 1");
        }
        if (stream) std::fclose(stream);
        break;
    }
    }
}

template <class Reader>
std::vector<std::string> logof(Reader& reader, uint16_t options, bool deltas = true) {
    reader.options_ = options;
    reader.logdeltas = deltas;
    reader.logprogress = true;
    reader.readfile();
    return reader.log;
}

std::vector<std::string> withoutdeltas(std::vector<std::string> log) {
    std::erase_if(log, [](const std::string& l) { return l.rfind("deltatime(", 0) == 0; });
    return log;
}

// A merger whose every look goes through its virtual peek.
class HookedMergeLog : public testutil::DeltaLogOn<MidiMerger> {
  public:
    using DeltaLogOn::DeltaLogOn;
    const uint8_t* peek(uint16_t n) override { return MidiReader::peek(n); }
};
using OwnMergeLog = testutil::DeltaLogOn<tobrin::HandlersOnly<MidiMerger>>;

template <class Merger>
std::vector<std::string> mergelogof(const std::string& path, char mode, uint16_t options) {
    Merger merger(path.c_str(), mode);
    merger.log.clear(); // what the open delivered
    return logof(merger, options);
}

// The events of the first tracks, walked through a reader of class Reader.
template <class Reader> std::vector<std::string> walkof(const std::string& path, char mode) {
    Reader reader(path.c_str(), mode);
    std::vector<std::string> walked;
    for (int16_t t = 1; t <= 4; ++t) {
        tobrin::TrackEvents events(reader, t);
        for (tobrin::TrackEvent e; events.next(e);) {
            std::string line = std::to_string(e.delta) + " " + std::to_string(e.status) + " " +
                               std::to_string(e.type) + " " + std::to_string(e.length) + " " +
                               std::to_string(e.at) + (e.running ? " r" : "");
            for (uint32_t i = 0; e.data && i < e.length; ++i)
                line += " " + std::to_string(e.data[i]);
            walked.push_back(line);
        }
        walked.push_back(events.complete() ? "complete" : "stopped");
        walked.insert(walked.end(), reader.log.begin(), reader.log.end());
        reader.log.clear();
    }
    return walked;
}

void compare(const std::vector<std::string>& a, const std::vector<std::string>& b,
             const char* what) {
    if (a == b) return;
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    fuzzsupport::finding(std::string(what) + " differ at line " + std::to_string(i) + ": \"" +
                         (i < a.size() ? a[i] : "(end)") + "\" against \"" +
                         (i < b.size() ? b[i] : "(end)") + "\"");
}

void readalike(const std::string& path, uint16_t options, size_t size) {
    testutil::ReaderLog byname(path.c_str(), MidiFile::READWINDOW);
    const std::vector<std::string> named = logof(byname, options);
    {
        testutil::OwnReaderLog own(path.c_str(), MidiFile::READWINDOW);
        compare(named, logof(own, options), "the reads through the virtual calls and without");
        testutil::PlainReaderLog plain(path.c_str(), MidiFile::READWINDOW);
        compare(withoutdeltas(named), logof(plain, options, false),
                "the reads through the virtual calls and without them and deltatime");
    }
    // Merges and walks of files of up to eight windows, so that each input stays quick.
    if (size <= 8192) {
        compare(mergelogof<HookedMergeLog>(path, MidiFile::READWINDOW, options),
                mergelogof<OwnMergeLog>(path, MidiFile::READWINDOW, options),
                "the merges through the virtual calls and without");
        compare(walkof<testutil::ReaderLog>(path, MidiFile::READWINDOW),
                walkof<testutil::OwnReaderLog>(path, MidiFile::READWINDOW),
                "the walks through peek and without");
    }
    FILE* stream = std::fopen(path.c_str(), "rb");
    {
        testutil::ReaderLog handedin(stream, MidiFile::READWINDOW);
        compare(named, logof(handedin, options), "the reads by name and by stream");
    }
    std::fclose(stream);
    if (size <= 1024) {
        testutil::ReaderLog whole(path.c_str(), MidiFile::READWHOLE);
        compare(named, logof(whole, options), "the reads through a window and whole");
    }
}

std::string input;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setup();
    input = fuzzsupport::scratch("in.mid");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Setup setup;
    setup.mode = (data[0] & 1) ? MidiFile::READWHOLE : MidiFile::READWINDOW;
    setup.handedin = (data[0] & 2) != 0;
    setup.reading = (data[0] >> 2) & 3;
    setup.options = static_cast<uint16_t>(((data[1] << 8) | data[2]) & 0x07FF);
    setup.track = data[3];
    fuzzsupport::writefile(input, data + 4, size - 4);
    try {
        readwhole(input, setup);
        readalike(input, setup.options, size - 4);
    } catch (const fuzzsupport::CheckFailure& failure) {
        // No check of the reader is reachable from file data.
        fuzzsupport::expectcheck(failure, {});
    }
    return 0;
}
