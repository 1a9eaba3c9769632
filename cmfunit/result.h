// What a call that can fail gives back: its value, or the message that says
// why there is none. The program is built without C++ exceptions; a failure
// travels to whoever decides what to show, as a result that must be looked at.
#pragma once

#include <string>
#include <utility>

// The message of a failed call, naming what failed.
struct Error {
    std::string message;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : message_(std::move(error.message)), failed_(true) {}

    bool Ok() const { return !failed_; }
    const T& Value() const { return value_; }
    // The value moved out, for a caller that keeps it (the result is spent).
    T Take() { return std::move(value_); }
    // The value, or `fallback` when the call failed.
    T ValueOr(T fallback) const { return failed_ ? std::move(fallback) : value_; }
    const std::string& Message() const { return message_; }

private:
    T value_{};
    std::string message_;
    bool failed_ = false;
};

// A call that gives nothing back but can fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : message_(std::move(error.message)), failed_(true) {}

    bool Ok() const { return !failed_; }
    const std::string& Message() const { return message_; }

private:
    std::string message_;
    bool failed_ = false;
};

using Status = Result<void>;
