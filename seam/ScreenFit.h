#pragma once
// Where a window goes on the screen: the rule that keeps a window within the room its screen
// gives to windows (the available geometry: the screen less the desktop's panels), whatever
// place it was designed for, left at on a larger screen, or restored to.

#include <QMargins>
#include <QRect>
#include <QSize>

#include <vector>

// The window's outer rectangle (`outer`, its frame of `frame` included), moved, and where the
// window may shrink also made smaller, so that it lies within `room`. A window wider or taller
// than the room takes the room's width or height, but keeps at least `minimum` (the smallest
// its inside may be) with the frame around it; one that stays larger than the room goes to the
// room's top left, where its title bar can be reached to move it. A window within the room
// stays as it is.
QRect FitToRoom(const QRect& outer, const QMargins& frame, const QSize& minimum, const QRect& room);

// The index of the screen a window is on, given each screen's rectangle: the one that holds the
// centre of the window's outer rectangle, else the one it covers most, else the nearest; -1
// without screens.
int ScreenOf(const QRect& outer, const std::vector<QRect>& screens);
