#include "payload/productid.h"

#include "payload/extension.h"

namespace {

bool IsAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsIdCharacter(char c) { return IsAlphanumeric(c) || c == '.' || c == '-' || c == '_'; }

void AppendIdCharacters(std::string& id, std::string_view text) {
    for (const char c : text)
        if (IsIdCharacter(c)) id += c;
}

}  // namespace

bool IsProductId(std::string_view id) {
    if (id.empty() || id.size() > kProductIdLength) return false;
    for (const char c : id)
        if (!IsIdCharacter(c)) return false;
    return IsAlphanumeric(id.front()) && IsAlphanumeric(id.back());
}

std::string DefaultProductId(std::string_view publisher, std::string_view name) {
    std::string id;
    AppendIdCharacters(id, publisher);
    std::string product;
    AppendIdCharacters(product, name);
    if (!id.empty() && !product.empty()) id += '.';
    id += product;
    if (id.size() > kProductIdLength) id.resize(kProductIdLength);
    while (!id.empty() && !IsAlphanumeric(id.back())) id.pop_back();
    std::size_t first = 0;
    while (first < id.size() && !IsAlphanumeric(id[first])) ++first;
    id.erase(0, first);
    if (!id.empty()) return id;
    // FNV-1a of the name's bytes: the same name gives the same identity.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    id = "Product-";
    for (int shift = 28; shift >= 0; shift -= 4) id += "0123456789ABCDEF"[(hash >> shift) & 0xF];
    return id;
}

std::string ProductId(const TInstallSettings& settings) {
    const TInstallExtension* extension = FindExtension(settings);
    if (extension != nullptr && !extension->Id.Empty()) return extension->Id.Get();
    return DefaultProductId(extension != nullptr ? extension->Publisher.View() : std::string_view(),
                            settings.ProductName.View());
}
