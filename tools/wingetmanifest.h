// The installer part of a winget manifest for a built installer: how a
// package manager runs it without questions, what its exit codes mean, and
// which entry of the list of installed programs it makes.
#pragma once

#include <iosfwd>
#include <string>

struct WingetOptions {
    std::string url;         // where the installer is downloaded from (http or https)
    std::string identifier;  // Publisher.Product; empty: made from the installer's names
};

// Writes the manifest of the installer at `path` to `out` (problems to
// `err`) and returns the process exit code. Run it on the file as shipped
// (after signing): the manifest carries its SHA-256.
int DumpWinget(const std::string& path, const WingetOptions& options, std::ostream& out,
               std::ostream& err);
