/*
 * Takes one line of a file as the password and refuses an empty one.
 */
#include "tools/passwordfile.h"

#include <filesystem>
#include <fstream>

#include "tools/failure.h"

bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return Fail(error, "cannot read the password file " + path);
    std::getline(in, password);
    // Binary mode leaves the CR of a CR LF line in place.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) return Fail(error, "the password file " + path + " holds no password");
    return true;
}
