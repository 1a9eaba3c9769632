// The product's uninstall entry: named by the product's identity. An install
// made before products had identities named its entry by the product's name
// and its uninstall command line by the main program; such an install is
// still found, so that an upgrade moves it to its identity's places.
#pragma once

#include <string>

#include "payload/settings.h"

// kUninstallKey followed by the identity.
std::string EntryKeyOf(const std::string& productId);

// The entry of the product's installed version, below the product's
// registry root: its own, else the one of an install made before
// identities (named by the product's name, its command line "-ui MAINEXE");
// its own when neither is there.
std::string InstalledEntryKey(const TInstallSettings& settings);
