// Writing installers: block chains, the KVZ archive, the settings record, and
// the whole installer file behind a bare setup.exe image.
//
// Three levels, each usable on its own (tests make damaged fixtures from the
// lower ones):
//   blocks    AppendBlock, LiteralBlock, EncodeChain
//   archive   MakeArchiveHeader, BuildArchive (files held in memory)
//   installer MakeSettings, AssembleInstaller, BuildInstaller (from a product file)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "payload/decipher.h"
#include "payload/kvz.h"
#include "payload/settings.h"
#include "tools/packer.h"
#include "tools/productfile.h"

inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// 1 January 2000, 00:00 as an OLE Automation date: the time stamp of builds
// that ask for a fixed one.
inline constexpr double kFixedOleDate = 36526.0;

// An installer file must stay below 2 GiB: its positions are signed 32-bit.
inline constexpr std::int64_t kMaxInstallerSize = 0x7FFFFFFF;

// ---------------------------------------------------------------- blocks

// Appends one block: its TBlockHeader ('C', the flags, bitCount) and `length`
// bytes of data zero-padded to StoredLength(bitCount). `length` may be less
// than the stored length (padding) but not more.
void AppendBlock(std::vector<std::uint8_t>& out, bool compressed, std::uint32_t bitCount, bool last,
                 const std::uint8_t* data, std::size_t length);

// The packed form of `length` bytes made of literals only (9 bits a byte),
// padded to whole 8-byte units. Needs no packer; length <= 58,254 keeps it
// inside one block.
PackedBlock LiteralBlock(const std::uint8_t* data, std::size_t length);

struct ChainOptions {
    bool store = false;                     // no packing (the tail rule below still holds)
    const DecipherState* cipher = nullptr;  // encipher every block, chained from chainSeed
    std::uint32_t chainSeed[2] = {0, 0};
};

// One file's chain of blocks. The file is cut into 65,536-byte blocks; each is
// packed when that makes it smaller, stored raw otherwise. A chain never ends
// on a raw block whose length is not a multiple of 8 (its padding would be
// extracted too): such a tail is packed, or split into a raw part and a small
// packed part. An empty file is one header with BitCount 0 and LastBlock set.
// storedSize, when given, receives the sum of the blocks' stored lengths.
std::vector<std::uint8_t> EncodeChain(const std::uint8_t* data, std::size_t length,
                                      const ChainOptions& options,
                                      std::int64_t* storedSize = nullptr);

// The ChainSeed of a file, derived from its folder and name, so that the same
// inputs always give the same installer.
void DeriveChainSeed(const std::string& relativeFolder, const std::string& fileName,
                     std::uint32_t seed[2]);

// ---------------------------------------------------------------- archive

struct ArchiveFile {
    std::string fileName;        // no folder
    std::string relativeFolder;  // "" or "\sub\dir"
    std::string absoluteFolder;  // used by the engine only without a destination; usually ""
    std::vector<std::uint8_t> data;
    std::uint8_t attributes = kAttrArchive;
    double fileTime = kFixedOleDate;
};

struct ArchiveOptions {
    bool store = false;
    std::string password;  // non-empty: enciphered with MakeDecipherState(password)
    double created = kFixedOleDate;
};

// "KVZ1", reserved bytes 2,0, the two flags (1 or 0) and the date; the rest zero.
TArchiveHeader MakeArchiveHeader(bool enciphered, bool compressionEnabled, double created);

// A whole archive in memory: header, chains in list order, directory, footer.
// Positions (DataOffset) are relative to the archive's first byte. `entries`,
// when given, receives the directory as written.
std::vector<std::uint8_t> BuildArchive(const std::vector<ArchiveFile>& files,
                                       const ArchiveOptions& options,
                                       std::vector<TArchiveEntry>* entries = nullptr);

// ---------------------------------------------------------------- installer

// The settings record of `product`: the marker, Reserved1 = 1, every text and
// slot, HasLicence. ArchiveOffset and ArchiveEnd are left 0 (AssembleInstaller
// fills them).
TInstallSettings MakeSettings(const ProductDescription& product, bool hasLicence);

// stub | archive | licence | settings, with settings.ArchiveOffset = stub size
// and settings.ArchiveEnd = stub size + archive size.
std::vector<std::uint8_t> AssembleInstaller(const std::vector<std::uint8_t>& stub,
                                            const std::vector<std::uint8_t>& archive,
                                            const std::string& licence, TInstallSettings settings);

struct BuildProgress {
    std::uint64_t bytesDone = 0;   // file bytes packed so far
    std::uint64_t bytesTotal = 0;  // file bytes to pack
    std::string file;              // the file being packed, relative ("sub\name.txt")
};

struct BuildOptions {
    bool store = false;
    std::string password;             // non-empty: encipher
    std::optional<double> fixedTime;  // OLE date for every time stamp; else the files' own
    std::function<void(const BuildProgress&)> progress;  // called after every block
    std::int64_t sizeLimit = kMaxInstallerSize;          // largest installer allowed
};

// Every check BuildInstaller makes before it writes anything: the files folder
// and licence exist, texts fit their slots, names Windows can hold, at most 5
// services and 6 shortcuts, the main executable, services and shortcut targets
// are among the files. False with a message naming the problem.
bool CheckProduct(const ProductDescription& product, std::string& error);

// Builds the installer `outputPath` from the bare program image `stubPath`.
// Writes to a temporary name beside the output and renames it at the end: on
// any failure (a refused product, a read error, a result that would reach
// 2 GiB) no output file is left and `error` says why.
bool BuildInstaller(const ProductDescription& product, const std::string& stubPath,
                    const std::string& outputPath, const BuildOptions& options, std::string& error);
