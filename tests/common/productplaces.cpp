/*
 * Works out, from a product description and whether the install is for one user, the registry key
 * and file paths that an install should use; the uninstaller and record paths both build on
 * UninstallerFolderOf, and every result contains the id from IdOf.
 */
#include "tests/common/productplaces.h"

#include <windows.h>

#include "payload/productid.h"

namespace {

std::string MachineProgramFiles() {
    char buffer[MAX_PATH] = {};
    DWORD size = sizeof buffer;
    // RegGetValueA ends the string with a null, so the buffer can be returned as it is.
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                     "ProgramFilesDir", RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return "C:\\Program Files";
    return buffer;
}

std::string LocalAppData() {
    char buffer[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", buffer, MAX_PATH);
    // A missing variable gives 0 and a too small buffer gives the size needed, so both end as an
    // empty string.
    return std::string(buffer, n < MAX_PATH ? n : 0);
}

}  // namespace

std::string IdOf(const ProductDescription& product) {
    return product.id.empty() ? DefaultProductId(product.publisher, product.name) : product.id;
}

std::string ProductEntryKey(const ProductDescription& product) {
    return "software\\microsoft\\windows\\currentversion\\uninstall\\" + IdOf(product);
}

std::string UninstallerFolderOf(const ProductDescription& product, bool forUser) {
    return (forUser ? LocalAppData() : MachineProgramFiles()) + "\\Orvalent\\" + IdOf(product);
}

std::string UninstallerOf(const ProductDescription& product, bool forUser) {
    return UninstallerFolderOf(product, forUser) + "\\orvui.exe";
}

std::string RecordOf(const ProductDescription& product, bool forUser) {
    return UninstallerFolderOf(product, forUser) + "\\orvui-" + IdOf(product) + ".rec";
}
