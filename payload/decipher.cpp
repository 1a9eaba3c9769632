#include "payload/decipher.h"

#include <cstdint>
#include <cstring>

namespace {

inline std::uint32_t LoadLittle32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline void StoreLittle32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint32_t F(const DecipherState& s, std::uint32_t x) {
    return ((s.S[0][x & 0xFF] + s.S[1][(x >> 8) & 0xFF]) ^ s.S[2][(x >> 16) & 0xFF]) +
           s.S[3][x >> 24];
}

// Independent units side by side: the round function of one unit waits on
// its table loads, so several chains keep the processor busy. A 64-bit
// processor's sixteen registers hold eight units' halves best, with the
// rounds written out; a 32-bit one has half the registers, and a build for
// size keeps four units and the rounds rolled up.
#if defined(__OPTIMIZE_SIZE__) || UINTPTR_MAX <= 0xFFFFFFFFu
constexpr int kUnits = 4;
#define ORV_UNROLL_ROUNDS
#else
constexpr int kUnits = 8;
#define ORV_UNROLL_ROUNDS _Pragma("GCC unroll 8")
#endif

inline void DecipherUnits(const DecipherState& s, std::uint32_t (&L)[kUnits],
                          std::uint32_t (&R)[kUnits]) {
    ORV_UNROLL_ROUNDS
    for (int i = 17; i >= 2; i -= 2) {
        for (int u = 0; u < kUnits; ++u) {
            L[u] ^= s.P[i];
            R[u] ^= F(s, L[u]);
        }
        for (int u = 0; u < kUnits; ++u) {
            R[u] ^= s.P[i - 1];
            L[u] ^= F(s, R[u]);
        }
    }
    for (int u = 0; u < kUnits; ++u) {
        const std::uint32_t l = L[u];
        L[u] = R[u] ^ s.P[0];
        R[u] = l ^ s.P[1];
    }
}

}  // namespace

std::uint32_t RoundF(const DecipherState& state, std::uint32_t x) { return F(state, x); }

void DecipherBlock(const DecipherState& state, std::uint32_t& L, std::uint32_t& R) {
    std::uint32_t l = L, r = R;
    // Two rounds per pass with the halves' roles swapped instead of exchanged.
    for (int i = 17; i >= 2; i -= 2) {
        l ^= state.P[i];
        r ^= F(state, l);
        r ^= state.P[i - 1];
        l ^= F(state, r);
    }
    // After 16 rounds the halves stand exchanged once more than the
    // algorithm leaves them; finishing undoes that and applies P[1], P[0].
    L = r ^ state.P[0];
    R = l ^ state.P[1];
}

void EncipherBlock(const DecipherState& state, std::uint32_t& L, std::uint32_t& R) {
    std::uint32_t l = L, r = R;
    for (int i = 0; i < 16; i += 2) {
        l ^= state.P[i];
        r ^= F(state, l);
        r ^= state.P[i + 1];
        l ^= F(state, r);
    }
    L = r ^ state.P[17];
    R = l ^ state.P[16];
}

void DecipherChained(const DecipherState& state, std::uint8_t* data, std::size_t length,
                     const std::uint32_t chainSeed[2]) {
    const std::size_t units = length / 8;
    std::uint32_t chainL = chainSeed[0], chainR = chainSeed[1];
    std::size_t k = 0;
    // Units are deciphered independently; only the final XOR needs the
    // previous ciphertext, which is still in the buffer until it is replaced.
    for (; k + kUnits <= units; k += kUnits) {
        std::uint8_t* p = data + k * 8;
        std::uint32_t L[kUnits], R[kUnits];
        for (int u = 0; u < kUnits; ++u) {
            L[u] = LoadLittle32(p + u * 8);
            R[u] = LoadLittle32(p + u * 8 + 4);
        }
        std::uint32_t CL[kUnits], CR[kUnits];
        std::memcpy(CL, L, sizeof CL);
        std::memcpy(CR, R, sizeof CR);
        DecipherUnits(state, L, R);
        for (int u = 0; u < kUnits; ++u) {
            StoreLittle32(p + u * 8, L[u] ^ chainL);
            StoreLittle32(p + u * 8 + 4, R[u] ^ chainR);
            chainL = CL[u];
            chainR = CR[u];
        }
    }
    for (; k < units; ++k) {
        std::uint8_t* p = data + k * 8;
        const std::uint32_t cl = LoadLittle32(p), cr = LoadLittle32(p + 4);
        std::uint32_t l = cl, r = cr;
        DecipherBlock(state, l, r);
        StoreLittle32(p, l ^ chainL);
        StoreLittle32(p + 4, r ^ chainR);
        chainL = cl;
        chainR = cr;
    }
}

void EncipherChained(const DecipherState& state, std::uint8_t* data, std::size_t length,
                     const std::uint32_t chainSeed[2]) {
    std::uint32_t chainL = chainSeed[0], chainR = chainSeed[1];
    for (std::size_t k = 0; k < length / 8; ++k) {
        std::uint8_t* p = data + k * 8;
        std::uint32_t l = LoadLittle32(p) ^ chainL, r = LoadLittle32(p + 4) ^ chainR;
        EncipherBlock(state, l, r);
        StoreLittle32(p, l);
        StoreLittle32(p + 4, r);
        chainL = l;
        chainR = r;
    }
}
