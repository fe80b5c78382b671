#pragma once
// The whole test program on a managed display of its own (Xvfb and openbox, ManagedDisplay.h):
// the screen comes up first, then the program's application object on it (platform xcb), set
// up as the program sets itself up; the application goes before its screen.

#include <gtest/gtest.h>

#include <memory>

class QApplication;
class QWidget;
class TManagedDisplay;

class TManagedScreen : public ::testing::Environment {
public:
  TManagedScreen(int width, int height);
  ~TManagedScreen() override;
  void SetUp() override;
  void TearDown() override;

private:
  int Width;
  int Height;
  std::unique_ptr<TManagedDisplay> Display;
  std::unique_ptr<QApplication> Application;
};

// How long the window manager may take to answer: a while on a machine loaded by other tests.
inline constexpr int kWindowManagerPatienceMs = 20000;

// Waits until the window manager has framed the shown window.
bool Framed(QWidget& window);
