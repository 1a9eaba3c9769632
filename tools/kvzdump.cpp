// kvzdump: looks into an installer file with the program's own archive reader.
#include <iostream>
#include <string>
#include <vector>

#include "tools/archivedump.h"
#include "tools/passwordfile.h"
#include "tools/wingetmanifest.h"

namespace {

// Returns 2, which main passes on as the exit status, apart from the 1 for an unreadable password
// file.
int Usage() {
    std::cerr << "usage: kvzdump info INSTALLER\n"
                 "       kvzdump list INSTALLER\n"
                 "       kvzdump test INSTALLER [--password-file FILE]\n"
                 "       kvzdump extract INSTALLER DIR [--password-file FILE]\n"
                 "       kvzdump winget INSTALLER --url URL [--id PUBLISHER.PRODUCT]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string passwordFile;
    WingetOptions winget;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Points at the string that the next argument fills, or is null when `a` takes no value.
        std::string* value = a == "--password-file" ? &passwordFile
                             : a == "--url"         ? &winget.url
                             : a == "--id"          ? &winget.identifier
                                                    : nullptr;
        if (value) {
            // The value is taken as it stands, even if it looks like an option: "--url --id"
            // stores "--id" as the URL.
            if (++i >= argc) return Usage();
            *value = argv[i];
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            // A bare "--" or a single-dash word does not come here but counts as a plain argument.
            std::cerr << "kvzdump: unknown option " << a << "\n";
            return Usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.size() < 2) return Usage();

    std::string password, error;
    // Read before the command is looked at, so a bad password file ends even `info`, which uses no
    // password.
    if (!passwordFile.empty() && !ReadPasswordFile(passwordFile, password, error)) {
        std::cerr << "kvzdump: " << error << "\n";
        return 1;
    }
    const std::string& command = args[0];
    // The argument count is part of the match: `extract` without a directory falls through to the
    // usage text.
    if (command == "info" && args.size() == 2) return DumpInfo(args[1], std::cout, std::cerr);
    if (command == "list" && args.size() == 2) return DumpList(args[1], std::cout, std::cerr);
    if (command == "test" && args.size() == 2)
        return DumpTest(args[1], password, std::cout, std::cerr);
    if (command == "winget" && args.size() == 2)
        return DumpWinget(args[1], winget, std::cout, std::cerr);
    if (command == "extract" && args.size() == 3) {
        return DumpExtract(args[1], args[2], password, std::cout, std::cerr);
    }
    return Usage();
}
