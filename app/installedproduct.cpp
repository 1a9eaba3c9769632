#include "app/installedproduct.h"

#include "cmfunit/registry.h"
#include "engine/registration.h"
#include "engine/versionorder.h"

InstalledProduct FindInstalledProduct(const TInstallSettings& settings) {
    InstalledProduct installed;
    const std::string key = kUninstallKey + settings.ProductName.Get();
    installed.version = ReadMachineString(key, kDisplayVersionValue, "").ValueOr("");
    installed.location = ReadMachineString(key, kInstallLocationValue, "").ValueOr("");
    installed.found = !ReadMachineString(key, kUninstallStringValue, "").ValueOr("").empty();
    return installed;
}

std::string RefuseDowngrade(const TInstallSettings& settings, const InstalledProduct& installed) {
    if (!installed.found || CompareVersions(installed.version, settings.Version.Get()) <= 0)
        return {};
    return "A newer version (" + installed.version + ") of " + settings.ProductName.Get() +
           " is already installed.";
}
