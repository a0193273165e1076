// The layer in namespace tobrin (MIDI/tobrin/): a file read from bytes, a path or a stream into
// typed events at absolute ticks; damage returned as a value with its kind and offset, under
// both policies; the streaming iterator; writing into memory and to a path, byte for byte as
// midicopy writes, and refusals that neither end the program nor leave a file.
#include "smfbytes.h"
#include "testutil.h"

#include <tobrin.h>

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::TempDir;

namespace {

std::span<const std::byte> spanof(const Bytes& bytes) {
    return std::as_bytes(std::span<const uint8_t>(bytes));
}

Bytes plain(const std::vector<std::byte>& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    return Bytes(p, p + bytes.size());
}

// One event as a line: tick, status, and its data bytes (in place or in the track).
std::string shown(const tobrin::Track& track, const tobrin::Event& e) {
    char head[32];
    std::snprintf(head, sizeof head, "%u %02X", e.tick, e.status);
    std::string line = head;
    if (e.kind() == tobrin::Kind::meta) line += " type " + std::to_string(e.type);
    if (e.kind() == tobrin::Kind::meta || e.kind() == tobrin::Kind::sysex) {
        line += " [" + testutil::hexstring(Bytes(track.bytes(e).begin(), track.bytes(e).end())) + "]";
    } else {
        line += " " + std::to_string(e.data1) + " " + std::to_string(e.data2);
    }
    return line;
}

std::vector<std::string> lines(const tobrin::File& file) {
    std::vector<std::string> all;
    for (size_t t = 0; t < file.tracks.size(); ++t)
        for (const tobrin::Event& e : file.tracks[t].events)
            all.push_back("track " + std::to_string(t) + ": " + shown(file.tracks[t], e));
    return all;
}

// Running status resolved, a note-on of velocity 0 kept as the file has it, absolute ticks
// summed over the deltas, meta and system exclusive data in the track.
TEST(Layer, ReadsTypedEventsAtAbsoluteTicks) {
    const Bytes smf = testutil::smf(1, 96, {
        "00 FF 03 04 4C 65 61 64"  // at 0 the track name "Lead"
        "  00 90 3C 40"             // at 0 note-on 60
        "  60 3C 00"                // at 96 running status: note-on 60 velocity 0
        "  81 00 C1 05"             // at 224 program 5 on channel 2
        "  00 F0 03 7E 09 F7"       // at 224 system exclusive
        "  10 E0 00 40"             // at 240 pitch bend, centre
        "  00 FF 2F 00",
    });
    auto file = tobrin::read(spanof(smf));
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->format, 1);
    EXPECT_EQ(file->division, 96);
    EXPECT_FALSE(file->damage);
    EXPECT_EQ(lines(*file), (std::vector<std::string>{
                                "track 0: 0 FF type 3 [4C 65 61 64]",
                                "track 0: 0 90 60 64",
                                "track 0: 96 90 60 0",
                                "track 0: 224 C1 5 0",
                                "track 0: 224 F0 [7E 09 F7]",
                                "track 0: 240 E0 0 64",
                                "track 0: 240 FF type 47 []",
                            }));
    const tobrin::Track& t = file->tracks[0];
    EXPECT_TRUE(t.events[1].isnoteon());
    EXPECT_TRUE(t.events[2].isnoteoff());
    EXPECT_EQ(t.events[3].kind(), tobrin::Kind::program);
    EXPECT_EQ(t.events[3].channel(), tobrin::Channel::numbered(2));
    EXPECT_EQ(t.events[5].bend(), 8192);
}

