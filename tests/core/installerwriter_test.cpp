// The builder: whole installers that round-trip through the inspector byte
// for byte, the same bytes as the in-memory writer, reproducible output, and
// every refusal.
#include "tools/installerwriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "payload/archive.h"
#include "payload/extension.h"
#include "payload/productid.h"
#include "payload/installerfile.h"
#include "tests/core/archive_fixtures.h"
#include "tests/core/pe_fixture.h"
#include "tools/archivedump.h"
#include "payload/keyschedule.h"
#include "tools/productcheck.h"
#include "tools/productfile.h"
#include "tools/productresources.h"
#include "tools/resourcewriter.h"
#include "tools/utf8text.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ whole installers

// A product on disk: files of every kind the format must carry.
struct ProductOnDisk {
    // The stub, the files tree, the licence and the finished installer lie under this folder. The
    // output stands beside "files", not inside it, so building twice does not take the first
    // result in as a product file.
    TempDir dir;
    ProductDescription product;
    std::string stub;
    // Keys have no leading backslash, while an archive entry's folder has one ("\sub"). A test
    // that goes from an entry to its contents must drop that first backslash.
    std::map<std::string, Bytes> files;  // "sub\name" -> contents

    // Leaves a product that builds as it stands, so a test that wants a refusal has to spoil just
    // one thing. The sizes include no bytes at all, 64 KiB exactly and one byte more, the last as
    // noise and as text. Together the files hold 270,712 bytes, a total that several size limits
    // below are chosen against.
    ProductOnDisk() {
        stub = dir / "setup.exe";
        WriteBytes(stub, MakeProgramImage());
        Add("orvdemo.exe", RandomBytes(3000, 12));
        Add("readme.txt", TextBytes(1001));
        Add("empty.dat", {});
        Add("exact.bin", RandomBytes(65536, 13));
        Add("over.bin", RandomBytes(65537, 14));
        Add("over.txt", TextBytes(65537));
        Add("sub\\deeper\\notes.txt", TextBytes(70001));
        Add("sub\\locked.txt", TextBytes(100));
        // Taking away every write permission makes this the one read-only file. The round trip
        // expects attributes 0x21 for it (archive 0x20 plus read-only 0x01) and 0x20 for the rest.
        // The file must exist by now, so this follows Add.
        fs::permissions(dir.Path() / "files" / "sub" / "locked.txt",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        // Mixed line ends on purpose, and none at the end: the installer must hold CR LF at both
        // breaks, which makes the stored licence 30 bytes long.
        WriteText(dir.Path() / "licence.txt", "Line one\nLine two\r\nLine three");

        // Publisher, web page, id, scope, architecture and the shortcut choices stay unset, so the
        // tests that store them start from the defaults.
        product.name = "Orvalent Demo";
        product.version = "1.0";
        product.mainExe = "orvdemo.exe";
        // The default folder must begin with a backslash, or the build is refused; the application
        // data folder below is written without one.
        product.defaultFolder = "\\Glenthorpe\\Orvalent Demo";
        product.startMenuFolder = "\\Glenthorpe\\Orvalent Demo";
        product.appDataFolder = "Glenthorpe\\Orvalent Demo";
        product.licencePath = dir / "licence.txt";
        product.filesFolder = dir / "files";
        // Having a service rules out the scopes user and either, so a test of those must clear
        // this list first. The second shortcut carries an argument after its program, and the
        // whole text is stored as the target.
        product.services = {{"OrvSvc", "orvdemo.exe"}};
        product.shortcuts = {{"Read Me", "readme.txt"}, {"Tray", "orvdemo.exe -tray"}};
    }
    // Records the contents in the map and writes the same bytes to disk, so the map tells what an
    // extraction must give back. Call it before building. A name added again replaces the earlier
    // contents in both places. The stored name keeps its backslashes; just the path on the host is
    // turned to slashes.
    void Add(const std::string& name, const Bytes& data) {
        files[name] = data;
        std::string host = name;
        for (char& c : host) {
            if (c == '\\') c = '/';
        }
        WriteBytes(dir.Path() / "files" / host, data);
    }
    std::string Output() const { return dir / "out.exe"; }
    // The bare program as the builder puts it at the front: with the
    // product's icon and version.
    Bytes PreparedStub() const {
        PreparedProduct prepared;
        std::string error;
        EXPECT_TRUE(PrepareProduct(product, prepared, error)) << error;
        Bytes image = ReadBytes(stub);
        // Changes the image in place: what is returned is the stub with the resources already in
        // it, and its size is where the archive must begin.
        EXPECT_TRUE(WriteProductResources(prepared, image, error)) << error;
        return image;
    }
};

// Leaves the other options at their defaults: no fixed time, no progress callback and no
// interruption flag.
BuildOptions Options(bool store, const std::string& password) {
    BuildOptions o;
    o.store = store;
    o.password = password;
    return o;
}

// The ways an archive is built: packed, stored and enciphered blocks, and
// solid LZMA streams, plain and enciphered (cut into streams of 100,000
// bytes here, so that the products below make several).
struct BuildMode {
    const char* name;
    bool store;
    std::string password;
    // Empty means separate blocks, "lzma" solid streams. The default lets the first three modes
    // below leave it out.
    std::string compression = "";
};
const BuildMode kBuildModes[] = {{"packed", false, ""},
                                 {"stored", true, ""},
                                 {"enciphered", false, "s3cret"},
                                 {"lzma", false, "", "lzma"},
                                 {"lzma enciphered", false, "s3cret", "lzma"}};

// The compression is a property of the product, not of the options, so a caller must also copy
// mode.compression into the product. With 270,712 bytes of files, a target of 100,000 gives more
// than one stream.
BuildOptions Options(const BuildMode& mode) {
    BuildOptions o = Options(mode.store, mode.password);
    o.solidStreamTarget = 100000;
    return o;
}

// Checks each mode in three steps: the header and entry list as the reader sees them, the
// inspector's own test of the archive, and an extraction compared with the contents kept in
// memory.
TEST(BuildInstaller, RoundTripsThroughTheInspector) {
    for (const BuildMode& mode : kBuildModes) {
        SCOPED_TRACE(mode.name);
        ProductOnDisk p;
        p.product.compression = mode.compression;
        std::string error;
        // A failed ASSERT ends the whole test, not just this mode, so the later modes do not run
        // after it. The steps below need the file.
        ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), Options(mode), error)) << error;

        InstallerFile in;
        // No password is given, in the enciphered modes either: header, names, sizes and
        // attributes can be read without one, and the password is needed from DumpTest on.
        ASSERT_EQ(OpenInstaller(p.Output(), in), OpenOutcome::Opened);
        EXPECT_EQ(in.solid.present, mode.compression == "lzma");
        if (in.solid.present) {
            EXPECT_GT(in.solid.streams.size(), 1u);
        }
        EXPECT_EQ(in.header.Enciphered, mode.password.empty() ? 0 : 1);
        // The flag tells packed from stored, not which method packs: it is 1 for the solid modes
        // as well.
        EXPECT_EQ(in.header.CompressionEnabled, mode.store ? 0 : 1);
        // Sorted: top-level files first, then each folder's.
        std::vector<std::string> order;
        for (const TArchiveEntry& e : in.entries) {
            // The bar keeps folder and name apart. A top-level file has an empty folder and gives
            // "|readme.txt"; a deeper one gives "\sub\deeper|notes.txt".
            order.push_back(e.RelativeFolder.Get() + "|" + e.FileName.Get());
            const bool locked = e.FileName.Get() == "locked.txt";
            EXPECT_EQ(e.Attributes, locked ? 0x21 : 0x20) << e.FileName.Get();
        }
        // The order in which the files were added plays no part: orvdemo.exe came first and stands
        // third. The list also holds for the solid modes, because no two of these files have the
        // same contents.
        EXPECT_EQ(order, (std::vector<std::string>{"|empty.dat", "|exact.bin", "|orvdemo.exe",
                                                   "|over.bin", "|over.txt", "|readme.txt",
                                                   "\\sub|locked.txt", "\\sub\\deeper|notes.txt"}));

        std::ostringstream out, err;
        EXPECT_EQ(DumpTest(p.Output(), mode.password, out, err), 0) << err.str();
        const std::string target = p.dir / "extracted";
        ASSERT_EQ(DumpExtract(p.Output(), target, mode.password, out, err), 0) << err.str();
        // Goes by the files put in, so one missing from the extraction fails here. A file too many
        // would already have failed the comparison of the entry list above.
        for (const auto& [name, data] : p.files) {
            std::string host = name;
            for (char& c : host) {
                if (c == '\\') c = '/';
            }
            EXPECT_EQ(ReadBytes(fs::path(target) / host), data) << name;
        }
    }
}

