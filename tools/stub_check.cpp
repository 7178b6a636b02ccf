// The program finds its patch by the first patch marker (four zero bytes and "PATCH" or
// "IPS32"), so the stub must end in four zero bytes and must hold neither marker itself. And it must be ours: a
// 32-bit Windows program (MZ header, PE signature, machine i386) carrying the stub mark in its
// version resource, where the resource compiler stores it as UTF-16.
#include "tools/stub_check.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "patch/embedded_patch.h"
#include "platform/byte_order.h"
#include "quillet_version.h"

namespace quillet::tool {

namespace {

constexpr size_t kStubTailZeros = 4;
constexpr size_t kDosHeaderBytes = 0x40;
constexpr size_t kPeOffsetField = 0x3C;  // where the DOS header keeps the PE header's offset
constexpr uint8_t kPeSignature[] = {'P', 'E', 0, 0};
constexpr size_t kMachineField = sizeof kPeSignature;  // right after the signature
constexpr uint16_t kMachineI386 = 0x014C;

bool IsWindows32Program(const std::vector<uint8_t>& stub) {
    if (stub.size() < kDosHeaderBytes || stub[0] != 'M' || stub[1] != 'Z') return false;
    const size_t pe = ReadLittle32(stub.data() + kPeOffsetField);
    if (pe > stub.size() || stub.size() - pe < kMachineField + 2) return false;
    if (std::memcmp(stub.data() + pe, kPeSignature, sizeof kPeSignature) != 0) return false;
    return ReadLittle16(stub.data() + pe + kMachineField) == kMachineI386;
}

bool CarriesStubMark(const std::vector<uint8_t>& stub) {
    std::string mark;
    for (const char* c = QUILLET_STUB_MARK; *c; ++c) mark += {*c, '\0'};
    return std::search(stub.begin(), stub.end(), mark.begin(), mark.end()) != stub.end();
}

bool EndsInZeros(const std::vector<uint8_t>& stub) {
    return stub.size() >= kStubTailZeros &&
           std::all_of(stub.end() - kStubTailZeros, stub.end(), [](uint8_t byte) { return byte == 0; });
}

}  // namespace

const char* StubProblem(const std::vector<uint8_t>& stub) {
    if (!IsWindows32Program(stub)) return "not a stub: not a 32-bit Windows program";
    if (!CarriesStubMark(stub)) return "not a stub: a Windows program, but not quillet-stub.exe";
    if (FindPatchMarker(stub.data(), stub.size()) >= 0) return "the stub holds the patch marker";
    if (!EndsInZeros(stub)) return "the stub does not end in four zero bytes";
    return "";
}

}  // namespace quillet::tool
