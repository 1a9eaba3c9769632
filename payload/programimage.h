// The program image at the front of an installer, and the uninstaller that
// is copied from it. A signature of the bare program would sit in the middle
// of an installer built on it, where no reader of the program looks for one,
// and signing the installer replaces the header's entry anyway: so the
// builder clears the entry and keeps it (with the bare program's checksum)
// in the extension record, and the install gives both back to the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/extension.h"
#include "payload/settings.h"

// Builder: prepares the bare program `image` to go in front of an installer.
// A certificate table is recorded in `extension` and its entry cleared; the
// bare program's PE checksum is recorded too. An image that is no program is
// left as it is. False, with `error`, when a certificate table does not end
// the image (it is then no signature of it).
bool PrepareProgramImage(std::vector<std::uint8_t>& image, TInstallExtension& extension,
                         std::string& error);

// Install: turns the first `length` bytes of the installer (the headers among
// them) into those of the bare program, for the copy of [0, ArchiveOffset):
// the certificate entry and checksum the extension recorded. Without an
// extension an entry that points past the program is cleared, and so is the
// checksum, which no longer fits. Bytes that are no program's are left alone.
void RestoreProgramHeaders(std::uint8_t* head, std::size_t length,
                           const TInstallSettings& settings);
