/// @file
/// tobrin::Channel: a MIDI channel, made from and read in either count by name.
#ifndef TOBRIN_LAYER_CHANNEL_H
#define TOBRIN_LAYER_CHANNEL_H

#include <cstdint>

namespace tobrin {

/// A MIDI channel. The tools, the manual pages and General MIDI count channels 1 to 16 (drums
/// on 10); the status byte carries 0 to 15. A Channel is made from one count or the other only
/// through a function that names it, and read the same way, so that a number is never taken in
/// the wrong count:
///
///     tobrin::Channel::numbered(10) == tobrin::Channel::indexed(9)   // the drums
///     e.channel().number()                                           // 1 to 16
///
/// A number outside its count gives a channel that is not valid(): an event made with it is
/// refused when written (Damage::invalid), never written to another channel.
class Channel {
  public:
    /// Channel 1 (index 0).
    constexpr Channel() = default;
    /// Channel `number`, 1 to 16.
    static constexpr Channel numbered(int number) { return Channel(number - 1); }
    /// The channel of status nibble `index`, 0 to 15.
    static constexpr Channel indexed(int index) { return Channel(index); }

    /// 1 to 16.
    constexpr int number() const { return index_ + 1; }
    /// 0 to 15, the status byte's low nibble.
    constexpr int index() const { return index_; }
    /// Whether the channel is one of the sixteen.
    constexpr bool valid() const { return index_ >= 0 && index_ < 16; }

    /// The same channel (two channels that are not valid() are equal).
    friend constexpr bool operator==(Channel, Channel) = default;

  private:
    constexpr explicit Channel(int index)
        : index_(index >= 0 && index < 16 ? static_cast<int8_t>(index) : int8_t{-1}) {}
    int8_t index_ = 0;
};

/// Channel 10, where General MIDI plays its drums.
inline constexpr Channel drums = Channel::numbered(10);

} // namespace tobrin

#endif
