// The decipher step: round function and unit order, chaining from the seed
// in every block, and the four-at-a-time path against a one-unit reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "payload/decipher.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

DecipherState RandomState(std::uint32_t seed) {
    std::mt19937 rng(seed);
    DecipherState s;
    for (auto& box : s.S)
        for (auto& w : box) w = rng();
    for (auto& w : s.P) w = rng();
    return s;
}

// The decipher rounds exactly as the format states them, exchanges and all.
void ReferenceDecipherBlock(const DecipherState& s, std::uint32_t& L, std::uint32_t& R) {
    for (int i = 17; i >= 2; --i) {
        L ^= s.P[i];
        R ^= RoundF(s, L);
        std::swap(L, R);
    }
    std::swap(L, R);
    R ^= s.P[1];
    L ^= s.P[0];
}

std::uint32_t Word(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Unit by unit: deciphered unit k XOR ciphertext unit k - 1, the seed for -1.
Bytes ReferenceDecipherChained(const DecipherState& s, const Bytes& cipher,
                               const std::uint32_t seed[2]) {
    Bytes plain(cipher.size());
    std::uint32_t prevL = seed[0], prevR = seed[1];
    for (std::size_t k = 0; k < cipher.size(); k += 8) {
        std::uint32_t L = Word(cipher, k), R = Word(cipher, k + 4);
        ReferenceDecipherBlock(s, L, R);
        L ^= prevL;
        R ^= prevR;
        for (int i = 0; i < 4; ++i) {
            plain[k + i] = static_cast<std::uint8_t>(L >> (8 * i));
            plain[k + 4 + i] = static_cast<std::uint8_t>(R >> (8 * i));
        }
        prevL = Word(cipher, k);
        prevR = Word(cipher, k + 4);
    }
    return plain;
}

TEST(Decipher, RoundFIndexesS1WithTheLowByte) {
    DecipherState s{};
    for (int box = 0; box < 4; ++box)
        for (std::uint32_t i = 0; i < 256; ++i)
            s.S[box][i] = (static_cast<std::uint32_t>(box) + 1) << 28 | i << 8 | i;
    // x0 = 0x01 (S1), x1 = 0x02 (S2), x2 = 0x03 (S3), x3 = 0x04 (S4).
    const std::uint32_t expected = ((s.S[0][1] + s.S[1][2]) ^ s.S[2][3]) + s.S[3][4];
    EXPECT_EQ(RoundF(s, 0x04030201), expected);
    // Additions wrap modulo 2^32.
    for (auto& box : s.S)
        for (auto& w : box) w = 0xFFFFFFFF;
    EXPECT_EQ(RoundF(s, 0), ((0xFFFFFFFFu + 0xFFFFFFFFu) ^ 0xFFFFFFFFu) + 0xFFFFFFFFu);
}

TEST(Decipher, BlockFollowsTheRoundsAndEncipherInvertsIt) {
    const DecipherState s = RandomState(1);
    std::mt19937 rng(2);
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t l0 = rng(), r0 = rng();
        std::uint32_t L = l0, R = r0, refL = l0, refR = r0;
        DecipherBlock(s, L, R);
        ReferenceDecipherBlock(s, refL, refR);
        ASSERT_EQ(L, refL);
        ASSERT_EQ(R, refR);
        EncipherBlock(s, L, R);
        ASSERT_EQ(L, l0);
        ASSERT_EQ(R, r0);
    }
}

TEST(Decipher, OneUnitIsDecipherBlockXorSeedInLittleEndianHalves) {
    const DecipherState s = RandomState(3);
    const std::uint32_t seed[2] = {0x11223344, 0xA5A5F00F};
    Bytes unit = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::uint32_t L = 0x04030201, R = 0x08070605;
    DecipherBlock(s, L, R);
    L ^= seed[0];
    R ^= seed[1];
    DecipherChained(s, unit.data(), unit.size(), seed);
    EXPECT_EQ(Word(unit, 0), L);
    EXPECT_EQ(Word(unit, 4), R);
}

TEST(Decipher, ChainedMatchesUnitByUnitReferenceAtEveryLength) {
    const DecipherState s = RandomState(4);
    const std::uint32_t seed[2] = {0xDEADBEEF, 0x01234567};
    std::mt19937 rng(5);
    // Lengths around the four-unit groups, and a whole 65,536-byte block.
    for (std::size_t units : {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 100, 8192}) {
        SCOPED_TRACE(units);
        Bytes cipher(units * 8);
        for (auto& b : cipher) b = static_cast<std::uint8_t>(rng());
        Bytes data = cipher;
        DecipherChained(s, data.data(), data.size(), seed);
        EXPECT_EQ(data, ReferenceDecipherChained(s, cipher, seed));
        EncipherChained(s, data.data(), data.size(), seed);
        EXPECT_EQ(data, cipher);
    }
}

TEST(Decipher, EveryBlockRestartsFromTheSeed) {
    const DecipherState s = RandomState(6);
    const std::uint32_t seed[2] = {7, 9};
    Bytes plain(4096);
    std::mt19937 rng(8);
    for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
    // A file of two blocks: each enciphered on its own from the seed.
    Bytes first(plain.begin(), plain.begin() + 2048), second(plain.begin() + 2048, plain.end());
    EncipherChained(s, first.data(), first.size(), seed);
    EncipherChained(s, second.data(), second.size(), seed);

    const Bytes secondCipher = second;
    DecipherChained(s, first.data(), first.size(), seed);
    DecipherChained(s, second.data(), second.size(), seed);
    EXPECT_EQ(first, Bytes(plain.begin(), plain.begin() + 2048));
    EXPECT_EQ(second, Bytes(plain.begin() + 2048, plain.end()));

    // The second block's first unit is chained with the seed, not with the
    // first block's last ciphertext unit.
    std::uint32_t L = Word(secondCipher, 0), R = Word(secondCipher, 4);
    DecipherBlock(s, L, R);
    EXPECT_EQ(Word(second, 0), L ^ seed[0]);
    EXPECT_EQ(Word(second, 4), R ^ seed[1]);
}

}  // namespace
