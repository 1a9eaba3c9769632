// The package-manager manifest: the installer's hash, names, switches and
// exit codes as winget reads them.
#include "tools/wingetmanifest.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/core/archive_fixtures.h"
#include "tools/installerwriter.h"
#include "tools/sha256.h"

namespace {

// Hashes text in steps of piece bytes, the last step taking what remains, so a digest can be
// compared across different cuts. Empty text makes no Update call at all. The piece must be at
// least 1, or the loop would not advance.
std::string Sha256Hex(const std::string& text, std::size_t piece) {
    Sha256 hash;
    for (std::size_t i = 0; i < text.size(); i += piece)
        hash.Update(reinterpret_cast<const std::uint8_t*>(text.data()) + i,
                    std::min(piece, text.size() - i));
    return HexDigest(hash.Finish());
}

TEST(Sha256, KnownDigestsWhateverThePieces) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
        {std::string(1000000, 'a'),
         "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
    };
    // SHA-256 works on 64-byte blocks, so the pieces lie below, just under, on and above that
    // size. A piece of 1000 bytes is 15 blocks and 40 bytes over, which must be carried into the
    // next call. The 56-byte text leaves no room for the padding and length in its own block, so a
    // second block is needed.
    for (const Case& c : cases)
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000}})
            EXPECT_EQ(Sha256Hex(c.text, piece), c.digest) << c.text.size() << " bytes in " << piece;
}

// Holds the directory together with the path, so that the directory object lives as long as the
// test still reads the installer in it.
struct Built {
    TempDir dir;
    std::string path;
};

// Writes a small installer to disk: 300 filler bytes for the program, an archive of one file, no
// licence, and the settings record. With architecture and scope left empty, the tests expect x86
// and machine in the manifest.
void Build(Built& built, const std::string& name, const std::string& publisher,
           const std::string& architecture = "", const std::string& scope = "") {
    ProductDescription product;
    product.architecture = architecture;
    product.scope = scope;
    product.name = name;
    product.version = "2.5";
    product.publisher = publisher;
    ArchiveFile file;
    file.fileName = "app.exe";
    file.data = {'M', 'Z'};
    built.path = built.dir / "setup.exe";
    WriteBytes(built.path,
               AssembleInstaller(Bytes(300, 'S'), BuildArchive({file}, ArchiveOptions{}), "",
                                 MakeSettings(product, false)));
}

// "Key: value" lines at any depth, the first of each key.
std::map<std::string, std::string> Fields(const std::string& manifest) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(manifest);
    for (std::string line; std::getline(lines, line);) {
        // Skipping spaces and dashes makes the first key of a list item look like any other: "-
        // Architecture: x86" gives "Architecture". The first colon followed by a space ends the
        // key, so a later one stays in the value, as in 'Glen''s Viewer: Pro'. "Installers:" has
        // nothing after its colon and is skipped.
        const std::size_t start = line.find_first_not_of(" -");
        const std::size_t colon = line.find(": ");
        if (start == std::string::npos || colon == std::string::npos || line[0] == '#') continue;
        // emplace leaves an existing key alone, so later installers and return codes do not show
        // up here; tests that need them search the manifest text.
        fields.emplace(line.substr(start, colon - start), line.substr(colon + 2));
    }
    return fields;
}

