// Fuzz target: MidiWriter driven by a sequence of its operations, each with arguments inside
// its contract (channels 0 to 15, data bytes below 80h, denominators that are powers of two,
// raw events that are whole messages). The file it writes must read back with our reader
// without an error, with as many tracks as were begun and, unless a pause too long for the
// reader cut a track short, every event that was written delivered once: each channel message
// with its values, in its track, at its tick.
#include "fuzzsupport.h"
#include "midivarlen.h"
#include "tobrin.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the reader delivers, counted by kind.
struct Counts {
    long channel = 0;
    long meta = 0;
    long sysex = 0;
    long system = 0;
    long endoftrack = 0;
    // Compares all five counters, so a surplus in one kind cannot make up for a loss in another.
    bool operator==(const Counts&) const = default;
    std::string text() const {
        return std::to_string(channel) + " channel, " + std::to_string(meta) + " meta, " +
               std::to_string(sysex) + " sysex, " + std::to_string(system) + " system, " +
               std::to_string(endoftrack) + " end of track";
    }
};

// Driver and CountingReader both build their lines here, so equal messages give equal strings.
// Numbers are decimal and the status is kind plus channel: track 1, tick 96, kind 0x90, channel 2,
// note 60, velocity 100 gives "1 96 146 60 100". A negative b marks a message with one data byte
// and is left out.
std::string messagetext(int track, int32_t tick, int kind, int ch, int a, int b) {
    std::string m = std::to_string(track) + " " + std::to_string(tick) + " " +
                    std::to_string(kind + ch) + " " + std::to_string(a);
    return b < 0 ? m : m + " " + std::to_string(b);
}

class CountingReader : public MidiReader {
  public:
    using MidiReader::MidiReader;
    Counts counts;
    int tracks = 0;
    bool paused = false;
    // Keeps the first error only, since later ones may just follow from it. Empty means that no
    // error was reported.
    std::string firsterror;

    void error(const char* text) override {
        if (firsterror.empty()) firsterror = text;
    }
    void warning(const char*) override {}
    // Once this is set, the target skips the comparison of counts and messages, because events
    // after the pause may be missing.
    void largepause(uint32_t) override { paused = true; }

    void begintrack(int16_t, int32_t, int16_t) override { ++tracks; }
    void event(int16_t status, int16_t, const uint8_t*) override {
        // 0xFF has to be tested first, as it would also pass the test for 0xF0 and above and be
        // counted as a system event.
        if (status == 0xFF)
            ++counts.meta;
        else if (status >= 0xF0)
            ++counts.system;
        else
            ++counts.channel;
    }
    void fileevent(int16_t, FILE*, int32_t, int32_t) override { ++counts.meta; }
    void meta(int16_t, uint16_t, const uint8_t*) override { ++counts.meta; }
    void filemeta(int16_t, FILE*, int32_t, int32_t) override { ++counts.meta; }
    void text(int16_t, uint16_t, const char*, const uint8_t*) override { ++counts.meta; }
    // Counted apart from the other meta events, because the writer also ends tracks without being
    // asked for an end of track event.
    void endoftrack() override { ++counts.endoftrack; }
    void channelprefix(int16_t) override { ++counts.meta; }
    void port(int16_t) override { ++counts.meta; }
    void sequencenumber(uint16_t) override { ++counts.meta; }
    void smpteoffset(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) override {
        ++counts.meta;
    }
    void timesig(int16_t, int16_t, int16_t, int16_t) override { ++counts.meta; }
    void tempo(int32_t) override { ++counts.meta; }
    void keysig(int16_t, int16_t) override { ++counts.meta; }
    // Every controller shortcut and a recognised bend range come back to control().
    std::vector<std::string> messages;
    void program(int16_t ch, int16_t p) override { message(0xC0, ch, p); }
    void control(int16_t ch, int16_t c, int16_t v) override { message(0xB0, ch, c, v); }
    void noteon(int16_t ch, int16_t n, int16_t v) override { message(0x90, ch, n, v); }
    void noteoff(int16_t ch, int16_t n, int16_t v) override { message(0x80, ch, n, v); }
    // The cast loses nothing for a 14-bit bend, whose largest value is 16383.
    void pitchbend(int16_t ch, uint16_t v) override { message(0xE0, ch, static_cast<int16_t>(v)); }
    void keypressure(int16_t ch, int16_t n, int16_t p) override { message(0xA0, ch, n, p); }
    void channelpressure(int16_t ch, int16_t p) override { message(0xD0, ch, p); }

