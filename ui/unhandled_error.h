// The report that ends the program after a file failure nobody handled.
#pragma once

#include "platform/file_services.h"

namespace quillet {

// Shows "Exception Exception in module <module path> at <offset>." and the error's text in a
// system-modal box without owner and with the system's default caption, then ends the process
// with exit code 1 at once: no close query, no clean-up. While the box is up the program's
// windows take no input, no timer ticks and nothing is written. The offset is that of the failing
// call (error.where) within the program module, eight hexadecimal digits.
[[noreturn]] void ReportUnhandledError(const FileError& error);

}  // namespace quillet
