// The directory reader on arbitrary files: the first 8 bytes choose
// ArchiveOffset and ArchiveEnd (as a damaged settings record would), the rest
// is the file. Every entry read must lie inside the file and the list must
// never exceed what the archive can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_image.h"
#include "payload/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::int32_t archiveOffset, archiveEnd;
    std::memcpy(&archiveOffset, data, 4);
    std::memcpy(&archiveEnd, data + 4, 4);
    // Keep the positions near the file so the interesting paths are reached.
    const auto span = static_cast<std::int32_t>(size + 64);
    archiveOffset = archiveOffset % span;
    archiveEnd = archiveEnd % span;
    FuzzImage image(data + 8, size - 8);

    TArchiveHeader header;
    ReadArchiveHeader(image.file, archiveOffset, header);
    TArchiveFooter footer;
    if (!ReadArchiveFooter(image.file, archiveEnd, footer)) return 0;
    std::vector<TArchiveEntry> entries;
    const bool whole = ReadArchiveEntries(image.file, archiveOffset, archiveEnd, footer, entries);
    if (whole && footer.EntryCount > 0 &&
        entries.size() != static_cast<std::size_t>(footer.EntryCount)) {
        std::abort();
    }
    if (entries.size() * kArchiveEntrySize > size) std::abort();
    return 0;
}
