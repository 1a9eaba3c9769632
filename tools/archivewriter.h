// Writing a KVZ archive into a byte sink, file by file: the header, each
// file's chain, then the directory and the footer. The builder streams files
// from disk through it; BuildArchive feeds it files held in memory.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "payload/decipher.h"
#include "payload/kvz.h"
#include "tools/bytesink.h"
#include "tools/encodequeue.h"

using PasswordSalt = std::array<std::uint8_t, 16>;

inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// 1 January 2000, 00:00 as an OLE Automation date: the time stamp of builds
// that ask for a fixed one.
inline constexpr double kFixedOleDate = 36526.0;

// Where a new solid stream begins: at the first file boundary after this
// many bytes of the stream before. It depends on the files alone, so the
// installer is the same for any number of threads.
inline constexpr std::uint64_t kSolidStreamTarget = 256u << 20;

struct ArchiveOptions {
    bool store = false;
    bool solid = false;    // solid LZMA streams and a compact directory (store is then ignored)
    std::string password;  // non-empty: enciphered with MakeDecipherState(password)
    double created = kFixedOleDate;
    unsigned threads = 1;  // that encode blocks at once; the bytes are the same for any number
    std::uint64_t solidStreamTarget = kSolidStreamTarget;
};

// What the directory says of a file besides its data.
struct ArchiveFileInfo {
    std::string fileName;        // no folder
    std::string relativeFolder;  // "" or "\sub\dir"
    std::string absoluteFolder;  // used by the engine only without a destination; usually ""
    std::uint8_t attributes = kAttrArchive;
    double fileTime = kFixedOleDate;
};

// "KVZ1", reserved bytes 2,0, the two flags (1 or 0) and the date; the rest zero.
TArchiveHeader MakeArchiveHeader(bool enciphered, bool compressionEnabled, double created);

// Positions (DataOffset) are relative to where the archive starts in the sink.
// Every call returns false when the sink refused bytes.
// Blocks may be encoded on other threads (ArchiveOptions::threads); they
// reach the sink in order, on the caller's thread, and the directory's
// positions and sizes follow as they do.
class ArchiveWriter {
public:
    ArchiveWriter(ByteSink& sink, const ArchiveOptions& options);
    ~ArchiveWriter();

    bool WriteHeader();
    // Starts a file of `fileSize` bytes; its data follow in pieces of any
    // size, the piece that completes the file ending its chain.
    bool BeginFile(const ArchiveFileInfo& info, std::int64_t fileSize);
    bool WriteData(const std::uint8_t* data, std::size_t length);
    // The directory and the footer.
    bool Finish();
    // File bytes whose blocks have reached the sink.
    std::uint64_t BytesEncoded() const { return bytesEncoded_; }

    std::int64_t Start() const { return start_; }  // the archive's first byte in the sink
    const std::vector<TArchiveEntry>& Directory() const { return directory_; }
    // Where a solid archive's directory stream lies; for the extension record.
    struct SolidDirectory {
        std::int64_t offset = 0;  // from the archive start
        std::uint32_t size = 0;   // decoded
        std::uint8_t properties = 0;
    };
    const SolidDirectory& Solid() const { return solidDirectory_; }
    // The salt of the password check (see SealPassword): a digest of every
    // block written, so it differs between installers of other files or
    // passwords, while the same inputs still give the same bytes.
    PasswordSalt Salt() const;

private:
    bool WritePiece(const std::uint8_t* data, std::size_t length);
    // Queues one job; writes whatever is ready (all of it with `drain`).
    bool Queue(std::unique_ptr<EncodeJob> job, bool drain);
    bool Deliver(const EncodeJob& job);
    // Sends the solid stream gathered so far to be compressed.
    bool SubmitStream(bool drain);
    bool WriteSolidDirectory();

    ByteSink& sink_;
    ArchiveOptions options_;
    std::unique_ptr<DecipherState> cipher_;
    std::int64_t start_;
    std::vector<TArchiveEntry> directory_;
    std::int64_t fileSize_ = 0;        // of the current file
    std::int64_t fileWritten_ = 0;     // its data bytes taken so far
    std::vector<std::uint8_t> piece_;  // data of its block being filled
    EncodeQueue queue_;
    std::size_t delivering_ = SIZE_MAX;  // the entry whose blocks the sink got last
    std::uint64_t bytesEncoded_ = 0;
    // Solid archives: the stream being gathered, and what the directory
    // says of each stream.
    struct StreamRecord {
        std::int64_t offset = 0;
        std::uint32_t seed[2] = {0, 0};
        std::uint32_t fileCount = 0;
        std::uint64_t size = 0;
        std::size_t firstEntry = 0;
    };
    std::vector<std::uint8_t> stream_;
    std::vector<StreamRecord> streams_;
    std::uint32_t dictionary_ = 0;
    std::uint8_t properties_ = 0;
    SolidDirectory solidDirectory_;
    std::uint64_t digest_[2] = {0xCBF29CE484222325u, 0x84222325CBF29CE4u};
};

struct ArchiveFile : ArchiveFileInfo {
    std::vector<std::uint8_t> data;
};

// A whole archive in memory through ArchiveWriter: header, chains in list
// order, directory, footer. `entries`, when given, receives the directory,
// `salt` the writer's Salt() and `solid` where a solid archive's directory lies.
std::vector<std::uint8_t> BuildArchive(const std::vector<ArchiveFile>& files,
                                       const ArchiveOptions& options,
                                       std::vector<TArchiveEntry>* entries = nullptr,
                                       PasswordSalt* salt = nullptr,
                                       ArchiveWriter::SolidDirectory* solid = nullptr);
