/*
 * Gives the whole test program an Xvfb and openbox display and builds the QApplication on it over
 * xcb. TearDown destroys the application before the display.
 */
#include "support/ManagedScreen.h"

#include "app/ProgramSetup.h"
#include "support/ManagedDisplay.h"
#include "support/StandinProcess.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>

TManagedScreen::TManagedScreen(int width, int height) : Width(width), Height(height) {}
TManagedScreen::~TManagedScreen() = default;

void TManagedScreen::SetUp() {
  Display = std::make_unique<TManagedDisplay>(Width, Height);
  ASSERT_TRUE(Display->IsUp()) << Display->Failure();
  setenv("DISPLAY", Display->Name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // QApplication keeps references to argc and argv, so they are static and outlive it.
  static int argc = 1;
  static char name[] = "orvex-monitor";
  static char* argv[] = {name, nullptr};
  Application = std::make_unique<QApplication>(argc, argv);
  SetUpApplication(*Application);
}

void TManagedScreen::TearDown() {
  Application.reset();
  Display.reset();
}

bool Framed(QWidget& window) {
  // A frame larger than the client area shows the manager has decorated it.
  return SpinUntil([&] { return window.isVisible() && window.frameGeometry().size() != window.size(); },
                   kWindowManagerPatienceMs);
}
