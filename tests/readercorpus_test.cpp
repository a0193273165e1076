// Real files judge the reader: every file of the corpus is read by MidiReader and by mido (the
// Python MIDI library, through tests/midoevents.py), and both must report the same events at
// the same ticks, except where the reader is built to read differently (the table below).
// Broken files must be read to a clean stop with the reports the reader gives for them.
#include "readerlog.h"
#include "testutil.h"
#include "tobrin.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using testutil::Bytes;

// One normalised line per handler call, in the form midoevents.py prints:
// "TRACK TICK KIND VALUE...". Only control() is overridden among the controller handlers,
// so the controller shortcuts and bendrange() reach it through the reader's defaults.
class Lister : public MidiReader {
  public:
    Lister(FILE* stream, char mode) : MidiReader(nullptr, stream, mode) {}

    std::vector<std::string> lines;
    std::vector<std::string> reports;

    void error(const char* text) override { reports.push_back(std::string("error: ") + text); }
    void warning(const char* text) override { reports.push_back(std::string("warning: ") + text); }

    void header(int16_t format, int16_t, int16_t division) override {
        lines.push_back(format_text("0 0 header %d %d", format, division));
    }
    void begintrack(int16_t trackno, int32_t, int16_t) override {
        lines.push_back(format_text("%u 0 begintrack", unsigned{static_cast<uint16_t>(trackno)}));
    }
    void noteon(int16_t c, int16_t n, int16_t v) override { add("noteon %d %d %d", c, n, v); }
    void noteoff(int16_t c, int16_t n, int16_t v) override { add("noteoff %d %d %d", c, n, v); }
    void keypressure(int16_t c, int16_t n, int16_t p) override {
        add("keypressure %d %d %d", c, n, p);
    }
    void control(int16_t c, int16_t n, int16_t v) override { add("control %d %d %d", c, n, v); }
    void program(int16_t c, int16_t p) override { add("program %d %d", c, p); }
    void channelpressure(int16_t c, int16_t p) override { add("channelpressure %d %d", c, p); }
    void pitchbend(int16_t c, uint16_t v) override { add("pitchbend %d %u", c, v); }
    void sysex(int16_t length, const uint8_t* bytes) override {
        addsysex(Bytes(bytes, bytes + static_cast<uint16_t>(length)));
    }
    void filesysex(FILE* stream, int32_t pos, int32_t length) override {
        addsysex(region(stream, pos, length));
    }
    void gmon() override { add("gmon"); }
    void gsreset() override { add("gsreset"); }
    void gsexit() override { add("gsexit"); }
    void xgon() override { add("xgon"); }
    void songposition(uint16_t p) override { add("songposition %u", p); }
    void songselect(uint8_t s) override { add("songselect %u", s); }
    void tunerequest() override { add("tunerequest"); }
    void clock() override { add("clock"); }
    void songstart() override { add("songstart"); }
    void songcontinue() override { add("songcontinue"); }
    void songstop() override { add("songstop"); }
    void activesensing() override { add("activesensing"); }
    void sequencenumber(uint16_t n) override { add("seqnum %u", n); }
    void text(int16_t type, uint16_t length, const char*, const uint8_t* bytes) override {
        add("text %d %s", type, hex(bytes, length).c_str());
    }
    void meta(int16_t type, uint16_t length, const uint8_t* bytes) override {
        add("meta %d %s", type, hex(bytes, length).c_str());
    }
    // Data larger than the window: the same line as for data in memory.
    void filemeta(int16_t type, FILE* stream, int32_t pos, int32_t length) override {
        Bytes data = region(stream, pos, length);
        add(type >= 1 && type <= 15 ? "text %d %s" : "meta %d %s", type,
            hex(data.data(), data.size()).c_str());
    }
    void channelprefix(int16_t c) override { add("chprefix %d", c); }
    void port(int16_t p) override { add("port %d", p); }
    void endoftrack() override { add("endoftrack"); }
    void tempo(int32_t t) override { add("tempo %ld", static_cast<long>(t)); }
    void smpteoffset(int16_t r, int16_t h, int16_t m, int16_t s, int16_t f, int16_t sf) override {
        add("smpte %d %d %d %d %d %d", r, h, m, s, f, sf);
    }
    void timesig(int16_t n, int16_t d, int16_t c, int16_t b) override {
        add("timesig %d %d %d %d", n, d, c, b);
    }
    void keysig(int16_t sf, int16_t mi) override { add("keysig %d %d", sf, mi); }

