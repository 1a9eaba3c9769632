#include "payload/password.h"

#include <cstring>
#include <vector>

#include "payload/archive.h"
#include "payload/blockunpacker.h"

namespace {

// The salt twice: one 32-byte chain, so every byte of the check depends on
// both halves' encipherment.
void SaltTwice(const std::uint8_t* salt, std::uint8_t (&plain)[32]) {
    std::memcpy(plain, salt, 16);
    std::memcpy(plain + 16, salt, 16);
}

constexpr std::uint32_t kZeroSeed[2] = {0, 0};

// A packed block whose stream decodes to exactly `expected` bytes, ending at
// its last bit. The decoder never fails and stops at 65,536 bytes, which
// deciphered garbage reaches long before its last bit: cut by one literal's
// 9 bits, a true stream gives less than `expected` (its last literal or copy
// is lost, at most one byte comes of the rest); garbage that stopped early
// still gives as much.
bool UnpacksExactly(const std::uint8_t* input, std::uint8_t* output, std::uint32_t bitCount,
                    std::uint32_t expected) {
    std::uint32_t size = bitCount;
    tblockunpacker::Unpack(input, output, size);
    if (size != expected) return false;
    if (bitCount < 9) return true;
    size = bitCount - 9;
    tblockunpacker::Unpack(input, output, size);
    return size < expected;
}

// The bits after the first BitCount up to the stored length, which a block
// carries as zero padding.
bool PaddingIsZero(const std::uint8_t* data, std::uint32_t bitCount, std::uint64_t stored) {
    std::uint64_t byte = bitCount / 8;
    if (bitCount % 8 != 0 && (data[byte++] & (0xFF >> (bitCount % 8))) != 0) return false;
    for (; byte < stored; ++byte)
        if (data[byte] != 0) return false;
    return true;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool EndsWithExe(const std::string& name) {
    return name.size() > 4 && SameName(name.substr(name.size() - 4), ".exe");
}

}  // namespace

void StorePasswordCheck(TInstallExtension& extension, const DecipherState& state,
                        const std::uint8_t (&salt)[16]) {
    extension.PasswordCheckKind = kPasswordCheckSalted;
    std::memcpy(extension.PasswordSalt, salt, sizeof salt);
    std::uint8_t check[32];
    SaltTwice(salt, check);
    EncipherChained(state, check, sizeof check, kZeroSeed);
    std::memcpy(extension.PasswordCheck, check, sizeof check);
}

PasswordVerdict CheckPassword(const TInstallSettings& settings, const DecipherState& state) {
    const TInstallExtension* extension = FindExtension(settings);
    if (extension == nullptr || extension->PasswordCheckKind != kPasswordCheckSalted)
        return PasswordVerdict::Unknown;
    std::uint8_t check[32], plain[32];
    std::memcpy(check, extension->PasswordCheck, sizeof check);
    DecipherChained(state, check, sizeof check, kZeroSeed);
    SaltTwice(extension->PasswordSalt, plain);
    return std::memcmp(check, plain, sizeof plain) == 0 ? PasswordVerdict::Right
                                                        : PasswordVerdict::Wrong;
}

PasswordVerdict TryPassword(InstallerFile& in, const DecipherState& state, int* evidenceBits) {
    const std::string mainExe = in.settings.MainExeName.Get();
    const std::size_t count = in.entries.size();
    std::size_t main = count;
    for (std::size_t i = 0; i < count; ++i)
        if (in.entries[i].RelativeFolder.Empty() && SameName(in.entries[i].FileName.Get(), mainExe))
            main = i;
    std::vector<std::uint8_t> data(kBlockBufferSize), output(kBlockBufferSize);
    // The bits a wrong password had to get right by chance to pass the tests
    // so far: each padding bit that must be zero counts one; an "MZ" 16; a
    // packed block that unpacks to exactly its share and needs its last bits
    // for it is counted as 16, though garbage rarely gets that far.
    int bits = 0;
    std::size_t tried = 0;
    const bool solid = in.solid.present;
    std::int64_t lastTried = -1;
    // The main program first, then the files in directory order.
    for (std::size_t k = 0; k <= count && bits < kPasswordEvidenceBits && tried < kTrialFiles;
         ++k) {
        const std::size_t i = k == 0 ? main : k - 1;
        if (i == count || (k > 0 && i == main)) continue;
        const TArchiveEntry& e = in.entries[i];
        TBlockHeader block;
        if (e.FileSize <= 0 || e.DataOffset < 0 || e.DataOffset >= in.dataEnd ||
            !ReadWholeAt(in.file, &block, kBlockHeaderSize,
                         in.settings.ArchiveOffset + e.DataOffset))
            continue;
        const std::uint64_t stored = StoredLength(block.BitCount);
        // A block the walk would refuse is the archive's fault, found there.
        if (block.CheckByte != kBlockCheckByte || block.BitCount == 0 ||
            stored > kMaxStoredLength ||
            !ReadWholeAt(in.file, data.data(), static_cast<std::uint32_t>(stored),
                         in.settings.ArchiveOffset + e.DataOffset + kBlockHeaderSize))
            continue;
        // A solid archive's files share their stream's first block: one try each.
        if (solid && k > 0 && e.DataOffset == lastTried) continue;
        lastTried = e.DataOffset;
        ++tried;
        data[stored] = 0;
        DecipherChained(state, data.data(), stored, e.ChainSeed);
        const std::uint8_t* plain = data.data();
        if (!PaddingIsZero(data.data(), block.BitCount, stored)) return PasswordVerdict::Wrong;
        bits += static_cast<int>(stored * 8 - block.BitCount);
        switch (KindOf(block, solid)) {
        case BlockKind::Stored:
            break;
        case BlockKind::Packed: {
            const auto expected =
                static_cast<std::uint32_t>(e.FileSize < kBlockSize ? e.FileSize : kBlockSize);
            if (!UnpacksExactly(data.data(), output.data(), block.BitCount, expected))
                return PasswordVerdict::Wrong;
            plain = output.data();
            bits += 16;
            break;
        }
        case BlockKind::Lzma:
            // A stream begins with the coder's zero byte; its data are not
            // the file's first bytes.
            if (data[0] != 0) return PasswordVerdict::Wrong;
            bits += 8;
            continue;
        case BlockKind::Invalid:
            continue;  // the archive's fault, found by the reader
        }
        if (i == main && EndsWithExe(mainExe) && e.FileSize >= 2) {
            if (plain[0] != 'M' || plain[1] != 'Z') return PasswordVerdict::Wrong;
            bits += 16;
        }
    }
    if (evidenceBits) *evidenceBits = bits;
    return bits >= kPasswordEvidenceBits ? PasswordVerdict::Right : PasswordVerdict::Unknown;
}

std::string PasswordUntestedText(int evidenceBits) {
    // Fewer than kPasswordEvidenceBits: one or two digits.
    std::string bits;
    if (evidenceBits >= 10) bits.push_back(static_cast<char>('0' + evidenceBits / 10 % 10));
    bits.push_back(static_cast<char>('0' + evidenceBits % 10));
    static_assert(kPasswordEvidenceBits == 32);
    return "warning: the installer stores no password check and its archive gives only " + bits +
           " bits to test the password by (32 are needed): a wrong password may go unnoticed "
           "and install garbage";
}
