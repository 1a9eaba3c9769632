// Temporary folders of the Windows tests: one made fresh for a test and
// removed with everything in it when the test is done with it.
#pragma once

#include <string>

// A fresh, empty folder under the Windows temporary folder, named after `tag`
// and this process, removed with its contents (read-only files too) when the
// object goes. Declare it before anything that uses files in it (a started
// process, an open handle), so that it goes last.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }  // no trailing backslash
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// Removes a file or a folder with everything in it, read-only files too.
// True when nothing is left at `path`.
bool RemoveTree(const std::string& path);
