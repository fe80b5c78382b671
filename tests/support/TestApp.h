#pragma once
// The one QApplication of a test program, created on first use and kept until the program
// ends. The tests run with QT_QPA_PLATFORM=offscreen; its screen is given the size of a
// common desktop (1280 x 1024, as the managed display's), not the platform's 800 x 600, so
// that the windows open as they do on a normal screen. The small screens have tests of their
// own on a display of that size.

class QApplication;

QApplication& TestApplication();
