// The program's formatted printing goes to the system's own printf family. The library's
// portable replacement, which the C++ headers switch on, brings some 40 KiB of floating-point
// formatting that nothing here uses; these definitions keep it out of the program.
#include <cstdarg>
#include <cstddef>

extern "C" {

int __cdecl _vsnprintf(char* out, size_t count, const char* format, va_list arguments);
int __cdecl _vscprintf(const char* format, va_list arguments);

// vsnprintf with the standard's contract: always terminated, returns the full length.
int __cdecl __mingw_vsnprintf(char* out, size_t count, const char* format, va_list arguments) {
    va_list again;
    va_copy(again, arguments);
    int length = _vsnprintf(out, count, format, arguments);
    if (count > 0 && (length < 0 || static_cast<size_t>(length) >= count)) {
        out[count - 1] = 0;
        length = _vscprintf(format, again);
    }
    va_end(again);
    return length;
}

int __cdecl __mingw_snprintf(char* out, size_t count, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = __mingw_vsnprintf(out, count, format, arguments);
    va_end(arguments);
    return length;
}

}  // extern "C"
