// Program images as the builder and the installer read them: the PE
// headers, sections and certificate table (ReadPeLayout and the readers
// built on it, the installer's extent read through the file layer), the
// bare program prepared for an installer and its headers restored, and the
// resource writer's input: the resource tree read, and the image given a
// new one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_image.h"
#include "payload/extension.h"
#include "payload/peimage.h"
#include "payload/programimage.h"
#include "payload/settingsfile.h"
#include "tools/resourcewriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t headSize = size < kPeHeaderPage ? size : kPeHeaderPage;
    PeLayout layout;
    if (ReadPeLayout(data, headSize, layout)) {
        for (std::uint16_t i = 0; i < layout.sectionCount && i < 96; ++i)
            (void)ReadPeSection(data, layout, i);
        const PeCertificateTable table = ReadCertificateTable(data, layout);
        (void)table;
        (void)ReadSectionsEnd(data, layout);
    }
    {
        FuzzImage image(data, size);
        InstallerExtent extent;
        ReadInstallerExtent(image.file, extent);
        if (extent.end > extent.fileSize || extent.end < 0) std::abort();
    }

    std::vector<std::uint8_t> program(data, data + size);
    TInstallSettings settings{};
    TInstallExtension& extension = MakeExtension(settings);
    std::string error;
    if (PrepareProgramImage(program, extension, error)) {
        settings.ArchiveOffset = static_cast<std::int32_t>(program.size());
        std::vector<std::uint8_t> head(
            program.begin(), program.begin() + static_cast<std::ptrdiff_t>(
                                                   program.size() < 4096 ? program.size() : 4096));
        RestoreProgramHeaders(head.data(), head.size(), settings);
    }

    std::vector<Resource> resources;
    std::string fault;
    if (ReadResources(program, resources, fault)) {
        Resource manifest;
        manifest.type.id = kResourceManifest;
        manifest.name.id = 1;
        manifest.data.assign(100, 'x');
        resources.push_back(manifest);
        std::vector<std::uint8_t> written(data, data + size);
        if (WriteResources(written, {manifest}, fault)) {
            std::vector<Resource> again;
            if (!ReadResources(written, again, fault)) std::abort();
        }
    }
    return 0;
}
