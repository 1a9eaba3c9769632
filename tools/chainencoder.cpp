/*
 * Turns file data into stored blocks. EncodePiece tries the packer, checks the result by unpacking
 * it, and falls back to raw bytes or literals; EmitBlock pads and enciphers the data where a
 * cipher is set, and AppendBlock writes the header and the bytes. EncodeChain cuts a whole buffer
 * into pieces for EncodePiece, and DeriveChainSeed gives the seed from which a file's blocks are
 * enciphered.
 */
#include "tools/chainencoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "payload/blockunpacker.h"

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

// Each byte becomes a 1 bit followed by its eight bits, highest first. The byte 0x41 alone gives 1
// 0100 0001, stored as 0xA0 0x80 and six zero bytes with a bit count of 9.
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
    // Tested before the copy below, which must fit the buffer and must not read past the packed
    // data.
    if (stored > kMaxStoredLength || block.data.size() < stored) return false;
    std::vector<std::uint8_t> in(kBlockBufferSize, 0), out(kBlockBufferSize, 0);
    std::memcpy(in.data(), block.data.data(), stored);
    // Goes in as the number of packed bits and comes back as the number of bytes unpacked.
    std::uint32_t size = block.bitCount;
    tblockunpacker::Unpack(in.data(), out.data(), size);
    return size == length && (length == 0 || std::memcmp(out.data(), data, length) == 0);
}

void EmitBlock(std::vector<std::uint8_t>& out, bool compressed, std::uint32_t bitCount, bool last,
               const std::uint8_t* data, std::size_t length, const ChainOptions& options,
               std::int64_t& storedSize) {
    const std::size_t stored = static_cast<std::size_t>(StoredLength(bitCount));
    // Counts the padding but not the block's header.
    storedSize += static_cast<std::int64_t>(stored);
    if (options.cipher == nullptr) {
        AppendBlock(out, compressed, bitCount, last, data, length);
        return;
    }
    // The cipher runs over the whole stored length, so the zero padding goes in first. The options
    // are constant, so each block starts again from the same chainSeed and can be enciphered
    // without waiting for the one before.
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

}  // namespace

void EncodePiece(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length,
                 bool last, const ChainOptions& options, std::int64_t& storedSize) {
    const auto bits = static_cast<std::uint32_t>(length * 8);
    // A raw last block would bring its padding into the file: the tail must be exact.
    const bool exactTail = last && length % 8 != 0;

    if (!options.store) {
        const PackedBlock packed = PackBlock(data, length);
        const bool usable = UnpacksTo(packed, data, length);
        // A tail that must be exact takes the packed form even when it saves nothing: 13 bytes
        // stored raw would take 16, and the 3 zero bytes would end up in the file.
        if (usable && (StoredLength(packed.bitCount) < StoredLength(bits) || exactTail)) {
            EmitPacked(out, packed, last, options, storedSize);
            return;
        }
    }
    // Pieces before the last must be whole blocks, as a raw block in mid-file would carry its
    // padding into the file too.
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
    // For 60,005 bytes, literals alone would need over 67,500 bytes, more than a block holds. So
    // 60,000 go raw in a block not marked last, and 5 follow as 45 bits in 8 stored bytes.
    const std::size_t head = length - length % 8;
    if (head > 0) {
        EmitBlock(out, false, static_cast<std::uint32_t>(head * 8), false, data, head, options,
                  storedSize);
    }
    EmitPacked(out, LiteralBlock(data + head, length - head), true, options, storedSize);
}

void EncodeEmpty(std::vector<std::uint8_t>& out) { AppendBlock(out, false, 0, true, nullptr, 0); }

std::vector<std::uint8_t> EncodeChain(const std::uint8_t* data, std::size_t length,
                                      const ChainOptions& options, std::int64_t* storedSize) {
    std::vector<std::uint8_t> out;
    std::int64_t stored = 0;
    // The loop below makes no block for an empty buffer, yet the chain needs one to carry
    // LastBlock.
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
    // The folder \sub and the name a.txt are hashed as \sub\a.txt, so the seed depends on the path
    // and not on the data.
    mix(relativeFolder);
    mix("\\");
    mix(fileName);
    seed[0] = static_cast<std::uint32_t>(h);
    seed[1] = static_cast<std::uint32_t>(h >> 32);
}
