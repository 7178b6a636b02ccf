#include "ui/information.h"

namespace quillet {

namespace {

bool IsLineEnd(wchar_t unit) { return unit == L'\r' || unit == L'\n'; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Where a line of `length` units from `line` is broken: after its last space in the second
// half of the first kLongestLine units, else after kLongestLine units (never inside a
// surrogate pair).
uint32_t BreakPoint(const wchar_t* line) {
    for (uint32_t at = kLongestLine; at > kLongestLine / 2; --at) {
        if (line[at - 1] == L' ') return at;
    }
    return IsLowSurrogate(line[kLongestLine]) ? kLongestLine - 1 : kLongestLine;
}

}  // namespace

void BreakLongLines(window::WideText& text) {
    const wchar_t* units = text.c_str();
    uint32_t length = text.length();
    window::WideText broken;
    uint32_t start = 0;  // first unit not yet copied
    uint32_t line = 0;   // where the current line starts
    for (uint32_t at = 0; at < length; ++at) {
        if (IsLineEnd(units[at])) {
            line = at + 1;
            continue;
        }
        if (at - line < kLongestLine) continue;
        uint32_t cut = line + BreakPoint(units + line);
        broken.Append(units + start, static_cast<int>(cut - start));
        broken.Append(L"\r\n", 2);
        start = line = cut;
        at = cut - 1;
    }
    if (start == 0) return;
    broken.Append(units + start, static_cast<int>(length - start));
    text = static_cast<window::WideText&&>(broken);
}

bool ShowNextPiece(window::Memo& memo, PendingText& pending) {
    uint32_t left = pending.text.length() - pending.shown;
    if (left == 0) {
        pending.text = window::WideText();
        pending.shown = 0;
        return false;
    }
    wchar_t* from = pending.text.data() + pending.shown;
    uint32_t count = left;
    if (count > kInformationPiece) {
        count = kInformationPiece;
        // A piece ends behind a line break when there is one in its last lines, so that no
        // line is laid out twice.
        for (uint32_t at = count; at > count - 2 * kLongestLine; --at) {
            if (from[at - 1] == L'\n') {
                count = at;
                break;
            }
        }
        if (IsLowSurrogate(from[count])) --count;
    }
    memo.AppendQuietly(from, count);
    pending.shown += count;
    return true;
}

}  // namespace quillet
