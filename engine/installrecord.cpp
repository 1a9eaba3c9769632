#include "engine/installrecord.h"

#include "cmfunit/text.h"

namespace {

const char kHex[] = "0123456789abcdef";

// A raw tab or line break in a field would be read as a separator. The backslash is doubled as
// well, or a field holding a backslash and a "t" would come back as a tab: C:\temp is written as
// C:\\temp.
void AppendEscaped(std::string& line, const std::string& field) {
    for (const char c : field) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

// Undoes AppendEscaped; false on an escape it never writes.
bool Unescape(const char* from, const char* to, std::string& field) {
    field.clear();
    for (; from < to; ++from) {
        if (*from != '\\') {
            field += *from;
            continue;
        }
        // A backslash with nothing behind it in the field is refused here, before the switch could
        // look at the separator that follows.
        if (++from == to) return false;
        switch (*from) {
        case '\\':
            field += '\\';
            break;
        case 't':
            field += '\t';
            break;
        case 'n':
            field += '\n';
            break;
        case 'r':
            field += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

// Ends the line that starts at `start` of `text` with its check.
void AppendCheck(std::string& text, std::size_t start, Crc32& crc) {
    // The tab is added before the CRC is taken, so it is covered too.
    text += '\t';
    crc.Add(reinterpret_cast<const std::uint8_t*>(text.data()) + start, text.size() - start);
    const std::uint32_t value = crc.Value();
    // The top four bits come first: a value of 0x2F is written as 0000002f.
    for (int shift = 28; shift >= 0; shift -= 4) text += kHex[(value >> shift) & 0xF];
    text += '\n';
    // The eight digits and the line break, nine bytes, enter the CRC after its value was taken, so
    // the next line's check covers them.
    crc.Add(reinterpret_cast<const std::uint8_t*>(text.data()) + text.size() - 9, 9);
}

// A new RecordKind has to be listed here too, or ParseLines refuses every record that holds it.
bool IsKind(char c) {
    switch (static_cast<RecordKind>(c)) {
    case RecordKind::Product:
    case RecordKind::Folder:
    case RecordKind::Earlier:
    case RecordKind::File:
    case RecordKind::Key:
    case RecordKind::Value:
    case RecordKind::Service:
    case RecordKind::StoppedService:
    case RecordKind::Shortcut:
    case RecordKind::Uninstaller:
    case RecordKind::Done:
        return true;
    }
    return false;
}

Error Damaged(std::size_t line, const char* why) {
    return Error{Concat({"the install record is damaged (line ",
                         IntToText(static_cast<std::int64_t>(line)), ": ", why, ")"})};
}

}  // namespace

namespace {
// Not a local static: its guard would bring the runtime's locking and
// terminate handling into the program.
const std::string kNoField;
}  // namespace

const std::string& RecordEntry::Field(std::size_t i) const {
    return i < fields.size() ? fields[i] : kNoField;
}

bool InstallRecordWriter::Create(const std::string& path) {
    // Lines still held belong to the previous file and must reach it before the CRC starts afresh.
    Close();
    crc_ = Crc32();
    if (!LargeCreate(file_, path)) return false;
    held_ = kRecordMagic;
    return EndLine(0, false);
}

void InstallRecordWriter::Close() {
    WriteHeld();
    LargeClose(file_);
}

bool InstallRecordWriter::Add(RecordKind kind, const std::vector<std::string>& fields,
                              bool mayWait) {
    const std::size_t start = held_.size();
    held_ += static_cast<char>(kind);
    for (const std::string& field : fields) {
        held_ += '\t';
        AppendEscaped(held_, field);
    }
    return EndLine(start, mayWait);
}

bool InstallRecordWriter::EndLine(std::size_t start, bool mayWait) {
    AppendCheck(held_, start, crc_);
    // True for a line that may wait can mean it is only in memory. At kHeldBytes even such a line
    // causes a write.
    return (mayWait && held_.size() < kHeldBytes) || WriteHeld();
}

bool InstallRecordWriter::WriteHeld() {
    if (held_.empty()) return true;
    const bool written = LargeWrite(file_, held_.data(), static_cast<std::int32_t>(held_.size()));
    held_.clear();
    return written;
}

namespace {

// Reads the record's lines into `entries`; what is wrong with line `number`,
// or nullptr when nothing is.
const char* ParseLines(const std::string& bytes, std::vector<RecordEntry>& entries,
                       std::size_t& number, bool& legacy) {
    Crc32 crc;
    std::size_t start = 0;
    for (number = 1;; ++number) {
        const std::size_t end = bytes.find('\n', start);
        // A line the run did not finish writing.
        if (end == std::string::npos) break;
        // "...\t" and eight hex digits before the line break.
        if (end - start < 10 || bytes[end - 9] != '\t') return "no check";
        crc.Add(reinterpret_cast<const std::uint8_t*>(bytes.data()) + start, end - 8 - start);
        const std::uint32_t expected = crc.Value();
        for (int i = 0; i < 8; ++i)
            if (bytes[end - 8 + i] != kHex[(expected >> (28 - 4 * i)) & 0xF]) return "check failed";
        crc.Add(reinterpret_cast<const std::uint8_t*>(bytes.data()) + end - 8, 9);
        const char* line = bytes.data() + start;
        const char* text_end = bytes.data() + end - 9;
        start = end + 1;
        if (number == 1) {
            const std::string magic(line, text_end);
            legacy = magic == kLegacyRecordMagic;
            if (magic != kRecordMagic && !legacy) return "no record";
            continue;
        }
        if (!IsKind(*line)) return "unknown kind";
        RecordEntry entry;
        entry.kind = static_cast<RecordKind>(*line);
        const char* field = line + 1;
        while (field < text_end) {
            if (*field != '\t') return "no field";
            const char* next = field + 1;
            while (next < text_end && *next != '\t') ++next;
            entry.fields.emplace_back();
            if (!Unescape(field + 1, next, entry.fields.back())) return "bad escape";
            field = next;
        }
        entries.push_back(std::move(entry));
    }
    number = 1;
    return start == 0 ? "no record" : nullptr;
}

}  // namespace

Result<std::vector<RecordEntry>> ParseInstallRecord(const std::string& bytes,
                                                    LegacyFieldReader legacy) {
    std::vector<RecordEntry> entries;
    std::size_t number = 0;
    bool legacyForm = false;
    if (const char* why = ParseLines(bytes, entries, number, legacyForm))
        return Damaged(number, why);
    if (legacyForm && legacy != nullptr)
        for (RecordEntry& entry : entries)
            for (std::string& field : entry.fields) field = legacy(field);
    return entries;
}

Result<std::vector<RecordEntry>> ReadInstallRecord(const std::string& path,
                                                   LegacyFieldReader legacy) {
    TLargeFile file;
    if (!LargeOpenRead(file, path))
        return Error{Concat({"the install record ", path, " cannot be read"})};
    const std::int64_t size = LargeSize(file);
    std::string bytes;
    if (size > 0 && size < (std::int64_t{1} << 30)) {
        bytes.resize(static_cast<std::size_t>(size));
        std::uint32_t count = static_cast<std::uint32_t>(size);
        LargeRead(file, bytes.data(), count);
        bytes.resize(count);
    }
    LargeClose(file);
    return ParseInstallRecord(bytes, legacy);
}

// An Earlier line with the fields "D" and "C:\App" becomes a Folder line with the one field
// "C:\App".
void Unwrap(RecordEntry& entry) {
    if (entry.kind != RecordKind::Earlier || entry.fields.empty() || entry.fields[0].empty())
        return;
    entry.kind = static_cast<RecordKind>(entry.fields[0][0]);
    entry.fields.erase(entry.fields.begin());
}
