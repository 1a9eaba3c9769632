// The few pieces of the static C++ runtime that can fail, replaced.
//
// The program is built without exceptions. What the library would throw is
// either running out of memory or a programming error (an index out of
// range, a string grown past its maximum); neither may end the program
// silently or unwind into code that cannot handle it. Each shows an error box (in a run without
// questions: a line in the log) that says what happened and ends the program with exit code 4.
// Replacing them also keeps the library's exception machinery, its symbol demangler and its printf
// engine out of the image. (Should the library ever need one of these that is not defined here, the
// link fails on duplicate symbols rather than growing quietly.)

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "app/outcome.h"
#include "cmfunit/logfile.h"
#include "ui/dialogs.h"

namespace {

bool g_quiet = false;
TLogFile* g_log = nullptr;

[[noreturn]] void EndWith(const char* text) {
    // A second failure while the box is up or the line is written (both
    // allocate) must not recurse.
    static volatile LONG ending = 0;
    if (InterlockedExchange(&ending, 1) == 0) {
        if (!g_quiet) ui::ShowMessageBox(text, ui::MessageKind::Error);
        LogLine(g_log, std::string("error: ") + text);
        LogLine(g_log, "outcome: failed, exit code 4");
    }
    ExitProcess(kExitFailed);
}

[[noreturn]] void OutOfMemory() {
    EndWith("There is not enough memory to continue. Orvalent will now close.");
}

// "Internal error: " and the library's text, in a fixed buffer.
[[noreturn]] void ProgramError(const char* format, std::va_list* args) {
    static char text[200];
    std::size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < sizeof text) text[n++] = c;
    };
    for (const char* p = "Internal error: "; *p != '\0'; ++p) put(*p);
    // The library passes only %zu and %s.
    for (const char* p = format; *p != '\0'; ++p) {
        if (args != nullptr && p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
            char digits[24];
            int count = 0;
            std::size_t v = va_arg(*args, std::size_t);
            do digits[count++] = static_cast<char>('0' + v % 10);
            while ((v /= 10) != 0);
            while (count > 0) put(digits[--count]);
            p += 2;
        } else if (args != nullptr && p[0] == '%' && p[1] == 's') {
            for (const char* s = va_arg(*args, const char*); *s != '\0'; ++s) put(*s);
            ++p;
        } else {
            put(*p);
        }
    }
    text[n] = '\0';
    EndWith(text);
}

[[noreturn]] void ProgramError(const char* text) { ProgramError(text, nullptr); }

void* Allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) OutOfMemory();
    return p;
}

}  // namespace

void ReportFatalTo(TLogFile* log) {
    g_quiet = true;
    g_log = log;
}

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace std {
void __throw_bad_alloc() { OutOfMemory(); }
void __throw_bad_array_new_length() { OutOfMemory(); }
void __throw_length_error(const char* text) { ProgramError(text); }
void __throw_logic_error(const char* text) { ProgramError(text); }
void __throw_out_of_range(const char* text) { ProgramError(text); }
void __throw_invalid_argument(const char* text) { ProgramError(text); }
void __throw_bad_function_call() { ProgramError("an empty function was called"); }
void __throw_out_of_range_fmt(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    ProgramError(format, &args);
}
}  // namespace std

// Without exceptions nothing reaches the terminate handler but an explicit
// std::terminate; the default one would write to a standard error stream
// this windowed program does not have.
namespace __gnu_cxx {
void __verbose_terminate_handler() { ProgramError("the program was ended"); }
}  // namespace __gnu_cxx

// A math function's domain or range error: the result and errno stay as the
// function set them. The runtime's default handler would print a report to a
// standard error stream this windowed program does not have.
struct _exception;
extern "C" int _matherr(struct _exception*) { return 0; }
