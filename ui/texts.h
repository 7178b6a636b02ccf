// The window's own texts, as the wide-character functions take them, so they read the same on
// every system whatever its code page (the patch flows' texts are UTF-8 and converted).
#pragma once

namespace quillet {

inline constexpr wchar_t kFormCaption[] = L"Form1";
inline constexpr wchar_t kLabelText[] = L"Label1";
inline constexpr wchar_t kMemoText[] = L"Memo1\r\n";
inline constexpr wchar_t kChooseFileCaption[] = L"Выбрать файл";
inline constexpr wchar_t kPatchCaption[] = L"Патчить!";
inline constexpr wchar_t kAboutCaption[] = L"О программе...";
inline constexpr wchar_t kBackupCaption[] = L"Создать резервную копию файла";
inline constexpr wchar_t kControlFontFace[] = L"MS Sans Serif";

// The information text shown when no information file lies beside the program.
inline constexpr wchar_t kInfoMadeBy[] = L" Патч создан программой Morvane Quillet!\r\n\r\n";
inline constexpr wchar_t kInfoParameters[] = L" Параметры:\r\n";
inline constexpr wchar_t kInfoDate[] = L" Дата создания патча: 5/10/2015 14:45:38   \r\n";
inline constexpr wchar_t kInfoSizeBefore[] = L" Размер патча: ";
inline constexpr wchar_t kInfoSizeAfter[] = L" байт\r\n";
inline constexpr wchar_t kInfoNameBefore[] = L" Имя патча: ";
inline constexpr wchar_t kInfoNameAfter[] = L".exe";

// The About box, one line per entry.
inline constexpr const wchar_t* kAboutLines[] = {
    L"Патч создан программой",
    L"Morvane Quillet версия 1.0.2",
    L"",
    L"Наш сайт: http://www.example.org/",
    L"Форум: http://forum.example.org/",
    L"",
    L"Картинка и музыка: участники проекта Quillet.",
};

inline constexpr wchar_t kLineBreak[] = L"\r\n";

}  // namespace quillet
