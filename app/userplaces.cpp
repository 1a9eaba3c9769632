#include "app/userplaces.h"

#include "app/foldersafety.h"
#include "cmfunit/text.h"

std::string FirstLineOutsideThisUser(const std::vector<RecordEntry>& record) {
    return FirstLineOutsideUser(record, UserProfileFolder());
}

bool InUserPlaces(const std::string& path, const std::string& profile) {
    return !profile.empty() && IsDeletableInside(path, profile, {});
}

std::string FirstLineOutsideUser(const std::vector<RecordEntry>& record,
                                 const std::string& profile) {
    for (const RecordEntry& line : record) {
        const char kind[2] = {static_cast<char>(line.kind), '\0'};
        bool inside = true;
        switch (line.kind) {
        case RecordKind::Product:
            inside = InUserPlaces(line.Field(3), profile);
            break;
        case RecordKind::Folder:
        case RecordKind::File:
        case RecordKind::Shortcut:
        case RecordKind::Uninstaller:
            // The second field, where a replaced file is kept, is deleted too.
            inside = InUserPlaces(line.Field(0), profile) &&
                     (line.Field(1).empty() || InUserPlaces(line.Field(1), profile));
            break;
        case RecordKind::Key:
        case RecordKind::Value:
            inside = line.Field(0) == "HKCU";
            break;
        case RecordKind::Done:
            break;
        default:  // services, and what this program does not know
            inside = false;
            break;
        }
        if (!inside) return Concat({kind, " ", line.Field(0)});
    }
    return {};
}
