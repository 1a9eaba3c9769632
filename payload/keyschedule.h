// Turns a password into the decipher tables: Blowfish-style expansion of the
// P-array and S-boxes, seeded with the hexadecimal digits of pi, encrypting
// with this format's own round function.
#pragma once

#include <cstdint>
#include <string_view>

#include "payload/decipher.h"

// The password's bytes are XORed cyclically into the 72 bytes of the P-array,
// so only its first 72 bytes count. An empty password leaves the P-array as
// the digits of pi (a state keyed with nothing); the builder refuses one.
DecipherState MakeDecipherState(std::string_view password);

// The first 1,042 32-bit words of the hexadecimal fraction of pi
// (0x243F6A88, 0x85A308D3, ...): the initial P-array, then S1 to S4.
const std::uint32_t* PiFractionWords();
