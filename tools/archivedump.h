// Reading an installer file on the host: opened by OpenInstaller and read
// chain by chain through the same reader the program uses.
// kvzdump is a thin front end over these; tests call them directly.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cmfunit/largefile.h"
#include "payload/archive.h"
#include "payload/decipher.h"
#include "payload/installerfile.h"
#include "payload/kvz.h"
#include "payload/settings.h"

// Walks the chain of entry `index` into `sink`.
ChainEnd ReadEntry(InstallerFile& installer, std::size_t index, const DecipherState* decipher,
                   BlockSink& sink);

// Text for an outcome ("complete", "corrupt block", ...).
const char* ChainEndText(ChainEnd end);

// The commands of kvzdump; each writes its report to `out` and problems to
// `err`, and returns the process exit code (0 = no fault).
int DumpInfo(const std::string& path, std::ostream& out, std::ostream& err);
int DumpList(const std::string& path, std::ostream& out, std::ostream& err);
int DumpTest(const std::string& path, const std::string& password, std::ostream& out,
             std::ostream& err);
int DumpExtract(const std::string& path, const std::string& folder, const std::string& password,
                std::ostream& out, std::ostream& err);
