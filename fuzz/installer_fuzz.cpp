// Whole installer files, judged the way setup.exe judges its own: opened by
// OpenInstaller (the PE headers and certificate table that give the
// installer's extent, the settings record and its extension, the integrity
// check, the licence, the archive header, footer and directory), each
// entry's path checked, the password judged by the stored check and by the
// trial on the archive (with fixed tables), the uninstaller's headers
// restored, then every file's block chain walked. Each input is tried as it
// is and sealed again (its checksum stored as a builder would store it), so
// the mutations reach past the integrity check. The damaged installers of
// the end-to-end tables are its seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/checking_sink.h"
#include "fuzz/fuzz_image.h"
#include "payload/archive.h"
#include "payload/entrypath.h"
#include "payload/installerfile.h"
#include "payload/keyschedule.h"
#include "payload/password.h"
#include "payload/programimage.h"

// Enough files to reach every row of a directory's interesting cases while
// each run stays short.
constexpr std::size_t kFilesWalked = 32;

namespace {

void Judge(const std::uint8_t* data, std::size_t size) {
    static const DecipherState state = MakeDecipherState("fuzz");
    FuzzImage image(data, size);

    InstallerFile installer;
    const OpenOutcome outcome = OpenInstaller(image.path(), installer);
    if (installer.licence.size() > size) std::abort();
    if (outcome != OpenOutcome::Opened) return;
    if (installer.integrity == IntegrityOutcome::Damaged) std::abort();
    if (installer.entries.size() * kArchiveEntrySize > size) std::abort();

    if (installer.header.Enciphered == 1 &&
        CheckPassword(installer.settings, state) == PasswordVerdict::Unknown) {
        int bits = -1;
        const PasswordVerdict verdict = TryPassword(installer, state, &bits);
        if (verdict == PasswordVerdict::Right && bits < kPasswordEvidenceBits) std::abort();
    }
    std::vector<std::uint8_t> head(data, data + (size < 4096 ? size : 4096));
    RestoreProgramHeaders(head.data(), head.size(), installer.settings);

    std::vector<std::uint8_t> a(kBlockBufferSize), b(kBlockBufferSize);
    BlockBuffers buffers{a.data(), b.data()};
    for (std::size_t i = 0; i < installer.entries.size() && i < kFilesWalked; ++i) {
        const TArchiveEntry& entry = installer.entries[i];
        if (CheckEntryPath(entry) != EntryPathFault::None) continue;
        CheckingSink sink;
        const ChainEnd end =
            WalkChain(installer.file, installer.settings.ArchiveOffset, installer.header, entry,
                      &state, buffers, sink, installer.dataEnd);
        // Every byte handed out came from a block of the file: at most 65,537
        // per stored block, and a block takes at least 12 bytes of the file.
        if (end == ChainEnd::Complete &&
            sink.written > (size / kBlockHeaderSize + 1) * kBlockBufferSize)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Judge(data, size);
    if (size < kSettingsSize) return 0;
    // Sealed again: the checksum over the file as it is, stored in its place.
    std::vector<std::uint8_t> sealed(data, data + size);
    const std::size_t at = size - kSettingsSize + offsetof(TInstallSettings, Reserved5) +
                           offsetof(TInstallExtension, Checksum);
    WriteU32(sealed.data() + at, ComputeInstallerChecksum(sealed.data(), sealed.size()));
    Judge(sealed.data(), sealed.size());
    return 0;
}
