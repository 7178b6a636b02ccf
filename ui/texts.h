// The window's own texts, zero-terminated UTF-8 like the patch flows' texts; the window shows
// them through the wide-character functions so they read the same on every system.
#pragma once

namespace quillet {

inline constexpr char kFormCaption[] = "Form1";
inline constexpr char kLabelText[] = "Label1";
inline constexpr char kMemoText[] = "Memo1\r\n";
inline constexpr char kChooseFileCaption[] = "Выбрать файл";
inline constexpr char kPatchCaption[] = "Патчить!";
inline constexpr char kAboutCaption[] = "О программе...";
inline constexpr char kBackupCaption[] = "Создать резервную копию файла";
inline constexpr char kControlFontFace[] = "MS Sans Serif";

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
