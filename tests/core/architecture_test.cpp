// Which Windows takes which product: the refusal decided from the installer's
// record and whether Windows is 64-bit.
#include "app/architecture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/core/archive_fixtures.h"
#include "tools/installerwriter.h"
#include "tools/productfile.h"

namespace {

// The settings record of an installer built for `architecture`, as stored.
TInstallSettings BuiltSettings(const std::string& architecture) {
    ProductDescription product;
    product.name = "Viewer";
    product.version = "1.0";
    product.architecture = architecture;
    ArchiveFile file;
    file.fileName = "app.exe";
    file.data = {'M', 'Z'};
    const Bytes installer = AssembleInstaller(
        Bytes(300, 'S'), BuildArchive({file}, ArchiveOptions{}), "", MakeSettings(product, false));
    TInstallSettings settings;
    std::memcpy(&settings, installer.data() + installer.size() - kSettingsSize, kSettingsSize);
    return settings;
}

TEST(ArchitectureRefusal, OnlyAnX64ProductOn32BitWindows) {
    const struct {
        const char* architecture;
        bool windows64;
        bool refused;
    } cases[] = {
        {"", false, false},   {"", true, false},    {"x86", false, false},
        {"x86", true, false}, {"x64", false, true}, {"x64", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.architecture) + (c.windows64 ? " on 64-bit" : " on 32-bit"));
        const TInstallSettings settings = BuiltSettings(c.architecture);
        const char* refusal = ArchitectureRefusal(settings, c.windows64);
        EXPECT_EQ(refusal != nullptr, c.refused);
        if (refusal) {
            EXPECT_STREQ(refusal, "This product needs a 64-bit version of Windows.");
        }
    }
}

// Another builder's installer (no extension record) is never an x64 product.
TEST(ArchitectureRefusal, NoExtensionIsX86) {
    TInstallSettings settings = BuiltSettings("x64");
    std::memset(settings.Reserved5, 0, sizeof settings.Reserved5);
    EXPECT_EQ(ArchitectureRefusal(settings, false), nullptr);
}

}  // namespace
