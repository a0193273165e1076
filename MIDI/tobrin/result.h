/// @file
/// tobrin::Result, tobrin::Error and tobrin::Policy: how the layer's reads and writes say what
/// went wrong, as values, and how a read treats damage.
#ifndef TOBRIN_LAYER_RESULT_H
#define TOBRIN_LAYER_RESULT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#if __has_include(<version>)
#include <version>
#endif
#if defined(__cpp_lib_expected)
#include <expected>
#endif

namespace tobrin {

/// What kind of damage stopped a read, or what stopped a write.
enum class Damage : uint8_t {
    unreadable,        ///< the file or stream could not be opened or read (Error::text: why)
    header,            ///< no header chunk, or one of the wrong length or format
    truncated,         ///< the data ends inside an event or a chunk
    norunningstatus,   ///< a data byte where no channel status is in force
    undefinedstatus,   ///< a status byte that no event begins with
    unterminatedsysex, ///< a system exclusive message without its closing F7 in the chunk
    missingtrack,      ///< fewer track chunks than the header counts, or another chunk there
    outofmemory,       ///< the reader's tables could not be allocated
    invalid,           ///< writing: an event that cannot be written (a channel outside 1 to 16)
    writefailed,       ///< writing: the bytes did not all reach their place (Error::text: why)
    other,             ///< anything else the reader reports (Error::text says what)
};

/// The damage's name, for messages: "truncated", "no running status" and so on.
std::string_view describe(Damage damage);

/// What went wrong and where.
struct Error {
    Damage damage = Damage::other; ///< what kind
    /// The byte offset in the input: of the event's first byte after its delta time for an
    /// event that cannot be (no running status, an undefined status, a system exclusive
    /// message without its F7); where the data ends for a truncated input; where the reader
    /// stood for a header or a chunk in the wrong place. 0 for an input that could not be
    /// opened and for a write.
    int64_t offset = 0;
    /// The reader's or the system's own words ("unexpected end of file").
    std::string text;

    /// "TEXT at byte OFFSET", as a program prints it after the file's name.
    std::string message() const;
};

/// Prints "NAME: MESSAGE" (or the message alone for no name) on standard error and gives 1,
/// for a small program's `return tobrin::report(file.error(), argv[1]);`.
int report(const Error& error, std::string_view name = {});

/// How a read treats damage.
enum class Policy : uint8_t {
    /// Any damage fails the read: the result holds the Error and no file.
    strict,
    /// Read what can be read, as MidiReader does: the events before the damage are kept, the
    /// read stops there, and the file records the damage (File::damage).
    salvage,
};

/// A value of type T or the Error that stopped it. Test it as a bool, then take the value with
/// `*` or `->` (or value()), or the error with error(). Where the standard library has
/// std::expected, a Result converts to std::expected<T, Error>.
template <class T> class [[nodiscard]] Result {
  public:
    /// A value.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    /// An error.
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    /// Whether it holds a value.
    bool has_value() const { return v_.index() == 0; }
    /// has_value().
    explicit operator bool() const { return has_value(); }
    /// The value; only when has_value().
    T& value() & { return std::get<0>(v_); }
    /// The value; only when has_value().
    const T& value() const& { return std::get<0>(v_); }
    /// The value, moved out; only when has_value().
    T&& value() && { return std::get<0>(std::move(v_)); }
    /// value().
    T& operator*() & { return value(); }
    /// value().
    const T& operator*() const& { return value(); }
    /// value(), moved out.
    T&& operator*() && { return std::move(*this).value(); }
    /// The value's members.
    T* operator->() { return &value(); }
    /// The value's members.
    const T* operator->() const { return &value(); }
    /// The error; only when !has_value().
    const Error& error() const { return std::get<1>(v_); }

#if defined(__cpp_lib_expected)
    /// The same as a std::expected, where the standard library has it.
    operator std::expected<T, Error>() && {
        if (has_value()) return std::move(*this).value();
        return std::unexpected(error());
    }
#endif

  private:
    std::variant<T, Error> v_;
};

/// The result of an operation that gives nothing but may fail.
template <> class [[nodiscard]] Result<void> {
  public:
    /// Success.
    Result() = default;
    /// An error.
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    /// Whether it succeeded.
    bool has_value() const { return !failed_; }
    /// has_value().
    explicit operator bool() const { return has_value(); }
    /// The error; only when !has_value().
    const Error& error() const { return error_; }

#if defined(__cpp_lib_expected)
    /// The same as a std::expected, where the standard library has it.
    operator std::expected<void, Error>() const {
        if (has_value()) return {};
        return std::unexpected(error_);
    }
#endif

  private:
    Error error_;
    bool failed_ = false;
};

} // namespace tobrin

#endif
