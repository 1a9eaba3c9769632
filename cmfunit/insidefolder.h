// Deletes and creates below a folder that someone else may write to (a
// product's folder below C:\Tools, a folder of the user's profile). A
// junction or symbolic link planted there, even between two steps of one
// run, must never carry a delete or a new file to another place. So every
// change goes through a handle, and the handle's real place
// (GetFinalPathNameByHandle) is compared with where the change was meant to
// be, at the moment of the change: a handle that lies elsewhere changes
// nothing. A link itself is deleted where the system opens links as
// themselves; where it cannot (Wine follows a Unix symbolic link even when
// asked not to), the link stays, and what it points to stays untouched.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The real path of an open file or folder ("\\?\" taken off, "\\?\UNC\" as
// "\\"), or "" where the system cannot say (before Vista).
std::string FinalPathOf(HANDLE handle);

// Has the open file or empty folder deleted once its handle closes (opened
// with DELETE access); false where the system cannot (before Vista) or will not.
bool DeleteOnClose(HANDLE handle);

// Sets the attributes of an open file (0 is taken as FILE_ATTRIBUTE_NORMAL),
// its times unchanged; false where the system cannot (before Vista).
bool SetAttributesThroughHandle(HANDLE handle, DWORD attributes);

class InsideFolder {
public:
    // `folder`, which must not itself be a link: its real place is its
    // parent's real place and its own name. False when it is a link or cannot
    // be opened. Where the system cannot tell (before Vista) it is true, and
    // Check passes everything.
    bool Open(const std::string& folder);

    // `folder` as it lies now, links on the way to it included: the
    // destination a user chose.
    void Trust(const std::string& folder);

    // True when `path` names the folder or a path below it, as text.
    bool Holds(const std::string& path) const;

    // True when `handle`, opened as `path` (a path below the folder, as
    // "FOLDER\sub\name"), lies there in fact and not through a link.
    bool Check(HANDLE handle, const std::string& path) const;

    enum class Outcome { Deleted, Missing, Elsewhere, Failed };
    // Deletes the file, empty folder or link at `path` (below the folder)
    // through a handle that Check passed, read-only or not. Elsewhere: the
    // path leads out of the folder through a link, and nothing was deleted.
    // Failed leaves GetLastError to say why (in use, a folder not empty).
    Outcome Delete(const std::string& path) const;

    // Everything below the folder and the folder itself, deepest first.
    // Links that lead elsewhere stay, listed in `links`, and so do the
    // folders that hold them. False when something else could not go (a
    // file in use): the rest is gone.
    bool DeleteAll(std::vector<std::string>& links) const;

private:
    bool DeleteBelow(const std::string& folder, std::vector<std::string>& links) const;
    std::string given_;  // the folder as named, without a trailing backslash
    std::string real_;   // its real place; "" when it cannot be known
};
