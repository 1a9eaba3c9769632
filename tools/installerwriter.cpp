#include "tools/installerwriter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>

#include "payload/blockunpacker.h"
#include "payload/entrypath.h"
#include "tools/keyschedule.h"

namespace fs = std::filesystem;

// ================================================================ blocks

void AppendBlock(std::vector<std::uint8_t>& out, bool compressed, std::uint32_t bitCount, bool last,
                 const std::uint8_t* data, std::size_t length) {
    TBlockHeader header{};
    header.CheckByte = kBlockCheckByte;
    header.Compressed = compressed ? 1 : 0;
    header.BitCount = bitCount;
    header.LastBlock = last ? 1 : 0;
    const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
    out.insert(out.end(), h, h + sizeof header);

    const std::size_t stored = static_cast<std::size_t>(StoredLength(bitCount));
    const std::size_t copied = std::min(length, stored);
    if (copied > 0) out.insert(out.end(), data, data + copied);
    out.insert(out.end(), stored - copied, 0);
}

PackedBlock LiteralBlock(const std::uint8_t* data, std::size_t length) {
    PackedBlock block;
    block.bitCount = static_cast<std::uint32_t>(length * 9);
    block.data.assign(static_cast<std::size_t>(StoredLength(block.bitCount)), 0);
    std::uint32_t bit = 0;
    const auto put = [&](unsigned value, int width) {
        for (int i = width - 1; i >= 0; --i, ++bit) {
            if ((value >> i) & 1u)
                block.data[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
    };
    for (std::size_t i = 0; i < length; ++i) {
        put(1, 1);
        put(data[i], 8);
    }
    return block;
}

namespace {

// True when `block` expands to exactly data[0..length). A packer fault must
// never reach an installer: a block that does not round-trip is stored
// another way.
bool UnpacksTo(const PackedBlock& block, const std::uint8_t* data, std::size_t length) {
    const std::size_t stored = static_cast<std::size_t>(StoredLength(block.bitCount));
    if (stored > kMaxStoredLength || block.data.size() < stored) return false;
    std::vector<std::uint8_t> in(kBlockBufferSize, 0), out(kBlockBufferSize, 0);
    std::memcpy(in.data(), block.data.data(), stored);
    std::uint32_t size = block.bitCount;
    tblockunpacker::Unpack(in.data(), out.data(), size);
    return size == length && (length == 0 || std::memcmp(out.data(), data, length) == 0);
}

void EmitBlock(std::vector<std::uint8_t>& out, bool compressed, std::uint32_t bitCount, bool last,
               const std::uint8_t* data, std::size_t length, const ChainOptions& options,
               std::int64_t& storedSize) {
    const std::size_t stored = static_cast<std::size_t>(StoredLength(bitCount));
    storedSize += static_cast<std::int64_t>(stored);
    if (options.cipher == nullptr) {
        AppendBlock(out, compressed, bitCount, last, data, length);
        return;
    }
    std::vector<std::uint8_t> padded(stored, 0);
    std::memcpy(padded.data(), data, std::min(length, stored));
    EncipherChained(*options.cipher, padded.data(), stored, options.chainSeed);
    AppendBlock(out, compressed, bitCount, last, padded.data(), stored);
}

void EmitPacked(std::vector<std::uint8_t>& out, const PackedBlock& block, bool last,
                const ChainOptions& options, std::int64_t& storedSize) {
    EmitBlock(out, true, block.bitCount, last, block.data.data(), block.data.size(), options,
              storedSize);
}

// One piece of a file (1 to 65,536 bytes) as one or two blocks.
void EncodePiece(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length,
                 bool last, const ChainOptions& options, std::int64_t& storedSize) {
    const auto bits = static_cast<std::uint32_t>(length * 8);
    // A raw last block would bring its padding into the file: the tail must be exact.
    const bool exactTail = last && length % 8 != 0;

    if (!options.store) {
        const PackedBlock packed = PackBlock(data, length);
        const bool usable = UnpacksTo(packed, data, length);
        if (usable && (StoredLength(packed.bitCount) < StoredLength(bits) || exactTail)) {
            EmitPacked(out, packed, last, options, storedSize);
            return;
        }
    }
    if (!exactTail) {
        EmitBlock(out, false, bits, last, data, length, options, storedSize);
        return;
    }
    // One block of literals when it fits (9 bits a byte), else raw whole
    // units and the last 1 to 7 bytes as literals: every block costs the
    // installer a progress call, so a file's tail is kept to one where it can.
    if (StoredLength(static_cast<std::uint32_t>(length * 9)) <= kMaxStoredLength) {
        EmitPacked(out, LiteralBlock(data, length), true, options, storedSize);
        return;
    }
    const std::size_t head = length - length % 8;
    if (head > 0) {
        EmitBlock(out, false, static_cast<std::uint32_t>(head * 8), false, data, head, options,
                  storedSize);
    }
    EmitPacked(out, LiteralBlock(data + head, length - head), true, options, storedSize);
}

void EncodeEmpty(std::vector<std::uint8_t>& out) { AppendBlock(out, false, 0, true, nullptr, 0); }

}  // namespace

std::vector<std::uint8_t> EncodeChain(const std::uint8_t* data, std::size_t length,
                                      const ChainOptions& options, std::int64_t* storedSize) {
    std::vector<std::uint8_t> out;
    std::int64_t stored = 0;
    if (length == 0) EncodeEmpty(out);
    for (std::size_t at = 0; at < length; at += kBlockSize) {
        const std::size_t piece = std::min<std::size_t>(kBlockSize, length - at);
        EncodePiece(out, data + at, piece, at + piece == length, options, stored);
    }
    if (storedSize != nullptr) *storedSize = stored;
    return out;
}

void DeriveChainSeed(const std::string& relativeFolder, const std::string& fileName,
                     std::uint32_t seed[2]) {
    // FNV-1a over the stored path; any fixed function of the inputs will do.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::string_view s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
    };
    mix(relativeFolder);
    mix("\\");
    mix(fileName);
    seed[0] = static_cast<std::uint32_t>(h);
    seed[1] = static_cast<std::uint32_t>(h >> 32);
}

// ================================================================ archive

TArchiveHeader MakeArchiveHeader(bool enciphered, bool compressionEnabled, double created) {
    TArchiveHeader header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.Magic, kKvzMagic, sizeof header.Magic);
    header.Reserved1[0] = 2;
    header.Reserved1[1] = 0;
    header.Enciphered = enciphered ? 1 : 0;
    header.CompressionEnabled = compressionEnabled ? 1 : 0;
    header.Created = created;
    return header;
}

