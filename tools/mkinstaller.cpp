// mkinstaller: builds an installer from a product file and a bare setup.exe.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#define IsTerminal(fd) _isatty(fd)
#else
#include <unistd.h>
#define IsTerminal(fd) isatty(fd)
#endif

#include "tools/installerwriter.h"
#include "tools/passwordfile.h"
#include "tools/productfile.h"

namespace {

int Usage() {
    std::cerr << "usage: mkinstaller PRODUCT.ini --stub SETUP.exe --output OUT.exe"
                 " [--store] [--password-file FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string productPath, stub, output, passwordFile;
    BuildOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--stub") {
            if (!value(stub)) return Usage();
        } else if (a == "--output") {
            if (!value(output)) return Usage();
        } else if (a == "--password-file") {
            if (!value(passwordFile)) return Usage();
        } else if (a == "--store") {
            options.store = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::cerr << "mkinstaller: unknown option " << a << "\n";
            return Usage();
        } else if (productPath.empty()) {
            productPath = a;
        } else {
            return Usage();
        }
    }
    if (productPath.empty() || stub.empty() || output.empty()) return Usage();

    std::string error;
    if (!passwordFile.empty() && !ReadPasswordFile(passwordFile, options.password, error)) {
        std::cerr << "mkinstaller: " << error << "\n";
        return 1;
    }
    // Reproducible builds: one fixed time stamp when the caller asks for it.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        options.fixedTime =
            static_cast<double>(std::strtoll(epoch, nullptr, 10)) / 86400.0 + 25569.0;
    }
    if (IsTerminal(1)) {
        options.progress = [](const BuildProgress& p) {
            const int percent =
                p.bytesTotal == 0 ? 100 : static_cast<int>(p.bytesDone * 100 / p.bytesTotal);
            std::printf("\r%3d%%  %-60.60s", percent, p.file.c_str());
            std::fflush(stdout);
        };
    }

    ProductDescription product;
    if (!ReadProductFile(productPath, product, error)) {
        std::cerr << "mkinstaller: " << error << "\n";
        return 1;
    }
    const bool built = BuildInstaller(product, stub, output, options, error);
    if (IsTerminal(1)) std::printf("\r%-66s\r", "");
    if (!built) {
        std::cerr << "mkinstaller: " << error << "\n";
        return 1;
    }
    std::cout << "mkinstaller: wrote " << output << "\n";
    return 0;
}