// Each kind of damage the reader finds, with the offset where it stood: strict gives the error
// alone; salvage the events before the damage, and the damage in the file.
TEST(Layer, DamageIsAValueWithItsKindAndOffset) {
    struct Case {
        const char* what;
        Bytes smf;
        tobrin::Damage damage;
        int64_t offset;
        size_t kept; // events salvaged
    };
    const Case cases[] = {
        {"a note cut by the end of the data",
         testutil::concat(testutil::mthd(0, 1, 96), testutil::hex("4D 54 72 6B 00 00 00 06"
                                                                   " 00 90 3C 40 00 90")),
         tobrin::Damage::truncated, 28, 1},
        {"a data byte with no status in force", testutil::smf(0, 96, {"00 3C 40 00 FF 2F 00"}),
         tobrin::Damage::norunningstatus, 23, 0},
        {"a status no event begins with",
         testutil::smf(0, 96, {"00 90 3C 40  00 F4  00 FF 2F 00"}), tobrin::Damage::undefinedstatus,
         27, 1},
        {"a system exclusive message without its F7",
         testutil::smf(0, 96, {"00 90 3C 40  00 F0 02 7E 09"}), tobrin::Damage::unterminatedsysex,
         27, 1},
        {"a second track that is not there: the data ends where it should begin",
         testutil::concat(testutil::mthd(1, 2, 96), testutil::mtrk(testutil::hex("00 FF 2F 00"))),
         tobrin::Damage::truncated, 26, 1},
        {"a chunk of another kind where the second track should be",
         testutil::concat(testutil::concat(testutil::mthd(1, 2, 96),
                                           testutil::mtrk(testutil::hex("00 FF 2F 00"))),
                          testutil::hex("4D 54 68 64 00 00 00 00")),
         tobrin::Damage::missingtrack, 30, 1},
        {"no header", testutil::hex("4D 54 72 6B 00 00 00 00"), tobrin::Damage::header, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto strict = tobrin::read(spanof(c.smf));
        ASSERT_FALSE(strict);
        EXPECT_EQ(strict.error().damage, c.damage) << strict.error().message();
        EXPECT_EQ(strict.error().offset, c.offset) << strict.error().message();
        auto salvaged = tobrin::read(spanof(c.smf), tobrin::Policy::salvage);
        if (c.damage == tobrin::Damage::header) {
            EXPECT_FALSE(salvaged); // nothing to salvage without a header
            continue;
        }
        ASSERT_TRUE(salvaged);
        ASSERT_TRUE(salvaged->damage);
        EXPECT_EQ(salvaged->damage->damage, c.damage);
        EXPECT_EQ(salvaged->damage->offset, c.offset);
        size_t kept = 0;
        for (const tobrin::Track& t : salvaged->tracks) kept += t.events.size();
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(Layer, AFileThatCannotBeOpenedIsAnError) {
    auto file = tobrin::read("/nonexistent/song.mid");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().damage, tobrin::Damage::unreadable);
    EXPECT_EQ(file.error().message(), "No such file or directory");
}

// The same file read from its path, from its bytes and from a stream; written back into
// memory it holds the bytes midicopy writes (the same writer, its running status and
// framing), and saved to a path the same bytes again. Every real file of the corpus.
TEST(Layer, ReadsEveryWayAndWritesAsMidicopyWrites) {
    TempDir dir;
    size_t compared = 0;
    for (const std::string& path : testutil::corpusfiles("real")) {
        SCOPED_TRACE(path);
        const Bytes original = testutil::readfile(path);
        auto bypath = tobrin::read(path);
        if (!bypath) continue; // midicopy refuses it too (the reader's damage)
        auto bybytes = tobrin::read(spanof(original));
        std::ifstream stream(path, std::ios::binary);
        auto bystream = tobrin::read(stream);
        ASSERT_TRUE(bybytes);
        ASSERT_TRUE(bystream);
        EXPECT_EQ(lines(*bybytes), lines(*bypath));
        EXPECT_EQ(lines(*bystream), lines(*bypath));

        const std::string copied = dir.file("copied.mid");
        testutil::RunResult r = testutil::run({"midicopy", path, copied});
        ASSERT_EQ(r.status, 0) << r.err;
        auto written = tobrin::bytes(*bypath);
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(plain(*written), testutil::readfile(copied));
        const std::string saved = dir.file("saved.mid");
        ASSERT_TRUE(tobrin::save(*bypath, saved));
        EXPECT_EQ(testutil::readfile(saved), testutil::readfile(copied));
        ++compared;
    }
    EXPECT_GT(compared, 150u);
}

} // namespace

namespace {

// An event the writer would stop the program for (a channel outside 0 to 15, the check of
// writenoteon) is refused as a value: nothing is written to the path, and a file there stays.
TEST(Layer, AnEventThatCannotBeWrittenIsRefusedAndLeavesNoFile) {
    TempDir dir;
    const std::string existing = dir.file("existing.mid");
    testutil::writefile(existing, testutil::hex("01 02 03"));
    const std::string fresh = dir.file("fresh.mid");
    tobrin::File file;
    file.tracks.resize(1);
    file.tracks[0].add(tobrin::Event::noteon(0, tobrin::Channel::numbered(1), 60, 100));
    file.tracks[0].add(tobrin::Event::noteon(0, tobrin::Channel::numbered(17), 60, 100));
    for (const std::string& path : {existing, fresh}) {
        tobrin::Result<void> saved = tobrin::save(file, path);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().damage, tobrin::Damage::invalid);
    }
    EXPECT_EQ(testutil::readfile(existing), testutil::hex("01 02 03"));
    EXPECT_FALSE(testutil::exists(fresh));
    EXPECT_EQ(testutil::listentries(dir.path()), std::vector<std::string>{"existing.mid"});
    auto inmemory = tobrin::bytes(file);
    ASSERT_FALSE(inmemory);
    EXPECT_EQ(inmemory.error().damage, tobrin::Damage::invalid);
}

// Streamed events must come in tick order: one that goes back is refused. save() and bytes()
// sort a track that an edit left out of order, keeping the order of events at one tick.
TEST(Layer, EventsAreWrittenInTickOrder) {
    tobrin::Output out = tobrin::Output::memory();
    out.header(0, 96);
    out.begintrack();
    out.add(tobrin::Event::noteon(96, tobrin::Channel::numbered(1), 60, 100));
    out.add(tobrin::Event::noteoff(0, tobrin::Channel::numbered(1), 60));
    tobrin::Result<void> done = out.finish();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "an event at tick 0 after one at tick 96");

    tobrin::File file;
    file.format = 0;
    file.tracks.resize(1);
    const tobrin::Channel one = tobrin::Channel::numbered(1);
    file.tracks[0].add(tobrin::Event::noteoff(192, one, 60));
    file.tracks[0].add(tobrin::Event::noteon(0, one, 60, 100));
    file.tracks[0].add(tobrin::Event::programchange(0, tobrin::Channel::numbered(2), 5));
    auto written = tobrin::bytes(file);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(testutil::hexstring(plain(*written)),
              testutil::hexstring(testutil::smf(0, 96, {"00 90 3C 64"    // at 0 note-on
                                                        "  00 C1 05"      // at 0 program
                                                        "  81 40 80 3C 00" // at 192 release
                                                        "  00 FF 2F 00"})));
}

