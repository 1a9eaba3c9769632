// An installer's texts turned, once, into the program's own form (the
// process's code page: UTF-8 where Windows honours the manifest's setting),
// from what the installer says they are written in: UTF-8, code page 1252
// (this builder's installers made before UTF-8), or the system's legacy ANSI
// code page (another builder's installers, which thus install exactly as
// they always did).
#pragma once

#include "cmfunit/result.h"
#include "payload/installerfile.h"

// Turns the settings' texts, the extension's, the licence and every entry's
// names. Refused, naming the text, when one holds a character the program's
// code page cannot show (a Windows that ignores the manifest's setting) or
// no longer fits its slot: before anything is written, never a "?".
Status ReadInstallerTexts(InstallerFile& installer);
