// Wide-character texts for the window: the controls take UTF-16, the program's own texts are
// Windows-1251 bytes, paths travel as UTF-8, and side files come in the system code page.
#pragma once

#include <windows.h>

#include <cstdint>

namespace quillet::window {

// The code page of the program's own texts (Cyrillic).
inline constexpr UINT kTextCodePage = 1251;

// A zero-terminated UTF-16 text on the process heap; empty (never null) when nothing is held.
class WideText {
public:
    WideText() = default;
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;
    WideText(WideText&& other);
    WideText& operator=(WideText&& other);
    ~WideText();

    // `size` bytes of `bytes` in `code_page` (CP_UTF8, CP_ACP, kTextCodePage...), converted.
    static WideText FromBytes(const char* bytes, uint32_t size, UINT code_page);
    // A zero-terminated text in `code_page`, converted.
    static WideText From(const char* text, UINT code_page);
    // A copy of a zero-terminated UTF-16 text.
    static WideText Copy(const wchar_t* text);

    // Appends `count` units of `text` (a zero-terminated text when count is -1); false when out
    // of memory, the text then unchanged.
    bool Append(const wchar_t* text, int count = -1);
    // Appends a zero-terminated text in `code_page`.
    bool AppendBytes(const char* text, UINT code_page);

    const wchar_t* c_str() const { return data_ ? data_ : L""; }
    // The units themselves, to change in place; null when nothing is held.
    wchar_t* data() { return data_; }
    uint32_t length() const { return length_; }

private:
    bool Reserve(uint32_t length);

    wchar_t* data_ = nullptr;
    uint32_t length_ = 0;    // units before the terminator
    uint32_t capacity_ = 0;  // units the block holds, terminator included
};

// A zero-terminated UTF-8 text on the process heap, made from UTF-16 (for paths).
class Utf8Text {
public:
    explicit Utf8Text(const wchar_t* text);
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    ~Utf8Text();

    // Empty (never null) when the conversion failed.
    const char* c_str() const { return data_ ? data_ : ""; }

private:
    char* data_ = nullptr;
};

}  // namespace quillet::window
