// The product as it is already installed, found by its uninstall entry (by
// its identity, or as an install made before identities named it): the
// install goes to its folder, and a newer version is never replaced by an
// older one.
#pragma once

#include <string>

#include "payload/settings.h"

struct InstalledProduct {
    bool found = false;
    std::string version;   // DisplayVersion
    std::string location;  // InstallLocation
};

InstalledProduct FindInstalledProduct(const TInstallSettings& settings);

// "A newer version (X) of NAME is already installed." when `installed` is
// newer than the installer's version, else "".
std::string RefuseDowngrade(const TInstallSettings& settings, const InstalledProduct& installed);