// In a solid stream a copy costs little if it follows its original closely. Plain sorting would
// give \a, \m, \z; the builder must move \z up behind \a, because the two hold the same bytes.
TEST(BuildInstaller, SolidPutsCopiesBehindTheirFirst) {
    ProductOnDisk p;
    // 30,000 bytes is a size no other file of the product has, so the size alone picks out these
    // three entries below. Noise from two different seeds makes m\other.bin equal in size but not
    // in contents, which shows that size is not enough to count as a copy.
    const Bytes copy = RandomBytes(30000, 77);
    p.Add("a\\copy.bin", copy);
    p.Add("m\\other.bin", RandomBytes(30000, 78));  // the same size, other bytes
    p.Add("z\\copy.bin", copy);
    p.product.compression = "lzma";
    std::string error;
    ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), Options(false, ""), error)) << error;
    InstallerFile in;
    ASSERT_EQ(OpenInstaller(p.Output(), in), OpenOutcome::Opened);
    std::vector<std::string> order;
    for (const TArchiveEntry& e : in.entries)
        if (e.FileSize == 30000) order.push_back(e.RelativeFolder.Get());
    EXPECT_EQ(order, (std::vector<std::string>{"\\a", "\\z", "\\m"}));
    std::ostringstream out, err;
    const std::string target = p.dir / "extracted";
    ASSERT_EQ(DumpExtract(p.Output(), target, "", out, err), 0) << err.str();
    // Both copies must come back under their own names, whatever was done to store them next to
    // each other.
    EXPECT_EQ(ReadBytes(fs::path(target) / "z" / "copy.bin"), copy);
    EXPECT_EQ(ReadBytes(fs::path(target) / "a" / "copy.bin"), copy);
}

// Takes a finished installer apart from front to back: prepared stub, archive, licence, zeros,
// settings record. Each part is checked against the offsets that the record gives.
TEST(BuildInstaller, WritesTheSettingsRecordAndLicence) {
    ProductOnDisk p;
    p.product.name = "Orvalent Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";  // UTF-8 in and out
    p.product.publisher = "Glenthorpe Caf\xC3\xA9";
    p.product.url = "https://glenthorpe.example/orvalent";
    p.product.copyright = "\xC2\xA9 2026 Glenthorpe";
    p.product.iconPath = p.dir / "product.ico";
    // Two images of very different size: 16 pixels square at 4 bits is 128 bytes of pixels, 32
    // pixels square at 32 bits is 4096. The bound of 1000 bytes below therefore picks out the
    // larger one.
    const Bytes ico = MakeIconFile({{16, 4}, {32, 32}});
    WriteBytes(p.product.iconPath, ico);
    std::string error;
    ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), Options(false, ""), error)) << error;

    // The front is the bare program with the product's icon and version.
    const Bytes file = ReadBytes(p.Output());
    const Bytes stub = p.PreparedStub();
    // Must be an ASSERT: the comparison and the copy of the record below read that many bytes, and
    // would run past the end of a shorter file.
    ASSERT_GT(file.size(), stub.size() + kSettingsSize);
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), file.begin()));
    std::vector<Resource> resources;
    ASSERT_TRUE(ReadResources(stub, resources, error)) << error;
    std::vector<Bytes> icons;
    for (const Resource& r : resources) {
        if (r.type.id == kResourceIcon && r.data.size() > 1000) icons.push_back(r.data);
        if (r.type.id == kResourceVersion) {
            // The copyright, as UTF-16 text.
            const Bytes copyright = {0xA9, 0, ' ', 0, '2', 0, '0', 0, '2', 0, '6', 0};
            EXPECT_NE(std::search(r.data.begin(), r.data.end(), copyright.begin(), copyright.end()),
                      r.data.end());
        }
    }
    ASSERT_EQ(icons.size(), 1u);  // the 32-pixel image, as in the file
    EXPECT_TRUE(std::search(ico.begin(), ico.end(), icons[0].begin(), icons[0].end()) != ico.end());
    TInstallSettings s;
    // The record is the last kSettingsSize bytes of the file, so it is found from the end without
    // knowing any other offset. Copying it out avoids reading a structure at an address that may
    // not be aligned.
    std::memcpy(&s, file.data() + file.size() - kSettingsSize, kSettingsSize);

    // The text is stored with its length in front: 7 + 1 + 5 + 1 + 7 = 21 characters.
    EXPECT_EQ(s.Marker.length, 21);
    EXPECT_EQ(s.Marker.Get(), "Install Files Present");
    EXPECT_EQ(s.Reserved1, 1);
    // The archive begins right behind the prepared stub, with no gap, so the offset is the size
    // after the resources were added, not that of the bare file.
    EXPECT_EQ(static_cast<std::size_t>(s.ArchiveOffset), stub.size());
    const std::string licence = "Line one\r\nLine two\r\nLine three";
    // The licence, then zeros up to a length that a signature can follow.
    EXPECT_EQ(file.size() % 8, 0u);
    // What lies between the archive's end and the record: the 30 bytes of the licence and its
    // padding.
    const std::string tail(file.begin() + s.ArchiveEnd, file.end() - kSettingsSize);
    // The sizes are unsigned, so a tail shorter than the licence wraps round to a huge number and
    // fails here too. Under 8 zeros means no more padding than the multiple of 8 needs.
    EXPECT_LT(tail.size() - licence.size(), 8u);
    EXPECT_EQ(tail, licence + std::string(tail.size() - licence.size(), '\0'));
    EXPECT_EQ(s.HasLicence, 1);
    EXPECT_EQ(std::memcmp(file.data() + s.ArchiveOffset, "KVZ1\x02\x00", 6), 0);
    // The same four letters that open the archive stand again 8 bytes before its end, so this
    // checks ArchiveEnd as well as the ending.
    EXPECT_EQ(std::memcmp(file.data() + s.ArchiveEnd - 8, "KVZ1", 4), 0);

    EXPECT_EQ(s.ProductName.Get(), "Orvalent Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(s.Version.Get(), "1.0");
    EXPECT_EQ(s.MainExeName.Get(), "orvdemo.exe");
    EXPECT_EQ(s.DefaultFolder.Get(), "\\Glenthorpe\\Orvalent Demo");
    EXPECT_EQ(s.StartMenuFolder.Get(), "\\Glenthorpe\\Orvalent Demo");
    EXPECT_EQ(s.AppDataFolder.Get(), "Glenthorpe\\Orvalent Demo");
    EXPECT_EQ(s.ServiceNames[0].Get(), "OrvSvc");
    EXPECT_EQ(s.ServiceFiles[0].Get(), "orvdemo.exe");
    // The slots after the last one given stay empty: one service fills slot 0, two shortcuts fill
    // slots 0 and 1.
    EXPECT_TRUE(s.ServiceFiles[1].Empty());
    EXPECT_EQ(s.ShortcutCaptions[1].Get(), "Tray");
    EXPECT_EQ(s.ShortcutTargets[1].Get(), "orvdemo.exe -tray");
    EXPECT_TRUE(s.ShortcutTargets[2].Empty());
    // The reserved bytes hold the extension record: tag and version, the
    // publisher and web page, zeros elsewhere.
    const TInstallExtension* extension = FindExtension(s);
    // ASSERT, because the pointer is used right after and may be null.
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->Publisher.Get(), "Glenthorpe Caf\xC3\xA9");
    EXPECT_EQ(extension->TextEncoding, kTextsUtf8);
    EXPECT_EQ(extension->Url.Get(), "https://glenthorpe.example/orvalent");
    // ASSERT stops at the first byte that is not zero, in place of one failure for each.
    for (std::uint8_t b : extension->Free) ASSERT_EQ(b, 0);

    // Without a licence: no licence bytes, flag clear.
    p.product.licencePath.clear();
    // Builds over the installer of the first half: an existing output is replaced, not refused.
    ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), Options(false, ""), error)) << error;
    const Bytes bare = ReadBytes(p.Output());
    std::memcpy(&s, bare.data() + bare.size() - kSettingsSize, kSettingsSize);
    EXPECT_EQ(s.HasLicence, 0);
    EXPECT_EQ(bare.size() % 8, 0u);
    // With no licence, just the padding may lie between the archive's end and the record.
    EXPECT_LT(bare.size() - kSettingsSize - static_cast<std::size_t>(s.ArchiveEnd), 8u);
}