namespace {

TArchiveEntry MakeEntry(const std::string& fileName, const std::string& relativeFolder,
                        const std::string& absoluteFolder, std::int64_t fileSize,
                        std::uint8_t attributes, double fileTime) {
    TArchiveEntry entry;
    std::memset(&entry, 0, sizeof entry);
    DeriveChainSeed(relativeFolder, fileName, entry.ChainSeed);
    entry.FileName.Set(fileName);
    entry.RelativeFolder.Set(relativeFolder);
    entry.AbsoluteFolder.Set(absoluteFolder);
    entry.FileSize = fileSize;
    entry.Attributes = attributes;
    entry.FileTime = fileTime;
    return entry;
}

template <typename T>
void AppendRecord(std::vector<std::uint8_t>& out, const T& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    out.insert(out.end(), p, p + sizeof record);
}

TArchiveFooter MakeFooter(std::size_t count) {
    TArchiveFooter footer;
    std::memcpy(footer.Magic, kKvzMagic, sizeof footer.Magic);
    footer.EntryCount = static_cast<std::int32_t>(count);
    return footer;
}

}  // namespace

std::vector<std::uint8_t> BuildArchive(const std::vector<ArchiveFile>& files,
                                       const ArchiveOptions& options,
                                       std::vector<TArchiveEntry>* entries) {
    std::unique_ptr<DecipherState> cipher;
    if (!options.password.empty()) {
        cipher = std::make_unique<DecipherState>(MakeDecipherState(options.password));
    }

    std::vector<std::uint8_t> out;
    AppendRecord(out, MakeArchiveHeader(cipher != nullptr, !options.store, options.created));

    std::vector<TArchiveEntry> directory;
    for (const ArchiveFile& file : files) {
        TArchiveEntry entry =
            MakeEntry(file.fileName, file.relativeFolder, file.absoluteFolder,
                      static_cast<std::int64_t>(file.data.size()), file.attributes, file.fileTime);
        entry.DataOffset = static_cast<std::int64_t>(out.size());
        ChainOptions chain;
        chain.store = options.store;
        chain.cipher = cipher.get();
        chain.chainSeed[0] = entry.ChainSeed[0];
        chain.chainSeed[1] = entry.ChainSeed[1];
        const std::vector<std::uint8_t> blocks =
            EncodeChain(file.data.data(), file.data.size(), chain, &entry.StoredSize);
        out.insert(out.end(), blocks.begin(), blocks.end());
        directory.push_back(entry);
    }
    for (const TArchiveEntry& entry : directory) AppendRecord(out, entry);
    AppendRecord(out, MakeFooter(directory.size()));
    if (entries != nullptr) *entries = std::move(directory);
    return out;
}

