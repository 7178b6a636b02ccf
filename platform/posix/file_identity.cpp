/*
 * Answers questions about a path with one stat call each, so a symbolic link is judged by what it
 * leads to.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace quillet {

// When stat fails, `identity` keeps its old contents.
bool IdentifyFile(const char* path, FileIdentity* identity) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    identity->volume = static_cast<uint64_t>(info.st_dev);
    identity->index = static_cast<uint64_t>(info.st_ino);
    identity->links = static_cast<uint32_t>(info.st_nlink);
    return true;
}

bool IsDirectory(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace quillet