TEST(WingetManifest, DescribesTheFileAsShipped) {
    Built built;
    // The name has an apostrophe, a colon and a space, which the manifest must quote in
    // DisplayName and treat differently in the two identifiers below.
    Build(built, "Glen's Viewer: Pro", "Glenthorpe Labs");
    std::ostringstream out, err;
    ASSERT_EQ(DumpWinget(built.path, {"https://example.org/setup.exe", ""}, out, err), 0)
        << err.str();
    const std::string manifest = out.str();
    const auto fields = Fields(manifest);

    // The expected hash is taken from the whole file on disk, since that is what a download is
    // compared with.
    const Bytes bytes = ReadBytes(built.path);
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    EXPECT_EQ(fields.at("InstallerSha256"), HexDigest(hash.Finish()));
    // HexDigest also made the expected value above, so the form is checked separately: 64 digits,
    // upper case.
    EXPECT_EQ(fields.at("InstallerSha256").size(), 64u);
    EXPECT_EQ(fields.at("InstallerSha256").find_first_not_of("0123456789ABCDEF"),
              std::string::npos);

    // Values are compared with their YAML quotes, in which an apostrophe is doubled.
    // PackageIdentifier keeps the apostrophe of the name, while ProductCode drops it.
    const std::map<std::string, std::string> expected = {
        {"PackageIdentifier", "'GlenthorpeLabs.Glen''sViewerPro'"},
        {"PackageVersion", "'2.5'"},
        {"InstallerType", "exe"},
        {"Scope", "machine"},
        {"Silent", "/S"},
        {"SilentWithProgress", "/passive"},
        {"InstallLocation", "/D=<INSTALLPATH>"},
        {"Log", "/LOG=<LOGPATH>"},
        {"UpgradeBehavior", "install"},
        {"ElevationRequirement", "elevatesSelf"},
        {"DisplayName", "'Glen''s Viewer: Pro'"},
        {"Publisher", "'Glenthorpe Labs'"},
        {"DisplayVersion", "'2.5'"},
        {"ProductCode", "'GlenthorpeLabs.GlensViewerPro'"},  // the entry's key: the identity
        {"Architecture", "x86"},
        {"InstallerUrl", "'https://example.org/setup.exe'"},
        {"ManifestType", "installer"},
        {"ManifestVersion", "1.10.0"},
    };
    for (const auto& [key, value] : expected) {
        // Stops the test here, because at() would throw on a missing key and the manifest would
        // not be printed.
        ASSERT_TRUE(fields.count(key)) << key << " missing from\n" << manifest;
        EXPECT_EQ(fields.at(key), value) << key;
    }
    // Searched as two adjacent lines, which ties each response to its own code.
    for (const char* code :
         {"- InstallerReturnCode: 1\n  ReturnResponse: invalidParameter\n",
          "- InstallerReturnCode: 2\n  ReturnResponse: cancelledByUser\n",
          "- InstallerReturnCode: 5\n  ReturnResponse: cancelledByUser\n",
          "- InstallerReturnCode: 7\n  ReturnResponse: downgrade\n",
          "- InstallerReturnCode: 3010\n  ReturnResponse: rebootRequiredToFinish\n"})
        EXPECT_NE(manifest.find(code), std::string::npos) << code;
}

// Names in other scripts as they are; an identifier part of at most 32
// characters, not bytes, cut between characters.
TEST(WingetManifest, CarriesNamesInEveryScript) {
    std::string publisher;  // 40 Japanese characters: 120 bytes
    // Three bytes a character: a cut at 32 bytes would fall inside the eleventh.
    for (int i = 0; i < 40; ++i) publisher += "\xE6\x9D\xB1";
    const std::string name =
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
        "\xD0\xA0\xD1\x83\xD1\x81 \xF0\x9D\x84\x9E";
    Built built;
    Build(built, name, publisher);
    std::ostringstream out, err;
    ASSERT_EQ(DumpWinget(built.path, {"https://example.org/setup.exe", ""}, out, err), 0)
        << err.str();
    const auto fields = Fields(out.str());
    EXPECT_EQ(fields.at("DisplayName"), "'" + name + "'");
    EXPECT_EQ(fields.at("Publisher"), "'" + publisher + "'");
    // 32 characters of 3 bytes are the 96 bytes kept of the publisher. The name has 12 characters
    // without its spaces, so it loses only those.
    EXPECT_EQ(fields.at("PackageIdentifier"),
              "'" + publisher.substr(0, 96) + "." +
                  "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"
                  "\xD0\xA0\xD1\x83\xD1\x81\xF0\x9D\x84\x9E'");
}

TEST(WingetManifest, NamesTheArchitecture) {
    for (const char* architecture : {"x86", "x64"}) {
        Built built;
        Build(built, "Viewer", "Glenthorpe", architecture);
        std::ostringstream out, err;
        ASSERT_EQ(DumpWinget(built.path, {"https://example.org/setup.exe", ""}, out, err), 0)
            << err.str();
        EXPECT_EQ(Fields(out.str()).at("Architecture"), architecture);
    }
}

