// Which characters end a folder in a path of this system.
#pragma once

namespace quillet {

// '/' on POSIX; '/' or '\' on Windows.
bool IsPathSeparator(char c);

}  // namespace quillet
