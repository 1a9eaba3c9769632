// mkinstaller: builds an installer from a product file and a bare setup.exe.
#include <atomic>
#include <chrono>
#include <csignal>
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
#include "tools/workerthreads.h"

namespace {

const char kUsage[] =
    "usage: mkinstaller PRODUCT.ini --stub SETUP.exe --output OUT.exe"
    " [--store] [--password-file FILE] [--jobs N]\n";

const char kHelp[] =
    "Builds an installer from a product file and the bare setup.exe.\n"
    "\n"
    "  PRODUCT.ini           the product file (see the README's \"The product file\")\n"
    "  --stub SETUP.exe      the bare setup.exe to build on (not a finished installer)\n"
    "  --output OUT.exe      the installer to write; OUT.exe.part until it is complete\n"
    "  --store               store the files as they are, without packing\n"
    "  --password-file FILE  encipher with the password on FILE's first line\n"
    "  --jobs N              pack on N threads (1 to 256; default: one a processor)\n"
    "  --help, --version     show this text, or the builder's version\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set, stamps every file with that time.\n"
    "Exit codes: 0 written, 1 refused or failed (every problem named), 2 a wrong command line.\n";

// Gives the exit code too, so main can return Usage() for a wrong command line.
int Usage() {
    std::cerr << kUsage;
    return 2;
}

// Every line of `message`, each named by the program.
void Report(const std::string& message) {
    // Text after the last line break is printed as well, so a message without any still gives one
    // line.
    std::size_t at = 0;
    for (std::size_t end; (end = message.find('\n', at)) != std::string::npos; at = end + 1)
        std::cerr << "mkinstaller: " << message.substr(at, end - at) << "\n";
    std::cerr << "mkinstaller: " << message.substr(at) << "\n";
}

// Set by Ctrl+C or a termination request: the build stops at its next block
// and removes its part file. A second request ends the program at once.
std::atomic<bool> gInterrupted{false};
// A signal handler may portably write only a volatile sig_atomic_t or a lock-free atomic; main
// reads the number after the build.
volatile std::sig_atomic_t gSignal = 0;

// Stores the number before the flag, so that whoever sees gInterrupted set finds gSignal filled.
// Restoring the default action is what lets a second request, or main's own raise, end the
// program.
extern "C" void OnInterrupt(int signal) {
    gSignal = signal;
    gInterrupted.store(true);
    std::signal(signal, SIG_DFL);
}

// The bytes packed, the total and the speed: on a terminal one line
// rewritten in place (a few times a second), otherwise a line every few
// seconds and one at the end.
class ProgressLine {
public:
    explicit ProgressLine(bool terminal)
        : terminal_(terminal),
          interval_(terminal ? std::chrono::milliseconds(200) : std::chrono::seconds(5)) {}

    void Show(const BuildProgress& p) {
        const Clock::time_point now = Clock::now();
        const bool end = p.bytesDone == p.bytesTotal;
        // The final figures are shown once, whatever the interval; before that, a call inside the
        // interval is dropped. As shown_ begins as start_, nothing appears in the first 200 ms or
        // 5 s unless the work is already done.
        if (end ? endShown_ : now - shown_ < interval_) return;
        endShown_ = end;
        shown_ = now;
        // Only a terminal's line is left without a line break, so only there has Close one to add.
        open_ = terminal_;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double mb = 1e6;
        // The \r goes back to the line's start, and the fixed widths and trailing blanks help
        // cover what stood there before. An MB is 10^6 bytes.
        std::printf(terminal_ ? "\r%8.1f of %.1f MB  %6.1f MB/s  " : "%.1f of %.1f MB  %.1f MB/s\n",
                    static_cast<double>(p.bytesDone) / mb, static_cast<double>(p.bytesTotal) / mb,
                    seconds > 0 ? static_cast<double>(p.bytesDone) / mb / seconds : 0.0);
        // Without a line break the text could wait in stdout's buffer.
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
    // Initialised from start_, so it must stay declared after it.
    Clock::time_point shown_ = start_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string productPath, stub, output, passwordFile, jobs;
    BuildOptions options;
    options.threads = ProcessorCount();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage << "\n" << kHelp;
            return 0;
        }
        if (a == "--version") {
            std::cout << "mkinstaller " << SETUP_VERSION << "\n";
            return 0;
        }
        // Takes the next argument as the option's value and moves i past it; false when the
        // command line ends first.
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
            // *end catches text after the digits, such as 4x; a number too big for long comes back
            // as LONG_MAX and fails the range.
            if (jobs.empty() || *end != '\0' || n < 1 || n > 256) {
                std::cerr << "mkinstaller: --jobs takes a number from 1 to 256\n";
                return Usage();
            }
            options.threads = static_cast<unsigned>(n);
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
        Report(error);
        return 1;
    }
    // Reproducible builds: one fixed time stamp when the caller asks for it.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        // Seconds since 1970 become days since 30 December 1899: 43200 gives 25569.5, noon on 1
        // January 1970.
        options.fixedTime =
            static_cast<double>(std::strtoll(epoch, nullptr, 10)) / 86400.0 + 25569.0;
    }
    ProgressLine line(IsTerminal(1));
    // Holds a reference, so `line` must live until BuildInstaller has returned.
    options.progress = [&line](const BuildProgress& p) { line.Show(p); };

    ProductDescription product;
    if (!ReadProductFile(productPath, product, error)) {
        Report(error);
        return 1;
    }
    options.interrupted = &gInterrupted;
    // The handlers go in only now: until here there is no build to stop, and Ctrl+C ends the
    // program at once.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const bool built = BuildInstaller(product, stub, output, options, error);
    // Ends the progress line first, so the messages below start on a line of their own.
    line.Close();
    if (!built) {
        Report(error);
        if (gInterrupted) {
            // Ended as the signal would have ended it, for the shell and scripts.
            std::raise(gSignal);
            // Reached only if raise returns; 130 for SIGINT, which is number 2.
            return 128 + gSignal;
        }
        return 1;
    }
    std::cout << "mkinstaller: wrote " << output << "\n";
    return 0;
}