// One scope: named once, at the top, with one installer; a product for
// either scope has an installer for each, with the switch that chooses it.
// Only the install for the machine needs administrator rights, and the
// installer asks for them itself.
TEST(WingetManifest, NamesTheScope) {
    const struct {
        const char* given;
        const char* top;         // the top-level Scope line, or ""
        const char* installers;  // the Installers list, up to the URL of the first
    } cases[] = {
        {"", "Scope: machine\n", "Installers:\n- Architecture: x86\n  InstallerUrl: "},
        {"user", "Scope: user\n", "Installers:\n- Architecture: x86\n  InstallerUrl: "},
        {"either", "",
         "Installers:\n- Architecture: x86\n  Scope: machine\n"
         "  ElevationRequirement: elevatesSelf\n"
         "  InstallerSwitches:\n    Custom: /ALLUSERS\n  InstallerUrl: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Built built;
        Build(built, "Viewer", "Glenthorpe", "", c.given);
        std::ostringstream out, err;
        ASSERT_EQ(DumpWinget(built.path, {"https://example.org/setup.exe", ""}, out, err), 0)
            << err.str();
        const std::string manifest = out.str();
        // Splitting at the list tells a top-level Scope or ElevationRequirement from one that
        // belongs to a single installer.
        const std::string head = manifest.substr(0, manifest.find("Installers:"));
        const std::string tail = manifest.substr(manifest.find("Installers:"));
        // An empty top would be found in any text, so that case checks that no Scope line is
        // there.
        if (*c.top) {
            EXPECT_NE(head.find(c.top), std::string::npos) << manifest;
        } else {
            EXPECT_EQ(head.find("Scope:"), std::string::npos) << manifest;
        }
        // rfind from position 0 tests for a prefix, so for "either" the machine installer must
        // come first.
        EXPECT_EQ(tail.rfind(c.installers, 0), 0u) << manifest;
        // Expected at the top only for the empty scope. For "user" it is absent, and for "either"
        // it moves into the machine installer.
        EXPECT_EQ(head.find("ElevationRequirement: ") != std::string::npos, !*c.given) << manifest;
        const bool either = std::string(c.given) == "either";
        // The text is unbroken from Scope to InstallerSwitches, so an ElevationRequirement in the
        // user's installer would fail this.
        EXPECT_EQ(
            tail.find("- Architecture: x86\n  Scope: user\n  InstallerSwitches:\n"
                      "    Custom: /CURRENTUSER\n  InstallerUrl: 'https://example.org/setup.exe'\n"
                      "  InstallerSha256: ") != std::string::npos,
            either)
            << manifest;
        // Every installer carries the file's hash.
        std::size_t hashes = 0;
        for (std::size_t at = tail.find("InstallerSha256"); at != std::string::npos;
             at = tail.find("InstallerSha256", at + 1))
            ++hashes;
        EXPECT_EQ(hashes, either ? 2u : 1u) << manifest;
    }
}

TEST(WingetManifest, RefusesWhatWingetWouldRefuse) {
    Built named, anonymous;
    Build(named, "Viewer", "Glenthorpe");
    Build(anonymous, "Viewer", "");
    struct Case {
        // A reference, yet the last row binds it to a temporary string. Brace initialisation of an
        // aggregate keeps that string alive as long as the array; a constructor taking the path
        // would not.
        const std::string& path;
        WingetOptions options;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {named.path, {"", ""}, 2, "--url"},
        {named.path, {"ftp://example.org/setup.exe", ""}, 2, "--url"},
        {anonymous.path, {"https://example.org/s.exe", ""}, 1, "names no publisher"},
        {anonymous.path, {"https://example.org/s.exe", "Viewer"}, 1, "--id"},
        {anonymous.path, {"https://example.org/s.exe", "Glen thorpe.Viewer"}, 1, "--id"},
        {named.path + ".missing", {"https://example.org/s.exe", ""}, 1, ""},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(DumpWinget(c.path, c.options, out, err), c.code) << c.options.identifier;
        // An empty text matches any message, so the row with the missing file checks only the code
        // and the empty output.
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
    std::ostringstream out, err;
    // The installer without a publisher is accepted once an identifier is given.
    EXPECT_EQ(DumpWinget(anonymous.path, {"https://example.org/s.exe", "Glen.Viewer"}, out, err),
              0);
    EXPECT_NE(out.str().find("PackageIdentifier: 'Glen.Viewer'"), std::string::npos);
}

}  // namespace