  private:
    static std::string format_text(const char* format, ...) {
        char buf[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        return buf;
    }
    template <class... Args> void add(const char* format, Args... args) {
        std::string what = format_text(format, args...);
        lines.push_back(format_text("%u %ld ", unsigned{static_cast<uint16_t>(trackno_)},
                                    static_cast<long>(units_)) +
                        what);
    }
    static std::string hex(const uint8_t* bytes, size_t n) {
        std::string s;
        char b[3];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, "%02X", bytes[i]);
            s += b;
        }
        return s;
    }
    // Sysex data without its closing F7, as mido gives it.
    void addsysex(Bytes data) {
        if (!data.empty() && data.back() == 0xF7) data.pop_back();
        std::string h = hex(data.data(), data.size());
        add("sysex %s", h.c_str());
    }
    // At most 4 MB: a damaged length may claim far more than the file holds.
    static Bytes region(FILE* stream, int32_t pos, int32_t length) {
        Bytes data(static_cast<size_t>(std::clamp<int32_t>(length, 0, 1 << 22)));
        if (std::fseek(stream, pos, SEEK_SET) != 0) return {};
        data.resize(std::fread(data.data(), 1, data.size(), stream));
        return data;
    }
};

struct Reading {
    int result = -1;
    std::vector<std::string> lines;
    std::vector<std::string> reports;
};

Reading readwith(const std::string& path, char mode) {
    Reading r;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    {
        Lister lister(f, mode);
        r.result = lister.readfile();
        r.lines = std::move(lister.lines);
        r.reports = std::move(lister.reports);
    }
    std::fclose(f);
    return r;
}

// mido's lines for each file, from one run of the script over all of them.
std::map<std::string, std::vector<std::string>> midolines(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     testutil::sourcedir() + "/tests/midoevents.py"};
    argv.insert(argv.end(), files.begin(), files.end());
    testutil::RunResult run = testutil::run(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::vector<std::string>> byfile;
    std::vector<std::string>* current = nullptr;
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        if (end == std::string::npos) end = run.out.size();
        std::string line = run.out.substr(start, end - start);
        start = end + 1;
        if (line.rfind("=== ", 0) == 0) {
            current = &byfile[line.substr(4)];
        } else if (current) {
            current->push_back(line);
        }
    }
    return byfile;
}

// The reader recognises the four reset messages (any device number 10h-1Fh where the message
// has one) and calls gmon(), gsreset(), gsexit() or xgon() instead of sysex(); mido hands over
// the bytes. Its sysex lines that are such a message become the reader's line.
std::string asreset(const std::string& line) {
    size_t at = line.find(" sysex ");
    if (at == std::string::npos) return line;
    Bytes data = testutil::hex(line.substr(at + 7));
    data.push_back(0xF7);
    const uint16_t n = static_cast<uint16_t>(data.size());
    const char* kind = sysexmatch(sysexgmon, data.data(), n)      ? "gmon"
                       : sysexmatch(sysexgsreset, data.data(), n) ? "gsreset"
                       : sysexmatch(sysexgsexit, data.data(), n)  ? "gsexit"
                       : sysexmatch(sysexxgon, data.data(), n)    ? "xgon"
                                                                  : nullptr;
    return kind ? line.substr(0, at + 1) + kind : line;
}

// Where the two readers part, and how.
enum class Outcome {
    Agree,        // both read the whole file, with the same events
    BothReject,   // both stop at the start: no event read
    OursStops,    // ours stops (readfile gives `result`) after a prefix of mido's events
    OursOnly,     // mido rejects a file that ours reads whole
    MidoNoTracks, // mido takes a track count above 32767 as negative and reads no track
};

struct Difference {
    const char* file;
    Outcome outcome;
    int result; // what readfile returns
};

// Each entry says why, in the reader's own terms.
const Difference differences[] = {
    // An unknown chunk ("Junk") stands where the first track chunk should be: the reader reads
    // the chunks that the header counts as tracks, so this is "missing midi track MTrk", as it
    // is for mido.
    {"gh-jazz-non-midi-track.mid", Outcome::BothReject, 0},
    // An F7 escape event without a closing F7: system exclusive data, after F0 or F7, runs to
    // its F7, and a track without one ends the read with "end of sysex not found".
    {"gh-shky-0xf7-endofexclusive.mid", Outcome::OursStops, 0},
    // A delta time of 2^24 ticks or more is an unrealistic pause: largepause() is called and
    // the rest of the track is skipped; the read goes on with the next track.
    {"ok-huge-delta-eot.mid", Outcome::OursStops, 1},
    {"ok-huge-delta-notes.mid", Outcome::OursStops, 1},
    // 65535 empty tracks: the header's track count is an unsigned 16-bit number.
    {"gh-shky-empty-65535-tracks.mid", Outcome::MidoNoTracks, 1},
    // The header is looked for in the first kilobyte, past other data such as a RIFF wrapper.
    {"ok-riff-rmid-wrapped.rmi", Outcome::OursOnly, 1},
};

