#include "tools/cli_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_identity.h"

namespace quillet::tool {

namespace {

void PrintLine(const char* subject, const char* prefix, const char* text) {
    // What the command printed so far comes first, in the order it happened.
    std::fflush(stdout);
    std::fprintf(stderr, "quillet: %s: %s%s\n", subject, prefix, text);
}

}  // namespace

int ReportCommand(const char* command, const char* text) {
    PrintLine(command, "", text);
    return kFailed;
}

int ReportFile(const char* path, const char* text) {
    PrintLine(path, "", text);
    return kFailed;
}

const char* FileFailureText(const char* path, const FileError& error, char* out) {
    // Both systems refuse to open a folder as a file with "access denied".
    if (error.code == kFileErrorAccessDenied && IsDirectory(path)) {
        std::strcpy(out, kIsDirectory);
        return out;
    }
    return SystemErrorText(error, out);
}

int ReportFile(const char* path, const FileError& error) {
    char text[kSystemErrorTextCapacity];
    return ReportFile(path, FileFailureText(path, error, text));
}

void Warn(const char* subject, const char* text) { PrintLine(subject, "warning: ", text); }

bool ReportIfSameFile(const char* output, std::initializer_list<const char*> inputs) {
    for (const char* input : inputs) {
        if (!SameFile(output, input)) continue;
        std::string text = std::string("is the same file as ") + input + "; nothing written";
        ReportFile(output, text.c_str());
        return true;
    }
    return false;
}

}  // namespace quillet::tool
