// An install just for one user keeps its record and its entry where any
// program of that user can rewrite them (the record's check is no seal).
// An uninstall with administrator rights (an elevated winget or PowerShell
// session) must then do nothing the user could not have done: it acts only
// within that user's places, the folders below the profile and
// HKEY_CURRENT_USER, and touches no service.
#pragma once

#include <string>
#include <vector>

#include "engine/installrecord.h"

// The first line of `record` (Earlier lines unwrapped) that reaches outside
// `profile` and HKEY_CURRENT_USER, as "KIND FIELD"; "" when every line stays
// within them. A service line always reaches outside; so does a line of a
// kind this program does not know.
std::string FirstLineOutsideUser(const std::vector<RecordEntry>& record,
                                 const std::string& profile);

// The same against the current user's profile: what an elevated install
// asks of the record of the installed version, an install just for this user.
std::string FirstLineOutsideThisUser(const std::vector<RecordEntry>& record);

// True when `path` lies strictly below `profile` as text (no "." or ".."
// names, no device path): where a user's own install may delete.
bool InUserPlaces(const std::string& path, const std::string& profile);
