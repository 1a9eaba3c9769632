// How the tools report a problem: false, with a message for the user.
#pragma once

#include <string>
#include <utility>

inline bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// A name or text as it appears inside a message.
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }
