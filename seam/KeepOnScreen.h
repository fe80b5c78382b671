#pragma once
// Keeps a top-level window within the room of the screen it is on each time it opens
// (seam/ScreenFit.h): a window designed for or left at a place beyond a small screen, or
// restored from a layout saved on a larger one, comes up whole on the screen, as small as its
// layout lets it be when the screen is smaller than the window. Once open, the user may move
// it anywhere.
//
// The window is fitted once it shows and stands still: the window manager has framed and placed
// it, and the window's own handling of that is done (a restored outer size made good). Its frame
// is asked for only then: asked for earlier, the window system may answer with none and the
// window keep that answer. A fit is checked again in the same way, until the window stands
// within the room; a window that never shows (on another desktop) is let be after a while.

#include <QMargins>
#include <QObject>
#include <QTimer>

class QWidget;

class TKeepOnScreen : public QObject {
public:
  // Watches `window`, whose child it becomes.
  explicit TKeepOnScreen(QWidget& window);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Fits the window; true when it had to be moved or made smaller.
  bool Fit();
  void Settled();

  QWidget& Window;
  // Shown, and not yet found within the room with its own frame.
  bool Opening = false;
  int Corrections = 0;
  int WaitsForShowing = 0;
  // Runs once the window has not moved for a while.
  QTimer Still;
  // The frame of the last window framed, for a window whose frame is not known yet.
  static inline QMargins LastFrame;
};