// ================================================================ installer

TInstallSettings MakeSettings(const ProductDescription& product, bool hasLicence) {
    TInstallSettings s;
    std::memset(&s, 0, sizeof s);
    s.Marker.Set(std::string_view(kInstallMarker, kInstallMarkerLength));
    s.Reserved1 = 1;
    s.StartMenuFolder.Set(product.startMenuFolder);
    s.MainExeName.Set(product.mainExe);
    s.Version.Set(product.version);
    s.ProductName.Set(product.name);
    s.DefaultFolder.Set(product.defaultFolder);
    s.AppDataFolder.Set(product.appDataFolder);
    for (std::size_t i = 0; i < product.services.size() && i < kServiceSlots; ++i) {
        s.ServiceNames[i].Set(product.services[i].name);
        s.ServiceFiles[i].Set(product.services[i].file);
    }
    for (std::size_t i = 0; i < product.shortcuts.size() && i < kShortcutSlots; ++i) {
        s.ShortcutCaptions[i].Set(product.shortcuts[i].caption);
        s.ShortcutTargets[i].Set(product.shortcuts[i].target);
    }
    s.HasLicence = hasLicence ? 1 : 0;
    return s;
}

std::vector<std::uint8_t> AssembleInstaller(const std::vector<std::uint8_t>& stub,
                                            const std::vector<std::uint8_t>& archive,
                                            const std::string& licence, TInstallSettings settings) {
    settings.ArchiveOffset = static_cast<std::int32_t>(stub.size());
    settings.ArchiveEnd = static_cast<std::int32_t>(stub.size() + archive.size());
    std::vector<std::uint8_t> out;
    out.reserve(stub.size() + archive.size() + licence.size() + sizeof settings);
    out.insert(out.end(), stub.begin(), stub.end());
    out.insert(out.end(), archive.begin(), archive.end());
    out.insert(out.end(), licence.begin(), licence.end());
    AppendRecord(out, settings);
    return out;
}

// ---------------------------------------------------------------- checks

