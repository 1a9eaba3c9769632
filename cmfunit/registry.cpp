// Registry string values and subtree deletion. No handle outlives a call.
#include "cmfunit/registry.h"

#include <vector>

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
        if (RegOpenKeyExA(root, key.c_str(), 0, access, &key_) == ERROR_SUCCESS) return true;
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

std::string RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "HKLM";
    if (root == HKEY_CURRENT_USER) return "HKCU";
    if (root == HKEY_CLASSES_ROOT) return "HKCR";
    if (root == HKEY_USERS) return "HKU";
    return "HKEY";
}

std::string KeyName(HKEY root, const std::string& key) {
    return key.empty() ? RootName(root) : RootName(root) + "\\" + key;
}

std::string ValueName(HKEY root, const std::string& key, const std::string& name) {
    const std::string value = name.empty() ? "(default)" : name;
    return "value \"" + value + "\" of key \"" + KeyName(root, key) + "\"";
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
    return (key.back() == '\\' ? key : key + "\\") + name;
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
    RegDeleteKeyA(root, key.c_str());
}

}  // namespace

Result<std::string> ReadRegString(HKEY root, const std::string& key, const std::string& name,
                                  const std::string& defaultValue) {
    const std::string path = Normalise(key);
    OpenKey k;
    // Read access only: asking for full access would make a value that a
    // normal user may read but not change look missing.
    if (!k.Open(root, path, KEY_READ)) return defaultValue;

    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        LONG rc = RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND) return defaultValue;
        if (rc != ERROR_SUCCESS) {
            return Error{ValueName(root, path, name) + " cannot be read"};
        }
        if (size == 0) return std::string();  // empty, whatever its type
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            return Error{ValueName(root, path, name) + " is not a string"};
        }

        // One byte more than stored, so a value saved without its NUL still ends.
        std::vector<char> data(static_cast<std::size_t>(size) + 1, '\0');
        DWORD got = size;
        rc = RegQueryValueExA(k.get(), name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &got);
        if (rc == ERROR_MORE_DATA) continue;  // grew in between: ask again
        if (rc == ERROR_FILE_NOT_FOUND) return defaultValue;
        if (rc != ERROR_SUCCESS) {
            return Error{ValueName(root, path, name) + " cannot be read"};
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            return Error{ValueName(root, path, name) + " is not a string"};
        }
        return std::string(data.data());  // up to the first NUL
    }
}

namespace {

// Creates the key when it is missing and stores one value of `type`.
Status WriteValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
                  const void* data, DWORD bytes) {
    const std::string path = Normalise(key);
    HKEY created = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &created, nullptr) != ERROR_SUCCESS) {
        return Error{"key \"" + KeyName(root, path) + "\" cannot be created"};
    }
    RegCloseKey(created);

    OpenKey k;
    // Just created with full access, so it opens; should it not, the value
    // was not stored, and that is said rather than passed over.
    if (!k.Open(root, path, KEY_ALL_ACCESS)) {
        return Error{"key \"" + KeyName(root, path) + "\" cannot be opened for writing"};
    }
    if (RegSetValueExA(k.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes) !=
        ERROR_SUCCESS) {
        return Error{ValueName(root, path, name) + " cannot be stored"};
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

Result<std::string> ReadUserString(const std::string& key, const std::string& name,
                                   const std::string& defaultValue) {
    return ReadRegString(HKEY_CURRENT_USER, key, name, defaultValue);
}

Result<std::string> ReadClassesString(const std::string& key, const std::string& name,
                                      const std::string& defaultValue) {
    return ReadRegString(HKEY_CLASSES_ROOT, key, name, defaultValue);
}

Result<std::string> ReadMachineString(const std::string& key, const std::string& name,
                                      const std::string& defaultValue) {
    return ReadRegString(HKEY_LOCAL_MACHINE, key, name, defaultValue);
}

void DeleteKeyTree(HKEY root, const std::string& key) {
    // The empty key is the root itself, and so is "\" once its leading
    // backslash is dropped: never delete everything below a root.
    const std::string path = Normalise(key);
    if (path.find_first_not_of('\\') == std::string::npos) return;
    DeleteTree(root, path);
}
