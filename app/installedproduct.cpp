#include "app/installedproduct.h"

#include "cmfunit/registry.h"
#include "cmfunit/text.h"
#include "engine/productentry.h"
#include "engine/registration.h"
#include "engine/versionorder.h"

InstalledProduct FindInstalledProduct(const TInstallSettings& settings) {
    InstalledProduct installed;
    const std::string key = InstalledEntryKey(settings);
    installed.version = ReadProductText(key, kDisplayVersionValue);
    installed.location = ReadProductText(key, kInstallLocationValue);
    installed.found = !ReadProductText(key, kUninstallStringValue).empty();
    return installed;
}

std::string RefuseDowngrade(const TInstallSettings& settings, const InstalledProduct& installed) {
    // Equal versions pass, so the same release can be installed over itself.
    if (!installed.found || CompareVersions(installed.version, settings.Version.Get()) <= 0)
        return {};
    return Concat({"A newer version (", installed.version, ") of ", settings.ProductName.View(),
                   " is already installed."});
}
