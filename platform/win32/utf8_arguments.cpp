/*
 * Rebuilds the program's arguments as UTF-8 from the wide command line; if splitting it fails,
 * argv comes back and *argc stays as it was.
 */
#include "platform/utf8_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace quillet {

namespace {

std::string Narrow(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    // The size includes the terminating null: "abc" measures 4 and is cut to 3.
    text.resize(static_cast<size_t>(size - 1));
    return text;
}

}  // namespace

char** Utf8Arguments(int* argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return argv;
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    for (int i = 0; i < count; ++i) texts.push_back(Narrow(wide[i]));
    LocalFree(wide);
    // Pointers are taken only once texts is complete, because a push_back that reallocates can
    // move the characters of short strings.
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    *argc = count;
    return pointers.data();
}

}  // namespace quillet
