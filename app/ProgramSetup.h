#pragma once
// What the program sets on its application object before it makes a window: its name, and
// Qt's own texts (the standard buttons of message boxes, the file chooser, the edit menus of
// text fields) in Russian whatever the user's locale, as the rest of the program speaks. And,
// before the application object, which of Qt's messages reach the warning output.

class QApplication;

// The name comes alone, without a display name: the window system would append a display
// name to every window's title. Qt's Russian texts come from the translations Debian installs
// with Qt (qt6-translations-l10n); without them Qt's own texts stay English.
void SetUpApplication(QApplication& application);

// Called before the application object is made. Qt's messages that tell of nothing amiss are
// kept out of the program's warning output, so that a normal start writes nothing there; every
// other message goes out as Qt writes it. The one kept out: Qt's notice that XDG_RUNTIME_DIR is
// not set (a start outside a desktop session: a console, ssh, a bare X server), which Qt gives
// while the application object is made and after which it uses a folder of its own in /tmp.
// The program needs nothing of that folder (its locks lie where docs/named-mutexes.md says).
// The notice has no logging category of its own that a filter rule could switch off without
// the program's own warnings, hence a message handler.
void QuietHarmlessQtMessages();
