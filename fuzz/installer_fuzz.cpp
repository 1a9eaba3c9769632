// Whole installer files, judged the way setup.exe judges its own: opened by
// OpenInstaller (settings record, licence, archive header, footer and
// directory), each entry's path checked, then every file's block chain walked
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
#include "payload/entrypath.h"
#include "payload/installerfile.h"
#include "payload/keyschedule.h"

// Enough files to reach every row of a directory's interesting cases while
// each run stays short.
constexpr std::size_t kFilesWalked = 32;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DecipherState state = MakeDecipherState("fuzz");
    FuzzImage image(data, size);

    InstallerFile installer;
    const OpenOutcome outcome = OpenInstaller(image.path(), installer);
    if (installer.licence.size() > size) std::abort();
    if (outcome != OpenOutcome::Opened) return 0;
    if (installer.entries.size() * kArchiveEntrySize > size) std::abort();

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
    return 0;
}
