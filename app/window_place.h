// Where the window goes back to at start: the place it was left at, unless
// the screens have changed so that it would not be seen whole. A pure rule
// over rectangles, so that it can be checked for any arrangement of screens.
#pragma once

#include <vector>

#include "framework/window_types.h"

// The frame's outer rectangle `frame` (decoration included) as it should be
// placed over `screens`, the work areas of the screens now attached (the
// primary first; right and bottom exclusive):
// - unchanged when every pixel of it lies on some screen (also across two
//   screens side by side), and when there are no screens to go by;
// - else moved onto the nearest screen (the one it overlaps most; when it
//   overlaps none, the one closest to it; on a tie the one listed first),
//   just far enough to lie on it whole, and made no larger than that
//   screen's work area.
// Any values are taken: the arithmetic is done in 64 bits.
Rect PlaceOnScreens(const Rect& frame, const std::vector<Rect>& screens);
