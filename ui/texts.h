// The window's own texts, shown through the wide-character functions so they read the same on
// every system whatever its code page. The controls' texts are wide literals (no conversion
// code); the long, mostly Latin texts are UTF-8 (half the bytes), converted as they are shown.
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
inline constexpr char kInfoMadeBy[] = " Патч создан программой Morvane Quillet!\r\n\r\n";
inline constexpr char kInfoParameters[] = " Параметры:\r\n";
inline constexpr char kInfoDate[] = " Дата создания патча: 5/10/2015 14:45:38   \r\n";
inline constexpr char kInfoSizeBefore[] = " Размер патча: ";
inline constexpr char kInfoSizeAfter[] = " байт\r\n";
inline constexpr char kInfoNameBefore[] = " Имя патча: ";
inline constexpr char kInfoNameAfter[] = ".exe";

// The About box, one line per entry.
inline constexpr const char* kAboutLines[] = {
    "Патч создан программой",
    "Morvane Quillet версия 1.0.2",
    "",
    "Наш сайт: http://www.example.org/",
    "Форум: http://forum.example.org/",
    "",
    "Картинка и музыка: участники проекта Quillet.",
};

inline constexpr char kLineBreak[] = "\r\n";

}  // namespace quillet
