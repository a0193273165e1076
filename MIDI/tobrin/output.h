/// @file
/// tobrin::Output: a Standard MIDI File written event by event, into memory or to a path that
/// shows the file only complete.
///
///     tobrin::Output out = tobrin::Output::memory();
///     out.header(0, 96);
///     out.begintrack();
///     out.add(tobrin::Event::noteon(0, tobrin::Channel::numbered(1), 60, 100));
///     out.add(tobrin::Event::noteoff(96, tobrin::Channel::numbered(1), 60));
///     if (auto done = out.finish(); !done) ...    // done.error()
///     std::vector<std::byte> smf = out.take();
#ifndef TOBRIN_LAYER_OUTPUT_H
#define TOBRIN_LAYER_OUTPUT_H

#include "event.h"
#include "result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tobrin {

namespace detail {
class LayerWriter;
} // namespace detail

/// Writes through MidiWriter, with its running status (note statuses run on while
/// userunningstatus is on; a note-on of velocity 0 is a release, written as writenoteoff
/// writes one, so a note-on status runs on over it) and framing (chunk lengths patched, the header's track count the
/// tracks begun, one end of track per track). Move-only. Nothing is checked by ending the
/// program: an event that cannot be written (a channel that is not valid(), a tick before the
/// track's last one) is refused, the rest is not written and finish() gives the Error; a file
/// at a path is then not created, an existing one stays as it was.
class Output {
  public:
    /// Into memory: take() gives the bytes after finish().
    static Output memory();
    /// To a path, through a temporary file beside it that finish() moves into place (with the
    /// signals as save() says, until the Output ends).
    static Result<Output> create(const std::string& path);
    /// Moves the writer into the new owner.
    Output(Output&&) noexcept;
    /// Moves the writer into the new owner.
    Output& operator=(Output&&) noexcept;
    ~Output(); // a path not finished is left as it was

    /// The header chunk: format 0, 1 or 2 and the division; once, first.
    void header(uint16_t format, int16_t division);
    /// Starts a track chunk, ending the open one; a 65536th is refused (Damage::invalid), as the
    /// header cannot count it.
    void begintrack();
    /// Appends an event at its absolute tick (not before the track's last one); `data` is a
    /// system exclusive message's bytes after its status, or a meta event's data. An end of
    /// track is not written but moves the track's end to its tick.
    void add(const Event& event, std::span<const uint8_t> data = {});
    /// Ends the open track: its end of track at its last tick.
    void endtrack();
    /// Completes the file: the header's track count, the open track ended; to a path, the file
    /// moved into place. The first Error met, if any, else success.
    Result<void> finish();
    /// Memory: the bytes written (after finish()).
    std::vector<std::byte> take();

  private:
    Output();
    void refuse(Damage damage, std::string text);

    std::unique_ptr<detail::LayerWriter> writer_;
    std::optional<Error> error_;
};

} // namespace tobrin

#endif
