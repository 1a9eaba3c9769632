// Whole installer files, read the way setup.exe reads its own file at start-up
// and during the install: the settings record and licence from the end, the
// archive header, the footer and directory, then every file's block chain
// (deciphered with fixed tables when the archive says it is enciphered). The
// damaged installers of the end-to-end table are its seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/checking_sink.h"
#include "fuzz/fuzz_image.h"
#include "payload/archive.h"
#include "payload/settingsfile.h"
#include "tools/keyschedule.h"

// Enough files to reach every row of a directory's interesting cases while
// each run stays short.
constexpr std::size_t kFilesWalked = 32;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DecipherState state = MakeDecipherState("fuzz");
    FuzzImage image(data, size);

    TInstallSettings settings;
    std::string licence;
    if (LoadInstallSettings(image.path(), settings, licence) != SettingsOutcome::Loaded) return 0;
    if (licence.size() > size) std::abort();

    const std::int64_t fileSize = LargeSize(image.file);
    TArchiveHeader header;
    if (!ReadArchiveHeader(image.file, settings.ArchiveOffset, header)) return 0;
    if (settings.ArchiveEnd > fileSize - static_cast<std::int64_t>(kSettingsSize)) return 0;
    TArchiveFooter footer;
    if (!ReadArchiveFooter(image.file, settings.ArchiveEnd, footer)) return 0;
    std::vector<TArchiveEntry> entries;
    if (!ReadArchiveEntries(image.file, settings.ArchiveOffset, settings.ArchiveEnd, footer,
                            entries))
        return 0;
    if (entries.size() * kArchiveEntrySize > size) std::abort();

    const std::int64_t dataEnd =
        ChainDataEnd(settings.ArchiveOffset, settings.ArchiveEnd, footer.EntryCount);
    std::vector<std::uint8_t> a(kBlockBufferSize), b(kBlockBufferSize);
    BlockBuffers buffers{a.data(), b.data()};
    for (std::size_t i = 0; i < entries.size() && i < kFilesWalked; ++i) {
        CheckingSink sink;
        const ChainEnd end = WalkChain(image.file, settings.ArchiveOffset, header, entries[i],
                                       &state, buffers, sink, dataEnd);
        // Every byte handed out came from a block of the file: at most 65,537
        // per stored block, and a block takes at least 12 bytes of the file.
        if (end == ChainEnd::Complete &&
            sink.written > (size / kBlockHeaderSize + 1) * kBlockBufferSize)
            std::abort();
    }
    return 0;
}
