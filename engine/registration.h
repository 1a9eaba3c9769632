// Where an install records itself in the registry: the install writes these
// keys and values, and the uninstaller (its start-up and its procedure) reads
// them back and removes them. Value names are matched without regard to case.
#pragma once

#include "payload/settings.h"

// Below the product's registry root (HKEY_LOCAL_MACHINE, or
// HKEY_CURRENT_USER for an install just for the current user), followed by
// the main program's file name.
inline constexpr char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// Below the product's registry root, followed by the product name.
inline constexpr char kUninstallKey[] = "software\\microsoft\\windows\\currentversion\\uninstall\\";
// HKEY_CURRENT_USER, followed by the main program's file name.
inline constexpr char kRunKey[] = "software\\microsoft\\windows\\currentversion\\run\\";

// The copy of the bare program that uninstalls: in the Windows folder, or
// for an install just for the current user in a folder of its own (see
// UninstallerFolder).
inline constexpr char kUninstallerName[] = "orvui.exe";

// Values of the App Paths key. The default value ("") holds the main
// program's full path.
inline constexpr char kPathValue[] = "Path";  // the installed folder
inline constexpr char kDisplayNameValue[] = "Displayname";
inline constexpr char kStartPathValue[] = "Startpath";        // Start-menu folder below Programs
inline constexpr char kDesktopValue[] = "Desktop";            // the desktop shortcut's file
inline constexpr char kArchitectureValue[] = "Architecture";  // "x64" for an x64 product
inline constexpr char kAppDataValue[] = "AppData";  // item below the application-data folder
inline constexpr char kFileAssociationsValue[] = "fileassociations";  // written by none of ours
// Followed by the slot number, 0 to kServiceSlots - 1, in the settings' slot order.
inline constexpr char kServiceFileValue[] = "service";
inline constexpr char kServiceNameValue[] = "servicenames";

// Values of the uninstall key: what the system's list of installed programs
// and package managers read.
inline constexpr char kUninstallDisplayNameValue[] = "DisplayName";
inline constexpr char kUninstallStringValue[] = "UninstallString";
inline constexpr char kQuietUninstallStringValue[] = "QuietUninstallString";  // ... " /S"
inline constexpr char kDisplayVersionValue[] = "DisplayVersion";
inline constexpr char kPublisherValue[] = "Publisher";        // when the installer names one
inline constexpr char kUrlInfoAboutValue[] = "URLInfoAbout";  // when the installer names one
inline constexpr char kInstallLocationValue[] = "InstallLocation";
inline constexpr char kDisplayIconValue[] = "DisplayIcon";      // the main program
inline constexpr char kEstimatedSizeValue[] = "EstimatedSize";  // number: KB of the files
inline constexpr char kInstallDateValue[] = "InstallDate";      // YYYYMMDD
inline constexpr char kNoModifyValue[] = "NoModify";            // number: 1
inline constexpr char kNoRepairValue[] = "NoRepair";            // number: 1
// The install record's file (engine/installrecord.h); none before records were kept.
inline constexpr char kInstallRecordValue[] = "InstallRecord";

// The switch that makes the uninstaller run without a window.
inline constexpr char kSilentSwitch[] = "/S";
// The switches that choose the scope: the install for all users (the
// default) or the one just for the current user, which the latter's
// uninstall command line names.
inline constexpr char kAllUsersSwitch[] = "/ALLUSERS";
inline constexpr char kCurrentUserSwitch[] = "/CURRENTUSER";
