// Two pieces of the static C++ runtime, replaced for the size of setup.exe.
//
// The library's own versions live in objects that bring in, between them, the
// symbol demangler, the reference-counted string and the printf engine: more
// than the whole program. Ours behave the same to this program, which catches
// std::exception and shows what(), and cost a few hundred bytes. (Should the
// library ever need one we do not define here, the link fails on duplicate
// symbols rather than growing quietly.)

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>

namespace {

// The standard's length_error, logic_error and out_of_range, which are all
// programming errors here: a fixed message, no allocation while throwing.
class LibraryError : public std::exception {
public:
    explicit LibraryError(const char* text) {
        std::size_t n = 0;
        for (; text[n] != '\0' && n + 1 < sizeof text_; ++n) text_[n] = text[n];
        text_[n] = '\0';
    }
    const char* what() const noexcept override { return text_; }

protected:
    LibraryError() = default;
    char text_[160]{};
};

// The message of __throw_out_of_range_fmt: the library passes only %zu and %s.
class RangeError : public LibraryError {
public:
    RangeError(const char* format, std::va_list args) {
        std::size_t n = 0;
        auto put = [&](char c) {
            if (n + 1 < sizeof text_) text_[n++] = c;
        };
        for (const char* p = format; *p != '\0'; ++p) {
            if (p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
                char digits[24];
                int count = 0;
                std::size_t v = va_arg(args, std::size_t);
                do digits[count++] = static_cast<char>('0' + v % 10);
                while ((v /= 10) != 0);
                while (count > 0) put(digits[--count]);
                p += 2;
            } else if (p[0] == '%' && p[1] == 's') {
                for (const char* s = va_arg(args, const char*); *s != '\0'; ++s) put(*s);
                ++p;
            } else {
                put(*p);
            }
        }
        text_[n] = '\0';
    }
};

}  // namespace

namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char* text) { throw LibraryError(text); }
void __throw_logic_error(const char* text) { throw LibraryError(text); }
void __throw_out_of_range_fmt(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    RangeError error(format, args);
    va_end(args);
    throw error;
}
}  // namespace std

// The default terminate handler writes the type of an uncaught exception to
// the standard error stream, which this windowed program does not have. This
// one ends the program the same way, without the message.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
