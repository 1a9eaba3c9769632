// A plain UTF-8 text log, written line by line as things happen: each line
// reaches the file before the call returns, so a program that is killed
// leaves a readable log up to that point. Lines may come from any thread.
#pragma once

#include <initializer_list>
#include <string>

#include <windows.h>

#include "cmfunit/text.h"

class TLogFile {
public:
    TLogFile() = default;
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;
    ~TLogFile();

    // Creates (or, with `replace`, empties) the file; false when it cannot
    // be written, exists and is not to be replaced, or is not a file of its
    // own: a junction or symbolic link on the way to it, or a hard link.
    bool Open(const std::string& path, bool replace = true);
    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    void Close();
    const std::string& Path() const { return path_; }
    // One line: the local time, a blank, and `text` (single-byte, in the
    // system's code page), turned into UTF-8. Nothing when not open.
    void Line(const std::string& text);

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string path_;
    CRITICAL_SECTION lock_;
};

// Writes to `log` when there is one: the callers that may run without a log.
inline void LogLine(TLogFile* log, const std::string& text) {
    if (log != nullptr) log->Line(text);
}

// Before `folder` is removed: a log kept inside it would keep it from being
// removed, so it says so and ends there.
void EndLogInside(TLogFile* log, const std::string& folder);

// The same for a line made of parts, joined only when there is a log.
void LogLine(TLogFile* log, std::initializer_list<TextPart> parts);
