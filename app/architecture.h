// Which Windows a product may be installed on: an x64 product only on 64-bit
// Windows, where it goes in the 64-bit places; any other product anywhere.
#pragma once

#include "payload/extension.h"
#include "payload/settings.h"

inline constexpr char kNeeds64BitWindows[] = "This product needs a 64-bit version of Windows.";

// The refusal for `settings` on a Windows that is 64-bit or not, or null
// when the product may be installed there.
inline const char* ArchitectureRefusal(const TInstallSettings& settings, bool windows64) {
    return IsX64Product(settings) && !windows64 ? kNeeds64BitWindows : nullptr;
}
