#include "seam/KeepOnScreen.h"

#include "seam/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace {

// How long a window must stand still after its framing before it counts as placed: the window
// manager frames, places and maps a window in several steps, and the window system reports the
// steps between as they come.
constexpr int kStillMs = 150;
// A window manager that keeps moving the window away from where it is put is given up on.
constexpr int kMaxCorrections = 5;
// How often a window that does not show yet is looked at again (15 s).
constexpr int kMaxWaitsForShowing = 100;

}  // namespace

TKeepOnScreen::TKeepOnScreen(QWidget& window) : QObject(&window), Window(window) {
  Still.setSingleShot(true);
  Still.setInterval(kStillMs);
  connect(&Still, &QTimer::timeout, this, [this] { Settled(); });
  window.installEventFilter(this);
}

bool TKeepOnScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &Window) {
    switch (event->type()) {
      case QEvent::Show:
        Opening = true;
        Corrections = 0;
        WaitsForShowing = 0;
        Still.start();
        break;
      case QEvent::Hide:
        Opening = false;
        Still.stop();
        break;
      case QEvent::Move:
      case QEvent::Resize:
        if (Opening) Still.start();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void TKeepOnScreen::Settled() {
  if (!Opening) return;
  if (!Window.windowHandle() || !Window.windowHandle()->isExposed()) {
    if (++WaitsForShowing < kMaxWaitsForShowing)
      Still.start();
    else
      Opening = false;
    return;
  }
  const bool frameKnown = Window.frameGeometry() != Window.geometry();
  const bool corrected = Fit();
  // The window system answers a correction with a move or a resize, which comes back here.
  if (frameKnown && (!corrected || ++Corrections >= kMaxCorrections)) Opening = false;
}

bool TKeepOnScreen::Fit() {
  const QRect inside = Window.geometry();
  const QRect framed = Window.frameGeometry();
  const bool frameKnown = framed != inside;
  const QMargins frame = frameKnown ? QMargins(inside.left() - framed.left(), inside.top() - framed.top(),
                                               framed.right() - inside.right(), framed.bottom() - inside.bottom())
                                    : LastFrame;
  if (frameKnown) LastFrame = frame;
  // A frame not known yet is taken to come around the inside.
  const QRect outer = frameKnown ? framed : inside.marginsAdded(frame);

  std::vector<QRect> rooms;
  for (const QScreen* screen : QGuiApplication::screens()) rooms.push_back(screen->availableGeometry());
  const int screen = ScreenOf(outer, rooms);
  if (screen < 0) return false;
  const QRect fitted = FitToRoom(outer, frame, Window.minimumSize(), rooms[static_cast<size_t>(screen)]);
  if (fitted == outer) return false;
  // The place first, while the frame is known for certain: a resize may have it asked for
  // again. Without a frame known yet, the inside goes where the frame expected will leave it.
  if (fitted.topLeft() != outer.topLeft())
    Window.move(frameKnown ? fitted.topLeft() : fitted.topLeft() + QPoint(frame.left(), frame.top()));
  if (fitted.size() != outer.size()) Window.resize(fitted.size().shrunkBy(frame));
  return true;
}
