// mkinstaller: builds an installer from a product file and a bare setup.exe.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
// Both calls take a file descriptor and return non-zero for a terminal.
#define IsTerminal(fd) _isatty(fd)
#else
#include <unistd.h>
#define IsTerminal(fd) isatty(fd)
#endif

#include "tools/installerwriter.h"
#include "tools/passwordfile.h"
#include "tools/productfile.h"
#include "tools/workerthreads.h"

namespace {

// The status 2 marks a bad command line; failures after parsing give 1.
int Usage() {
    std::cerr << "usage: mkinstaller PRODUCT.ini --stub SETUP.exe --output OUT.exe"
                 " [--store] [--password-file FILE] [--jobs N]\n";
    return 2;
}

// The bytes packed, the total and the speed: on a terminal one line
// rewritten in place (a few times a second), otherwise a line every few
// seconds and one at the end.
class ProgressLine {
public:
    explicit ProgressLine(bool terminal)
        : terminal_(terminal),
          interval_(terminal ? std::chrono::milliseconds(200) : std::chrono::seconds(5)) {}

    // Called for every block, but prints only when the interval has passed, or at once when the
    // end is reached.
    void Show(const BuildProgress& p) {
        const Clock::time_point now = Clock::now();
        const bool end = p.bytesDone == p.bytesTotal;
        // The end can be reported twice, after the last block and after the archive is finished;
        // endShown_ lets the first through and drops the second.
        if (end ? endShown_ : now - shown_ < interval_) return;
        endShown_ = end;
        shown_ = now;
        open_ = terminal_;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double mb = 1e6;
        // The terminal form returns to the line's start and ends in spaces that cover leftovers of
        // a longer line. 12,500,000 bytes after 2.5 seconds show as 12.5 MB and 5.0 MB/s.
        std::printf(terminal_ ? "\r%8.1f of %.1f MB  %6.1f MB/s  " : "%.1f of %.1f MB  %.1f MB/s\n",
                    static_cast<double>(p.bytesDone) / mb, static_cast<double>(p.bytesTotal) / mb,
                    seconds > 0 ? static_cast<double>(p.bytesDone) / mb / seconds : 0.0);
        // The terminal line has no newline, so it could stay in the buffer without this.
        std::fflush(stdout);
    }

    // Ends the terminal's line, if one was begun.
    void Close() {
        if (open_) std::printf("\n");
        open_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool terminal_;
    bool open_ = false;
    bool endShown_ = false;
    Clock::duration interval_;
    Clock::time_point start_ = Clock::now();
    // Must be declared after start_, as members are initialised in that order. The first line
    // therefore waits one full interval, unless the end comes sooner.
    Clock::time_point shown_ = start_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string productPath, stub, output, passwordFile, jobs;
    BuildOptions options;
    // Set before the arguments are read, so that --jobs can replace it.
    options.threads = ProcessorCount();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves the loop's own index past it; false when there is
        // none.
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
        } else if (a == "--jobs") {
            if (!value(jobs)) return Usage();
            char* end = nullptr;
            const long n = std::strtol(jobs.c_str(), &end, 10);
            // The whole text must be a number: "8x" stops at the x and is refused. A number too
            // large for long comes back as the largest long, above 256.
            if (jobs.empty() || *end != '\0' || n < 1 || n > 256) {
                std::cerr << "mkinstaller: --jobs takes a number from 1 to 256\n";
                return Usage();
            }
            options.threads = static_cast<unsigned>(n);
        } else if (a == "--store") {
            options.store = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not an option here and is taken as the product path.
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
        // Turns Unix seconds into days since 30 December 1899, the OLE epoch, which lies 25,569
        // days before 1970: 1,700,006,400 / 86,400 = 19,676, giving 45,245.0.
        options.fixedTime =
            static_cast<double>(std::strtoll(epoch, nullptr, 10)) / 86400.0 + 25569.0;
    }
    ProgressLine line(IsTerminal(1));
    // Holds a reference to `line`, which must outlive every call of the function.
    options.progress = [&line](const BuildProgress& p) { line.Show(p); };

    ProductDescription product;
    if (!ReadProductFile(productPath, product, error)) {
        std::cerr << "mkinstaller: " << error << "\n";
        return 1;
    }
    const bool built = BuildInstaller(product, stub, output, options, error);
    // Comes before either message, so that it does not continue the progress line.
    line.Close();
    if (!built) {
        std::cerr << "mkinstaller: " << error << "\n";
        return 1;
    }
    std::cout << "mkinstaller: wrote " << output << "\n";
    return 0;
}
