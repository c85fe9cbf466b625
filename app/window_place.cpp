#include "app/window_place.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

struct Box {
  std::int64_t left, top, right, bottom;
  std::int64_t Width() const { return right - left; }
  std::int64_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
};

Box BoxOf(const Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

Box Intersection(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// Areas and squared distances as doubles: with 32-bit coordinates they
// reach 2^64, past any integer type; the comparisons need no more exactness.
double OverlapArea(const Box& a, const Box& b) {
  const Box both = Intersection(a, b);
  return both.Empty() ? 0.0 : static_cast<double>(both.Width()) * static_cast<double>(both.Height());
}

// The squared distance between two boxes that do not meet (0 when they do).
double Distance2(const Box& a, const Box& b) {
  const auto dx = static_cast<double>(std::max<std::int64_t>({0, b.left - a.right, a.left - b.right}));
  const auto dy = static_cast<double>(std::max<std::int64_t>({0, b.top - a.bottom, a.top - b.bottom}));
  return dx * dx + dy * dy;
}

// Whether the screens together cover every pixel of the frame: the frame is
// cut along every screen edge inside it, and each cell must lie on a screen.
// Screens may overlap (a mirrored pair), so the areas are not just added.
bool Covered(const Box& frame, const std::vector<Box>& screens) {
  std::vector<std::int64_t> xs{frame.left, frame.right};
  std::vector<std::int64_t> ys{frame.top, frame.bottom};
  for (const Box& screen : screens) {
    for (std::int64_t x : {screen.left, screen.right}) {
      if (frame.left < x && x < frame.right) xs.push_back(x);
    }
    for (std::int64_t y : {screen.top, screen.bottom}) {
      if (frame.top < y && y < frame.bottom) ys.push_back(y);
    }
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    if (xs[i] == xs[i + 1]) continue;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      if (ys[j] == ys[j + 1]) continue;
      const Box cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
      const bool onScreen = std::any_of(screens.begin(), screens.end(), [&](const Box& screen) {
        return screen.left <= cell.left && cell.right <= screen.right && screen.top <= cell.top &&
               cell.bottom <= screen.bottom;
      });
      if (!onScreen) return false;
    }
  }
  return true;
}

}  // namespace

Rect PlaceOnScreens(const Rect& frame, const std::vector<Rect>& screens) {
  const Box box = BoxOf(frame);
  std::vector<Box> areas;
  for (const Rect& screen : screens) {
    if (!BoxOf(screen).Empty()) areas.push_back(BoxOf(screen));
  }
  if (box.Empty() || areas.empty() || Covered(box, areas)) return frame;

  const Box* nearest = &areas.front();
  double bestOverlap = -1.0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const Box& area : areas) {
    const double overlap = OverlapArea(box, area);
    const double distance = Distance2(box, area);
    if (overlap > bestOverlap || (overlap == 0.0 && bestOverlap == 0.0 && distance < bestDistance)) {
      nearest = &area;
      bestOverlap = overlap;
      bestDistance = distance;
    }
  }
  const std::int64_t width = std::min(box.Width(), nearest->Width());
  const std::int64_t height = std::min(box.Height(), nearest->Height());
  const std::int64_t left = std::clamp(box.left, nearest->left, nearest->right - width);
  const std::int64_t top = std::clamp(box.top, nearest->top, nearest->bottom - height);
  // Inside a screen given as 32-bit values, so each fits again.
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::int32_t>(left + width), static_cast<std::int32_t>(top + height)};
}
