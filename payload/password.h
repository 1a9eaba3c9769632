// Password-protected installers: the archive is enciphered with the tables
// MakeDecipherState makes of the password. The builder stores a check in the
// extension record, so that the program and the inspector tell a right
// password from a wrong one before anything is extracted.
//
// The check is the installer's 16-byte salt, twice, enciphered (chained from
// a zero seed) under the password's own tables. Testing a candidate with it
// costs one key schedule, as trying it on the payload does, so the check
// offers no cheaper way to the password; the salt differs from installer to
// installer, so no table of checks made in advance applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "payload/decipher.h"
#include "payload/extension.h"
#include "payload/installerfile.h"
#include "payload/settings.h"

// Fills the extension's PasswordCheckKind, PasswordSalt and PasswordCheck.
void StorePasswordCheck(TInstallExtension& extension, const DecipherState& state,
                        const std::uint8_t (&salt)[16]);

enum class PasswordVerdict {
    Right,
    Wrong,
    Unknown,  // nothing to judge by
};

// By the check of the installer's extension record; Unknown when it stores
// none (another builder's installer, or a check kind this program does not know).
PasswordVerdict CheckPassword(const TInstallSettings& settings, const DecipherState& state);

// For an installer without a check: the archive judges. The first blocks of
// the files (the main program first) are deciphered until the tests they
// passed add up to kPasswordEvidenceBits bits that a wrong password would
// have had to guess: the padding after a block's BitCount must be zero bits
// (one bit each), a packed block must unpack to exactly its share of the
// file (65,536 bytes or the rest), ending at its last bit (16), and a main
// program named *.exe must begin with "MZ" (16). Wrong at the first test
// failed; Right with enough evidence; Unknown with less (an archive of
// stored blocks with little padding): then a wrong password may pass
// unnoticed. `evidenceBits`, when given, receives the bits gathered.
inline constexpr int kPasswordEvidenceBits = 32;
inline constexpr std::size_t kTrialFiles = 64;  // the most files tried
PasswordVerdict TryPassword(InstallerFile& installer, const DecipherState& state,
                            int* evidenceBits = nullptr);

// What the program and the inspector say when TryPassword gave Unknown.
std::string PasswordUntestedText(int evidenceBits);