// The product file's architecture reaches the extension record, and
// IsX64Product reads it back; without the key the record is as before.
TEST(BuildInstaller, StoresTheArchitecture) {
    // Leaving the key out and writing x86 both store 0, so the record cannot tell the two apart.
    const struct {
        const char* given;
        std::uint8_t stored;
    } cases[] = {{"", 0}, {"x86", 0}, {"x64", kArchitectureX64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        ProductOnDisk p;
        p.product.architecture = c.given;
        std::string error;
        ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), Options(false, ""), error))
            << error;
        InstallerFile in;
        ASSERT_EQ(OpenInstaller(p.Output(), in), OpenOutcome::Opened);
        // FindExtension is used below without a check for null, so the record must be known to be
        // there first.
        ASSERT_EQ(ReadExtensionState(in.settings), ExtensionState::Present);
        EXPECT_EQ(FindExtension(in.settings)->Architecture, c.stored);
        EXPECT_EQ(IsX64Product(in.settings), c.stored == kArchitectureX64);
    }
}

// The product file's scope reaches the extension record; without the key
// the product is installed for the machine, as before.
TEST(BuildInstaller, StoresTheScope) {
    // As with the architecture, no key and the default value "machine" both store 0.
    const struct {
        const char* given;
        std::uint8_t stored;
    } cases[] = {{"", 0}, {"machine", 0}, {"user", kScopeUser}, {"either", kScopeEither}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        ProductOnDisk p;
        p.product.scope = c.given;
        p.product.services.clear();  // a per-user install has none
        std::string error;
        ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), Options(false, ""), error))
            << error;
        InstallerFile in;
        ASSERT_EQ(OpenInstaller(p.Output(), in), OpenOutcome::Opened);
        ASSERT_EQ(ReadExtensionState(in.settings), ExtensionState::Present);
        EXPECT_EQ(ProductScope(in.settings), c.stored);
        // ScopeName gives the word for a stored value. 0 reads back as "machine", so that is what
        // is expected where no key was given.
        EXPECT_STREQ(ScopeName(c.stored), *c.given ? c.given : "machine");
    }
}

// The product's identity and its choice of shortcuts reach the extension
// record: the id as given, else the default from publisher and name; every
// shortcut unless left out.
TEST(BuildInstaller, StoresTheIdentityAndTheShortcutsLeftOut) {
    // The shortcut choices are text, as in a product file, and end up as bits of one number. Empty
    // and "yes" set no bit. For the desktop "no" and "offer" set two different bits; the other
    // three know just yes and no. A null storedId stands for the default identity.
    const struct {
        const char* id;
        const char* desktop;
        const char* startMenu;
        const char* main;
        const char* uninstall;
        const char* storedId;
        std::uint8_t shortcuts;
    } cases[] = {
        {"", "", "", "", "", nullptr, 0},
        {"Glenthorpe.Notes", "yes", "yes", "yes", "yes", "Glenthorpe.Notes", 0},
        {"", "no", "", "", "", nullptr, kNoDesktopShortcut},
        {"", "offer", "no", "no", "no", nullptr,
         kOfferDesktopShortcut | kNoStartMenuShortcut | kNoMainShortcut | kNoUninstallShortcut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.desktop);
        ProductOnDisk p;
        p.product.id = c.id;
        p.product.desktopShortcut = c.desktop;
        p.product.startMenuShortcut = c.startMenu;
        p.product.mainShortcut = c.main;
        p.product.uninstallShortcut = c.uninstall;
        std::string error;
        ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), Options(false, ""), error))
            << error;
        InstallerFile in;
        ASSERT_EQ(OpenInstaller(p.Output(), in), OpenOutcome::Opened);
        ASSERT_EQ(ReadExtensionState(in.settings), ExtensionState::Present);
        // The default is worked out from the product's own publisher and name. The publisher is
        // unset here, so a default must exist without one too.
        const std::string expected =
            c.storedId ? c.storedId : DefaultProductId(p.product.publisher, p.product.name);
        EXPECT_EQ(FindExtension(in.settings)->Id.Get(), expected);
        EXPECT_EQ(ProductId(in.settings), expected);
        EXPECT_EQ(ProductShortcuts(in.settings), c.shortcuts);
    }
}

