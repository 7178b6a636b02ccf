// The information text on its way into Memo1: long lines broken, and the text handed over in
// pieces once the window shows, so that the window appears at once whatever the text's size.
#pragma once

#include <cstdint>

#include "ui/window/controls.h"
#include "ui/window/text.h"

namespace quillet {

// The multi-line edit control lays out a line in time that grows with the square of its
// length, and every line costs it some time however short. So lines longer than this
// many units are broken, after the last space of a piece where there is one, else right there;
// the memo wraps lines of its own at about a fifth of this width, so a broken line reads
// almost as a wrapped one.
inline constexpr uint32_t kLongestLine = 256;
// Units handed to the memo at once: small enough that the window answers the user between
// two pieces.
inline constexpr uint32_t kInformationPiece = 16384;

// Breaks every line of `text` longer than kLongestLine units by CR LF.
void BreakLongLines(window::WideText& text);

// The part of the text not yet in the memo.
struct PendingText {
    window::WideText text;
    uint32_t shown = 0;  // units already handed over
};

// Hands the next piece of `pending` to `memo` (ending at a line break where one is near);
// false when nothing is left, the text then released.
bool ShowNextPiece(window::Memo& memo, PendingText& pending);

}  // namespace quillet
