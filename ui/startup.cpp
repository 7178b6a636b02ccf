// The start-up step: everything the window shows before it first appears.
#include <windows.h>

#include "platform/number_text.h"
#include "ui/form1.h"
#include "ui/music_start.h"
#include "ui/texts.h"

namespace quillet {

namespace {

// The first bytes of a UTF-8 text that says so.
constexpr unsigned char kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr uint32_t kUtf8MarkSize = sizeof kUtf8Mark;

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

// The information file's text: up to its first zero byte, UTF-8 when it starts with the UTF-8
// mark, otherwise in the system code page. Empty when it cannot be read.
window::WideText ReadInformation(FileServices& files, const char* path) {
    uint64_t size = 0;
    FileHandle file = kNoFile;
    if (files.FileSize(path, &size).failed() || size >= 0x7FFFFFFF || files.OpenRead(path, &file).failed())
        return window::WideText();
    auto count = static_cast<uint32_t>(size);
    auto* bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, count + 1));
    uint32_t done = 0;
    if (bytes && files.ReadSome(file, bytes, count, &done).failed()) done = 0;
    files.Close(file);
    window::WideText text;
    if (bytes) {
        bytes[done] = 0;
        uint32_t length = static_cast<uint32_t>(lstrlenA(bytes));
        bool utf8 = length >= kUtf8MarkSize;
        for (uint32_t i = 0; utf8 && i < kUtf8MarkSize; ++i) utf8 = static_cast<unsigned char>(bytes[i]) == kUtf8Mark[i];
        text = utf8 ? window::WideText::FromBytes(bytes + kUtf8MarkSize, length - kUtf8MarkSize, CP_UTF8)
                    : window::WideText::FromBytes(bytes, length, CP_ACP);
        HeapFree(GetProcessHeap(), 0, bytes);
    }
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

    char information[kPathCapacity + 4];
    lstrcpynA(information, f.base_name, kPathCapacity);
    lstrcatA(information, ".txt");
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