Difference differencefor(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    for (const Difference& d : differences)
        if (name == d.file) return d;
    return {nullptr, Outcome::Agree, 1};
}

// "" when equal, else where the two lists part.
std::string firstdifference(const std::vector<std::string>& ours,
                            const std::vector<std::string>& theirs) {
    size_t i = 0;
    while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
    if (i == ours.size() && i == theirs.size()) return "";
    return "line " + std::to_string(i + 1) + ": ours \"" + (i < ours.size() ? ours[i] : "(end)") +
           "\", mido \"" + (i < theirs.size() ? theirs[i] : "(end)") + "\"";
}

bool isprefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::vector<std::string> comparedfiles() {
    std::vector<std::string> files = testutil::corpusfiles("real");
    for (const std::string& f : testutil::corpusfiles("derived"))
        if (f.find("/ok-") != std::string::npos) files.push_back(f);
    return files;
}

TEST(ReaderCorpus, ReadsRealFilesAsMidoDoes) {
    std::vector<std::string> files = comparedfiles();
    ASSERT_GT(files.size(), 200u);
    std::map<std::string, std::vector<std::string>> mido = midolines(files);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::vector<std::string> theirs = mido[path];
        ASSERT_FALSE(theirs.empty()) << "no output from mido";
        bool midorejects = theirs[0].rfind("!!!", 0) == 0;
        for (std::string& line : theirs) line = asreset(line);
        Difference d = differencefor(path);

        // Windowed reading, and the whole file in memory where it is small enough.
        std::vector<char> modes = {MidiFile::READWINDOW};
        if (testutil::readfile(path).size() <= 32767) modes.push_back(MidiFile::READWHOLE);
        for (char mode : modes) {
            SCOPED_TRACE(mode == MidiFile::READWINDOW ? "window" : "whole file");
            Reading ours = readwith(path, mode);
            EXPECT_EQ(ours.result, d.result);
            switch (d.outcome) {
            case Outcome::Agree:
                EXPECT_FALSE(midorejects) << theirs[0];
                EXPECT_EQ(firstdifference(ours.lines, theirs), "");
                EXPECT_TRUE(ours.reports.empty()) << ours.reports[0];
                break;
            case Outcome::BothReject:
                EXPECT_TRUE(midorejects);
                EXPECT_LE(ours.lines.size(), 1u); // the header at most
                break;
            case Outcome::OursStops:
                EXPECT_FALSE(midorejects) << theirs[0];
                EXPECT_TRUE(isprefix(ours.lines, theirs)) << firstdifference(ours.lines, theirs);
                EXPECT_LT(ours.lines.size(), theirs.size());
                break;
            case Outcome::OursOnly:
                EXPECT_TRUE(midorejects);
                EXPECT_GT(ours.lines.size(), 2u);
                break;
            case Outcome::MidoNoTracks:
                ASSERT_EQ(theirs.size(), 1u) << "mido reads the tracks now";
                ASSERT_FALSE(ours.lines.empty());
                EXPECT_EQ(ours.lines[0], theirs[0]);
                EXPECT_EQ(ours.lines.back().rfind("65535 ", 0), 0u) << ours.lines.back();
                EXPECT_TRUE(ours.reports.empty()) << ours.reports[0];
                break;
            }
        }
    }
}

// ---- broken files -------------------------------------------------------------------------

struct Expected {
    const char* file; // under the corpus folder
    int result;
    std::vector<std::string> reports;
};

