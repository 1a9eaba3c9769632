// Where the builder's bytes go: memory (the tests, fixtures) or a file
// (mkinstaller). The installer writer writes through this and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False when the bytes could not be kept; the sink is then of no use.
    bool Write(const std::uint8_t* data, std::size_t length) {
        position_ += static_cast<std::int64_t>(length);
        return Put(data, length);
    }
    template <typename Record>
    bool WriteRecord(const Record& record) {
        return Write(reinterpret_cast<const std::uint8_t*>(&record), sizeof record);
    }
    // Bytes written so far.
    std::int64_t Position() const { return position_; }

private:
    virtual bool Put(const std::uint8_t* data, std::size_t length) = 0;
    std::int64_t position_ = 0;
};

class MemorySink : public ByteSink {
public:
    std::vector<std::uint8_t> bytes;

private:
    bool Put(const std::uint8_t* data, std::size_t length) override {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
};

// Writes to PATH.part; the real name appears only when Commit succeeds, and
// an uncommitted part file is removed with the object.
class FileSink : public ByteSink {
public:
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    bool Open() const { return stream_.is_open(); }
    const std::string& PartPath() const { return temp_; }
    // Writes out what is buffered, so that the part file can be read back.
    bool Flush();
    // Overwrites `length` bytes at `position`, which were written before.
    bool Patch(std::int64_t position, const std::uint8_t* data, std::size_t length);
    // Closes the part file and renames it to the real name.
    bool Commit(std::string& error);

private:
    bool Put(const std::uint8_t* data, std::size_t length) override;
    std::string final_, temp_;
    std::ofstream stream_;
    bool committed_ = false;
};
