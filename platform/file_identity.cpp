#include "platform/file_identity.h"

namespace quillet {

bool SameFile(const char* a, const char* b) {
    FileIdentity first, second;
    return IdentifyFile(a, &first) && IdentifyFile(b, &second) && first.volume == second.volume &&
           first.index == second.index;
}

}  // namespace quillet