const Expected brokenfiles[] = {
    {"malformed/gh-jazz-empty-file.mid", 0, {"error: missing midi header MThd"}},
    {"malformed/gh-jazz-not-a-midi-file.mid", 0, {"error: missing midi header MThd"}},
    {"malformed/gh-nfro-midibadheaderformat.mid", 0, {"error: invalid midi version"}},
    {"malformed/gh-nfro-midibadtrackhdr.mid", 0, {"error: missing midi track MTrk"}},
    // Two tracks announced, one there: the second tag is read at the end of the data.
    {"malformed/gh-nfro-midibadheadertracksnum.mid",
     0,
     {"warning: wrong midi type", "error: unexpected end of file",
      "error: missing midi track MTrk"}},
    // A track length 16 MiB too long: the end of track is followed by "garbage" up to the
    // declared end, and the next delta time finds the end of the data.
    {"malformed/gh-nfro-midibadtracklength.mid",
     0,
     {"warning: 16777216 bytes garbage at end of track 1", "error: unexpected end of file"}},
    {"malformed/gh-jazz-illegal-message-f4.mid", 0, {"error: unexpected command byte F4"}},
    {"malformed/gh-shky-0xf1-timecode.mid", 0, {"error: unexpected command byte F1"}},
    // Song position, timing clock and active sensing are read as the system messages they are.
    {"malformed/gh-jazz-illegal-message-f2-xx-xx.mid", 1, {}},
    {"malformed/gh-shky-0xfe-activesensing.mid", 1, {}},
    // The last byte is missing: the channel scan already meets the end of the data.
    {"malformed/gh-jazz-corrupt-file-missing-byte.mid", 0, {"error: unexpected end of file"}},
    // A byte after the last chunk is not read and does no harm.
    {"malformed/gh-jazz-corrupt-file-extra-byte.mid", 1, {}},
    {"malformed/deb-songwrite-son-flute.mid", 1,
     std::vector<std::string>(8, "warning: invalid note velocity used")},
    {"derived/bad-junk-before-mthd-macbinary.mid", 1, {}},
    {"derived/ok-huge-delta-eot.mid", 1, {"warning: Unrealistic large pause found"}},
    // The first track's length swallows the next tag: its 10 extra bytes are garbage after
    // the end of track, and parsing them meets a data byte without running status.
    {"derived/bad-track-length-10-long.mid",
     0,
     {"warning: 10 bytes garbage at end of track 1", "error: illegal midi command 54"}},
    {"derived/bad-truncated-half.mid", 0, {"error: unexpected end of file"}},
};

TEST(ReaderCorpus, BrokenFilesGiveTheirReports) {
    for (const Expected& e : brokenfiles) {
        std::string path = testutil::corpusfile(e.file);
        SCOPED_TRACE(path);
        for (char mode : {MidiFile::READWINDOW, MidiFile::READWHOLE}) {
            Reading r = readwith(path, mode);
            EXPECT_EQ(r.result, e.result);
            EXPECT_EQ(r.reports, e.reports);
        }
    }
}

// Every file, broken or not, is read to an end: no crash, no hang, a result of 0 only with
// an error report (under the sanitizers: no leak and no undefined behaviour either).
TEST(ReaderCorpus, EveryFileReadsToAnEnd) {
    std::vector<std::string> files;
    for (const char* folder : {"malformed", "derived", "real"})
        for (const std::string& f : testutil::corpusfiles(folder)) files.push_back(f);
    ASSERT_GT(files.size(), 250u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        for (char mode : {MidiFile::READWINDOW, MidiFile::READWHOLE}) {
            Reading r = readwith(path, mode);
            ASSERT_TRUE(r.result == 0 || r.result == 1);
            if (r.result == 0) {
                bool reported = false;
                for (const std::string& s : r.reports) reported |= s.rfind("error: ", 0) == 0;
                EXPECT_TRUE(reported);
            }
        }
    }
}

// Damaged copies of small real files (bytes overwritten, status-like bytes planted, the file
// cut short), read with and without options: each read ends, with a result of 0 or 1.
TEST(ReaderCorpus, DamagedFilesReadToAnEnd) {
    uint32_t state = 2024;
    auto random = [&state](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    int files = 0;
    for (const std::string& path : testutil::corpusfiles("real")) {
        if (files == 40) break;
        Bytes original = testutil::readfile(path);
        if (original.empty() || original.size() > 4000) continue;
        ++files;
        SCOPED_TRACE(path);
        for (int copy = 0; copy < 40; ++copy) {
            Bytes bytes = original;
            for (uint32_t n = 1 + random(6); n > 0; --n) {
                size_t at = random(static_cast<uint32_t>(bytes.size()));
                switch (random(4)) {
                case 0:
                    bytes[at] = static_cast<uint8_t>(random(256));
                    break;
                case 1:
                    bytes[at] = 0xFF;
                    break;
                case 2:
                    bytes[at] = static_cast<uint8_t>(0x80 | random(128));
                    break;
                default:
                    bytes.resize(at + 1);
                    break;
                }
            }
            for (char mode : {MidiFile::READWINDOW, MidiFile::READWHOLE}) {
                testutil::MemoryInput input(bytes);
                Lister lister(input.stream(), mode);
                lister.options_ = random(2) ? 0 : static_cast<uint16_t>(random(0x800));
                int result = lister.readfile();
                EXPECT_TRUE(result == 0 || result == 1);
            }
        }
    }
    EXPECT_EQ(files, 40);
}

} // namespace