    // Track and tick come from the reader's own trackno_ and units_ at the moment of the call.
    // They must match what Driver recorded, where the first track begun has number 1.
    void message(int kind, int16_t ch, int16_t a, int16_t b = -1) {
        ++counts.channel;
        messages.push_back(messagetext(trackno_, units_, kind, ch, a, b));
    }
    void songposition(uint16_t) override { ++counts.system; }
    void songselect(uint8_t) override { ++counts.system; }
    void tunerequest() override { ++counts.system; }
    void clock() override { ++counts.system; }
    void songstart() override { ++counts.system; }
    void songcontinue() override { ++counts.system; }
    void songstop() override { ++counts.system; }
    void activesensing() override { ++counts.system; }
    void sysex(int16_t, const uint8_t*) override { ++counts.sysex; }
    void filesysex(FILE*, int32_t, int32_t) override { ++counts.sysex; }
    void xgon() override { ++counts.sysex; }
    void gmon() override { ++counts.sysex; }
    void gsreset() override { ++counts.sysex; }
    void gsexit() override { ++counts.sysex; }
};

class QuietWriter : public MidiWriter {
  public:
    using MidiWriter::MidiWriter;
    // Warnings are no failure for this target, so they are dropped here; the reader's errors
    // decide.
    void warning(const char*) override {}
};

// Drives the writer and keeps the counts the reader should find.
class Driver {
  public:
    // Keeps references to the input and the writer, so both must outlive the driver. The other
    // stream may be null; the file forms then expect no event.
    Driver(FuzzedDataProvider& in, MidiWriter& w, FILE* other, int32_t otherlength)
        : in_(in), w_(w), other_(other), otherlength_(otherlength) {}

    Counts expected;
    int tracks = 0;
    // In the order of writing, since the target compares them with the reader's by index.
    std::vector<std::string> messages;

    void run() {
        // The track count is left to the writer, which fills it in when it is destroyed.
        w_.writeheader(in_.ConsumeIntegralInRange<int16_t>(0, 2), 0,
                       in_.ConsumeIntegral<int16_t>());
        while (in_.remaining_bytes() > 0) step();
        if (open_ && !eot_) ++expected.endoftrack; // the destructor ends the open track
    }

