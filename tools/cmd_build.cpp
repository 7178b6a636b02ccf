// quillet build STUB IPS -o OUT: makes a finished patch program, the stub followed by the IPS
// file. The program finds its patch by the first patch marker (four zero bytes and "PATCH"),
// so the stub must end in four zero bytes and must not hold the marker itself.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "patch/embedded_patch.h"
#include "patch/patch_apply.h"
#include "tools/commands.h"
#include "tools/stub_check.h"

namespace quillet::tool {

namespace {

constexpr char kBuildHelp[] =
    "usage: quillet build STUB IPS -o OUT\n"
    "\n"
    "Writes OUT, a finished patch program: the bytes of STUB (quillet-stub.exe) followed by\n"
    "the bytes of IPS. Refuses a stub that holds the patch marker or does not end in four\n"
    "zero bytes, and an IPS file that does not read through to its end marker.\n";

constexpr size_t kHeaderSize = 5;  // "PATCH"

bool ReadWhole(const char* path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Refuse(const char* path, const char* why) {
    std::fprintf(stderr, "quillet: build: %s: %s\n", path, why);
    return 1;
}

// Empty when `ips` is an IPS file that reads through to its end marker, else why not.
const char* PatchProblem(const std::vector<uint8_t>& ips) {
    if (!StartsWithPatchHeader(ips.data(), static_cast<uint32_t>(ips.size()))) return "not an IPS file (no PATCH header)";
    if (ips.size() > kMaxPatchBytes) return "the IPS file is too large";
    uint32_t length = 0;
    if (MeasurePatch(ips.data() + kHeaderSize, static_cast<uint32_t>(ips.size() - kHeaderSize), &length, nullptr).failed())
        return "the IPS file ends before its end marker";
    return "";
}

}  // namespace

int build(int argc, char** argv) {
    const char* paths[2] = {};
    const char* out = nullptr;
    int count = 0;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kBuildHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
            out = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "quillet: build: unknown option '%s'\n%s", argv[i], kBuildHelp);
            return 2;
        } else if (count < 2) {
            paths[count++] = argv[i];
        } else {
            std::fprintf(stderr, "quillet: build: too many arguments\n%s", kBuildHelp);
            return 2;
        }
    }
    if (count != 2 || !out) {
        std::fputs(kBuildHelp, stderr);
        return 2;
    }

    std::vector<uint8_t> stub, ips;
    if (!ReadWhole(paths[0], &stub)) return Refuse(paths[0], "cannot be read");
    if (!ReadWhole(paths[1], &ips)) return Refuse(paths[1], "cannot be read");
    if (const char* problem = StubProblem(stub); *problem) return Refuse(paths[0], problem);
    if (const char* problem = PatchProblem(ips); *problem) return Refuse(paths[1], problem);

    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(stub.data()), static_cast<std::streamsize>(stub.size()));
    file.write(reinterpret_cast<const char*>(ips.data()), static_cast<std::streamsize>(ips.size()));
    file.close();
    if (!file) {
        std::remove(out);
        return Refuse(out, "cannot be written");
    }
    return 0;
}

}  // namespace quillet::tool
