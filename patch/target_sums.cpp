#include "patch/target_sums.h"

#include <cstdlib>
#include <cstring>

#include "patch/crc32.h"
#include "platform/call_site.h"

namespace quillet {

namespace {

void LayPiece(const PatchSource& source, const PlannedPiece& piece, uint64_t window, uint8_t* buffer) {
    uint8_t* out = buffer + (piece.start - window);
    if (piece.source & kRunPiece) {
        std::memset(out, static_cast<uint8_t>(piece.source), piece.end - piece.start);
    } else {
        std::memcpy(out, source.plan.base + piece.source, piece.end - piece.start);
    }
}

// The planned pieces a window at a time, in start order, a part of the plan after another.
struct Pieces {
    PatchSource& source;
    bool more;
    uint32_t next;

    // Lays every piece that starts in the window from `window` over `buffer`, later records
    // over earlier ones.
    void Lay(uint64_t window, uint8_t* buffer) {
        WritePlan& plan = source.plan;
        const uint64_t window_end = window + kPlanWindow;
        for (;;) {
            if (more && next >= plan.count) {
                more = PlanNextPart(source);
                next = 0;
            }
            if (!more || plan.pieces[next].start >= window_end) return;
            if (plan.in_parts) {
                // A plan in parts holds records that do not overlap: the order does not matter.
                LayPiece(source, plan.pieces[next++], window, buffer);
                continue;
            }
            uint32_t last = next;
            while (last < plan.count && plan.pieces[last].start < window_end) ++last;
            // Laid in record order, then put back in the start order the apply walks them in.
            SortPieces(plan.pieces + next, last - next, PiecesByOrder);
            for (uint32_t i = next; i < last; ++i) LayPiece(source, plan.pieces[i], window, buffer);
            SortPieces(plan.pieces + next, last - next, PiecesByStart);
            next = last;
        }
    }
};

}  // namespace

FileError SumTarget(FileServices& files, FileHandle target, PatchSource& source, TargetSums* sums,
                    bool result) {
    *sums = TargetSums{0, kCrc32Start, 0, kCrc32Start};
    FileError error = files.Seek(target, 0);
    if (error) return error;
    auto* buffer = static_cast<uint8_t*>(std::malloc(kPlanWindow));
    if (!buffer) return FileError{kFileErrorNoMemory, CallSite()};
    Pieces pieces{source, PlanFirstPart(source), 0};
    bool ended = false;
    for (uint64_t window = 0;; window += kPlanWindow) {
        uint32_t got = 0;
        while (!ended && got < kPlanWindow) {
            uint32_t done = 0;
            error = files.ReadSome(target, buffer + got, kPlanWindow - got, &done);
            if (error) break;
            ended = done == 0;
            got += done;
        }
        if (error) break;
        sums->size += got;
        sums->crc = Crc32(sums->crc, buffer, got);
        if (!result) {
            if (ended) break;
            continue;
        }
        // Past the target's end the result holds zeros where no record writes, up to the end
        // of the last record.
        uint64_t length = got;
        if (ended) {
            const uint64_t result = source.plan.end > sums->size ? source.plan.end : sums->size;
            length = result > window ? result - window : 0;
            if (length > kPlanWindow) length = kPlanWindow;
            if (length == 0) break;
            std::memset(buffer + got, 0, static_cast<size_t>(length - got));
        }
        pieces.Lay(window, buffer);
        sums->result_crc = Crc32(sums->result_crc, buffer, static_cast<size_t>(length));
        sums->result_size += length;
    }
    std::free(buffer);
    return error;
}

}  // namespace quillet