// mkinstaller streams files from disk into a file; the tests assemble
// installers in memory. Both go through the one writer, so the same files
// give the same bytes.
TEST(BuildInstaller, WritesWhatTheInMemoryWriterWrites) {
    // The enciphered round also shows that salt and sealed password come out the same on both
    // ways.
    for (const std::string password : {"", "s3cret"}) {
        SCOPED_TRACE(password);
        ProductOnDisk p;
        BuildOptions o = Options(false, password);
        // Both sides must store the same time. The files handed to BuildArchive below are given
        // none, so its default has to agree with this value.
        o.fixedTime = kFixedOleDate;
        std::string error;
        ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), o, error)) << error;

        InstallerFile in;
        ASSERT_EQ(OpenInstaller(p.Output(), in), OpenOutcome::Opened);
        std::vector<ArchiveFile> files;
        // Names, folders and attributes come from the finished installer, in its order, since the
        // order of the files decides the order of the bytes.
        for (const TArchiveEntry& e : in.entries) {
            ArchiveFile f;
            f.fileName = e.FileName.Get();
            f.relativeFolder = e.RelativeFolder.Get();
            f.attributes = e.Attributes;
            // Turns an entry back into a key of the map: "\sub\deeper" loses its first backslash
            // and gives "sub\deeper\notes.txt"; a top-level file is its name alone.
            const std::string key =
                (f.relativeFolder.empty() ? "" : f.relativeFolder.substr(1) + "\\") + f.fileName;
            // The contents come from memory, not from the installer under test. An entry that was
            // never added makes at() throw.
            f.data = p.files.at(key);
            files.push_back(f);
        }
        ArchiveOptions archive;
        archive.password = password;
        PasswordSalt salt;
        // Fills in the salt that went with the archive's password. SealPassword needs that same
        // salt, so the settings can be sealed only after the archive is built.
        const Bytes built = BuildArchive(files, archive, nullptr, &salt);
        TInstallSettings settings = MakeSettings(p.product, true);
        if (!password.empty()) SealPassword(settings, password, salt);
        // The licence is taken from the installer because there it has its CR LF line ends; the
        // file on disk still has them mixed.
        const Bytes expected = AssembleInstaller(p.PreparedStub(), built, in.licence, settings);
        // Compared as a truth value, so that a failure does not print two whole installers.
        EXPECT_TRUE(ReadBytes(p.Output()) == expected);
    }
}

// No fixed time is set: the same files on disk must be enough. With a password too, nothing may be
// drawn afresh for each build, the salt included.
TEST(BuildInstaller, SameInputsGiveTheSameBytes) {
    for (const std::string password : {"", "s3cret"}) {
        ProductOnDisk p;
        std::string error;
        // Beside the files folder, so the second build sees the same files as the first.
        const std::string second = p.dir / "second.exe";
        ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), Options(false, password), error))
            << error;
        ASSERT_TRUE(BuildInstaller(p.product, p.stub, second, Options(false, password), error))
            << error;
        EXPECT_EQ(ReadBytes(p.Output()), ReadBytes(second)) << password;
    }
}

// Blocks are packed on several threads and written in order: the installer
// is the same bytes for any number of threads, with many files and blocks in
// flight at once and files whose blocks finish out of order (an incompressible
// block is done long before a packed one).
TEST(BuildInstaller, SameBytesOnAnyNumberOfThreads) {
    for (const BuildMode& mode : kBuildModes) {
        SCOPED_TRACE(mode.name);
        ProductOnDisk p;
        Bytes mixed;
        // Twelve parts: 0, 3, 6 and 9 are noise, the others text, and part 11 is 5 bytes short of
        // a block. The file holds 12 * kBlockSize - 5 bytes, with quick and slow blocks mixed, and
        // each block of noise has a seed of its own.
        for (unsigned i = 0; i < 12; ++i) {
            // Blocks of text and of noise; the last one short of a block.
            const Bytes part = i == 11 ? TextBytes(kBlockSize - 5)
                               : i % 3 ? TextBytes(kBlockSize)
                                       : RandomBytes(kBlockSize, 40 + i);
            mixed.insert(mixed.end(), part.begin(), part.end());
        }
        p.Add("sub\\mixed.bin", mixed);
        // Even numbers give empty files, odd ones 301 to 6,923 bytes of text, so files without
        // data stand between files with some.
        for (unsigned i = 0; i < 24; ++i)
            p.Add("many\\f" + std::to_string(i) + ".txt", i % 2 ? TextBytes(i * 301) : Bytes{});
        p.product.compression = mode.compression;

        Bytes first;
        // One thread comes first because its result is the measure for the other two.
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(threads);
            BuildOptions o = Options(mode);
            // Leaves the number of threads as the one thing that differs between the builds.
            o.fixedTime = kFixedOleDate;
            o.threads = threads;
            std::string error;
            ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), o, error)) << error;
            const Bytes built = ReadBytes(p.Output());
            // Empty just in the first round. Only that installer is run through the inspector: the
            // later ones must equal it byte for byte, so testing them would add nothing.
            if (first.empty()) {
                first = built;
                std::ostringstream out, err;
                EXPECT_EQ(DumpTest(p.Output(), mode.password, out, err), 0) << err.str();
            } else {
                EXPECT_TRUE(built == first);
            }
        }
    }
}

// Progress is counted in bytes of the product's files before packing, not in bytes written: both
// the total and the last report must be the sum of the file sizes, 270,712.
TEST(BuildInstaller, ReportsProgressUpToTheTotal) {
    ProductOnDisk p;
    BuildOptions o;
    std::uint64_t last = 0, total = 0;
    int calls = 0;
    o.progress = [&](const BuildProgress& b) {
        // Equal values are allowed, a step back is not, although blocks are packed on several
        // threads.
        EXPECT_GE(b.bytesDone, last);
        last = b.bytesDone;
        total = b.bytesTotal;
        ++calls;
    };
    std::string error;
    ASSERT_TRUE(BuildInstaller(p.product, p.stub, p.Output(), o, error)) << error;
    std::uint64_t sum = 0;
    for (const auto& f : p.files) sum += f.second.size();
    EXPECT_EQ(total, sum);
    EXPECT_EQ(last, sum);
    // The reports must come while the build goes on; a single one at the end would pass the sums
    // above.
    EXPECT_GT(calls, 4);
}

// Gives back a step that puts a file into the product's folder. It writes to disk alone and leaves
// the map of contents untouched, which does for builds that are refused. The name is captured by
// value because the step runs long after the argument is gone. A slash in the name makes a folder.
std::function<void(ProductOnDisk&)> AddingFile(const std::string& name) {
    return [name](ProductOnDisk& p) { WriteText(p.dir.Path() / "files" / name, "x"); };
}