// A file streamed into memory with the writer's running status: a release after a note-on is
// a note-on of velocity 0 whose status runs on; the track's end of track at its last tick.
TEST(Layer, StreamsAFileIntoMemory) {
    tobrin::Output out = tobrin::Output::memory();
    out.header(0, 96);
    out.begintrack();
    const tobrin::Channel one = tobrin::Channel::numbered(1);
    out.add(tobrin::Event::noteon(0, one, 60, 100));
    out.add(tobrin::Event::noteoff(96, one, 60));
    tobrin::Event end;
    end.tick = 200;
    end.status = 0xFF;
    end.type = 0x2F;
    out.add(end);
    ASSERT_TRUE(out.finish());
    EXPECT_EQ(testutil::hexstring(plain(out.take())),
              testutil::hexstring(testutil::smf(0, 96, {"00 90 3C 64  60 3C 00  68 FF 2F 00"})));
}

// The streaming iterator gives the decoder's events as they stand in the file: a system
// exclusive message longer than the reader's window stays in the stream and is fetched, and a
// file of 65535 empty tracks is walked in order without seeking from the start for each.
TEST(Layer, StreamsEventsAndFetchesDataLargerThanTheWindow) {
    std::string sysex = "00 F0 82 00"; // 256 bytes: 255 data bytes and F7
    for (int i = 0; i < 255; ++i) sysex += " 11";
    sysex += " F7";
    std::string body = sysex;
    for (int i = 0; i < 20000; ++i) body += " 00 90 3C 40"; // larger than a file read whole
    body += " 00 FF 2F 00";
    const Bytes smf = testutil::smf(0, 96, {body});
    auto in = tobrin::Input::open(spanof(smf));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->header().ntracks, 1);
    size_t events = 0;
    std::vector<uint8_t> data;
    tobrin::TrackRange track = in->track(1);
    for (const tobrin::TrackEvent& e : track) {
        if (events++ == 0) {
            EXPECT_EQ(e.status, 0xF0);
            EXPECT_EQ(e.length, 256u);
            ASSERT_TRUE(in->fetch(e, data));
        }
    }
    EXPECT_TRUE(track.complete());
    EXPECT_EQ(events, 20002u);
    ASSERT_EQ(data.size(), 256u);
    EXPECT_EQ(data.front(), 0x11);
    EXPECT_EQ(data.back(), 0xF7);

    auto many = tobrin::read(testutil::corpusfile("real/gh-shky-empty-65535-tracks.mid"));
    ASSERT_TRUE(many) << many.error().message();
    EXPECT_EQ(many->tracks.size(), 65535u);
}

