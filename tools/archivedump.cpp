#include "tools/archivedump.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "payload/blockunpacker.h"
#include "payload/entrypath.h"
#include "payload/integrity.h"
#include "payload/keyschedule.h"
#include "payload/productid.h"
#include "payload/password.h"
#include "tools/utf8text.h"

namespace fs = std::filesystem;

namespace {}  // namespace

ChainEnd ReadEntry(InstallerFile& in, std::size_t index, const DecipherState* decipher,
                   BlockSink& sink) {
    return ArchiveFileReader(in, decipher).Read(index, sink);
}

const char* ChainEndText(ChainEnd end) {
    switch (end) {
    case ChainEnd::Complete:
        return "complete";
    case ChainEnd::Unreachable:
        return "unreachable data offset";
    case ChainEnd::CorruptBlock:
        return "corrupt block";
    case ChainEnd::ReadFailure:
        return "block cannot be read";
    case ChainEnd::SinkFailure:
        return "output cannot be written";
    }
    // Reached only by a value that no case names.
    return "?";
}

namespace {

// The installer's text as UTF-8, the form of this side's names and output:
// an installer written before UTF-8 texts holds code page 1252 (so does
// nearly every other builder's, made for Western Windows).
std::string Utf8Of(const InstallerFile& in, const std::string& text) {
    return InstallerTextForm(in.settings) == TextForm::Utf8 ? text : Cp1252ToUtf8(text);
}

std::string EntryPath(const InstallerFile& in, const TArchiveEntry& e) {
    const std::string folder = e.RelativeFolder.Get();
    return Utf8Of(in, (folder.empty() ? "" : folder.substr(1) + "\\") + e.FileName.Get());
}

// Why setup.exe would refuse the entry's name or folder; "" when it would not.
std::string EntryPathProblem(const TArchiveEntry& e) {
    switch (CheckEntryPath(e)) {
    case EntryPathFault::None:
        return "";
    case EntryPathFault::FileName:
        return "the name '" + e.FileName.Get() +
               "' would leave the destination or is no plain file name";
    case EntryPathFault::Folder:
        return "the folder '" + e.RelativeFolder.Get() +
               "' would leave the destination or is not \\ followed by plain names";
    }
    return "";
}

// Discards the data and keeps the total, so an entry can be read to its end without touching the
// disk.
class CountingSink : public BlockSink {
public:
    bool WriteBlock(const std::uint8_t*, std::uint32_t length) override {
        bytes += length;
        return true;
    }
    std::int64_t bytes = 0;
};

// Opens its file on construction, emptying one that exists. The caller must test `out` before the
// walk, since a failed open shows only there.
class FileSink : public BlockSink {
public:
    explicit FileSink(const fs::path& path) : out(path, std::ios::binary | std::ios::trunc) {}
    bool WriteBlock(const std::uint8_t* data, std::uint32_t length) override {
        out.write(reinterpret_cast<const char*>(data), length);
        // Counted before the stream is tested, so the total means something only when the walk
        // ends Complete.
        bytes += length;
        return static_cast<bool>(out);
    }
    std::ofstream out;
    std::int64_t bytes = 0;
};

// The decipher tables, when the archive needs them, for a password that the
// installer's check (or, without one, its archive) does not refuse.
bool PrepareDecipher(InstallerFile& in, const std::string& password,
                     std::unique_ptr<DecipherState>& state, std::ostream& err) {
    // `state` stays null here, and ReadEntry hands that null on as the sign that there is nothing
    // to decipher.
    if (in.header.Enciphered != 1) return true;
    if (password.empty()) {
        err << "the archive is enciphered: give its password with --password-file FILE\n";
        return false;
    }
    // Built before the password is known to be right, because both checks below work on the tables
    // and not on the password itself.
    state = std::make_unique<DecipherState>(MakeDecipherState(password));
    switch (CheckPassword(in.settings, *state)) {
    case PasswordVerdict::Right:
        return true;
    case PasswordVerdict::Wrong:
        err << "wrong password\n";
        return false;
    // The settings cannot decide, so the password is tried on the archive's own data next.
    case PasswordVerdict::Unknown:
        break;
    }
    int bits = 0;
    switch (TryPassword(in, *state, &bits)) {
    case PasswordVerdict::Wrong:
        err << "wrong password (the installer stores no check, and the password does not "
               "decipher its files), or a damaged archive\n";
        return false;
    case PasswordVerdict::Unknown:
        // An undecided trial only prints a note. The command goes on, and a wrong password may
        // then show up as faults in the entries.
        err << PasswordUntestedText(bits) << "\n";
        break;
    case PasswordVerdict::Right:
        break;
    }
    return true;
}

// Appended, not added up: GCC 12 at -O3 warns of an overlap in "\"" + text.
std::string Text(const InstallerFile& in, const std::string& s) {
    std::string quoted(1, '"');
    quoted += Utf8Of(in, s);
    quoted += '"';
    return quoted;
}

// OpenInstaller for the dump commands: why it failed goes to `err`.
bool OpenOrSay(const std::string& path, InstallerFile& in, std::ostream& err) {
    const OpenOutcome outcome = OpenInstaller(path, in);
    if (outcome == OpenOutcome::Opened) return true;
    err << path << ": " << OpenOutcomeText(outcome, in) << "\n";
    return false;
}

// The integrity check's verdict, in words.
std::string IntegrityText(const InstallerFile& in) {
    switch (in.integrity) {
    case IntegrityOutcome::Unchecked:
        return "not recorded (the installer stores no checksum)";
    case IntegrityOutcome::Intact:
        return "passes";
    case IntegrityOutcome::Damaged:
        break;
    }
    return "FAILS: the installer is damaged";  // OpenInstaller refuses such a file
}

}  // namespace

