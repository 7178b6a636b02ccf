/*
 * Builds converted texts in heap blocks that each object owns alone: a move hands the block over
 * and leaves the source empty, and the destructor releases it. Conversions call the system twice,
 * first to measure and then to fill a block of that size. WideText grows through Reserve, which
 * both FromBytes and Append rely on.
 */
#include "ui/window/text.h"

namespace quillet::window {

namespace {

void* Allocate(uint32_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
void Release(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace

WideText::WideText(WideText&& other)
    : data_(other.data_), length_(other.length_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
}

WideText& WideText::operator=(WideText&& other) {
    if (this != &other) {
        Release(data_);
        data_ = other.data_;
        length_ = other.length_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.length_ = other.capacity_ = 0;
    }
    return *this;
}

WideText::~WideText() { Release(data_); }

bool WideText::Reserve(uint32_t length) {
    // Capacity counts the terminator, length does not: 64 units hold a text of 63, and a length of
    // 100 needs 101 and so gets 128.
    if (length + 1 <= capacity_) return true;
    uint32_t capacity = capacity_ ? capacity_ : 64;
    while (capacity < length + 1) capacity *= 2;
    auto* data = static_cast<wchar_t*>(Allocate(capacity * sizeof(wchar_t)));
    if (!data) return false;
    if (data_)
        CopyMemory(data, data_, (length_ + 1) * sizeof(wchar_t));
    else
        data[0] = 0;
    // The old block goes only after the copy, so a failed allocation leaves the text as it was.
    Release(data_);
    data_ = data;
    capacity_ = capacity;
    return true;
}

WideText WideText::FromBytes(const char* bytes, uint32_t size, UINT code_page) {
    WideText text;
    if (size == 0) return text;
    // Given an explicit size, the call neither adds nor counts a terminator, hence the one written
    // below. It rejects a size of 0, which is why that returns early.
    int units = MultiByteToWideChar(code_page, 0, bytes, static_cast<int>(size), nullptr, 0);
    if (units <= 0 || !text.Reserve(static_cast<uint32_t>(units))) return text;
    MultiByteToWideChar(code_page, 0, bytes, static_cast<int>(size), text.data_, units);
    text.length_ = static_cast<uint32_t>(units);
    text.data_[units] = 0;
    return text;
}

WideText WideText::From(const char* text, UINT code_page) {
    return FromBytes(text, static_cast<uint32_t>(lstrlenA(text)), code_page);
}

WideText WideText::Copy(const wchar_t* source) {
    WideText text;
    text.Append(source);
    return text;
}

// `text` must not point into this object's own block, since Reserve may release that block before
// the copy.
bool WideText::Append(const wchar_t* text, int count) {
    uint32_t units = count < 0 ? static_cast<uint32_t>(lstrlenW(text)) : static_cast<uint32_t>(count);
    if (!Reserve(length_ + units)) return false;
    CopyMemory(data_ + length_, text, units * sizeof(wchar_t));
    length_ += units;
    data_[length_] = 0;
    return true;
}

bool WideText::AppendBytes(const char* text, UINT code_page) {
    WideText converted = From(text, code_page);
    return Append(converted.c_str(), static_cast<int>(converted.length()));
}

Utf8Text::Utf8Text(const wchar_t* text) {
    // With -1 as the length, the count includes the terminator, so the second call writes it too.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    data_ = static_cast<char*>(Allocate(static_cast<uint32_t>(bytes)));
    if (data_) WideCharToMultiByte(CP_UTF8, 0, text, -1, data_, bytes, nullptr, nullptr);
}

Utf8Text::~Utf8Text() { Release(data_); }

}  // namespace quillet::window
