// The start-up step: everything the window shows before it first appears.
#include <windows.h>

#include <cstring>

#include "platform/number_text.h"
#include "ui/form1.h"
#include "ui/information_text.h"
#include "ui/music_start.h"
#include "ui/texts.h"

namespace quillet {

namespace {

// The program file's name without folder and without its last extension.
void ComputeBaseName(FileServices& files, char* out, uint32_t capacity) {
    char path[kPathCapacity] = "";
    files.ModulePath(path, sizeof path);
    const char* name = FileNameOf(path);
    const char* dot = nullptr;
    for (const char* at = name; *at; ++at) {
        if (*at == '.') dot = at;
    }
    uint32_t length = static_cast<uint32_t>(dot ? dot - name : lstrlenA(name));
    if (length >= capacity) length = capacity - 1;
    CopyMemory(out, name, length);
    out[length] = 0;
}

// The characters of the system code page's upper half, so that a text saved on the user's
// own system reads as it was written. A multi-byte code page has no character for a single
// byte; the program's own code page stands in for it.
void SystemUpperHalf(UpperHalf& table) {
    CPINFO info;
    const UINT code_page = GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1 ? CP_ACP : window::kTextCodePage;
    for (int i = 0; i < 128; ++i) {
        char byte = static_cast<char>(0x80 + i);
        wchar_t unit = 0xFFFD;
        MultiByteToWideChar(code_page, 0, &byte, 1, &unit, 1);
        table[i] = static_cast<char16_t>(unit);
    }
}

// The information file's text (information_text.h says how it is decoded). Empty when it
// cannot be read.
window::WideText ReadInformation(FileServices& files, const char* path) {
    uint64_t size = 0;
    FileHandle file = kNoFile;
    if (files.FileSize(path, &size).failed() || size >= 0x7FFFFFFF || files.OpenRead(path, &file).failed())
        return window::WideText();
    auto count = static_cast<uint32_t>(size);
    auto* bytes = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, count ? count : 1));
    uint32_t done = 0;
    if (bytes && files.ReadSome(file, bytes, count, &done).failed()) done = 0;
    files.Close(file);
    window::WideText text;
    const uint64_t capacity = InformationTextCapacity(done);
    char16_t* units = nullptr;
    if (bytes && capacity <= SIZE_MAX / sizeof(char16_t))
        units = static_cast<char16_t*>(
            HeapAlloc(GetProcessHeap(), 0, static_cast<size_t>(capacity) * sizeof(char16_t)));
    if (units) {
        UpperHalf code_page;
        SystemUpperHalf(code_page);
        uint32_t length = DecodeInformationText(bytes, done, code_page, units);
        text.Append(reinterpret_cast<const wchar_t*>(units), static_cast<int>(length));
        HeapFree(GetProcessHeap(), 0, units);
    }
    if (bytes) HeapFree(GetProcessHeap(), 0, bytes);
    return text;
}

void AppendDecimal(window::WideText& text, uint64_t value) {
    char digits[kNumberTextCapacity];
    NumberText(value, kDecimalBase, digits);
    text.AppendBytes(digits, CP_UTF8);
}

// The text shown when there is no information file.
window::WideText GeneratedInformation(FileServices& files, const char* base_name) {
    char path[kPathCapacity] = "";
    uint64_t size = 0;
    if (files.ModulePath(path, sizeof path).failed() || files.FileSize(path, &size).failed()) size = 0;
    window::WideText text;
    const char* const pieces[] = {kInfoMadeBy, kInfoParameters, kInfoDate, kInfoSizeBefore};
    for (const char* piece : pieces) text.AppendBytes(piece, CP_UTF8);
    AppendDecimal(text, size);
    const char* const after[] = {kInfoSizeAfter, kInfoNameBefore, base_name, kInfoNameAfter};
    for (const char* piece : after) text.AppendBytes(piece, CP_UTF8);
    return text;
}

}  // namespace

void StartUp(Form1& f) {
    FileServices& files = SystemFileServices();
    f.FadeOutTimer.SetEnabled(false);
    StartPatchSession(files, f.session);  // start directory and the cleared file-chosen flag
    f.Memo1.Clear();
    ComputeBaseName(files, f.base_name, sizeof f.base_name);

    // With the C library's copy and length, which the program imports anyway.
    char information[kPathCapacity + 4];
    const size_t base_length = std::strlen(f.base_name);
    std::memcpy(information, f.base_name, base_length);
    std::memcpy(information + base_length, ".txt", sizeof ".txt");
    bool information_exists = files.IsFile(information);
    f.information.text = ReadInformation(files, information);
    BreakLongLines(f.information.text);
    // The first piece now, the rest once the window shows.
    if (ShowNextPiece(f.Memo1, f.information)) f.InformationTimer.SetEnabled(true);
    if (!information_exists) f.Memo1.Append(GeneratedInformation(files, f.base_name).c_str());

    f.Label1.SetText(Wide(kStatusWaiting).c_str());
    f.form.SetText(Wide(f.base_name).c_str());
    f.FadeInTimer.SetEnabled(true);
    f.form.SetOpacity(0);
    StartMusic(f.base_name);
}

void InformationStep(void* form1) {
    Form1& f = *static_cast<Form1*>(form1);
    // A piece costs the memo more than a fade step's interval: handed over between two steps,
    // pieces would set the fade's pace. The rest of the text waits for the fade-in's end.
    if (f.FadeInTimer.Enabled()) return;
    if (!ShowNextPiece(f.Memo1, f.information)) f.InformationTimer.SetEnabled(false);
}

void ShowAbout(Form1& f) {
    window::WideText text;
    bool first = true;
    for (const char* line : kAboutLines) {
        if (!first) text.AppendBytes(kLineBreak, CP_UTF8);
        text.AppendBytes(line, CP_UTF8);
        first = false;
    }
    window::ShowMessage(f.form.handle(), text.c_str());
}

}  // namespace quillet
