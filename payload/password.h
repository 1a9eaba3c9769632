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

#include <cstdint>
#include <string>

#include "payload/decipher.h"
#include "payload/extension.h"
#include "payload/installerfile.h"
#include "payload/settings.h"

inline constexpr std::uint8_t kPasswordCheckSalted = 1;  // PasswordCheckKind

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
// the files (the main program first) are deciphered until eight tests were
// made: the padding after a block's BitCount must be zero bits, a packed
// block must unpack to exactly its share of the file (65,536 bytes or the
// rest), ending at its last bit, and a main program named *.exe must begin
// with "MZ". Unknown when nothing could be tested: an archive of stored
// blocks without padding whose main program is not among its files.
PasswordVerdict TryPassword(InstallerFile& installer, const DecipherState& state);

// Whether the archive of the installer `path` (whose settings record is
// `settings`) says it is enciphered; false when its header cannot be read.
bool IsEnciphered(const std::string& path, const TInstallSettings& settings);
