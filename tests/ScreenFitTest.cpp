// The rule that keeps a window within the room of its screen: what stays, what moves, what
// shrinks and how far, and which screen a window counts as being on.

#include "seam/ScreenFit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Renders a rect as "x,y wxh", so a failing comparison shows both geometries as readable text.
std::string Text(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
         std::to_string(rect.height());
}

TEST(ScreenFit, WindowsMoveOntoTheRoomAndShrinkNoFurtherThanTheirMinimum) {
  const QRect netbook(0, 0, 1024, 600);
  // The frame is added to the client minimum to give the outer minimum: 1100x700 with margins 1,
  // 20, 1, 1 becomes 1102x721, which is what the oversized-minimum case expects.
  const QMargins frame(1, 20, 1, 1);
  struct Case {
    const char* What;
    QRect Outer;
    QSize Minimum;
    QRect Room;
    QRect Fitted;
  };
  // A window past an edge moves back by its overhang: x 850 + width 289 = 1139 exceeds 1024, so x
  // becomes 1024 - 289 = 735. Only a window larger than the room shrinks.
  const Case cases[] = {
      {"within the room: stays", {100, 50, 400, 300}, {0, 0}, netbook, {100, 50, 400, 300}},
      {"touching the far corner: stays", {624, 300, 400, 300}, {0, 0}, netbook, {624, 300, 400, 300}},
      {"designed beyond the right edge", {850, 210, 289, 328}, {287, 307}, netbook, {735, 210, 289, 328}},
      {"below the bottom", {500, 263, 637, 485}, {350, 350}, netbook, {387, 115, 637, 485}},
      {"left on a larger screen", {960, 560, 637, 485}, {350, 350}, netbook, {387, 115, 637, 485}},
      {"above and left of the room", {-300, -40, 400, 300}, {0, 0}, netbook, {0, 0, 400, 300}},
      {"taller than the room: takes its height", {141, 0, 725, 678}, {200, 100}, netbook, {141, 0, 725, 600}},
      {"larger than the room both ways", {30, 20, 1400, 900}, {350, 350}, netbook, {0, 0, 1024, 600}},
      {"minimum larger than the room: at its top left", {300, 300, 1200, 800}, {1100, 700}, netbook,
       {0, 0, 1102, 721}},
      {"room with a panel on top", {100, 0, 400, 300}, {0, 0}, {0, 30, 1024, 570}, {100, 30, 400, 300}},
      {"second screen to the right", {1900, 900, 400, 300}, {0, 0}, {1280, 0, 1024, 600}, {1900, 300, 400, 300}},
      {"no room known: stays", {5000, 5000, 400, 300}, {0, 0}, {}, {5000, 5000, 400, 300}},
  };
  // Each case is compared as text, and What names the case that failed.
  for (const Case& c : cases)
    EXPECT_EQ(Text(FitToRoom(c.Outer, frame, c.Minimum, c.Room)), Text(c.Fitted)) << c.What;
}

TEST(ScreenFit, AWindowIsOnTheScreenOfItsCentreElseTheOneItCoversMostElseTheNearest) {
  // Two screens side by side: the second starts at x 1280 and is only 600 tall, below the first's
  // 1024.
  const std::vector<QRect> screens = {{0, 0, 1280, 1024}, {1280, 0, 1024, 600}};
  struct Case {
    const char* What;
    QRect Outer;
    int Screen;
  };
  const Case cases[] = {
      {"inside the first", {100, 100, 400, 300}, 0},
      {"centre on the second", {1200, 100, 400, 300}, 1},
      {"centre below the second, mostly over it", {1300, 400, 400, 400}, 1},
      {"centre below the second, over both", {1000, 500, 500, 200}, 0},
      {"beyond every screen, nearest the second", {2500, 700, 100, 100}, 1},
      {"beyond every screen, nearest the first", {-500, 1100, 100, 100}, 0},
  };
  // The result is the index of the chosen screen in the list.
  for (const Case& c : cases) EXPECT_EQ(ScreenOf(c.Outer, screens), c.Screen) << c.What;
  // With no screens at all there is nothing to choose, and the answer is -1.
  EXPECT_EQ(ScreenOf({0, 0, 10, 10}, {}), -1);
}

}  // namespace
