#include "engine/productentry.h"

#include "cmfunit/registry.h"
#include "cmfunit/text.h"
#include "engine/registration.h"
#include "payload/productid.h"

std::string EntryKeyOf(const std::string& productId) { return Concat({kUninstallKey, productId}); }

std::string InstalledEntryKey(const TInstallSettings& settings) {
    const std::string own = EntryKeyOf(ProductId(settings));
    if (!ReadProductText(own, kUninstallStringValue).empty()) return own;
    // Another product's entry may have this name as its identity: only the
    // command line the old install wrote for this main program counts.
    const std::string earlier = Concat({kUninstallKey, settings.ProductName.View()});
    const std::string line = ReadProductText(earlier, kUninstallStringValue);
    const std::string named = Concat({" -ui ", QuoteIfBlank(settings.MainExeName.Get())});
    const std::size_t at = line.find(named);
    const std::size_t after = at + named.size();
    if (at != std::string::npos && (after == line.size() || line[after] == ' ')) return earlier;
    return own;
}