namespace {

bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Windows-1252 for the code points 0x80..0x9F; 0 where the code page has a hole.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Texts and names come in as UTF-8 (the product file, host file names); the
// program shows and stores Windows ANSI (code page 1252) text.
bool Utf8ToAnsi(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::uint32_t cp;
        std::size_t extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if (i + k >= in.size()) return false;
            const auto t = static_cast<unsigned char>(in[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        i += extra + 1;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        const auto it =
            std::find(kCp1252High.begin(), kCp1252High.end(), static_cast<char16_t>(cp));
        if (cp > 0xFFFF || cp == 0 || it == kCp1252High.end()) return false;
        out.push_back(static_cast<char>(0x80 + (it - kCp1252High.begin())));
    }
    return true;
}

bool ToAnsi(const std::string& text, const std::string& what, std::string& out,
            std::string& error) {
    if (!Utf8ToAnsi(text, out)) {
        return Fail(error,
                    what + " " + Quote(text) +
                        " holds characters Windows code page 1252 cannot show (or is not UTF-8)");
    }
    return true;
}

bool FitsSlot(const std::string& text, std::size_t capacity, const std::string& what,
              std::string& error) {
    if (text.size() > capacity) {
        return Fail(error, what + " " + Quote(text) + " is " + std::to_string(text.size()) +
                               " characters long; at most " + std::to_string(capacity) + " fit");
    }
    return true;
}

bool HasControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// A single file or folder name as the program creates it (the rule it
// applies to every archive entry), and that Windows keeps as written.
bool CheckName(const std::string& name, const std::string& what, std::string& error) {
    switch (CheckPlainName(name)) {
    case NameFault::None:
        break;
    case NameFault::Empty:
        return Fail(error, what + ": an empty name");
    case NameFault::DotName:
        return Fail(error, what + ": the name " + Quote(name) + " is not allowed");
    case NameFault::Control:
        return Fail(error, what + " " + Quote(name) + " holds a control character");
    case NameFault::Reserved:
        return Fail(error, what + " " + Quote(name) +
                               " holds a character Windows reserves (< > : \" / \\ | ? *)");
    case NameFault::Device:
        return Fail(error, what + " " + Quote(name) + " is a Windows device name");
    }
    if (name.back() == '.' || name.back() == ' ') {
        return Fail(error,
                    what + " " + Quote(name) + " ends in a dot or blank, which Windows drops");
    }
    return FitsSlot(name, 255, what, error);
}

// "a\b\c": every part a valid name.
bool CheckRelativePath(const std::string& path, const std::string& what, std::string& error) {
    if (path.empty()) return Fail(error, what + ": an empty name");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        if (!CheckName(path.substr(start, end - start), what + " " + Quote(path), error))
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// "\a\b": a backslash, then a relative path.
bool CheckRootedFolder(const std::string& folder, const std::string& what, std::string& error) {
    if (folder.empty() || folder.front() != '\\') {
        return Fail(error, what + " " + Quote(folder) +
                               " must begin with a backslash, like \\Maker\\Product");
    }
    return CheckRelativePath(folder.substr(1), what, error);
}

std::uint8_t AttributesOf(const fs::path& path) {
    std::error_code ec;
    const fs::perms p = fs::status(path, ec).permissions();
    if (!ec && (p & fs::perms::owner_write) == fs::perms::none) return kAttrReadOnly | kAttrArchive;
    return kAttrArchive;
}

double OleDateOf(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec) return kFixedOleDate;
    const auto sys = std::chrono::file_clock::to_sys(t);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    return static_cast<double>(seconds) / 86400.0 + 25569.0;  // 25569: 1 January 1970
}

struct SourceFile {
    fs::path path;
    std::string name;            // ANSI
    std::string relativeFolder;  // ANSI, "" or "\a\b"
    std::uint64_t size = 0;
    std::uint8_t attributes = kAttrArchive;
    double time = kFixedOleDate;
};

std::string DisplayPath(const SourceFile& f) {
    return f.relativeFolder.empty() ? f.name : f.relativeFolder.substr(1) + "\\" + f.name;
}

// Files of `folder`, sorted by name, then each subfolder's, sorted by name.
bool GatherFolder(const fs::path& folder, const std::string& relative,
                  std::vector<SourceFile>& files, std::string& error) {
    std::error_code ec;
    std::vector<std::pair<std::string, fs::directory_entry>> items;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto u8 = it->path().filename().u8string();
        items.emplace_back(std::string(u8.begin(), u8.end()), *it);
    }
    if (ec) return Fail(error, "cannot list the folder " + folder.string() + ": " + ec.message());
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::set<std::string> seen;  // Windows names ignore letter case
    std::vector<std::pair<std::string, fs::path>> folders;
    for (const auto& [utf8, item] : items) {
        std::string name;
        const std::string what = relative.empty() ? "file" : "file in " + Quote(relative);
        if (!ToAnsi(utf8, "the name", name, error)) return false;
        if (!CheckName(name, what, error)) return false;
        if (!seen.insert(Lower(name)).second) {
            return Fail(error, "the names in folder " + Quote(relative.empty() ? "\\" : relative) +
                                   " clash on Windows, which ignores letter case: " + Quote(name));
        }
        const bool link = item.is_symlink(ec);
        if (item.is_directory(ec)) {
            if (link)
                return Fail(error, Quote(item.path().string()) +
                                       " is a link to a folder; copy the folder instead");
            folders.emplace_back(name, item.path());
            continue;
        }
        if (!item.is_regular_file(ec)) {
            return Fail(error, Quote(item.path().string()) + " is not a regular file");
        }
        SourceFile f;
        f.path = item.path();
        f.name = name;
        f.relativeFolder = relative;
        f.size = fs::file_size(f.path, ec);
        if (ec) return Fail(error, "cannot read the size of " + f.path.string());
        f.attributes = AttributesOf(f.path);
        files.push_back(std::move(f));
    }
    for (const auto& [name, path] : folders) {
        const std::string sub = relative + "\\" + name;
        if (!FitsSlot(sub, 255, "the folder", error)) return false;
        if (!GatherFolder(path, sub, files, error)) return false;
    }
    return true;
}

// Everything the build needs, checked and converted to ANSI.
struct PreparedProduct {
    ProductDescription texts;  // ANSI
    std::vector<SourceFile> files;
    std::string licence;  // CR LF line breaks
    bool hasLicence = false;
};

bool ReadLicence(const std::string& path, std::string& licence, std::string& error) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) return Fail(error, "the licence file " + Quote(path) + " cannot be read");
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(error, "the licence file " + Quote(path) + " cannot be read");
    if (raw.find('\0') != std::string::npos) {
        return Fail(error, "the licence file " + Quote(path) +
                               " holds a zero byte; the licence would be cut there");
    }
    std::string ansi;
    if (!Utf8ToAnsi(raw, ansi)) {
        return Fail(error, "the licence file " + Quote(path) +
                               " is not UTF-8 text that Windows code page 1252 can show");
    }
    // The licence box wants CR LF line breaks.
    licence.clear();
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] == '\n' && (i == 0 || ansi[i - 1] != '\r')) licence.push_back('\r');
        licence.push_back(ansi[i]);
    }
    if (licence.empty()) return Fail(error, "the licence file " + Quote(path) + " is empty");
    return true;
}

