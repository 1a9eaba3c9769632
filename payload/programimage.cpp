/*
 * Takes the certificate entry and checksum of a program image into the extension record, and later
 * writes them into the headers of a copy. Both functions find the fields through ReadPeLayout and
 * do nothing to bytes it rejects.
 */
#include "payload/programimage.h"

#include "payload/peimage.h"

bool PrepareProgramImage(std::vector<std::uint8_t>& image, TInstallExtension& extension,
                         std::string& error) {
    PeLayout layout;
    if (!ReadPeLayout(image.data(), image.size(), layout)) return true;
    // Summed while the certificate entry is still in place, because the copy gets that entry back;
    // clearing it first would record the sum of different bytes.
    PeCheckSum sum(layout.checkSumField);
    sum.Add(image.data(), image.size());
    extension.ProgramCheckSum = sum.Value();
    const PeCertificateTable table = ReadCertificateTable(image.data(), layout);
    if (table.size == 0) return true;
    // On this failure the image is unchanged, though ProgramCheckSum is already set.
    if (std::uint64_t{table.offset} + table.size != image.size()) {
        error = "its certificate table (at " + std::to_string(table.offset) + ", " +
                std::to_string(table.size) + " bytes) does not end it";
        return false;
    }
    extension.ProgramCertificateOffset = static_cast<std::int32_t>(table.offset);
    extension.ProgramCertificateSize = static_cast<std::int32_t>(table.size);
    WriteU32(image.data() + layout.certificateEntry, 0);
    WriteU32(image.data() + layout.certificateEntry + 4, 0);
    return true;
}

void RestoreProgramHeaders(std::uint8_t* head, std::size_t length,
                           const TInstallSettings& settings) {
    PeLayout layout;
    if (!ReadPeLayout(head, length, layout)) return;
    std::uint32_t offset = 0, size = 0, checkSum = 0;
    if (const TInstallExtension* extension = FindExtension(settings)) {
        offset = static_cast<std::uint32_t>(extension->ProgramCertificateOffset);
        size = static_cast<std::uint32_t>(extension->ProgramCertificateSize);
        checkSum = extension->ProgramCheckSum;
    } else {
        const PeCertificateTable table = ReadCertificateTable(head, layout);
        const std::uint64_t programEnd = static_cast<std::uint64_t>(settings.ArchiveOffset);
        // With ArchiveOffset 500000, a table at 900000 of 8000 bytes ends past the program, so the
        // zeros above are written. Without a table 0 <= programEnd holds, and the checksum stays
        // too.
        if (std::uint64_t{table.offset} + table.size <= programEnd) return;
    }
    // Offset 0 means no entry; writing there would overwrite the "MZ" start.
    if (layout.certificateEntry != 0) {
        WriteU32(head + layout.certificateEntry, offset);
        WriteU32(head + layout.certificateEntry + 4, size);
    }
    WriteU32(head + layout.checkSumField, checkSum);
}
