// The command line as UTF-8, the encoding every path of the file services is in. On Windows
// the arguments main receives are in the ANSI code page, which cannot hold every file name,
// so they are taken again from the wide command line.
#pragma once

namespace quillet {

// `argv` itself on POSIX; on Windows UTF-8 copies that live to the end of the program
// (`*argc` may change only if the two command lines disagree).
char** Utf8Arguments(int* argc, char** argv);

}  // namespace quillet
