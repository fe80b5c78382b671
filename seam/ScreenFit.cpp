#include "seam/ScreenFit.h"

#include <algorithm>
#include <cstdint>

namespace {

// The position of one side of the window along one axis: kept where the window fits, else
// moved in from the far edge, else set at the near edge.
int FitAxis(int at, int length, int roomAt, int roomLength) {
  if (length >= roomLength) return roomAt;
  return std::clamp(at, roomAt, roomAt + roomLength - length);
}

int64_t Area(const QRect& rect) { return rect.isEmpty() ? 0 : int64_t(rect.width()) * rect.height(); }

// The squared distance between the two rectangles' nearest points.
int64_t DistanceSquared(const QRect& a, const QRect& b) {
  const int64_t dx = std::max({int64_t(0), int64_t(b.left()) - a.right(), int64_t(a.left()) - b.right()});
  const int64_t dy = std::max({int64_t(0), int64_t(b.top()) - a.bottom(), int64_t(a.top()) - b.bottom()});
  return dx * dx + dy * dy;
}

}  // namespace

QRect FitToRoom(const QRect& outer, const QMargins& frame, const QSize& minimum, const QRect& room) {
  if (room.isEmpty()) return outer;
  const QSize smallest = minimum.grownBy(frame);
  const int width = std::max(std::min(outer.width(), room.width()), smallest.width());
  const int height = std::max(std::min(outer.height(), room.height()), smallest.height());
  return QRect(FitAxis(outer.x(), width, room.x(), room.width()), FitAxis(outer.y(), height, room.y(), room.height()),
               width, height);
}

int ScreenOf(const QRect& outer, const std::vector<QRect>& screens) {
  if (screens.empty()) return -1;
  for (size_t i = 0; i < screens.size(); ++i)
    if (screens[i].contains(outer.center())) return static_cast<int>(i);
  size_t best = 0;
  for (size_t i = 1; i < screens.size(); ++i) {
    const int64_t area = Area(screens[i].intersected(outer)), bestArea = Area(screens[best].intersected(outer));
    if (area > bestArea || (area == bestArea && DistanceSquared(screens[i], outer) < DistanceSquared(screens[best], outer)))
      best = i;
  }
  return static_cast<int>(best);
}
