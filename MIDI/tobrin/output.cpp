// tobrin::Output: MidiWriter into memory or through the tools' output file, with every refusal
// returned as a value.
#include "output.h"

#include "memorystream.h"
#include "midibytes.h"
#include "midivarlen.h"
#include "midiwriter.h"
#include "outputfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tobrin::detail {

// Where the writer's stream goes, made before the writer that writes into it.
struct Targets {
    std::vector<std::byte> memory;
    std::unique_ptr<OutputFile> file; // a path's: the temporary file until commit
    std::FILE* memorystream = nullptr;
};

class LayerWriter final : private Targets, public MidiWriter {
  public:
    // Into memory.
    LayerWriter() : Targets(), MidiWriter(nullptr, memorystream = memorywriter(memory)) {}
    // Into the output file's stream, which the writer takes over.
    LayerWriter(const std::string& path, std::unique_ptr<OutputFile> out, std::FILE* stream)
        : Targets{{}, std::move(out), nullptr}, MidiWriter(path.c_str(), stream) {
        takestream();
    }
    ~LayerWriter() override {
        close();
        if (memorystream) std::fclose(memorystream);
    }

    // A failed write's report is the first failure; the writer's warnings (a large pause) are
    // no failure and are not printed.
    void error(const char* text) override {
        if (failure.empty()) failure = text;
    }
    void warning(const char*) override {}
    void largepause(uint32_t) override {}

    bool intrack() const { return trackopen(); }
    // A system exclusive message (F0, or F7 for an escape) or a meta event of `type`: the
    // status, the type, the length as a quantity and the data, in pieces the writer takes.
    void writelong(uint8_t status, int16_t type, std::span<const uint8_t> data) {
        if (!beginevent()) return;
        writestatus(status);
        if (type >= 0) writebyte(type);
        writevarlen(static_cast<uint32_t>(data.size()));
        for (size_t at = 0; at < data.size();) {
            const auto n = static_cast<uint16_t>(std::min<size_t>(data.size() - at, 0xFFFF));
            writebytes(n, data.data() + at);
            at += n;
        }
    }
    void writesystem(uint8_t status, uint8_t first, uint8_t second) {
        if (!beginevent()) return;
        writestatus(status);
        const uint8_t bytes[] = {first, second};
        writebytes(systemdatabytes(status), bytes);
    }

    std::vector<std::byte>& bytes() { return memory; }
    OutputFile* file() { return Targets::file.get(); }

    std::string failure;
    uint32_t last = 0; // the tick of the track's last event
};

} // namespace tobrin::detail

namespace tobrin {

Output::Output() = default;
Output::Output(Output&&) noexcept = default;
Output& Output::operator=(Output&&) noexcept = default;
Output::~Output() = default;

Output Output::memory() {
    Output out;
    out.writer_ = std::make_unique<detail::LayerWriter>();
    if (!out.writer_->isopen())
        out.refuse(Damage::writefailed, std::strerror(errno));
    return out;
}

Result<Output> Output::create(const std::string& path) {
    auto file = std::make_unique<OutputFile>(path);
    if (!file->open()) return Error{Damage::writefailed, 0, file->failure()};
    std::FILE* stream = file->newstream();
    if (!stream) return Error{Damage::writefailed, 0, std::strerror(errno)};
    Output out;
    out.writer_ = std::make_unique<detail::LayerWriter>(path, std::move(file), stream);
    return out;
}

void Output::refuse(Damage damage, std::string text) {
    if (!error_) error_ = Error{damage, 0, std::move(text)};
}

void Output::header(uint16_t format, int16_t division) {
    if (!error_) writer_->writeheader(static_cast<int16_t>(format), 0, division);
}

void Output::begintrack() {
    if (error_) return;
    // The header counts the tracks in 16 bits: a 65536th would make the count 0.
    if (static_cast<uint16_t>(writer_->trackcount()) == 0xFFFF)
        return refuse(Damage::invalid, "more than 65535 tracks");
    writer_->begintrack();
    writer_->last = 0;
}

void Output::endtrack() {
    if (!error_ && writer_->intrack()) writer_->endtrack();
}

void Output::add(const Event& e, std::span<const uint8_t> data) {
    if (error_) return;
    detail::LayerWriter& w = *writer_;
    if (!w.intrack()) return refuse(Damage::invalid, "an event outside a track");
    if (e.status < 0x80)
        return refuse(Damage::invalid, "an event without a status byte (a channel outside 1 to 16)");
    if (e.tick < w.last)
        return refuse(Damage::invalid, "an event at tick " + std::to_string(e.tick) +
                                           " after one at tick " + std::to_string(w.last));
    if (data.size() > VARLENLARGEST)
        return refuse(Damage::invalid, "data longer than a length field holds");
    w.addtime(e.tick - w.last);
    w.last = e.tick;
    const int16_t c = static_cast<int16_t>(e.channel().index());
    switch (e.kind()) {
    case Kind::noteoff: return w.writenoteoff(c, e.data1, e.data2);
    case Kind::noteon: // a release, as the reader delivers it: the writer's release
        if (e.data2 == 0) return w.writenoteoff(c, e.data1, 0);
        return w.writenoteon(c, e.data1, e.data2);
    case Kind::keypressure: return w.writekeypressure(c, e.data1, e.data2);
    case Kind::control: return w.writecontrol(c, e.data1, e.data2);
    case Kind::program: return w.writeprogram(c, e.data1);
    case Kind::channelpressure: return w.writechannelpressure(c, e.data1);
    case Kind::pitchbend: return w.writepitchbend(c, static_cast<int16_t>(e.bend()));
    case Kind::sysex: return w.writelong(e.status, -1, data);
    case Kind::system: return w.writesystem(e.status, e.data1, e.data2);
    case Kind::meta:
        // endtrack writes the one end of track, after the ticks added up to here.
        if (e.type != METAENDOFTRACK) w.writelong(META, e.type, data);
        return;
    }
}

Result<void> Output::finish() {
    if (error_) return *error_; // a path's temporary file goes with the writer
    detail::LayerWriter& w = *writer_;
    if (!w.finish())
        return Error{Damage::writefailed, 0,
                     w.failure.empty() ? std::string("write error") : w.failure};
    if (OutputFile* file = w.file(); file && !file->commit())
        return Error{Damage::writefailed, 0, file->failure()};
    return {};
}

std::vector<std::byte> Output::take() {
    if (error_) return {};
    return std::move(writer_->bytes());
}

} // namespace tobrin