// The header counts tracks in 16 bits: a file of 65536 is refused, not written with a count
// of 0 (as it was before the refusal).
TEST(Layer, AFileOfMoreTracksThanTheHeaderCountsIsRefused) {
    auto many = tobrin::read(testutil::corpusfile("real/gh-shky-empty-65535-tracks.mid"));
    ASSERT_TRUE(many) << many.error().message();
    ASSERT_TRUE(tobrin::bytes(*many));
    many->tracks.emplace_back();
    auto written = tobrin::bytes(*many);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "more than 65535 tracks");
}

// Writers are values: several in a vector, each moved as the vector grows, write their own
// files (a std::vector<MidiWriter> does not compile).
TEST(Layer, OutputsLiveInAVector) {
    std::vector<tobrin::Output> outs;
    for (int i = 0; i < 3; ++i) {
        outs.push_back(tobrin::Output::memory());
        outs.back().header(0, 96);
        outs.back().begintrack();
    }
    for (size_t i = 0; i < outs.size(); ++i) {
        outs[i].add(tobrin::Event::noteon(0, tobrin::Channel::indexed(static_cast<int>(i)), 60, 1));
        ASSERT_TRUE(outs[i].finish());
        const std::vector<std::byte> bytes = outs[i].take();
        auto file = tobrin::read(bytes);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->tracks.at(0).events.at(0).channel().index(), static_cast<int>(i));
    }
}

TEST(Layer, ChannelsAreNamedInTheirCount) {
    EXPECT_EQ(tobrin::Channel::numbered(10), tobrin::Channel::indexed(9));
    EXPECT_EQ(tobrin::drums.index(), 9);
    EXPECT_EQ(tobrin::Channel::numbered(16).index(), 15);
    EXPECT_TRUE(tobrin::Channel::indexed(0).valid());
    for (int wrong : {0, 17, -1})
        EXPECT_FALSE(tobrin::Channel::numbered(wrong).valid()) << wrong;
    EXPECT_FALSE(tobrin::Channel::indexed(16).valid());
}

// Song time on the tempo map of every track; a format 2 track on its own; the notes paired
// as midiroll pairs them, with their channels; the tracks merged as mido merges them.
TEST(Layer, TimesPairsAndMerges) {
    const Bytes smf = testutil::smf(1, 96, {
        "00 FF 51 03 07 A1 20  60 FF 51 03 03 D0 90  00 FF 2F 00", // 500000, at 96 250000
        "60 99 24 40  60 89 24 00  00 90 3C 40  00 FF 2F 00",      // drums at 96, note at 192
    });
    auto file = tobrin::read(spanof(smf));
    ASSERT_TRUE(file);
    const tobrin::TempoMap song = tobrin::tempomap(*file);
    EXPECT_DOUBLE_EQ(song.seconds(96), 0.5);
    EXPECT_DOUBLE_EQ(song.seconds(192), 0.75);
    EXPECT_DOUBLE_EQ(tobrin::tempomap(*file, 1).seconds(192), 1.0); // no tempo of its own

    const std::vector<tobrin::Note> notes = tobrin::notes(*file, 1);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].channel, tobrin::drums);
    EXPECT_EQ(notes[0].start, 96u);
    EXPECT_EQ(notes[0].end, 192u);
    EXPECT_FALSE(notes[0].open);
    EXPECT_EQ(notes[1].key, 60);
    EXPECT_TRUE(notes[1].open); // still sounding at the end: ends at the file's last tick
    EXPECT_EQ(notes[1].end, 192u);

    std::vector<std::string> order;
    for (auto [e, track] : tobrin::merged(*file))
        order.push_back(std::to_string(e->tick) + "/" + std::to_string(track));
    EXPECT_EQ(order, (std::vector<std::string>{"0/0", "96/0", "96/0", "96/1", "192/1", "192/1",
                                               "192/1"}));
}

} // namespace