bool Prepare(const ProductDescription& in, PreparedProduct& out, std::string& error) {
    ProductDescription& t = out.texts;
    t = in;
    if (!ToAnsi(in.name, "the product name", t.name, error) ||
        !ToAnsi(in.version, "the version", t.version, error) ||
        !ToAnsi(in.mainExe, "main_exe", t.mainExe, error) ||
        !ToAnsi(in.defaultFolder, "default_folder", t.defaultFolder, error) ||
        !ToAnsi(in.startMenuFolder, "start_menu_folder", t.startMenuFolder, error) ||
        !ToAnsi(in.appDataFolder, "app_data_folder", t.appDataFolder, error)) {
        return false;
    }
    for (std::size_t i = 0; i < in.services.size(); ++i) {
        if (!ToAnsi(in.services[i].name, "the service name", t.services[i].name, error) ||
            !ToAnsi(in.services[i].file, "the service file", t.services[i].file, error)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < in.shortcuts.size(); ++i) {
        if (!ToAnsi(in.shortcuts[i].caption, "the shortcut caption", t.shortcuts[i].caption,
                    error) ||
            !ToAnsi(in.shortcuts[i].target, "the shortcut target", t.shortcuts[i].target, error)) {
            return false;
        }
    }

    // Texts.
    if (t.name.empty()) return Fail(error, "the product name is empty");
    if (HasControl(t.name) || t.name.find('\\') != std::string::npos) {
        return Fail(error, "the product name " + Quote(t.name) +
                               " holds a backslash or control character (it names a registry key)");
    }
    if (!FitsSlot(t.name, 255, "the product name", error)) return false;
    if (t.version.empty()) return Fail(error, "the version is empty");
    if (HasControl(t.version)) return Fail(error, "the version holds a control character");
    if (!FitsSlot(t.version, 63, "the version", error)) return false;
    if (!CheckName(t.mainExe, "main_exe", error)) return false;
    if (!CheckRootedFolder(t.defaultFolder, "default_folder", error)) return false;
    if (!t.startMenuFolder.empty() &&
        !CheckRootedFolder(t.startMenuFolder, "start_menu_folder", error)) {
        return false;
    }
    if (!t.appDataFolder.empty()) {
        const std::string rel =
            t.appDataFolder.front() == '\\' ? t.appDataFolder.substr(1) : t.appDataFolder;
        if (!CheckRelativePath(rel, "app_data_folder", error) ||
            !FitsSlot(t.appDataFolder, 255, "app_data_folder", error)) {
            return false;
        }
    }
    if (!FitsSlot(t.defaultFolder, 255, "default_folder", error) ||
        !FitsSlot(t.startMenuFolder, 255, "start_menu_folder", error)) {
        return false;
    }
    if (t.services.size() > kServiceSlots) {
        return Fail(error, std::to_string(t.services.size()) + " services given; at most 5 fit");
    }
    if (t.shortcuts.size() > kShortcutSlots) {
        return Fail(error, std::to_string(t.shortcuts.size()) + " shortcuts given; at most 6 fit");
    }

    // Files.
    std::error_code ec;
    const fs::path root(in.filesFolder);
    if (in.filesFolder.empty() || !fs::is_directory(root, ec)) {
        return Fail(error, "the files folder " + Quote(in.filesFolder) + " does not exist");
    }
    out.files.clear();
    if (!GatherFolder(root, "", out.files, error)) return false;
    std::set<std::string> shipped;
    for (const SourceFile& f : out.files) shipped.insert(Lower(DisplayPath(f)));

    if (shipped.count(Lower(t.mainExe)) == 0) {
        return Fail(error, "main_exe " + Quote(t.mainExe) +
                               " is not among the files at the top of " + Quote(in.filesFolder));
    }
    for (const ProductService& s : t.services) {
        // A blank is fine (the program quotes such a name); a quote would break that.
        if (s.name.find_first_of("\t\"") != std::string::npos || HasControl(s.name)) {
            return Fail(error, "service name " + Quote(s.name) +
                                   " holds a tab or quote; 'net start' would not find it");
        }
        if (!FitsSlot(s.name, 255, "service name", error)) return false;
        if (!CheckRelativePath(s.file, "service file", error) ||
            !FitsSlot(s.file, 255, "service file", error)) {
            return false;
        }
        if (shipped.count(Lower(s.file)) == 0) {
            return Fail(error, "service file " + Quote(s.file) + " of " + Quote(s.name) +
                                   " is not among the files");
        }
    }
    for (const ProductShortcut& s : t.shortcuts) {
        if (HasControl(s.caption)) {
            return Fail(error,
                        "shortcut caption " + Quote(s.caption) + " holds a control character");
        }
        if (!FitsSlot(s.caption, 255, "shortcut caption", error)) return false;
        if (!FitsSlot(s.target, 255, "shortcut target", error)) return false;
        // The installer splits a target at its first '-': program before, arguments after.
        std::string program = s.target.substr(0, s.target.find('-'));
        while (!program.empty() && program.back() == ' ') program.pop_back();
        if (program.empty() || shipped.count(Lower(program)) == 0) {
            return Fail(error, "shortcut " + Quote(s.caption) + ": its program " + Quote(program) +
                                   " (the text before the first '-') is not among the files;"
                                   " a program name cannot contain '-'");
        }
    }

    // Licence.
    out.hasLicence = !in.licencePath.empty();
    out.licence.clear();
    if (out.hasLicence && !ReadLicence(in.licencePath, out.licence, error)) return false;
    return true;
}

// Writes to a temporary file; the real name appears only on success.
class OutputFile {
public:
    explicit OutputFile(const std::string& path) : final_(path), temp_(path + ".part") {
        stream_.open(fs::path(temp_), std::ios::binary | std::ios::trunc);
    }
    ~OutputFile() {
        if (!committed_) {
            stream_.close();
            std::error_code ec;
            fs::remove(fs::path(temp_), ec);
        }
    }
    bool Open() const { return stream_.is_open(); }
    bool Write(const std::uint8_t* data, std::size_t length) {
        stream_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
        position_ += static_cast<std::int64_t>(length);
        return static_cast<bool>(stream_);
    }
    std::int64_t Position() const { return position_; }
    bool Commit(std::string& error) {
        stream_.close();
        if (!stream_) return Fail(error, "cannot write " + temp_);
        std::error_code ec;
#ifdef _WIN32
        // The rename does not replace an existing file there.
        fs::remove(fs::path(final_), ec);
#endif
        fs::rename(fs::path(temp_), fs::path(final_), ec);
        if (ec)
            return Fail(error, "cannot rename " + temp_ + " to " + final_ + ": " + ec.message());
        committed_ = true;
        return true;
    }

private:
    std::string final_, temp_;
    std::ofstream stream_;
    std::int64_t position_ = 0;
    bool committed_ = false;
};

}  // namespace

