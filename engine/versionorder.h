// The order of product versions, which decides between a reinstall, an
// upgrade and a refused downgrade.
#pragma once

#include <string>

// Compares the dotted numbers each text begins with, number by number; a
// missing number counts as 0 ("2.5" is "2.5.0"). Whatever follows the
// numbers is not compared: "2.5 beta" and "2.5" are the same version, and a
// text without leading numbers is 0. Negative, zero or positive as `a` is
// older than, the same as or newer than `b`.
int CompareVersions(const std::string& a, const std::string& b);