  private:
    int16_t channel() { return in_.ConsumeIntegralInRange<int16_t>(0, 15); }
    int16_t data7() { return in_.ConsumeIntegralInRange<int16_t>(0, 127); }
    // Draws the length first, then the bytes. Near the end of the input the vector can be shorter
    // than the length drawn, so callers pass on data.size().
    std::vector<uint8_t> bytes(size_t most) {
        return in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, most));
    }
    int16_t metatype() {
        int16_t type = in_.ConsumeIntegral<uint8_t>();
        // Type 0x2F would come back through endoftrack() while Driver had counted a meta event,
        // and the counts would differ.
        return type == 0x2F ? 0x01 : type; // the end of track has operations of its own
    }
    // Reaches two past the length on purpose, so the file forms also meet positions at and beyond
    // the end: with 64 bytes the range is 0 to 66.
    int32_t otherpos() { return in_.ConsumeIntegralInRange<int32_t>(0, otherlength_ + 2); }

    // An event written with a track open is delivered; without one the writer drops it.
    void counted(long& kind) {
        if (open_) ++kind;
    }
    // A channel message as the reader delivers it, with its track and absolute tick.
    void message(int kind, int16_t ch, int16_t a, int16_t b = -1) {
        if (!open_) return;
        ++expected.channel;
        messages.push_back(messagetext(tracks, w_.currenttime(), kind, ch, a, b));
    }

    // Makes one operation and books what the reader should deliver for it. Operations are also
    // chosen while no track is open; the bookkeeping then expects nothing from them.
    void step() {
        switch (in_.ConsumeIntegralInRange<int>(0, 27)) {
        case 0:
            // Beginning a track while one is open also ends the open one, which accounts for one
            // end of track. This must be tested before open_ and eot_ are set for the new track.
            if (open_ && !eot_) ++expected.endoftrack;
            w_.begintrack();
            open_ = true;
            eot_ = false;
            ++tracks;
            break;
        case 1:
            if (open_ && !eot_) ++expected.endoftrack;
            w_.endtrack();
            open_ = false;
            break;
        case 2:
            // The random shift spreads the pauses over all magnitudes: 0xFFFFFFFF shifted by 24 is
            // 255, by 0 the full 32 bits. Without it nearly all pauses would be huge.
            w_.addtime(in_.ConsumeIntegral<uint32_t>() >> in_.ConsumeIntegralInRange<int>(0, 31));
            break;
        case 3:
            w_.droptime();
            break;
        case 4: {
            const int16_t ch = channel(), note = data7(), velocity = data7();
            w_.writenoteon(ch, note, velocity);
            // Note 60 with velocity 0 is therefore expected as kind 0x80 with value 0, through the
            // reader's noteoff().
            message(velocity ? 0x90 : 0x80, ch, note, velocity); // a velocity of 0 is a release
            break;
        }
        case 5: {
            const int16_t ch = channel(), note = data7(), velocity = data7();
            w_.writenoteoff(ch, note, velocity);
            message(0x80, ch, note, velocity);
            break;
        }
        case 6: {
            const int16_t ch = channel(), note = data7(), pressure = data7();
            w_.writekeypressure(ch, note, pressure);
            message(0xA0, ch, note, pressure);
            break;
        }
        case 7: {
            const int16_t ch = channel(), controller = data7(), value = data7();
            w_.writecontrol(ch, controller, value);
            message(0xB0, ch, controller, value);
            break;
        }
        case 8: {
            const int16_t ch = channel(), program = data7();
            w_.writeprogram(ch, program);
            message(0xC0, ch, program);
            break;
        }
        case 9: {
            const int16_t ch = channel(), pressure = data7();
            w_.writechannelpressure(ch, pressure);
            message(0xD0, ch, pressure);
            break;
        }
        case 10: {
            const int16_t ch = channel(), value = in_.ConsumeIntegralInRange<int16_t>(0, 16383);
            w_.writepitchbend(ch, value);
            message(0xE0, ch, value);
            break;
        }
        case 11: {
            const int16_t ch = channel(), semitones = data7();
            w_.writebendrange(ch, semitones);
            // One call makes three controller messages: 101 and 100 with 0 select the bend range,
            // then 6 carries the semitones. All three are expected, in this order and at the same
            // tick.
            message(0xB0, ch, 101, 0);
            message(0xB0, ch, 100, 0);
            message(0xB0, ch, 6, semitones);
            break;
        }
        case 12: {
            // Up to 300 bytes, so that the length field is also tried above 127, where it needs a
            // second byte.
            std::vector<uint8_t> data = bytes(300);
            w_.writemeta(metatype(), static_cast<uint16_t>(data.size()), data.data());
            counted(expected.meta);
            break;
        }
        case 13:
            w_.writefilemeta(metatype(), other_, otherpos(), otherpos());
            // Counted wherever the range lies, even past the end of the stream. Case 21 differs:
            // its sysex needs a start before the end.
            if (other_) counted(expected.meta);
            break;
        case 14:
            // Counted once for both calls below: endtrack() must not add a second end of track
            // after the one written explicitly.
            if (open_ && !eot_) ++expected.endoftrack;
            w_.writeendoftrack();
            eot_ = true;
            w_.endtrack(); // nothing follows an end of track in its track

            open_ = false;
            break;
        case 15:
            writemetaevent();
            break;
        case 16:
            // The shift gives denominators from 1 to 256; a drawn 3 gives 8.
            w_.writetimesig(data7(), static_cast<int16_t>(1 << in_.ConsumeIntegralInRange(0, 8)),
                            data7(), data7());
            counted(expected.meta);
            break;
        case 17:
            w_.writetempo(in_.ConsumeIntegralInRange<int32_t>(0, 0xFFFFFF));
            counted(expected.meta);
            break;
        case 18:
            writesystem();
            break;
        case 19: {
            std::vector<uint8_t> data = bytes(300);
            w_.writesysex(static_cast<int16_t>(data.size()), data.data());
            // An empty block counts as well, since bytes() may return no data.
            counted(expected.sysex);
            break;
        }
        case 20:
            switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                w_.writegmon();
                break;
            case 1:
                w_.writexgon();
                break;
            case 2:
                w_.writegsreset();
                break;
            default:
                w_.writegsexit();
                break;
            }
            // The reader has a handler of its own for each of the four resets, and each of those
            // adds to sysex.
            counted(expected.sysex);
            break;
        case 21: {
            // Kept in a variable because the test below needs the same position that was written;
            // the second number drawn does not matter to the count.
            int32_t pos = otherpos();
            w_.writefilesysex(other_, pos, otherpos());
            if (other_ && pos < otherlength_) counted(expected.sysex);
            break;
        }
        case 22:
            writerawchannel();
            break;
        case 23:
            writerawmeta();
            break;
        case 24: {
            // A raw channel message copied from the other stream, when its bytes are whole.
            const int32_t pos = otherpos();
            const int16_t ch = channel();
            // The order of the tests matters: otherbyte() needs a stream and a position inside it.
            // A byte of 80h or above is no data byte and would not make a whole message, so
            // nothing is written then.
            if (!other_ || pos >= otherlength_ || otherbyte(pos) >= 0x80) break;
            w_.writefileevent(static_cast<int16_t>(0xC0 + ch), other_, pos, 1);
            message(0xC0, ch, static_cast<int16_t>(otherbyte(pos)));
            break;
        }
        case 25:
            // Shared state outside the writer, so a change here can fall in the middle of a track.
            // LLVMFuzzerTestOneInput sets it back to 1 once the writer is gone.
            userunningstatus = in_.ConsumeBool();
            break;
        case 26: {
            const int16_t ch = channel(), value = data7();
            w_.writerpnmsb(ch, value);
            message(0xB0, ch, 101, value);
            break;
        }
        default: {
            const int16_t ch = channel(), value = data7();
            w_.writedataentry(ch, value);
            message(0xB0, ch, 6, value);
            break;
        }
        }
    }

    // Each choice writes one meta event, and only their number is compared. The arguments can
    // therefore be drawn inside the calls, where C++ leaves their order open.
    void writemetaevent() {
        switch (in_.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            w_.writechannelprefix(in_.ConsumeIntegral<uint8_t>());
            break;
        case 1:
            w_.writeport(in_.ConsumeIntegral<uint8_t>());
            break;
        case 2:
            w_.writesequencenumber(in_.ConsumeIntegral<uint16_t>());
            break;
        case 3:
            w_.writesmpteoffset(in_.ConsumeIntegralInRange<int16_t>(0, 3),
                                in_.ConsumeIntegralInRange<int16_t>(0, 23), data7(), data7(),
                                data7(), data7());
            break;
        default:
            // The key may be any value from -128 to 127, and one meta event is still expected for
            // it.
            w_.writekeysig(in_.ConsumeIntegral<int8_t>(),
                           in_.ConsumeIntegralInRange<int16_t>(0, 1));
            break;
        }
        counted(expected.meta);
    }

    // Each of the eight choices accounts for one system event. Song position is the one with a
    // 14-bit argument, up to 16383.
    void writesystem() {
        switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            w_.writesongposition(in_.ConsumeIntegralInRange<uint16_t>(0, 16383));
            break;
        case 1:
            w_.writesongselect(data7());
            break;
        case 2:
            w_.writetunerequest();
            break;
        case 3:
            w_.writeclock();
            break;
        case 4:
            w_.writestart();
            break;
        case 5:
            w_.writecontinue();
            break;
        case 6:
            w_.writestop();
            break;
        default:
            w_.writeactivesensing();
            break;
        }
        counted(expected.system);
    }

    void writerawchannel() {
        // Gives the seven channel kinds from 0x80 to 0xE0; a drawn 4 gives 0xC0.
        const int16_t kind = static_cast<int16_t>(0x80 + 16 * in_.ConsumeIntegralInRange(0, 6));
        const int16_t ch = channel();
        const bool one = kind == 0xC0 || kind == 0xD0;
        // For a kind with one data byte, b takes nothing from the input, and the length of 1 keeps
        // its 0 out of the message.
        const int16_t a = data7(), b = one ? 0 : data7();
        const uint8_t data[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
        w_.writeevent(static_cast<int16_t>(kind + ch), one ? 1 : 2, data);
        if (one)
            message(kind, ch, a);
        else if (kind == 0xE0)
            message(kind, ch, static_cast<int16_t>(a + 128 * b));
        else
            message(kind == 0x90 && b == 0 ? 0x80 : kind, ch, a, b);
    }

    // Builds what follows the FF status by hand: type, length, data. Type 1 with three data bytes
    // gives 01 03 and the three bytes, so the event length passed is 5. With at most 100 data
    // bytes the length field stays one byte long.
    void writerawmeta() {
        std::vector<uint8_t> data = bytes(100);
        std::vector<uint8_t> event = {static_cast<uint8_t>(metatype())};
        uint8_t length[tobrin::VARLENMAXBYTES];
        event.insert(event.end(), length,
                     tobrin::encodevarlen(static_cast<uint32_t>(data.size()), length));
        event.insert(event.end(), data.begin(), data.end());
        w_.writeevent(0xFF, static_cast<int16_t>(event.size()), event.data());
        counted(expected.meta);
    }

    // Peeks at one byte and puts the stream position back, so that looking does not influence the
    // writer's own copying. The stream must not be null.
    int otherbyte(int32_t pos) {
        long before = std::ftell(other_);
        std::fseek(other_, pos, SEEK_SET);
        int c = std::fgetc(other_);
        std::fseek(other_, before, SEEK_SET);
        return c;
    }

    FuzzedDataProvider& in_;
    MidiWriter& w_;
    FILE* other_;
    int32_t otherlength_;
    // Mirrors whether the writer has a track open; all expectations hang on it.
    bool open_ = false;
    // True once the track has its explicit end of track, so that no second one is expected.
    bool eot_ = false;
};

