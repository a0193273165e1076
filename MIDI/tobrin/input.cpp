// tobrin::Input: the reader over a path or over bytes, its header read at open.
#include "input.h"

#include "layerreader.h"
#include "memorystream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tobrin {

void detail::CloseStream::operator()(std::FILE* stream) const {
    std::fclose(stream);
}

Input::Input(Input&&) noexcept = default;
Input& Input::operator=(Input&&) noexcept = default;
Input::~Input() {
    reader_.reset(); // before the stream it reads
}

Result<Input> Input::open(const std::string& path) {
    Input in;
    in.reader_ = std::make_unique<detail::LayerReader>(path.c_str(), nullptr);
    if (!in.reader_->isopen()) return Error{Damage::unreadable, 0, std::strerror(errno)};
    return opened(std::move(in));
}

Result<Input> Input::open(std::span<const std::byte> bytes) {
    Input in;
    in.stream_.reset(detail::memoryreader(bytes));
    if (!in.stream_) return Error{Damage::unreadable, 0, std::strerror(errno)};
    in.reader_ = std::make_unique<detail::LayerReader>(nullptr, in.stream_.get());
    return opened(std::move(in));
}

Result<Input> Input::opened(Input in) {
    detail::LayerReader& r = *in.reader_;
    if (!r.readheader()) {
        if (r.damage) return *r.damage;
        return Error{Damage::header, r.position_, "no header"};
    }
    in.header_.format = static_cast<uint16_t>(r.format_);
    in.header_.ntracks = static_cast<uint16_t>(r.ntracks_);
    in.header_.division = r.unitsperbeat_;
    return in;
}

TrackRange Input::track(uint16_t track) {
    if (track != 0 && track == following_) return TrackRange(*this, *reader_, track, followingat_);
    return TrackRange(*this, *reader_, track);
}

TrackRange::TrackRange(Input& in, MidiReader& reader, uint16_t track)
    : in_(in), track_(track), events_(reader, static_cast<int16_t>(track)) {
    if (events_.end() >= 0) start_ = reader.position_;
    length_ = reader.midilength();
}

TrackRange::TrackRange(Input& in, MidiReader& reader, uint16_t track, int32_t chunk)
    : in_(in), track_(track), events_(reader, static_cast<int16_t>(track), chunk) {
    if (events_.end() >= 0) start_ = reader.position_;
    length_ = reader.midilength();
}

uint32_t TrackRange::bytes() const {
    // A length field may promise more than the stream holds: the walk ends with the data.
    const int32_t end = std::min(events_.end(), length_);
    return start_ < 0 || end < start_ ? 0 : static_cast<uint32_t>(end - start_);
}

TrackRange::~TrackRange() {
    if (!events_.complete()) return;
    in_.following_ = static_cast<uint16_t>(track_ + 1u); // 0 after track 65535: none follows
    in_.followingat_ = events_.end();
}

const std::optional<Error>& Input::damage() const {
    return reader_->damage;
}

bool Input::fetch(const TrackEvent& event, std::vector<uint8_t>& out) {
    if (event.data) {
        out.insert(out.end(), event.data, event.data + event.length);
        return true;
    }
    // Data larger than the window, read from the stream by position: the reader reads its
    // windows by position too, so the stream's own position is nobody's.
    const size_t from = out.size();
    out.resize(from + event.length);
    std::FILE* stream = reader_->isopen();
    if (std::fseek(stream, event.at, SEEK_SET) == 0 &&
        std::fread(out.data() + from, 1, event.length, stream) == event.length)
        return true;
    out.resize(from);
    if (!reader_->damage)
        reader_->damage = Error{Damage::unreadable, event.at, std::strerror(errno)};
    return false;
}

} // namespace tobrin