int DumpInfo(const std::string& path, std::ostream& out, std::ostream& err) {
    InstallerFile in;
    if (!OpenOrSay(path, in, err)) return 1;
    const TInstallSettings& s = in.settings;
    const TInstallExtension* extension = FindExtension(s);
    out << "Marker            " << Text(in, s.Marker.Get()) << "\n"
        << "Reserved1         " << s.Reserved1 << "\n"
        << "ArchiveOffset     " << s.ArchiveOffset << "\n"
        << "ArchiveEnd        " << s.ArchiveEnd << "\n"
        << "ProductName       " << Text(in, s.ProductName.Get()) << "\n"
        << "Version           " << Text(in, s.Version.Get()) << "\n"
        << "MainExeName       " << Text(in, s.MainExeName.Get()) << "\n"
        << "DefaultFolder     " << Text(in, s.DefaultFolder.Get()) << "\n"
        << "StartMenuFolder   " << Text(in, s.StartMenuFolder.Get()) << "\n"
        << "AppDataFolder     " << Text(in, s.AppDataFolder.Get()) << "\n";
    for (int i = 0; i < kServiceSlots && !s.ServiceFiles[i].Empty(); ++i) {
        out << "ServiceNames[" << i << "]   " << Text(in, s.ServiceNames[i].Get()) << "\n"
            << "ServiceFiles[" << i << "]   " << Text(in, s.ServiceFiles[i].Get()) << "\n";
    }
    for (int i = 0; i < kShortcutSlots && !s.ShortcutTargets[i].Empty(); ++i) {
        out << "ShortcutCaptions[" << i << "] " << Text(in, s.ShortcutCaptions[i].Get()) << "\n"
            << "ShortcutTargets[" << i << "]  " << Text(in, s.ShortcutTargets[i].Get()) << "\n";
    }
    out << "HasLicence        " << int{s.HasLicence} << " (" << in.licence.size() << " bytes)\n"
        << "Enciphered        " << int{in.header.Enciphered} << "\n"
        << "PasswordCheck     " << (extension ? int{extension->PasswordCheckKind} : 0) << "\n"
        << "CompressionEnabled " << int{in.header.CompressionEnabled} << "\n"
        << "Architecture      " << (IsX64Product(s) ? "x64" : "x86") << "\n"
        << "Scope             " << ScopeName(ProductScope(s)) << "\n"
        << "Texts             "
        << (InstallerTextForm(s) == TextForm::Utf8 ? "UTF-8" : "code page 1252 (shown as UTF-8)")
        << "\n"
        << "Id                " << ProductId(s) << "\n"
        << "Shortcuts         " << int{ProductShortcuts(s)} << "\n"
        << "EntryCount        " << in.footer.EntryCount << "\n";
    if (in.solid.present) {
        std::uint64_t total = 0;
        for (const SolidStream& stream : in.solid.streams) total += stream.size;
        out << "Compression       lzma (" << in.solid.streams.size() << " solid streams, " << total
            << " bytes, dictionary " << in.solid.properties.dictionarySize << "; directory of "
            << in.entries.size() << " files, " << extension->DirectorySize << " bytes decoded)\n";
    } else {
        out << "Compression       classic blocks\n";
    }
    if (in.extent.Signed()) {
        out << "Signed            yes (certificate table at " << in.extent.certificate.offset
            << ", " << in.extent.certificate.size << " bytes)\n";
    } else {
        out << "Signed            no\n";
    }
    out << "Integrity         " << IntegrityText(in) << "\n";
    return 0;
}