// Set once at start; both files are overwritten for each input.
std::string output, otherpath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Must come first, as scratch() joins its names to the folder made here.
    fuzzsupport::setup();
    output = fuzzsupport::scratch("written.mid");
    otherpath = fuzzsupport::scratch("other.bin");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The other stream that the file forms copy from: up to 64 bytes of the input.
    std::vector<uint8_t> otherbytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 64));
    // Written even when there are no bytes, because truncating removes those of the previous
    // input.
    fuzzsupport::writefile(otherpath, otherbytes.data(), otherbytes.size());
    FILE* other = std::fopen(otherpath.c_str(), "rb");

    Counts expected;
    int tracks = 0;
    std::vector<std::string> messages;
    try {
        // The writer lives only inside the try block. Its destructor completes the file, which has
        // to happen before the reader opens it and before the other stream is closed.
        QuietWriter writer(output.c_str());
        Driver driver(in, writer, other, static_cast<int32_t>(otherbytes.size()));
        driver.run();
        // Copied out because the driver ends with the block as well.
        expected = driver.expected;
        tracks = driver.tracks;
        messages = driver.messages;
    } catch (const fuzzsupport::CheckFailure& failure) {
        // With an empty list this does not return, so the code below runs only if no check failed.
        fuzzsupport::expectcheck(failure, {}); // every argument is inside its contract
    }
    userunningstatus = 1;
    if (other) std::fclose(other);

    CountingReader reader(output.c_str(), nullptr, MidiFile::READWINDOW);
    if (reader.readfile() != 1 || !reader.firsterror.empty())
        fuzzsupport::finding("the written file does not read back: " + reader.firsterror);
    // Checked even after a long pause, which costs events but no tracks.
    if (reader.tracks != tracks)
        fuzzsupport::finding("tracks begun " + std::to_string(tracks) + ", read " +
                             std::to_string(reader.tracks));
    if (reader.paused) return 0; // the reader skips the rest of a track after a long pause
    if (!(reader.counts == expected))
        fuzzsupport::finding("written " + expected.text() + "; read back " + reader.counts.text());
    // Equal counts say nothing about values, tracks, ticks or order, so the channel messages are
    // also compared one by one.
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i] != reader.messages[i])
            fuzzsupport::finding("channel message " + std::to_string(i) + " written as \"" +
                                 messages[i] + "\" reads back as \"" + reader.messages[i] + "\"");
    return 0;
}
