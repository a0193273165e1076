// The copiers' channel handlers, which take the writer's inline steps, against the writer's
// public operations: the same copy of every file of the corpus, with and without a channel map,
// and the same stop on a channel that the map makes no channel.
#include "midibytes.h"
#include "smfbytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using testutil::Bytes;
using testutil::hexstring;

namespace {

// A copier whose channel handlers call the writer's public operation of the same name, through
// the channel map.
template <class Copier> class ThroughOperations : public Copier {
  public:
    using Copier::Copier;

    void program(int16_t channel, int16_t program) override {
        int16_t out;
        if (MidiWriter* w = target(channel, out)) w->writeprogram(out, program);
    }
    void control(int16_t channel, int16_t controller, int16_t value) override {
        int16_t out;
        if (MidiWriter* w = target(channel, out)) w->writecontrol(out, controller, value);
    }
#define THROUGH_CONTROLLER(name, number)                                                           \
    void name(int16_t channel, int16_t value) override {                                           \
        int16_t out;                                                                               \
        if (MidiWriter* w = target(channel, out)) w->write##name(out, value);                      \
    }
    TOBRIN_CONTROLLERS(THROUGH_CONTROLLER)
#undef THROUGH_CONTROLLER
    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        int16_t out;
        if (MidiWriter* w = target(channel, out)) w->writenoteon(out, note, velocity);
    }
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override {
        int16_t out;
        if (MidiWriter* w = target(channel, out)) w->writenoteoff(out, note, velocity);
    }
    void pitchbend(int16_t channel, uint16_t value) override {
        int16_t out;
        if (MidiWriter* w = target(channel, out))
            w->writepitchbend(out, static_cast<int16_t>(value));
    }
    void keypressure(int16_t channel, int16_t note, int16_t pressure) override {
        int16_t out;
        if (MidiWriter* w = target(channel, out)) w->writekeypressure(out, note, pressure);
    }
    void channelpressure(int16_t channel, int16_t pressure) override {
        int16_t out;
        if (MidiWriter* w = target(channel, out)) w->writechannelpressure(out, pressure);
    }

  private:
    MidiWriter* target(int16_t channel, int16_t& out) const {
        out = this->mappedchannel(channel);
        return out != Copier::DROPCHANNEL ? this->writer_ : nullptr;
    }
};

struct Copy {
    int read = -1;
    Bytes out;
    std::string err;
};

// Copies `input` through a Copier into out.mid of `dir`, with the channel map set by `setup`;
// what readfile returned.
template <class Copier, class Setup>
int copyinto(const testutil::TempDir& dir, const std::string& input, const Setup& setup) {
    Copier copier(input.c_str(), nullptr, MidiFile::READWHOLE);
    MidiWriter writer(dir.file("out.mid").c_str());
    copier.setwriter(&writer);
    setup(copier);
    const int read = copier.readfile();
    copier.clearwriter();
    return read;
}

template <class Copier, class Setup> Copy copywith(const std::string& input, const Setup& setup) {
    testutil::TempDir dir;
    Copy result;
    testing::internal::CaptureStderr();
    result.read = copyinto<Copier>(dir, input, setup);
    result.err = testing::internal::GetCapturedStderr();
    result.out = testutil::readfile(dir.file("out.mid"));
    return result;
}

// The identity, and a map that moves some channels onto others and drops two.
template <class Reader> std::vector<std::function<void(tobrin::CopyingReader<Reader>&)>> maps() {
    return {[](tobrin::CopyingReader<Reader>&) {},
            [](tobrin::CopyingReader<Reader>& copier) {
                copier.mapchannel(0, 9);
                copier.mapchannel(1, 0);
                copier.mapchannel(9, 15);
                copier.dropchannel(2);
                copier.dropchannel(15);
            }};
}

std::vector<std::string> corpus() {
    std::vector<std::string> files;
    for (const char* folder : {"real", "malformed", "derived"})
        for (const std::string& name : testutil::corpusfiles(folder)) files.push_back(name);
    return files;
}

void expectsame(const Copy& steps, const Copy& operations) {
    EXPECT_EQ(steps.read, operations.read);
    EXPECT_EQ(hexstring(steps.out), hexstring(operations.out));
    EXPECT_EQ(steps.err, operations.err);
}

TEST(CopierFastPath, TheCopierWritesWhatTheWritersOperationsWrite) {
    size_t written = 0;
    for (const std::string& file : corpus()) {
        for (const auto& map : maps<MidiReader>()) {
            SCOPED_TRACE(file);
            const Copy steps = copywith<MidiCopier>(file, map);
            expectsame(steps, copywith<ThroughOperations<MidiCopier>>(file, map));
            written += steps.out.size();
        }
    }
    EXPECT_GT(written, 1000000u);
}

TEST(CopierFastPath, TheMergeCopierWritesWhatTheWritersOperationsWrite) {
    size_t written = 0;
    for (const std::string& file : corpus()) {
        for (const auto& map : maps<MidiMerger>()) {
            SCOPED_TRACE(file);
            const Copy steps = copywith<MidiMergeCopier>(file, map);
            expectsame(steps, copywith<ThroughOperations<MidiMergeCopier>>(file, map));
            written += steps.out.size();
        }
    }
    EXPECT_GT(written, 1000000u);
}

// A map entry that is no channel (the map is a public member) stops the run at the writer's
// check, as the writer's operation does; an entry of -1 drops the channel, as dropchannel does.
TEST(CopierFastPathDeathTest, AMappedChannelOutsideSixteenStopsTheRunAsTheWriterWould) {
    testutil::TempDir dir;
    const std::string input = dir.file("in.mid");
    testutil::writefile(input, testutil::smf(0, 96, {"00 93 3C 40 10 83 3C 40 00 FF 2F 00"}));
    const auto broken = [](auto& copier) { copier.channelmap_[3] = 16; };
    const char* const refused = "Assertion failed: channel >= 0 && channel < 16";
    EXPECT_EXIT(copyinto<MidiCopier>(dir, input, broken), testing::ExitedWithCode(3), refused);
    EXPECT_EXIT(copyinto<ThroughOperations<MidiCopier>>(dir, input, broken),
                testing::ExitedWithCode(3), refused);
    EXPECT_EXIT(copyinto<MidiMergeCopier>(dir, input, broken), testing::ExitedWithCode(3), refused);
    const auto dropped = [](auto& copier) { copier.channelmap_[3] = -1; };
    const Copy steps = copywith<MidiCopier>(input, dropped);
    expectsame(steps, copywith<ThroughOperations<MidiCopier>>(input, dropped));
    EXPECT_EQ(hexstring(steps.out), hexstring(testutil::smf(0, 96, {"10 FF 2F 00"})));
}

} // namespace
