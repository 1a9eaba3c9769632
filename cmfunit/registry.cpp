// Registry string values and subtree deletion. No handle outlives a call.
#include "cmfunit/registry.h"

#include <cstring>
#include <vector>

#include "cmfunit/text.h"

namespace {

REGSAM productView = 0;
HKEY productRoot = HKEY_LOCAL_MACHINE;

}  // namespace

void SetProductRegistryView(REGSAM view) { productView = view; }

REGSAM ProductRegistryView() { return productView; }

void SetProductRegistryRoot(HKEY root) { productRoot = root; }

HKEY ProductRegistryRoot() { return productRoot; }

namespace {

// Closes the key on every way out.
class OpenKey {
public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() { Close(); }

    bool Open(HKEY root, const std::string& key, REGSAM access) {
        Close();
        if (RegOpenKeyExA(root, key.c_str(), 0, access | productView, &key_) == ERROR_SUCCESS)
            return true;
        key_ = nullptr;
        return false;
    }
    void Close() {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// One leading backslash is ignored: "\Software\A" and "Software\A" are one key.
std::string Normalise(const std::string& key) {
    if (!key.empty() && key.front() == '\\') return key.substr(1);
    return key;
}

const char* RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "HKLM";
    if (root == HKEY_CURRENT_USER) return "HKCU";
    if (root == HKEY_CLASSES_ROOT) return "HKCR";
    if (root == HKEY_USERS) return "HKU";
    return "HKEY";
}

std::string KeyName(HKEY root, const std::string& key) {
    return Concat({RootName(root), key.empty() ? "" : "\\", key});
}

std::string ValueName(HKEY root, const std::string& key, const std::string& name) {
    return Concat({"value \"", name.empty() ? TextPart("(default)") : TextPart(name),
                   "\" of key \"", KeyName(root, key), "\""});
}

// The names of the key's immediate subkeys in enumeration order; empty when
// the key cannot be listed.
std::vector<std::string> ListSubkeys(HKEY key) {
    std::vector<std::string> names;
    DWORD count = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return names;
    }
    std::vector<char> buffer(longest + 1);
    for (DWORD i = 0; i < count; ++i) {
        DWORD length = static_cast<DWORD>(buffer.size());
        if (RegEnumKeyExA(key, i, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS) {
            names.emplace_back(buffer.data(), length);
        }
    }
    return names;
}

std::string SubkeyPath(const std::string& key, const std::string& name) {
    return Concat({key, key.back() == '\\' ? "" : "\\", name});
}

// `key` is normalised and not empty.
void DeleteTree(HKEY root, const std::string& key) {
    std::vector<std::string> subkeys;
    {
        OpenKey k;
        if (k.Open(root, key, KEY_ALL_ACCESS)) subkeys = ListSubkeys(k.get());
    }
    for (const std::string& name : subkeys) DeleteTree(root, SubkeyPath(key, name));

    // Another go at subkeys that are still there, from the last index down.
    {
        OpenKey k;
        if (k.Open(root, key, KEY_ALL_ACCESS)) {
            const std::vector<std::string> left = ListSubkeys(k.get());
            for (auto it = left.rbegin(); it != left.rend(); ++it) {
                DeleteTree(root, SubkeyPath(key, *it));
            }
        }
    }
    RegDeleteKeyExA(root, key.c_str(), productView, 0);
}

}  // namespace

Result<std::string> ReadRegString(HKEY root, TextPart key, TextPart valueName,
                                  TextPart defaultValue) {
    const std::string path = Normalise(std::string(key.data, key.size));
    const std::string name(valueName.data, valueName.size);
    OpenKey k;
    // Read access only: asking for full access would make a value that a
    // normal user may read but not change look missing.
    if (!k.Open(root, path, KEY_READ)) return std::string(defaultValue.data, defaultValue.size);

    std::string text;
    const char* problem = " cannot be read";
    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        LONG rc = RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size);
        if (rc == ERROR_SUCCESS && size == 0) return std::string();  // empty, whatever its type
        if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
            // One byte more than stored, so a value saved without its NUL still ends.
            text = std::string(static_cast<std::size_t>(size) + 1, '\0');
            DWORD got = size;
            rc = RegQueryValueExA(k.get(), name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(text.data()), &got);
            if (rc == ERROR_MORE_DATA) continue;  // grew in between: ask again
        }
        if (rc == ERROR_FILE_NOT_FOUND) return std::string(defaultValue.data, defaultValue.size);
        if (rc != ERROR_SUCCESS) break;
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            problem = " is not a string";
            break;
        }
        text.resize(std::strlen(text.c_str()));  // up to the first NUL
        return text;
    }
    return Error{Concat({ValueName(root, path, name), problem})};
}

namespace {

// Creates the key when it is missing and stores one value of `type`.
Status WriteValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
                  const void* data, DWORD bytes) {
    const std::string path = Normalise(key);
    HKEY created = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | productView, nullptr, &created,
                        nullptr) != ERROR_SUCCESS) {
        return Error{Concat({"key \"", KeyName(root, path), "\" cannot be created"})};
    }
    RegCloseKey(created);

    OpenKey k;
    // Just created with full access, so it opens; should it not, the value
    // was not stored, and that is said rather than passed over.
    if (!k.Open(root, path, KEY_ALL_ACCESS)) {
        return Error{Concat({"key \"", KeyName(root, path), "\" cannot be opened for writing"})};
    }
    if (RegSetValueExA(k.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes) !=
        ERROR_SUCCESS) {
        return Error{Concat({ValueName(root, path, name), " cannot be stored"})};
    }
    return {};
}

}  // namespace

Status WriteRegString(HKEY root, const std::string& key, const std::string& name,
                      const std::string& value) {
    // The text and its NUL.
    return WriteValue(root, key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

Status WriteRegNumber(HKEY root, const std::string& key, const std::string& name, DWORD value) {
    return WriteValue(root, key, name, REG_DWORD, &value, sizeof value);
}

Result<std::string> ReadUserString(TextPart key, TextPart name, TextPart defaultValue) {
    return ReadRegString(HKEY_CURRENT_USER, key, name, defaultValue);
}

Result<std::string> ReadClassesString(TextPart key, TextPart name, TextPart defaultValue) {
    return ReadRegString(HKEY_CLASSES_ROOT, key, name, defaultValue);
}

Result<std::string> ReadMachineString(TextPart key, TextPart name, TextPart defaultValue) {
    return ReadRegString(HKEY_LOCAL_MACHINE, key, name, defaultValue);
}

Result<std::string> ReadProductString(TextPart key, TextPart name, TextPart defaultValue) {
    return ReadRegString(productRoot, key, name, defaultValue);
}

std::string ReadProductText(const std::string& key, const char* name) {
    return ReadProductString(key, name, "").ValueOr("");
}

void DeleteKeyTree(HKEY root, const std::string& key) {
    // The empty key is the root itself, and so is "\" once its leading
    // backslash is dropped: never delete everything below a root.
    const std::string path = Normalise(key);
    if (path.find_first_not_of('\\') == std::string::npos) return;
    DeleteTree(root, path);
}
