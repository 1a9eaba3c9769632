// How an install or an uninstall ended, as the one place that shows or logs
// it reads it: the kind of ending, which the exit code follows, and the text
// that says so to the user.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "cmfunit/result.h"

enum class Ending : std::uint8_t {
    Completed,       // everything done
    RestartNeeded,   // done, but files in use wait for Windows to restart
    CannotBegin,     // refused before anything changed
    Failed,          // begun, and everything it changed undone
    Cancelled,       // the user stopped it
    NewerInstalled,  // a newer version is installed; nothing changed
};

class [[nodiscard]] Outcome {
public:
    Outcome() = default;
    Outcome(Ending ending, std::string message) : message_(std::move(message)), ending_(ending) {}
    // A failed call ends the run as `ending`, with the call's message.
    Outcome(Ending ending, const Status& why) : Outcome(ending, why.Message()) {}

    Ending Kind() const { return ending_; }
    bool Succeeded() const {
        return ending_ == Ending::Completed || ending_ == Ending::RestartNeeded;
    }
    const std::string& Message() const { return message_; }

private:
    std::string message_;
    Ending ending_ = Ending::Completed;
};
