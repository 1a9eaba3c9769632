// Whether a folder named by the registry may be deleted with everything in it.
//
// The uninstaller deletes folders whole from paths it reads back from the
// registry. A damaged or hand-edited value must never make it delete a drive,
// a share or one of the system's own folders, so every such path passes this
// test first.
#pragma once

#include <string>
#include <vector>

// The path in a canonical form for comparison: "/" taken as "\", runs of "\"
// collapsed (the leading pair of a share name kept), trailing "\" removed,
// trailing dots and blanks of each name removed (Windows ignores them), and
// letters folded to upper case. Empty when the path cannot be brought into
// that form: relative, drive-relative ("C:x"), a "." or ".." name, wildcards
// or other characters no file name holds, or a "\\?\" / "\\.\" device path.
std::string CanonicalFolder(const std::string& path);

// True when `path` names a folder that may be deleted whole: an absolute
// folder below a drive's root or below a share (\\server\share\x), that is
// neither one of `protectedFolders` nor an ancestor of one. Pure text test.
bool IsDeletableFolder(const std::string& path, const std::vector<std::string>& protectedFolders);

// True when `path` lies strictly inside `parent` (both compared in canonical
// form) and is itself deletable.
bool IsDeletableInside(const std::string& path, const std::string& parent,
                       const std::vector<std::string>& protectedFolders);

// The system's own folders on this machine: Windows, system (and the 32-bit
// system folder), Program Files in every flavour, the user's profile,
// desktop, documents, application data, Start menu and programs folder, and
// their all-users counterparts. Each is given as found and, where the folder
// exists, also in its long-name and resolved (junction-free) forms.
std::vector<std::string> ProtectedFolders();

// True when `name`, joined to a parent key, names a key strictly below it:
// at least one non-empty name between its backslashes. "" and "\" name the
// parent itself, and deleting that would take every sibling with it.
bool NamesSubkey(const std::string& name);

// True when the key "Software" + `relativeKey` under the current user may be
// deleted whole: strictly below Software and not inside one of the keys the
// system keeps there (Classes, Microsoft, Policies, Wow6432Node, Wine).
bool IsDeletableUserSoftwareKey(const std::string& relativeKey);

// The current user's profile folder as the shell reports it; "" when it
// does not say.
std::string UserProfileFolder();

// The same tests against ProtectedFolders(), also applied to the long-name and
// resolved forms of `path` when it exists.
bool IsDeletableFolder(const std::string& path);
bool IsDeletableInside(const std::string& path, const std::string& parent);
