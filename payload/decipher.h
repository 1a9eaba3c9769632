// The chained block decipher step of enciphered archives: a Blowfish-shaped
// 64-bit cipher (16 rounds, 18-word P-array, four 256-word S-boxes) in
// cipher-block chaining, restarted from the file's ChainSeed for every block.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecipherState {
    std::uint32_t S[4][256];  // S1..S4
    std::uint32_t P[18];
};

// ((S1[x0] + S2[x1]) ^ S3[x2]) + S4[x3], x0 the least significant byte.
std::uint32_t RoundF(const DecipherState& state, std::uint32_t x);

void DecipherBlock(const DecipherState& state, std::uint32_t& L, std::uint32_t& R);
void EncipherBlock(const DecipherState& state, std::uint32_t& L, std::uint32_t& R);

// Deciphers `length` bytes (a multiple of 8) in place; units are two
// little-endian words, L first.
void DecipherChained(const DecipherState& state, std::uint8_t* data, std::size_t length,
                     const std::uint32_t chainSeed[2]);

// The opposite direction, for the builder and the tests.
void EncipherChained(const DecipherState& state, std::uint8_t* data, std::size_t length,
                     const std::uint32_t chainSeed[2]);
