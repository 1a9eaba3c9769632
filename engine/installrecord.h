// The install record: every change an install makes to the machine, one
// line each, appended as the install goes, so that a run that is killed
// leaves a record that is right up to its last change. The uninstall removes
// exactly what it lists and a failed or cancelled install undoes it.
//
// A line is a kind letter and its fields, each behind a tab, then a tab and
// the CRC-32 (8 hex digits) of every byte of the file before it and of the
// line itself up to that tab. So a changed byte anywhere breaks the check of
// its own line and of every line after it. Tabs, line breaks and backslashes
// in a field are written as \t, \n, \r and \\. A last line without its line
// break is a write the run did not finish: it is left out, not an error.
// Portable: written and read through TLargeFile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmfunit/largefile.h"
#include "cmfunit/result.h"
#include "payload/integrity.h"

enum class RecordKind : char {
    Product = 'P',         // name, version, main program, Start-menu folder, application data
    Folder = 'D',          // a folder this install made
    Earlier = 'C',         // a folder or key an earlier install made: its kind letter, fields
    File = 'F',            // path, and where the file it replaced is kept ("" when none)
    Key = 'K',             // root ("HKLM", "HKCU"), key: made by this install
    Value = 'V',           // root, key, name, the value it replaced ("" when none)
    Service = 'S',         // service name, program path: installed and started
    StoppedService = 'T',  // service name: running before, stopped for the install
    Shortcut = 'L',        // link path, and where the link it replaced is kept
    Uninstaller = 'U',     // the uninstaller copy, and where the one it replaced is kept
    Done = 'X',            // the install completed
};

struct RecordEntry {
    RecordKind kind{};
    std::vector<std::string> fields;
    // The field, or "" when the line has fewer.
    const std::string& Field(std::size_t i) const;
};

// A registry value a record says was not there before.
inline constexpr char kNoPriorValue[] = "";

// The record's first line names the format: 2 for a record whose texts are
// UTF-8; 1 for one written before that, in the system's ANSI code page.
inline constexpr char kRecordMagic[] = "orvalent install record 2";
inline constexpr char kLegacyRecordMagic[] = "orvalent install record 1";

// Turns a field of a record of the first format into the program's texts.
using LegacyFieldReader = std::string (*)(const std::string& field);

class InstallRecordWriter {
public:
    InstallRecordWriter() = default;
    ~InstallRecordWriter() { Close(); }
    InstallRecordWriter(const InstallRecordWriter&) = delete;
    InstallRecordWriter& operator=(const InstallRecordWriter&) = delete;

    // Creates (or empties) the record file and writes its first line.
    bool Create(const std::string& path);
    // Appends one line; false when it (or a line held before it) cannot be
    // written. A line that `mayWait` is held in memory, up to kHeldBytes of
    // them, and written with the next line that may not, or at Close.
    bool Add(RecordKind kind, const std::vector<std::string>& fields, bool mayWait = false);
    // Writes what is held, and closes the file.
    void Close();
    bool IsOpen() const { return file_.state != TLargeFileState::Closed; }

    static constexpr std::size_t kHeldBytes = 16384;

private:
    // Ends the line that starts at `start` of the held text, and writes
    // what is held unless the line may wait.
    bool EndLine(std::size_t start, bool mayWait);
    bool WriteHeld();
    TLargeFile file_;
    Crc32 crc_;
    std::string held_;  // whole lines, checks included, not written yet
};

// The lines after the first, in order. Fails with a message when the file
// cannot be read, is not a record or fails its check. The fields of a record
// of the first format go through `legacy`, when given.
Result<std::vector<RecordEntry>> ReadInstallRecord(const std::string& path,
                                                   LegacyFieldReader legacy = nullptr);

// The same for a record's bytes.
Result<std::vector<RecordEntry>> ParseInstallRecord(const std::string& bytes,
                                                    LegacyFieldReader legacy = nullptr);

// Turns an Earlier line into the line it was in the earlier record; any other
// stays as it is.
void Unwrap(RecordEntry& entry);