int DumpList(const std::string& path, std::ostream& out, std::ostream& err) {
    InstallerFile in;
    if (!OpenOrSay(path, in, err)) return 1;
    out << std::setw(12) << "size" << std::setw(12) << "stored"
        << "  attr  offset      path\n";
    for (const TArchiveEntry& e : in.entries) {
        out << std::setw(12) << e.FileSize << std::setw(12) << e.StoredSize << "  0x" << std::hex
            << std::setw(2) << std::setfill('0') << int{e.Attributes} << std::dec
            << std::setfill(' ') << "  " << std::setw(10) << std::left << e.DataOffset << std::right
            << "  " << EntryPath(in, e) << "\n";
    }
    out << in.entries.size() << " files\n";
    return 0;
}

int DumpTest(const std::string& path, const std::string& password, std::ostream& out,
             std::ostream& err) {
    InstallerFile in;
    if (!OpenOrSay(path, in, err)) return 1;
    std::unique_ptr<DecipherState> decipher;
    if (!PrepareDecipher(in, password, decipher, err)) return 1;
    // A damaged installer (the integrity check) is refused by OpenInstaller,
    // as setup.exe refuses it.
    int faults = 0;
    ArchiveFileReader reader(in, decipher.get());
    for (std::size_t i = 0; i < in.entries.size(); ++i) {
        const TArchiveEntry& e = in.entries[i];
        // setup.exe refuses such an entry before it reads any of its data.
        if (const std::string problem = EntryPathProblem(e); !problem.empty()) {
            err << "entry " << (i + 1) << ": " << problem << "\n";
            ++faults;
            continue;
        }
        CountingSink sink;
        const ChainEnd end = reader.Read(i, sink);
        if (end != ChainEnd::Complete) {
            err << EntryPath(in, e) << ": " << ChainEndText(end) << "\n";
            ++faults;
        } else if (sink.bytes != e.FileSize) {
            err << EntryPath(in, e) << ": extracts to " << sink.bytes
                << " bytes, the directory says " << e.FileSize << "\n";
            ++faults;
        }
    }
    out << in.entries.size() << " files, " << faults << " faults\n";
    return faults == 0 ? 0 : 1;
}

int DumpExtract(const std::string& path, const std::string& folder, const std::string& password,
                std::ostream& out, std::ostream& err) {
    InstallerFile in;
    if (!OpenOrSay(path, in, err)) return 1;
    std::unique_ptr<DecipherState> decipher;
    if (!PrepareDecipher(in, password, decipher, err)) return 1;

    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path root = fs::canonical(folder, ec);
    if (ec) {
        err << folder << ": cannot create the folder\n";
        return 1;
    }
    int faults = 0;
    ArchiveFileReader reader(in, decipher.get());
    for (std::size_t i = 0; i < in.entries.size(); ++i) {
        const TArchiveEntry& e = in.entries[i];
        if (const std::string problem = EntryPathProblem(e); !problem.empty()) {
            err << "refused entry " << (i + 1) << ": " << problem << "\n";
            ++faults;
            continue;
        }
        const std::string relative = EntryPath(in, e);
        fs::path target = root;
        std::size_t start = 0;
        for (;;) {
            const std::size_t stop = relative.find('\\', start);
            target /= relative.substr(start, stop - start);
            if (stop == std::string::npos) break;
            start = stop + 1;
        }
        fs::create_directories(target.parent_path(), ec);
        // A link planted inside the folder must not carry the file out of it.
        const fs::path parent = fs::canonical(target.parent_path(), ec);
        const auto rel = parent.lexically_relative(root);
        if (ec || rel.empty() || *rel.begin() == "..") {
            err << "refused entry " << (i + 1) << ": " << relative << " would land outside "
                << folder << "\n";
            ++faults;
            continue;
        }
        // Replace what is there (a link, or a read-only file of an earlier run).
        if (!fs::is_directory(fs::symlink_status(target, ec))) fs::remove(target, ec);
        FileSink sink(target);
        if (!sink.out) {
            err << relative << ": cannot create\n";
            ++faults;
            continue;
        }
        const ChainEnd end = reader.Read(i, sink);
        sink.out.close();
        if (end != ChainEnd::Complete) {
            err << relative << ": " << ChainEndText(end) << "\n";
            ++faults;
            continue;
        }
        if (sink.bytes != e.FileSize) {
            err << relative << ": extracted " << sink.bytes << " bytes, the directory says "
                << e.FileSize << "\n";
            ++faults;
        }
        if ((e.Attributes & 0x01) != 0) {
            fs::permissions(
                target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove, ec);
        }
        out << relative << "\n";
    }
    return faults == 0 ? 0 : 1;
}
