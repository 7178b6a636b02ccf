#pragma once

namespace quillet {

// The part of `path` after its last ':', '\' or '/' (a pointer into `path`).
const char* FileNameOf(const char* path);

}  // namespace quillet
