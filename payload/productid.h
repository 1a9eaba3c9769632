// A product's identity: the name its install record, its uninstall entry,
// its uninstaller's command line and its uninstaller's folder go by, so that
// two products never share them, whatever their main programs are called.
// The product file may give it (`id`); by default it is made from the
// publisher and the product's name. The builder stores it in the extension
// record; an installer that stores none gets the same default here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "payload/settings.h"

// The longest identity the extension record holds.
inline constexpr std::size_t kProductIdLength = 63;

// Letters, digits, '.', '-' and '_', at most kProductIdLength of them,
// beginning and ending with a letter or digit (so that it is never "." or
// "..", nor a name Windows would cut a dot or blank from).
bool IsProductId(std::string_view id);

// The default: the publisher's and the name's letters, digits, dots, hyphens
// and underscores, joined by a dot ("Glenthorpe Software" and "Orvalent
// Demo" give "GlenthorpeSoftware.OrvalentDemo"), cut to kProductIdLength and
// trimmed to begin and end with a letter or digit. A name with none of those
// gives "Product-" and eight hex digits of a hash of the name.
std::string DefaultProductId(std::string_view publisher, std::string_view name);

// The installer's identity: the one it stores, else the default.
std::string ProductId(const TInstallSettings& settings);