bool CheckProduct(const ProductDescription& product, std::string& error) {
    PreparedProduct prepared;
    return Prepare(product, prepared, error);
}

bool BuildInstaller(const ProductDescription& product, const std::string& stubPath,
                    const std::string& outputPath, const BuildOptions& options,
                    std::string& error) {
    PreparedProduct p;
    if (!Prepare(product, p, error)) return false;

    std::ifstream stubIn(fs::path(stubPath), std::ios::binary);
    if (!stubIn) return Fail(error, "the program image " + Quote(stubPath) + " cannot be read");
    const std::vector<std::uint8_t> stub((std::istreambuf_iterator<char>(stubIn)),
                                         std::istreambuf_iterator<char>());
    if (stubIn.bad())
        return Fail(error, "the program image " + Quote(stubPath) + " cannot be read");
    if (stub.empty()) return Fail(error, "the program image " + Quote(stubPath) + " is empty");
    std::error_code ec;
    if (fs::equivalent(fs::path(stubPath), fs::path(outputPath), ec)) {
        return Fail(error, "the output would overwrite the program image " + Quote(stubPath));
    }

    const std::int64_t limit = options.sizeLimit;
    const auto tooBig = [&](std::int64_t size) {
        return Fail(error, "the installer would be " + std::to_string(size) +
                               " bytes or more; it must stay below " + std::to_string(limit + 1) +
                               " bytes (2 GiB)");
    };
    const std::int64_t tail = static_cast<std::int64_t>(
        p.files.size() * kArchiveEntrySize + kArchiveFooterSize + p.licence.size() + kSettingsSize);

    std::unique_ptr<DecipherState> cipher;
    if (!options.password.empty()) {
        cipher = std::make_unique<DecipherState>(MakeDecipherState(options.password));
    }
    double created = kFixedOleDate;
    if (options.fixedTime) {
        created = *options.fixedTime;
        for (SourceFile& f : p.files) f.time = created;
    } else {
        created = 0;
        for (SourceFile& f : p.files) created = std::max(created, f.time = OleDateOf(f.path));
        if (p.files.empty()) created = kFixedOleDate;
    }

    OutputFile out(outputPath);
    if (!out.Open()) return Fail(error, "cannot create " + outputPath + ".part");
    const auto write = [&](const std::vector<std::uint8_t>& bytes) {
        if (!out.Write(bytes.data(), bytes.size()))
            return Fail(error, "cannot write " + outputPath + ".part");
        return true;
    };
    if (!write(stub)) return false;
    const std::int64_t archiveStart = out.Position();

    std::vector<std::uint8_t> bytes;
    AppendRecord(bytes, MakeArchiveHeader(cipher != nullptr, !options.store, created));
    if (!write(bytes)) return false;

    BuildProgress progress;
    for (const SourceFile& f : p.files) progress.bytesTotal += f.size;

    std::vector<TArchiveEntry> directory;
    std::vector<std::uint8_t> piece(kBlockSize);
    for (const SourceFile& f : p.files) {
        TArchiveEntry entry = MakeEntry(f.name, f.relativeFolder, "",
                                        static_cast<std::int64_t>(f.size), f.attributes, f.time);
        entry.DataOffset = out.Position() - archiveStart;
        entry.StoredSize = 0;
        ChainOptions chain;
        chain.store = options.store;
        chain.cipher = cipher.get();
        chain.chainSeed[0] = entry.ChainSeed[0];
        chain.chainSeed[1] = entry.ChainSeed[1];
        progress.file = DisplayPath(f);

        std::ifstream in(f.path, std::ios::binary);
        if (!in) return Fail(error, "cannot read " + f.path.string());
        if (f.size == 0) {
            bytes.clear();
            EncodeEmpty(bytes);
            if (!write(bytes)) return false;
        }
        for (std::uint64_t done = 0; done < f.size;) {
            if (out.Position() + tail > limit) return tooBig(out.Position() + tail);
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, f.size - done));
            in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(length));
            if (static_cast<std::size_t>(in.gcount()) != length) {
                return Fail(error, "cannot read " + f.path.string() +
                                       " whole (did it change during the build?)");
            }
            done += length;
            bytes.clear();
            EncodePiece(bytes, piece.data(), length, done == f.size, chain, entry.StoredSize);
            if (!write(bytes)) return false;
            progress.bytesDone += length;
            if (options.progress) options.progress(progress);
        }
        directory.push_back(entry);
    }

    bytes.clear();
    for (const TArchiveEntry& entry : directory) AppendRecord(bytes, entry);
    AppendRecord(bytes, MakeFooter(directory.size()));
    if (!write(bytes)) return false;
    const std::int64_t archiveEnd = out.Position();
    const std::int64_t total =
        archiveEnd + static_cast<std::int64_t>(p.licence.size() + kSettingsSize);
    if (total > limit) return tooBig(total);

    TInstallSettings settings = MakeSettings(p.texts, p.hasLicence);
    settings.ArchiveOffset = static_cast<std::int32_t>(archiveStart);
    settings.ArchiveEnd = static_cast<std::int32_t>(archiveEnd);
    bytes.assign(p.licence.begin(), p.licence.end());
    AppendRecord(bytes, settings);
    if (!write(bytes)) return false;
    return out.Commit(error);
}
