#pragma once
// The top-level windows that the window manager of an X display manages, as another program
// on that display sees them: their titles and owners' process ids, and the close a user asks
// for with the title bar's close button (WM_DELETE_WINDOW). For tests that run a whole
// program on a TManagedDisplay.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct TDisplayWindow {
  uint32_t Id = 0;
  pid_t Pid = 0;
  std::string Title;  // _NET_WM_NAME, UTF-8
};

// The managed windows of `display` (":N"); empty when the display cannot be reached.
std::vector<TDisplayWindow> ManagedWindows(const std::string& display);
// The managed window of process `pid` whose title is `title`; Id 0 when there is none.
TDisplayWindow FindWindow(const std::string& display, pid_t pid, const std::string& title);
// Asks the window to close as its close button does; false when the display cannot be reached.
bool AskWindowToClose(const std::string& display, uint32_t window);
