// Turns a password into the decipher tables: Blowfish-style expansion of the
// P-array and S-boxes, seeded with the hexadecimal digits of pi, encrypting
// with this format's own round function.
#pragma once

#include <string_view>

#include "payload/decipher.h"

DecipherState MakeDecipherState(std::string_view password);
