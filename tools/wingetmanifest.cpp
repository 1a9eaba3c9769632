#include "tools/wingetmanifest.h"

#include <fstream>
#include <ostream>
#include <vector>

#include "payload/extension.h"
#include "payload/productid.h"
#include "payload/installerfile.h"
#include "tools/sha256.h"
#include "tools/utf8text.h"

namespace {

// Characters winget allows in neither an identifier part nor a version.
bool Forbidden(char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string("\\/:*?\"<>|").find(c) != std::string::npos;
}

// A byte that continues a UTF-8 character: limits count characters.
bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One part of a package identifier: the name without the characters an
// identifier part may not hold (dots and blanks among them), at most 32
// characters, never cut inside one.
std::string IdentifierPart(const std::string& name) {
    std::string part;
    std::size_t characters = 0;
    for (char c : name) {
        if (Forbidden(c) || c == '.' || c == ' ' || c == '\t') continue;
        if (!Continues(c) && ++characters > 32) break;
        part += c;
    }
    return part;
}

bool ValidIdentifier(const std::string& id) {
    std::size_t parts = 0, length = 0;
    for (std::size_t i = 0; i <= id.size(); ++i) {
        if (i == id.size() || id[i] == '.') {
            if (length == 0 || length > 32) return false;
            ++parts;
            length = 0;
        } else if (Forbidden(id[i]) || id[i] == ' ' || id[i] == '\t') {
            return false;
        } else if (!Continues(id[i])) {
            ++length;
        }
    }
    return parts >= 2 && parts <= 8 && id.size() <= 128;
}

// A YAML scalar in single quotes: nothing in a product's name can end it.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

bool FileSha256(const std::string& path, std::string& hex) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    Sha256 hash;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        hash.Update(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                    static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return false;
    hex = HexDigest(hash.Finish());
    return true;
}

// The program's exit codes that a package manager tells apart.
struct ExpectedCode {
    int code;
    const char* response;
};
constexpr ExpectedCode kExpectedCodes[] = {
    {1, "invalidParameter"},  // a switch, /D= folder or log file it cannot use; a damaged file
    {2, "cancelledByUser"},
    {5, "cancelledByUser"},
    {7, "downgrade"},  // a newer version is installed; nothing changed
    {3010, "rebootRequiredToFinish"},
};

}  // namespace

int DumpWinget(const std::string& path, const WingetOptions& options, std::ostream& out,
               std::ostream& err) {
    if (options.url.rfind("https://", 0) != 0 && options.url.rfind("http://", 0) != 0) {
        err << "kvzdump: winget needs --url with the installer's http or https address\n";
        return 2;
    }
    InstallerFile in;
    if (const OpenOutcome outcome = OpenInstaller(path, in); outcome != OpenOutcome::Opened) {
        err << path << ": " << OpenOutcomeText(outcome, in) << "\n";
        return 1;
    }
    const TInstallSettings& s = in.settings;
    const TInstallExtension* extension = FindExtension(s);
    // The names as they are: UTF-8, or code page 1252 in installers made before.
    const bool utf8 = InstallerTextForm(s) == TextForm::Utf8;
    const auto text = [&](const std::string& t) { return utf8 ? t : Cp1252ToUtf8(t); };
    const std::string name = text(s.ProductName.Get());
    const std::string version = text(s.Version.Get());
    const std::string publisher = extension ? text(extension->Publisher.Get()) : std::string();

    std::string id = options.identifier;
    if (id.empty() && !publisher.empty())
        id = IdentifierPart(publisher) + "." + IdentifierPart(name);
    if (!ValidIdentifier(id)) {
        err << "kvzdump: " << (id.empty() ? "the installer names no publisher" : "'" + id + "'")
            << ": give --id Publisher.Product (two to eight parts of up to 32 characters, no "
               "blanks)\n";
        return 1;
    }
    bool versionUsable = !version.empty() && version.size() <= 128;
    for (char c : version) versionUsable = versionUsable && !Forbidden(c);
    if (!versionUsable) {
        err << "kvzdump: the installer's version '" << version << "' cannot be a package version\n";
        return 1;
    }
    std::string sha256;
    if (!FileSha256(path, sha256)) {
        err << path << ": cannot be read\n";
        return 1;
    }

    // An installer for either scope is listed twice, once for each, with
    // the switch that chooses it; the others name their one scope.
    const std::uint8_t scope = ProductScope(s);
    const bool either = scope == kScopeEither;
    const char* const elevation = "ElevationRequirement: elevatesSelf\n";
    out << "# yaml-language-server: "
           "$schema=https://aka.ms/winget-manifest.installer.1.10.0.schema.json\n"
        << "PackageIdentifier: " << Quoted(id) << "\n"
        << "PackageVersion: " << Quoted(version) << "\n"
        << "InstallerType: exe\n";
    if (!either) out << "Scope: " << ScopeName(scope) << "\n";
    out << "InstallModes:\n- interactive\n- silent\n- silentWithProgress\n"
        << "InstallerSwitches:\n"
        << "  Silent: /S\n"
        << "  SilentWithProgress: /passive\n"
        << "  InstallLocation: /D=<INSTALLPATH>\n"
        << "  Log: /LOG=<LOGPATH>\n"
        << "ExpectedReturnCodes:\n";
    for (const ExpectedCode& expected : kExpectedCodes)
        out << "- InstallerReturnCode: " << expected.code << "\n"
            << "  ReturnResponse: " << expected.response << "\n";
    out << "UpgradeBehavior: install\n";
    // An install for the current user needs no administrator rights.
    if (scope == 0) out << elevation;
    out << "AppsAndFeaturesEntries:\n"
        << "- DisplayName: " << Quoted(name) << "\n";
    if (!publisher.empty()) out << "  Publisher: " << Quoted(publisher) << "\n";
    if (!version.empty()) out << "  DisplayVersion: " << Quoted(version) << "\n";
    // The uninstall entry's key is named by the product's identity.
    out << "  ProductCode: " << Quoted(ProductId(s)) << "\n"
        << "Installers:\n";
    struct Entry {
        const char* scope;
        const char* elevation;
        const char* custom;
    };
    const Entry entries[] = {{"machine", elevation, "/ALLUSERS"}, {"user", "", "/CURRENTUSER"}};
    for (const Entry& entry : entries) {
        if (!either && entry.scope != entries[0].scope) break;
        out << "- Architecture: " << (IsX64Product(s) ? "x64" : "x86") << "\n";
        if (either)
            out << "  Scope: " << entry.scope << "\n"
                << (*entry.elevation ? "  " : "") << entry.elevation << "  InstallerSwitches:\n"
                << "    Custom: " << entry.custom << "\n";
        out << "  InstallerUrl: " << Quoted(options.url) << "\n"
            << "  InstallerSha256: " << sha256 << "\n";
    }
    out << "ManifestType: installer\n"
        << "ManifestVersion: 1.10.0\n";
    return 0;
}