// Each refusal names its problem and leaves no file behind.
TEST(BuildInstaller, RefusesBadProducts) {
    // The spoiling step may change the description, the files on disk or the stub. The message is
    // a part of the expected error, so other lines may stand around it.
    struct Case {
        const char* name;
        std::function<void(ProductOnDisk&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"no files folder", [](ProductOnDisk& p) { p.product.filesFolder = p.dir / "nowhere"; },
         "does not exist"},
        {"no licence file",
         [](ProductOnDisk& p) { p.product.licencePath = p.dir / "nolicence.txt"; },
         "cannot be read"},
        {"empty licence", [](ProductOnDisk& p) { WriteText(p.product.licencePath, ""); },
         "is empty"},
        {"licence with a zero byte",
         [](ProductOnDisk& p) {
             WriteBytes(p.product.licencePath, {'a', 0, 'b'});
         },
         "zero byte"},
        {"no program image", [](ProductOnDisk& p) { p.stub = p.dir / "nostub.exe"; },
         "cannot be read"},
        {"empty program image", [](ProductOnDisk& p) { WriteBytes(p.stub, {}); }, "is empty"},
        {"program image that is none",
         [](ProductOnDisk& p) { WriteBytes(p.stub, RandomBytes(5000, 11)); },
         "not a Windows program image"},
        {"program image without room for a section",
         [](ProductOnDisk& p) { WriteBytes(p.stub, MakeProgramImage({.extraSections = 12})); },
         "cannot take the product's icon and version: its headers have no room"},
        {"no icon file", [](ProductOnDisk& p) { p.product.iconPath = p.dir / "none.ico"; },
         "the icon file"},
        {"icon file that is none",
         [](ProductOnDisk& p) { p.product.iconPath = p.dir / "licence.txt"; },
         "licence.txt' is unusable: it is not an icon file"},
        {"version with five numbers", [](ProductOnDisk& p) { p.product.version = "1.2.3.4.5"; },
         "more than four numbers"},
        {"version number too big", [](ProductOnDisk& p) { p.product.version = "2024.70000"; },
         "above 65535"},
        // The program would read it as 0 and refuse every later install as a downgrade.
        {"version without a leading number", [](ProductOnDisk& p) { p.product.version = "v2"; },
         "'v2' does not begin with a number"},
        {"version beginning with a dot", [](ProductOnDisk& p) { p.product.version = ".5"; },
         "does not begin with a number"},
        // Its archive would ride along inside the program image and every uninstaller.
        {"finished installer as the program image",
         [](ProductOnDisk& p) {
             std::string error;
             const std::string built = p.dir / "built.exe";
             // ASSERT leaves just this lambda, not the test. If it fails, the stub stays as it
             // was.
             ASSERT_TRUE(BuildInstaller(p.product, p.stub, built, BuildOptions{}, error)) << error;
             p.stub = built;
         },
         "is a finished installer"},
        {"copyright too long",
         [](ProductOnDisk& p) { p.product.copyright = std::string(256, 'c'); }, "at most 255"},
        {"unknown architecture", [](ProductOnDisk& p) { p.product.architecture = "arm64"; },
         "neither x86 nor x64"},
        {"unknown scope", [](ProductOnDisk& p) { p.product.scope = "everyone"; },
         "none of machine, user and either"},
        {"identity that climbs out", [](ProductOnDisk& p) { p.product.id = ".."; },
         "id '..' is not an identity"},
        {"identity with a blank", [](ProductOnDisk& p) { p.product.id = "Glenthorpe Notes"; },
         "is not an identity"},
        {"identity too long", [](ProductOnDisk& p) { p.product.id = std::string(64, 'i'); },
         "at most 63 letters"},
        {"desktop shortcut neither yes nor no",
         [](ProductOnDisk& p) { p.product.desktopShortcut = "maybe"; },
         "desktop_shortcut 'maybe' is not yes, no or offer"},
        {"another shortcut offered",
         [](ProductOnDisk& p) { p.product.uninstallShortcut = "offer"; },
         "uninstall_shortcut 'offer' is not yes or no"},
        // Installing a service needs administrator rights.
        {"services installed just for the user", [](ProductOnDisk& p) { p.product.scope = "user"; },
         "scope user: an install just for the current user cannot install services (OrvSvc)"},
        {"services installed for either scope",
         [](ProductOnDisk& p) { p.product.scope = "either"; },
         "scope either: an install just for the current user cannot install services"},
        {"copyright not UTF-8", [](ProductOnDisk& p) { p.product.copyright = "\xA9 Glenthorpe"; },
         "is not UTF-8"},
        {"name too long", [](ProductOnDisk& p) { p.product.name = std::string(256, 'n'); },
         "at most 255"},
        {"version too long", [](ProductOnDisk& p) { p.product.version = std::string(64, '1'); },
         "at most 63"},
        {"name with an overlong UTF-8 form",
         [](ProductOnDisk& p) { p.product.name = "Snow \xC0\xAF"; }, "is not UTF-8"},
        {"name of 86 Japanese characters, 258 bytes",
         [](ProductOnDisk& p) {
             p.product.name.clear();
             // 86 characters of 3 bytes each are 258 bytes: the limit counts bytes, so far fewer
             // than 255 characters can be too many.
             for (int i = 0; i < 86; ++i) p.product.name += "\xE6\x97\xA5";
         },
         "258 bytes long in UTF-8; at most 255"},
        {"name with a backslash", [](ProductOnDisk& p) { p.product.name = "A\\B"; }, "backslash"},
        {"main exe missing", [](ProductOnDisk& p) { p.product.mainExe = "other.exe"; },
         "not among the files"},
        {"main exe in a folder", [](ProductOnDisk& p) { p.product.mainExe = "sub\\locked.txt"; },
         "reserves"},
        {"six services",
         [](ProductOnDisk& p) {
             p.product.services.assign(6, {"S", "orvdemo.exe"});
         },
         "at most 5"},
        {"seven shortcuts",
         [](ProductOnDisk& p) {
             p.product.shortcuts.assign(7, {"C", "readme.txt"});
         },
         "at most 6"},
        {"service file missing", [](ProductOnDisk& p) { p.product.services[0].file = "svc.exe"; },
         "not among the files"},
        {"service name with a quote",
         [](ProductOnDisk& p) { p.product.services[0].name = "Orv\"Svc"; }, "quote"},
        {"shortcut to a missing file",
         [](ProductOnDisk& p) { p.product.shortcuts[0].target = "gone.txt"; },
         "not among the files"},
        {"shortcut program with a hyphen",
         [](ProductOnDisk& p) {
             // The file is put in place as well, so the hyphen is the only fault; otherwise the
             // program would also be missing from the files. Shortcut arguments begin with a
             // hyphen, as in "orvdemo.exe -tray".
             p.product.shortcuts[0].target = "my-tool.exe";
             AddingFile("my-tool.exe")(p);
         },
         "cannot contain '-'"},
        {"caption too long",
         [](ProductOnDisk& p) { p.product.shortcuts[0].caption = std::string(256, 'c'); },
         "at most 255"},
        {"default folder without backslash",
         [](ProductOnDisk& p) { p.product.defaultFolder = "Glenthorpe"; },
         "begin with a backslash"},
        {"default folder climbing out",
         [](ProductOnDisk& p) { p.product.defaultFolder = "\\..\\Windows"; }, "not allowed"},
        {"start menu folder of a backslash",
         [](ProductOnDisk& p) { p.product.startMenuFolder = "\\"; }, "empty name"},
        {"app data folder climbing out",
         [](ProductOnDisk& p) { p.product.appDataFolder = "..\\x"; }, "not allowed"},
        {"reserved character", AddingFile("a:b.txt"), "reserves"},
        {"question mark", AddingFile("why?.txt"), "reserves"},
        {"device name", AddingFile("con.txt"), "device name"},
        {"device name COM1", AddingFile("COM1"), "device name"},
        {"trailing dot", AddingFile("trail."), "dot or blank"},
        {"trailing blank", AddingFile("trail "), "dot or blank"},
        {"names differing in case", AddingFile("README.TXT"), "clash"},
        // Windows ignores the case of letters beyond A to Z too.
        {"accented names differing in case",
         [](ProductOnDisk& p) {
             // The host's file system must tell upper and lower case apart; where it does not, the
             // second write lands in the first file and nothing is left to clash.
             AddingFile("\xC3\xA9.txt")(p);  // é.txt
             AddingFile("\xC3\x89.TXT")(p);  // É.TXT
         },
         "clash"},
        {"Greek names differing in case",
         [](ProductOnDisk& p) {
             // Small sigma has two forms. Turning ΑΣ into small letters one by one gives the
             // ordinary σ, not the final ς, so the names would look different; in capitals both
             // are ΑΣ.
             AddingFile("\xCE\xB1\xCF\x82.txt")(p);  // ας.txt, with the final sigma
             AddingFile("\xCE\x91\xCE\xA3.txt")(p);  // ΑΣ.txt
         },
         "clash"},
        {"Cyrillic folders differing in case",
         [](ProductOnDisk& p) {
             // The files inside have different names, a.txt and b.txt, so the clash can come only
             // from the two folders.
             AddingFile("\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/a.txt")(p);
             AddingFile("\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/b.txt")(p);
         },
         "clash"},
        {"file name not UTF-8", AddingFile("caf\xE9.txt"), "is not UTF-8"},
        {"licence in code page 1252",
         [](ProductOnDisk& p) {
             // E9 opens a three-byte form in UTF-8 and nothing follows it, so this cannot pass as
             // UTF-8.
             WriteBytes(p.product.licencePath, {'C', 'a', 'f', 0xE9});
         },
         "neither UTF-8 nor UTF-16 with a byte-order mark"},
        {"licence in UTF-16 without a byte-order mark",
         [](ProductOnDisk& p) {
             // These are zero bytes in a text as well, but the message has to point to the missing
             // byte-order mark, which is what the user can put right.
             WriteBytes(p.product.licencePath, {'O', 0, 'K', 0});
         },
         "UTF-16 needs a byte-order mark"},
        // Every slot fits, but the installed path would pass what Windows allows.
        {"installed path too long",
         [](ProductOnDisk& p) {
             // 150 characters of folder, a separator and 64 of name make 215. Each part is within
             // its own limit of 255, so just the check of the whole path can catch this.
             WriteText(
                 p.dir.Path() / "files" / std::string(150, 'd') / (std::string(60, 'n') + ".txt"),
                 "x");
         },
         "characters long; with the folder it is installed into"},
        {"folder path too long",
         [](ProductOnDisk& p) {
             // Three parts of 100 and the separators between them make 302 characters, past the
             // 255 that a folder may have.
             const std::string part(100, 'f');
             WriteText(p.dir.Path() / "files" / part / part / part / "x.txt", "x");
         },
         "at most 255"},
        {"size limit", [](ProductOnDisk& p) { p.product.name = "Limited"; }, "2 GiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductOnDisk p;
        // A fresh product for each case, so that one fault does not carry over into the next.
        c.spoil(p);
        BuildOptions o;
        // The message marks the one case that needs a lower limit. The two files of noise hold
        // 131,073 bytes and do not pack, so 100,000 is passed even with packing.
        if (std::string(c.message) == "2 GiB") o.sizeLimit = 100000;
        std::string error;
        // EXPECT, so that one refusal that fails does not keep the cases after it from running.
        EXPECT_FALSE(BuildInstaller(p.product, p.stub, p.Output(), o, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(p.Output()));
        // The build writes under this name first; a refusal must remove it too.
        EXPECT_FALSE(fs::exists(p.Output() + ".part"));
    }
}

// One run names every problem, each on a line of its own, also those found
// after one that stops part of the checks (an empty files folder's names).
TEST(BuildInstaller, NamesEveryProblemInOneRun) {
    // Seven faults of different kinds, in the description, the files and the icon. The lines are
    // compared by position, so the expected list follows the order of the checks, not the order in
    // which the faults are set here.
    ProductOnDisk p;
    p.product.version = "v2";
    p.product.name = "A\\B";
    p.product.copyright = std::string(256, 'c');
    p.product.scope = "everyone";
    p.product.mainExe = "other.exe";
    p.product.shortcuts[0].target = "gone.txt";
    p.product.iconPath = p.dir / "none.ico";
    std::string error;
    EXPECT_FALSE(BuildInstaller(p.product, p.stub, p.Output(), BuildOptions{}, error));
    const char* const expected[] = {
        "the product name 'A\\B' holds a backslash",
        "the version 'v2' does not begin with a number",
        "the copyright",
        "scope 'everyone'",
        "main_exe 'other.exe' is not among the files",
        "shortcut 'Read Me': its program 'gone.txt'",
        "the icon file",
    };
    std::vector<std::string> lines;
    std::istringstream in(error);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The count must be right before the loop, which uses the position of a line as an index into
    // the expected list.
    ASSERT_EQ(lines.size(), std::size(expected)) << error;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];

    // Without a files folder nothing is "not among the files": that would only repeat it.
    ProductOnDisk q;
    q.product.filesFolder = q.dir / "nowhere";
    q.product.mainExe = "other.exe";
    EXPECT_FALSE(BuildInstaller(q.product, q.stub, q.Output(), BuildOptions{}, error));
    // Compares the whole text, so the missing main program must not be mentioned. It also shows
    // that a new build replaces the error text left by the last one.
    EXPECT_EQ(error, "the files folder '" + q.product.filesFolder + "' does not exist");
}

// Files too large to store are refused before the first byte is written.
TEST(BuildInstaller, RefusesStoredFilesTooLargeBeforeWriting) {
    ProductOnDisk p;
    p.Add("big.bin", RandomBytes(200000, 3));
    BuildOptions o = Options(true, "");
    // big.bin alone passes this limit. Stored, its size is known in advance, so no packing is
    // needed to tell that it cannot fit.
    o.sizeLimit = 150000;
    bool wrote = false;
    // A progress report means that the build has got as far as handling file data, so none may
    // come in the first half.
    o.progress = [&](const BuildProgress&) { wrote = true; };
    std::string error;
    EXPECT_FALSE(BuildInstaller(p.product, p.stub, p.Output(), o, error));
    EXPECT_NE(error.find("stored as they are (the largest, 'big.bin', has 200000 bytes)"),
              std::string::npos)
        << error;
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(fs::exists(p.Output() + ".part"));
    // Packed, the same files might fit: they are tried.
    o.store = false;
    // Still refused, since 200,000 bytes of noise do not pack below 150,000, but this time only
    // after the data was tried.
    EXPECT_FALSE(BuildInstaller(p.product, p.stub, p.Output(), o, error));
    EXPECT_TRUE(wrote);
}

// An interruption (the flag a signal sets) ends the build at the next block
// and leaves neither the installer nor its part file.
TEST(BuildInstaller, InterruptedLeavesNoFile) {
    ProductOnDisk p;
    // Atomic, because the build may read it on another thread than the one that sets it. The
    // builder gets just a pointer, so the flag must outlive the build.
    std::atomic<bool> interrupted{false};
    BuildOptions o;
    o.interrupted = &interrupted;
    bool partSeen = false;
    o.progress = [&](const BuildProgress&) {
        // Once true it stays true. The flag is set from inside the first report, while there are
        // still blocks to come.
        partSeen = partSeen || fs::exists(p.Output() + ".part");
        interrupted = true;
    };
    std::string error;
    EXPECT_FALSE(BuildInstaller(p.product, p.stub, p.Output(), o, error));
    EXPECT_NE(error.find("interrupted"), std::string::npos) << error;
    // Without this, the two checks below would also pass for a build that never wrote anything.
    EXPECT_TRUE(partSeen);
    EXPECT_FALSE(fs::exists(p.Output()));
    EXPECT_FALSE(fs::exists(p.Output() + ".part"));
}

// ------------------------------------------------------------ product file

// A product file and licence in UTF-16 (either byte order, with its mark),
// and names in several scripts and beyond the Basic Multilingual Plane: every
// text reaches the installer as the UTF-8 it was.
TEST(ProductFile, KeepsEveryScriptFromUtf16Files) {
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
    const std::string greek = "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";
    const std::string cyrillic = "\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8";
    // The e is written as \x65 because a hex escape takes in every hex digit that follows: \x9F
    // and a plain e would be read as one number. The same goes for the d written as \x64 in the
    // product name below.
    const std::string accents = "Gr\xC3\xBC\xC3\x9F\x65";  // Grüße
    // Four bytes in UTF-8 and two units in UTF-16, D834 and DD1E, so it catches a conversion that
    // treats each unit as a character.
    const std::string clef = "\xF0\x9D\x84\x9E";           // U+1D11E, beyond the BMP
    TempDir dir;
    WriteBytes(dir.Path() / "setup.exe", MakeProgramImage());
    WriteText(dir.Path() / "files" / (japanese + ".exe"), "program");
    WriteText(dir.Path() / "files" / cyrillic / (greek + clef + ".txt"), "notes");
    WriteText(dir.Path() / "files" / (accents + ".txt"), "gr\xC3\xBC\xC3\x9F");
    const std::string text = "[product]\nname = \xC5\x81\xC3\xB3\x64\xC5\xBA " + japanese +
                             "\nversion = 1.0\nmain_exe = " + japanese +
                             ".exe\ndefault_folder = \\" + cyrillic + "\\" + greek +
                             "\nlicence = licence.txt\nfiles = files\n[shortcuts]\n" + clef + " " +
                             greek + " = " + japanese + ".exe\n";
    // Puts the mark in front and then each unit in the chosen order: U+65E5 becomes 65 E5 with the
    // high byte first and E5 65 with the low byte first.
    const auto utf16 = [](const std::string& utf8, bool big) {
        Bytes out = big ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
        for (const char16_t unit : Utf8ToUtf16(utf8)) {
            const auto hi = static_cast<std::uint8_t>(unit >> 8),
                       lo = static_cast<std::uint8_t>(unit);
            out.push_back(big ? hi : lo);
            out.push_back(big ? lo : hi);
        }
        return out;
    };
    // The product file has the low byte first and the licence the high byte first, so one build
    // covers both orders.
    WriteBytes(dir.Path() / "product.ini", utf16(text, false));
    WriteBytes(dir.Path() / "licence.txt", utf16(greek + "\n" + clef, true));

    ProductDescription p;
    std::string error;
    ASSERT_TRUE(ReadProductFile(dir / "product.ini", p, error)) << error;
    ASSERT_TRUE(BuildInstaller(p, dir / "setup.exe", dir / "out.exe", BuildOptions{}, error))
        << error;
    InstallerFile in;
    ASSERT_EQ(OpenInstaller(dir / "out.exe", in), OpenOutcome::Opened);
    EXPECT_EQ(InstallerTextForm(in.settings), TextForm::Utf8);
    EXPECT_EQ(in.settings.ProductName.Get(), "\xC5\x81\xC3\xB3\x64\xC5\xBA " + japanese);
    EXPECT_EQ(in.settings.DefaultFolder.Get(), "\\" + cyrillic + "\\" + greek);
    EXPECT_EQ(in.settings.ShortcutCaptions[0].Get(), clef + " " + greek);
    // The licence comes out as UTF-8 with its line end turned into CR LF.
    EXPECT_EQ(in.licence, greek + "\r\n" + clef);
    std::vector<std::string> names;
    for (const TArchiveEntry& e : in.entries)
        names.push_back(e.RelativeFolder.Get() + "|" + e.FileName.Get());
    // Top-level files come first, sorted by their bytes: G is 47, the first Japanese byte E6.
    EXPECT_EQ(names, (std::vector<std::string>{"|" + accents + ".txt", "|" + japanese + ".exe",
                                               "\\" + cyrillic + "|" + greek + clef + ".txt"}));

    // The same product file in code page 1252 is refused, naming the file.
    WriteBytes(dir.Path() / "product.ini", {'n', 'a', 'm', 'e', '=', 0xE9});
    EXPECT_FALSE(ReadProductFile(dir / "product.ini", p, error));
    EXPECT_NE(error.find("product.ini is neither UTF-8 nor UTF-16 with a byte-order mark"),
              std::string::npos)
        << error;
}

// One text with all the freedom the format allows: a byte-order mark, both kinds of line end,
// comments with ; and #, blanks around the equals sign or none, and keys and sections in mixed
// case.
TEST(ProductFile, ReadsEverySection) {
    const std::string text =
        "\xEF\xBB\xBF; sample\r\n"
        "[product]\r\n"
        "name = Orvalent Demo\r\n"
        "Version=1.0\n"
        "main_exe = orvdemo.exe\n"
        "default_folder = \\Glenthorpe\\Orvalent Demo\n"
        "start_menu_folder = \\Glenthorpe\\Orvalent Demo\n"
        "licence = licence.txt\n"
        "icon = art\\product.ico\n"
        "Copyright = (C) 2026 Glenthorpe\n"
        "Architecture = X64\n"
        "Scope = Either\n"
        "id = Glenthorpe.Demo\n"
        "Desktop_Shortcut = Offer\n"
        "uninstall_shortcut = no\n"
        "files = payload/files\n"
        "\n# services in slot order\n"
        "[services]\n"
        "OrvSvc = bin\\svc.exe\n"
        "Second = two.exe\n"
        "[Shortcuts]\n"
        "Read Me = readme.txt\n"
        "Tray = orvdemo.exe -tray -quiet\n";
    ProductDescription p;
    std::string error;
    // Relative paths are joined to the given folder. It need not exist: parsing looks at the text
    // alone, and whether the files are there is for the builder to check.
    ASSERT_TRUE(ParseProductText(text, "/base", p, error)) << error;
    EXPECT_EQ(p.name, "Orvalent Demo");
    EXPECT_EQ(p.version, "1.0");
    EXPECT_EQ(p.defaultFolder, "\\Glenthorpe\\Orvalent Demo");
    // A key that was left out stays empty; the parser puts in no default.
    EXPECT_EQ(p.appDataFolder, "");
    EXPECT_EQ(p.licencePath, "/base/licence.txt");
    EXPECT_EQ(p.filesFolder, "/base/payload/files");
    // The backslash of the product file has become a slash, so the path can be opened on the host.
    EXPECT_EQ(p.iconPath, "/base/art/product.ico");
    EXPECT_EQ(p.copyright, "(C) 2026 Glenthorpe");
    // Fixed words such as x64, either and offer are turned to small letters, so later checks can
    // compare them as they are.
    EXPECT_EQ(p.architecture, "x64");
    EXPECT_EQ(p.scope, "either");
    EXPECT_EQ(p.id, "Glenthorpe.Demo");  // as written: the builder checks it
    EXPECT_EQ(p.desktopShortcut, "offer");
    EXPECT_EQ(p.uninstallShortcut, "no");
    EXPECT_EQ(p.startMenuShortcut, "");
    ASSERT_EQ(p.services.size(), 2u);
    EXPECT_EQ(p.services[0].name, "OrvSvc");
    EXPECT_EQ(p.services[0].file, "bin\\svc.exe");
    EXPECT_EQ(p.services[1].name, "Second");
    ASSERT_EQ(p.shortcuts.size(), 2u);
    EXPECT_EQ(p.shortcuts[1].caption, "Tray");
    // Program and arguments stay together in one text; the parser does not split them.
    EXPECT_EQ(p.shortcuts[1].target, "orvdemo.exe -tray -quiet");
}

TEST(ProductFile, RefusesMalformedText) {
    const std::string head =
        "[product]\nname=a\nversion=1\nmain_exe=a.exe\ndefault_folder=\\a\nfiles=f\n";
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"name=a\n", "line 1: 'name' comes before any section"},
        {head + "[extras]\n", "line 7: unknown section"},
        {head + "colour = red\n", "line 7: unknown key 'colour'"},
        {head + "name = b\n", "line 7: 'name' is given twice"},
        {head + "just words\n", "line 7: expected KEY = VALUE"},
        {head + "[services\n", "line 7: a section line must end"},
        {head + "[services]\nS = a.exe\ns = b.exe\n", "line 9: service 's' is given twice"},
        {head + "[services]\nS =\n", "names no program file"},
        {head + "[shortcuts]\n = x\n", "the key before '=' is empty"},
        {"[product]\nname=a\nversion=1\nmain_exe=a.exe\nfiles=f\n", "lacks 'default_folder'"},
        {"[product]\nname=a\nversion=1\nmain_exe=a.exe\ndefault_folder=\\a\n", "lacks 'files'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ProductDescription p;
        std::string error;
        EXPECT_FALSE(ParseProductText(c.text, "/base", p, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Every fault of the text in one run, one a line; the keys of a section that
// cannot be named are passed over, not reported again one by one.
TEST(ProductFile, NamesEveryFaultInOneRun) {
    const std::string text =
        "colour = red\n"
        "[product]\n"
        "name = a\n"
        "name = b\n"
        "version = 1\n"
        "shade = blue\n"
        "[extras]\n"
        "a = b\n"
        "words\n"
        "[services\n"
        "x = y\n"
        "[shortcuts]\n"
        "Empty =\n";
    ProductDescription p;
    std::string error;
    EXPECT_FALSE(ParseProductText(text, "/base", p, error));
    // Faults with a line number come first, in the order of the text, then the missing keys. The
    // version is not among them, and the name was given, if twice. No line end follows the last
    // fault.
    EXPECT_EQ(error,
              "line 1: 'colour' comes before any section\n"
              "line 4: 'name' is given twice\n"
              "line 6: unknown key 'shade' in [product]\n"
              "line 7: unknown section [extras]\n"
              "line 9: expected KEY = VALUE\n"
              "line 10: a section line must end with ']'\n"
              "line 13: shortcut 'Empty' has no target\n"
              "[product] lacks 'main_exe'\n"
              "[product] lacks 'default_folder'\n"
              "[product] lacks 'files'");

    // Read from a file, each line names it.
    TempDir dir;
    const std::string path = dir / "product.ini";
    WriteText(path, "[product]\nname = a\nname = b\n");
    EXPECT_FALSE(ReadProductFile(path, p, error));
    EXPECT_EQ(error.substr(0, path.size() + 9), path + ": line 3:");
    // The second fault has no line number but still begins with the path, straight after the line
    // break.
    EXPECT_NE(error.find("\n" + path + ": [product] lacks 'version'"), std::string::npos) << error;
}

// The sample product in the repository stays buildable once its program is staged.
TEST(SampleProduct, BuildsOnceItsProgramIsStaged) {
    TempDir dir;
    // Works on a copy, so the program staged below does not end up in the sample folder itself.
    fs::copy(SAMPLE_DIR, dir.Path() / "stage", fs::copy_options::recursive);
    ProductDescription p;
    std::string error;
    ASSERT_TRUE(ReadProductFile(dir / "stage/product.ini", p, error)) << error;
    EXPECT_EQ(p.name, "Orvalent Demo");
    EXPECT_EQ(p.version, "1.0");
    EXPECT_EQ(p.mainExe, "orvdemo.exe");
    EXPECT_EQ(p.defaultFolder, "\\Glenthorpe\\Orvalent Demo");
    EXPECT_EQ(p.startMenuFolder, "\\Glenthorpe\\Orvalent Demo");
    // Before staging, the one thing that may be wrong is named: the main program is not there yet.
    EXPECT_FALSE(CheckProduct(p, error));
    EXPECT_NE(error.find("orvdemo.exe"), std::string::npos) << error;

    // Noise will do: the main program is packed like any other file, while the stub has to be a
    // real program image.
    WriteBytes(dir.Path() / "stage" / "files" / "orvdemo.exe", RandomBytes(2000, 5));
    WriteBytes(dir.Path() / "setup.exe", MakeProgramImage());
    ASSERT_TRUE(BuildInstaller(p, dir / "setup.exe", dir / "out.exe", BuildOptions{}, error))
        << error;
    std::ostringstream out, err;
    EXPECT_EQ(DumpTest(dir / "out.exe", "", out, err), 0) << err.str();

    // Its icon: three sizes, each in a depth of its own.
    PreparedProduct prepared;
    ASSERT_TRUE(PrepareProduct(p, prepared, error)) << error;
    std::vector<std::pair<int, int>> sizes;
    for (const IconImage& image : prepared.icon) sizes.push_back({image.width, image.bitCount});
    // Pairs of width and bits per pixel, in the order in which the images are prepared.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{16, 32}, {32, 8}, {48, 4}}));
    EXPECT_EQ(prepared.texts.copyright, "Copyright (C) 2026 Glenthorpe Software");
}

}  // namespace
