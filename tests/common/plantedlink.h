// Symbolic links planted by a test where a user could plant one (a product's
// folder, the log's path). Under Wine a Unix symbolic link inside the
// prefix's drive C is what the system reports as a reparse point, and Wine
// makes none itself: so the link is made with ln(1), started as a Unix
// program. On Windows, CreateSymbolicLinkA makes it.
#pragma once

#include <string>

class PlantedLink {
public:
    // `link` (a path on drive C) made a symbolic link to `target`.
    PlantedLink(const std::string& link, const std::string& target);
    // The link goes, never what it leads to (removing it through Windows
    // would, under Wine, delete the target).
    ~PlantedLink();
    PlantedLink(const PlantedLink&) = delete;
    PlantedLink& operator=(const PlantedLink&) = delete;

    bool Made() const { return made_; }
    // Takes the link away now, as the destructor does.
    void Remove();

private:
    std::string link_;
    bool made_ = false;
};
